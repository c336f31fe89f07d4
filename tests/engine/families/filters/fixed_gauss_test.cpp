/*
 * Checks fixed 3x3 and 5x5 Gaussian filters on 8-bit and 16-bit planes, with one or three planes.
 * Destinations are filled with a marker value beforehand, which shows that the border the kernel
 * cannot cover is left unwritten. The variants are compared with each other, and one sample is
 * worked out by hand.
 */
#include "families/filters/fixed_gauss.h"

#include <gtest/gtest.h>

#include <vector>

#include "plane_records.h"

namespace planefilter {
namespace {

// The unsigned product wraps around, and the remainder keeps values in 0 to 255, so 8-bit and
// 16-bit planes receive the same samples.
int pattern(int x, int y) { return static_cast<int>((x * 2654435761u + y * 977u) % 256u); }

TEST(FixedGauss, EightAndSixteenBitAgreeAndTheFrameIsNotWritten) {
  const int w = 17, h = 12;
  OwnedPlane<uint8_t> s8(w, h, pattern), d8(w, h, [](int, int) { return 7; });
  OwnedPlane<int16_t> s16(w, h, pattern), d16(w, h, [](int, int) { return 7; });
  OwnedPlanes3<uint8_t> s3(w, h);
  // Only plane 0 carries the pattern: a single-plane destination is filled from plane 0 of a
  // three-plane source.
  s3.fill([](int c, int x, int y) { return c == 0 ? pattern(x, y) : 0; });
  OwnedPlane<uint8_t> from3(2, 2);  // too small: replaced
  EXPECT_EQ(filterGauss3x3_8u(s8.rec, d8.rec), 1);
  EXPECT_EQ(filterGauss3x3_16s(s16.rec, d16.rec), 1);
  EXPECT_EQ(filterGauss3x3_8u(s3.rec, from3.rec), 1);
  const auto v8 = d8.values();
  const auto v16 = d16.values();
  EXPECT_EQ(std::vector<int>(v8.begin(), v8.end()), std::vector<int>(v16.begin(), v16.end()));
  for (int x = 0; x < w; ++x) {
    EXPECT_EQ(d8.at(x, 0), 7);
    EXPECT_EQ(d8.at(x, h - 1), 7);
  }
  // Compares the interior only, since the replaced destination does not have the marker 7 in its
  // border.
  for (int y = 1; y < h - 1; ++y)
    for (int x = 1; x < w - 1; ++x) EXPECT_EQ(from3.at(x, y), d8.at(x, y));
  // One interior sample by hand: (1 2 1)^T (1 2 1) / 16, rounded.
  int sum = 0;
  const int wt[3] = {1, 2, 1};
  for (int j = -1; j <= 1; ++j)
    for (int i = -1; i <= 1; ++i) sum += wt[i + 1] * wt[j + 1] * pattern(5 + i, 6 + j);
  // A tolerance of one half accepts either rounding of an exact tie.
  EXPECT_NEAR(d8.at(5, 6), sum / 16.0, 0.5);
}

TEST(FixedGauss, FiveByFiveOnThreePlanes) {
  const int w = 11, h = 10;
  OwnedPlanes3<uint8_t> src(w, h), dst(w, h);
  src.fill([](int c, int x, int y) { return pattern(x + c, y); });
  dst.fill([](int, int, int) { return 3; });
  EXPECT_EQ(filterGauss5x5_8u(src.rec, dst.rec), 1);
  for (int c = 0; c < 3; ++c) {
    OwnedPlanes3<uint8_t> one(w, h);
    // Puts plane c of the source into plane 0, so the single-plane call filters just that plane.
    one.fill([&](int k, int x, int y) { return k == 0 ? pattern(x + c, y) : 0; });
    OwnedPlane<uint8_t> out(w, h, [](int, int) { return 3; });
    filterGauss5x5_8u(one.rec, out.rec);
    EXPECT_EQ(dst.values(c), out.values()) << c;
    EXPECT_EQ(out.at(1, 5), 3);  // inside the 2-pixel frame
  }
}

}  // namespace
}  // namespace planefilter
