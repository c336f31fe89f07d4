/*
 * Checks bilinear resizing of 8-bit images, BT.601 conversion in both directions and channel means
 * against values worked out by hand. The groups share no state, and image steps are given in bytes
 * throughout.
 */
#include <gtest/gtest.h>

#include <vector>

#include "prim/color.h"
#include "prim/resize.h"
#include "prim/stats.h"

namespace {

TEST(PrimResize, FactorOneIsIdentityAndTwoInterpolatesFromPixelCentres) {
  // Destination x reads source position (x + 0.5) / factor - 0.5. Factor 1 maps each pixel onto
  // itself, so the copy must be exact.
  const uint8_t src[2][2] = {{0, 100}, {200, 50}};
  uint8_t same[2][2];
  ASSERT_EQ(prim::resizeBilinear8u(&src[0][0], 2, {2, 2}, &same[0][0], 2, {2, 2}, 1.0, 1.0), prim::kOk);
  EXPECT_EQ(same[1][0], 200);
  EXPECT_EQ(same[0][1], 100);

  // x2: dst 0 clamps to source 0, dst 1 maps to 0.25, dst 2 to 0.75, dst 3 clamps to 1.
  uint8_t big[4][4];
  ASSERT_EQ(prim::resizeBilinear8u(&src[0][0], 2, {2, 2}, &big[0][0], 4, {4, 4}, 2.0, 2.0), prim::kOk);
  const uint8_t row0[4] = {0, 25, 75, 100};
  for (int x = 0; x < 4; ++x) EXPECT_EQ(big[0][x], row0[x]);
  EXPECT_EQ(big[3][0], 200);
  EXPECT_EQ(big[1][1], 59);  // 0.75 x 25 + 0.25 x 162.5 = 59.375
}

TEST(PrimResize, HalvingAveragesPairsWithTiesToEven) {
  // At factor 0.5 destination x maps to 2x + 0.5, midway between two samples, so each output is
  // the mean of one pair: 10 and 20 give 15.
  const uint8_t src[1][8] = {{0, 1, 1, 2, 10, 20, 255, 255}};
  uint8_t dst[1][4];
  ASSERT_EQ(prim::resizeBilinear8u(&src[0][0], 8, {8, 1}, &dst[0][0], 4, {4, 1}, 0.5, 1.0), prim::kOk);
  const uint8_t want[4] = {0, 2, 15, 255};  // 0.5 -> 0, 1.5 -> 2
  for (int x = 0; x < 4; ++x) EXPECT_EQ(dst[0][x], want[x]);
}

TEST(PrimResize, DestinationBeyondScaledSourceRepeatsEdgeAndStatuses) {
  const uint8_t src[2] = {10, 30};
  uint8_t dst[5] = {};
  // The destination size is independent of the factor: pixel 4 maps to position 4, past the last
  // sample, and takes its value, 30.
  ASSERT_EQ(prim::resizeBilinear8u(src, 2, {2, 1}, dst, 5, {5, 1}, 1.0, 1.0), prim::kOk);
  EXPECT_EQ(dst[4], 30);
  EXPECT_EQ(prim::resizeBilinear8u(src, 2, {2, 1}, dst, 5, {5, 1}, 0.0, 1.0), prim::kSizeErr);
  EXPECT_EQ(prim::resizeBilinear8u(src, 2, {2, 1}, nullptr, 5, {5, 1}, 1.0, 1.0), prim::kNullPtrErr);
}

TEST(PrimColor, Bt601RoundTripAndReferenceValues) {
  struct Case {
    uint8_t r, g, b, y, cb, cr;
  } cases[] = {
      {0, 0, 0, 16, 128, 128},
      {255, 255, 255, 235, 128, 128},
      {255, 0, 0, 82, 90, 240},
      {0, 0, 255, 41, 240, 110},
  };
  for (const Case& c : cases) {
    const uint8_t rgb[3] = {c.r, c.g, c.b};
    uint8_t y, cb, cr;
    uint8_t* planes[3] = {&y, &cb, &cr};
    ASSERT_EQ(prim::rgbToYCbCr601_8u(rgb, 3, planes, 1, {1, 1}), prim::kOk);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(cb, c.cb);
    EXPECT_EQ(cr, c.cr);
    uint8_t back[3];
    const uint8_t* in[3] = {&y, &cb, &cr};
    ASSERT_EQ(prim::yCbCr601ToRgb_8u(in, 1, back, 3, {1, 1}), prim::kOk);
    // Black to white covers only 16 to 235 in y, fewer levels than the 256 of RGB, so the way back
    // cannot be exact for every colour.
    EXPECT_NEAR(back[0], c.r, 2);
    EXPECT_NEAR(back[1], c.g, 2);
    EXPECT_NEAR(back[2], c.b, 2);
  }
  // The array itself is valid and only its entries are null, so the check has to look at the plane
  // pointers.
  const uint8_t* none[3] = {nullptr, nullptr, nullptr};
  uint8_t rgb[3];
  EXPECT_EQ(prim::yCbCr601ToRgb_8u(none, 1, rgb, 3, {1, 1}), prim::kNullPtrErr);
}

TEST(PrimStats, ChannelMeansAreExact) {
  std::vector<uint8_t> img(3 * 300 * 300);
  // Channel 2 sums to 255 x 90000 = 22950000, above 2^24, where a float no longer holds every
  // integer.
  for (size_t i = 0; i < img.size(); ++i) img[i] = static_cast<uint8_t>(i % 3 == 0 ? 40 : (i % 3 == 1 ? i % 256 : 255));
  double m[3];
  // The extra parentheses keep the comma between the template arguments from splitting the macro's
  // arguments.
  ASSERT_EQ((prim::mean<uint8_t, 3>(img.data(), 900, {300, 300}, m)), prim::kOk);
  EXPECT_EQ(m[0], 40.0);
  EXPECT_EQ(m[2], 255.0);
  const uint16_t v[4] = {1, 2, 3, 5};
  double one = 0;
  prim::mean(v, 4, {2, 2}, &one);
  EXPECT_EQ(one, 2.75);
  EXPECT_EQ(prim::mean(v, 4, {0, 2}, &one), prim::kSizeErr);
}

}  // namespace
