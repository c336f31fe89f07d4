/*
 * Checks the Gauss edge filter on one plane, on three planes and through its 8-bit front ends.
 * texture computes a sample from its position alone, so the same picture can be put into a packed
 * image or, through fill, into a plane at 64 times the value. The three-plane and 8-bit results
 * are compared for exact equality with another route to the same filter, which works only if
 * thresholds are reordered or scaled to match.
 */
#include "families/video/wavelet_gauss_edge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "families/filters/four_scale_denoise.h"
#include "families/video/wavelet_front_ends.h"

namespace {

const float kFactors[4] = {3, 3, 3, 3};
const float kLimits[4] = {1.5f, 1.5f, 1.2f, 1.0f};

// Lies between 60 and 202, so it fits 8 bits, and at scale 64 the largest sample is 12928, well
// within int16_t.
int texture(int x, int y, int c) { return ((x / 6 + y / 5) % 2 ? 180 : 60) + (x * 31 + y * 17 + c * 5 + x * y) % 23; }

void fill(PlaneImage<int16_t>& p, int c, int scale) {
  for (int y = 0; y < p.size.height; ++y)
    for (int x = 0; x < p.size.width; ++x) p.row(y)[x] = static_cast<int16_t>(texture(x, y, c) * scale);
}

TEST(WaveletGaussEdge, OnlyTheInteriorChangesAndSmallPlanesAreRefused) {
  for (int side : {24, 40}) {
    PlaneImage<int16_t> p;
    allocPlaneImage(&p, side, 36);
    fill(p, 0, 64);
    std::vector<int16_t> before;
    for (int y = 0; y < 36; ++y) before.insert(before.end(), p.row(y), p.row(y) + side);
    const float t[4] = {400, 300, 200, 100};
    // A side of 24 is refused although the ring of 8 would leave 8 columns inside it; with 40, the
    // inner 24 x 20 pixels may change.
    ASSERT_EQ(vdwledgeGauss_C1(p, 2, t, kFactors, kLimits, 8, 4, 0.0f), side > 24 ? 1 : 0);
    int innerChanged = 0;
    for (int y = 0; y < 36; ++y)
      for (int x = 0; x < side; ++x) {
        const bool ring = x < 8 || y < 8 || x >= side - 8 || y >= 28;
        const bool same = p.row(y)[x] == before[static_cast<size_t>(y) * side + x];
        if (ring || side == 24)
          ASSERT_TRUE(same) << side << ": " << x << "," << y;
        else
          innerChanged += !same;
      }
    if (side > 24) {
      EXPECT_GT(innerChanged, 100);
    }
    freePlaneImage(&p);
  }
}

TEST(WaveletGaussEdge, ThreePlaneThresholdsAreFourAPlane) {
  PlaneImage3<int16_t> a, b;
  allocPlaneImage3(&a, 48, 40);
  allocPlaneImage3(&b, 48, 40);
  for (int c = 0; c < 3; ++c) {
    PlaneImage<int16_t> pa = a.plane(c), pb = b.plane(c);
    fill(pa, c, 64);
    fill(pb, c, 64);
  }
  const float perPlane[12] = {400, 300, 200, 100, 800, 600, 400, 200, 200, 150, 100, 50};
  float perScale[12], ramp[12];
  for (int k = 0; k < 4; ++k)
    for (int c = 0; c < 3; ++c) {
      // perPlane runs plane by plane, perScale scale by scale: plane 1 at scale 2 is perPlane[6] =
      // 400 and goes to perScale[7].
      perScale[3 * k + c] = perPlane[4 * c + k];
      ramp[3 * k + c] = kFactors[k];
    }
  ASSERT_EQ(vdwledgeGauss_P3(a, 0, perPlane, kFactors, kLimits, 8, 4, 0.0f), 1);
  ASSERT_EQ(vdwldn4scale_16s_P3IR(b, 0, perScale, ramp, kLimits, 8, 4, 0.0f), 1);
  for (int c = 0; c < 3; ++c)
    for (int y = 8; y < 32; ++y)
      for (int x = 8; x < 40; ++x) ASSERT_EQ(a.row(c, y)[x], b.row(c, y)[x]);
  freePlaneImage3(&a);
  freePlaneImage3(&b);
}

TEST(WaveletGaussEdge, EightBitFrontEndWorksAtSixtyFourTimesTheValue) {
  const int W = 50, H = 44;
  std::vector<uint8_t> img(static_cast<size_t>(W) * H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) img[static_cast<size_t>(y) * W + x] = static_cast<uint8_t>(texture(x, y, 0));
  PlaneImage<int16_t> p;
  allocPlaneImage(&p, W, H);
  fill(p, 0, 64);
  const float t8[4] = {0.5f, 1, 2, 4}, t16[4] = {32, 64, 128, 256};
  ASSERT_EQ(vdwledgeGauss_C1(p, 0, t16, kFactors, kLimits, 8, 4, 0.0f), 1);
  EXPECT_EQ(gaussEdgePlane(0, img.data(), W, H, 12, 12, W - 24, H - 24, 0, t8, kFactors, kLimits, 8, 4, 0.0f), 1);
  // The way back divides by 64 and rounds: 6432 / 64 = 100.5 becomes 100, since lrint takes halves
  // to the even neighbour by default.
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      ASSERT_EQ(img[static_cast<size_t>(y) * W + x], std::clamp<long>(std::lrint(p.row(y)[x] / 64.0), 0, 255));
  freePlaneImage(&p);

  // The margin of 12: one pixel less on a side is refused, with nothing written.
  std::vector<uint8_t> rgb(static_cast<size_t>(W) * H * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(texture(static_cast<int>(i / 3 % W), static_cast<int>(i / 3 / W), static_cast<int>(i % 3)));
  const auto before = rgb;
  const float t12[12] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  // x = 11 leaves only 11 columns on the left. In the next call a height of H - 23 = 21 from y =
  // 12 leaves 44 - 33 = 11 rows below.
  EXPECT_EQ(gaussEdgeRGB(0, rgb.data(), W, H, 11, 12, W - 24, H - 24, 0, t12, kFactors, kLimits, 8, 4, 0.0f), 0);
  EXPECT_EQ(gaussEdgeRGB(0, rgb.data(), W, H, 12, 12, W - 24, H - 23, 0, t12, kFactors, kLimits, 8, 4, 0.0f), 0);
  EXPECT_EQ(rgb, before);
  EXPECT_EQ(gaussEdgeRGB(0, rgb.data(), W, H, 12, 12, W - 24, H - 24, 0, t12, kFactors, kLimits, 8, 4, 0.0f), 1);
  EXPECT_NE(rgb, before);
}

}  // namespace
