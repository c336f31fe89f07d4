/*
 * Checks reduceAsViewer against Qt's own smooth scaling, on images generated in memory. Seeded
 * noise, or plain white, goes through both reductions, and the results must be equal in every
 * sample. Further tests pin down which sizes are refused, with the output buffer left untouched,
 * and that one thread and many give the same pixels.
 */
#include <gtest/gtest.h>
#include <omp.h>

#include <QImage>

#include <cstdint>
#include <random>
#include <vector>

#include "viewer_reduce.h"

namespace {

QImage noise(int w, int h, unsigned seed) {
  std::mt19937 random(seed);
  QImage image(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    // The top byte stays 0xff, as in an opaque RGB32 pixel, and the low 24 random bits fill the
    // colour. std::mt19937 gives the same sequence for a seed everywhere, so a failure can be
    // repeated.
    for (int x = 0; x < w; ++x) row[x] = 0xff000000u | (random() & 0xffffffu);
  }
  return image;
}

// Sample for sample what Qt's smooth scaling makes of the same pixels: at the editor's fit
// sizes, at strong and at slight reductions, on noise and on white (the largest sums).
TEST(ReduceAsViewer, GivesQtsSmoothScalingSampleForSample) {
  const struct {
    int srcW, srcH, dstW, dstH;
  } cases[] = {{3000, 2000, 1078, 719}, {4000, 3000, 1259, 944}, {5995, 3997, 1078, 719}, {1000, 999, 999, 998},
               {100, 100, 3, 3},       {7, 5, 2, 1},           {2, 2, 1, 1},          {12345, 13, 11, 12},
               {333, 777, 332, 10},     {4096, 64, 4095, 1}};
  for (const auto& k : cases) {
    for (const bool white : {false, true}) {
      QImage src = noise(k.srcW, k.srcH, unsigned(k.srcW * 31 + k.dstH));
      if (white) src.fill(0xffffffffu);
      const QImage viewer = src.scaled(k.dstW, k.dstH, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
      QImage ours(k.dstW, k.dstH, QImage::Format_RGB32);
      ASSERT_TRUE(reduceAsViewer(src.constBits(), int(src.bytesPerLine()), k.srcW, k.srcH, ours.bits(),
                                 int(ours.bytesPerLine()), k.dstW, k.dstH));
      EXPECT_EQ(ours, viewer) << k.srcW << " x " << k.srcH << " -> " << k.dstW << " x " << k.dstH
                              << (white ? " white" : "");
    }
  }
}

// Only reductions along both axes; anything else writes nothing.
TEST(ReduceAsViewer, RefusesWhatIsNotSmallerAlongBothAxes) {
  const QImage src = noise(50, 40, 3);
  std::vector<unsigned char> out(64 * 64 * 4, 0xA5);
  // In turn: equal width, equal height, a larger width, no width, no height. The 64 x 64 buffer
  // has room even for a 60-pixel row, so a stray write would show in the 0xA5 pattern.
  for (const auto& [w, h] : {std::pair{50, 20}, {20, 40}, {60, 20}, {0, 10}, {10, 0}})
    EXPECT_FALSE(reduceAsViewer(src.constBits(), int(src.bytesPerLine()), 50, 40, out.data(), 64 * 4, w, h));
  EXPECT_EQ(out, std::vector<unsigned char>(64 * 64 * 4, 0xA5));
}

TEST(ReduceAsViewer, ResultDoesNotDependOnTheThreadCount) {
  const QImage src = noise(2013, 1701, 5);
  QImage one(419, 320, QImage::Format_RGB32), many(419, 320, QImage::Format_RGB32);
  // The thread setting outlives this test, so it is put back for the tests that follow.
  const int saved = omp_get_max_threads();
  omp_set_num_threads(1);
  reduceAsViewer(src.constBits(), int(src.bytesPerLine()), 2013, 1701, one.bits(), int(one.bytesPerLine()), 419, 320);
  omp_set_num_threads(32);
  reduceAsViewer(src.constBits(), int(src.bytesPerLine()), 2013, 1701, many.bits(), int(many.bytesPerLine()), 419,
                 320);
  omp_set_num_threads(saved);
  EXPECT_EQ(one, many);
}

}  // namespace
