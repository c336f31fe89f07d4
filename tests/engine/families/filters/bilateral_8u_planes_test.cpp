/*
 * Exercises an in-place bilateral filter on separate 8-bit planes, whose weights come from a guide
 * with its own plane count and stride. Planes supplies random buffers with padded rows, and
 * filter() passes them to CBLFRGB in its argument order. The tests cover accepted sizes, the exact
 * integer spatial weights, the cut-off for large guide differences, a zero weight sum, and noise
 * reduction with different thread counts.
 */
#include "families/filters/bilateral_8u_planes.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// Rows are 5 bytes longer than the image and the padding is random too, so mixing up width and
// stride changes results. Comparing data also checks that padding was left alone.
struct Planes {
  int w, h, stride;
  std::vector<std::vector<uint8_t>> data;
  std::vector<uint8_t*> ptr;
  Planes(int n, int w_, int h_, unsigned seed, int lo = 0, int hi = 255) : w(w_), h(h_), stride(w_ + 5) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> u(lo, hi);
    data.assign(n, std::vector<uint8_t>(stride * h));
    for (auto& p : data)
      for (auto& v : p) v = static_cast<uint8_t>(u(rng));
    for (auto& p : data) ptr.push_back(p.data());
  }
  uint8_t& at(int c, int x, int y) { return data[c][y * stride + x]; }
};

int filter(Planes& src, Planes& guide, float rangeSigma, float spatialSigma, float centre, int radius) {
  return CBLFRGB(src.w, src.h, src.ptr.data(), src.stride, static_cast<int>(src.ptr.size()), guide.ptr.data(),
                 rangeSigma, spatialSigma, centre, guide.stride, static_cast<int>(guide.ptr.size()), radius);
}

// A size needs at least two inner pixels per axis: radius 3 turns down 7 (7 - 6 = 1) and takes 8.
// Radii 1 to 3 and up to four planes are accepted.
TEST(CBLFRGB, RejectsBadRadiusSmallImagesAndTooManyPlanes) {
  struct Case {
    int planes, size, radius, want;
  } cases[] = {{3, 20, 0, 0}, {3, 20, 4, 0}, {3, 7, 3, 0}, {3, 8, 3, 1}, {1, 5, 1, 1}, {1, 3, 1, 0}, {1, 4, 1, 1},
               {4, 12, 2, 1}, {5, 12, 2, 0}};
  for (const Case& c : cases) {
    Planes src(c.planes, c.size, c.size, 1);
    const auto before = src.data;
    EXPECT_EQ(filter(src, src, 30.0f, 1.5f, 1.0f, c.radius), c.want) << c.planes << " " << c.size << " r" << c.radius;
    if (c.want == 0) {
      EXPECT_EQ(src.data, before);
    }
  }
  Planes src(3, 12, 12, 1), noGuide(0, 12, 12, 2);
  const auto before = src.data;
  EXPECT_EQ(filter(src, noGuide, 30.0f, 1.5f, 1.0f, 1), 0);
  EXPECT_EQ(filter(src, src, 0.0f, 1.5f, 1.0f, 1), 0);
  EXPECT_EQ(src.data, before);
}

TEST(CBLFRGB, ConstantGuideGivesTheNormalisedSpatialGaussian) {
  const float sigma = 1.3f, centre = 0.7f;
  Planes src(2, 11, 9, 3), guide(3, 11, 9, 4, 90, 90);
  // The copy has its own data, but its ptr still points into src's buffers, so the original pixels
  // are read through at().
  Planes orig = src;
  ASSERT_EQ(filter(src, guide, 10.0f, sigma, centre, 2), 1);
  for (int c = 0; c < 2; ++c)
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 11; ++x) {
        if (x < 2 || y < 2 || x >= 9 || y >= 7) {
          EXPECT_EQ(src.at(c, x, y), orig.at(c, x, y));  // border
          continue;
        }
        double acc = 255.0 * centre * orig.at(c, x, y), wsum = 255.0 * centre;
        for (int dy = -2; dy <= 2; ++dy)
          for (int dx = -2; dx <= 2; ++dx) {
            if (!dx && !dy) continue;
            // Spatial weights are truncated to 128ths. For a direct neighbour exp(-1 / 3.38) * 128
            // = 95.2 becomes 95, and the next line turns it into 255 * 95 / 128 = 189.26, rounded
            // to 189.
            const int q = static_cast<int>(std::exp(-float(dx * dx + dy * dy) / (2 * sigma * sigma)) * 128.0f);
            const double w = std::nearbyint(255.0 * q / 128.0);  // ties to even
            acc += w * orig.at(c, x + dx, y + dy);
            wsum += w;
          }
        // Half a grey level allows for rounding the mean to a byte.
        EXPECT_NEAR(src.at(c, x, y), acc / wsum, 0.5 + 1e-4) << c << " " << x << " " << y;
      }
}

TEST(CBLFRGB, GuideDifferencesBeyondTheTableExcludeNeighbours) {
  // Two flat halves 100 apart: 100 > 1.36 x 20, so nothing crosses the edge.
  Planes src(3, 16, 10, 1);
  // Adding c gives each plane its own level, so reading the wrong plane would show.
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 16; ++x) src.at(c, x, y) = static_cast<uint8_t>(x < 8 ? 50 + c : 150 + c);
  const auto before = src.data;
  ASSERT_EQ(filter(src, src, 20.0f, 2.0f, 1.0f, 3), 1);
  EXPECT_EQ(src.data, before);
}

TEST(CBLFRGB, PixelWithoutAnyWeightKeepsItsValue) {
  // Zero centre weight and spatial weights below 1/128: every weight is 0.
  Planes src(2, 10, 10, 5);
  const auto before = src.data;
  // The nearest neighbours have exp(-200), which truncates to 0, so the weight sum is zero and no
  // mean exists.
  ASSERT_EQ(filter(src, src, 30.0f, 0.05f, 0.0f, 1), 1);
  EXPECT_EQ(src.data, before);
}

TEST(CBLFRGB, SmoothsNoiseAndDoesNotDependOnThreadCount) {
  std::vector<std::vector<uint8_t>> first;
  for (int threads : {1, 5}) {
    omp_set_num_threads(threads);
    Planes src(3, 48, 40, 9, 100, 140), guide(2, 48, 40, 10, 100, 110);
    ASSERT_EQ(filter(src, guide, 40.0f, 1.5f, 1.0f, 3), 1);
    if (first.empty())
      first = src.data;
    else
      EXPECT_EQ(src.data, first);
  }
  omp_set_num_threads(omp_get_num_procs());
  double var = 0;
  // 53 is the stride, 48 + 5, and the loops cover the 34 x 42 pixels that radius 3 filters.
  for (int y = 3; y < 37; ++y)
    for (int x = 3; x < 45; ++x) var += (first[0][y * 53 + x] - 120.0) * (first[0][y * 53 + x] - 120.0);
  EXPECT_LT(var / (34 * 42), 150.0 / 4);  // input variance of uniform 100..140 is about 140
}

}  // namespace
