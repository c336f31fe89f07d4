/*
 * Checks conversion of pixel data between float, 8-bit and 16-bit types: rounding, saturation, row
 * steps, channel counts and error statuses. Single values go through a one-pixel helper, while
 * whole arrays call the conversion directly with steps in bytes. Nearest rounding is the default,
 * and truncation has to be asked for.
 */
#include "prim/convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Converts one value as a 1 x 1 image. The status check is EXPECT because ASSERT returns without a
// value and so can't be used in a function that returns D. The extra parentheses keep the comma in
// the template arguments from splitting the macro's arguments.
template <class D>
D convertOne(float v, prim::Round mode = prim::Round::kNearest) {
  D out{};
  EXPECT_EQ((prim::convert<float, D>(&v, 4, &out, sizeof(D), {1, 1}, mode)), prim::kOk);
  return out;
}

TEST(PrimConvert, FloatToIntegerRoundsHalfToEvenAndSaturates) {
  // One input is checked against three targets. 255.5 rounds to the even 256, which fits 16 bits
  // but saturates to 255 in 8. 0.49999997 must give 0, though adding 0.5 in float and truncating
  // would give 1. NaN becomes the lowest value of the target type.
  struct Case {
    float in;
    int to8u, to16s, to16u;
  } cases[] = {
      {2.5f, 2, 2, 2},          {3.5f, 4, 4, 4},          {-0.5f, 0, 0, 0},
      {-1.5f, 0, -2, 0},        {-2.5f, 0, -2, 0},        {0.49999997f, 0, 0, 0},
      {254.5f, 254, 254, 254},  {255.5f, 255, 256, 256},  {300.f, 255, 300, 300},
      {40000.f, 255, 32767, 40000}, {-40000.f, 0, -32768, 0}, {70000.f, 255, 32767, 65535},
      {65534.5f, 255, 32767, 65534}, {std::numeric_limits<float>::quiet_NaN(), 0, -32768, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(convertOne<uint8_t>(c.in), c.to8u);
    EXPECT_EQ(convertOne<int16_t>(c.in), c.to16s);
    EXPECT_EQ(convertOne<uint16_t>(c.in), c.to16u);
  }
}

TEST(PrimConvert, TruncationModeRoundsTowardZero) {
  EXPECT_EQ(convertOne<uint8_t>(254.9999f, prim::Round::kZero), 254);
  // Toward zero, not down: a floor would give -4.
  EXPECT_EQ(convertOne<int16_t>(-3.7f, prim::Round::kZero), -3);
  EXPECT_EQ(convertOne<uint8_t>(1000.f, prim::Round::kZero), 255);
}

TEST(PrimConvert, IntegerConversionsSaturateOrWidenExactly) {
  const int16_t s[4] = {-5, 0, 255, 300};
  uint8_t d[4];
  ASSERT_EQ((prim::convert<int16_t, uint8_t>(s, 8, d, 4, {4, 1})), prim::kOk);
  EXPECT_EQ(d[0], 0);
  EXPECT_EQ(d[2], 255);
  EXPECT_EQ(d[3], 255);
  const uint8_t b[2] = {0, 255};
  uint16_t w[2];
  float f[2];
  prim::convert<uint8_t, uint16_t>(b, 2, w, 4, {2, 1});
  prim::convert<uint8_t, float>(b, 2, f, 8, {2, 1});
  // Widening keeps the number: 255 isn't rescaled to 65535, nor to 1.0 in the float case below.
  EXPECT_EQ(w[1], 255);
  EXPECT_EQ(f[1], 255.f);
}

TEST(PrimConvert, ChannelsAndStepsAreHonoured) {
  // two rows of 2 pixels x 3 channels, source rows padded to 32 bytes
  float src[2][8] = {{0.4f, 1.6f, 2.5f, 3.5f, 4.5f, 5.5f, 99, 99}, {6, 7, 8, 9, 10, 11, 99, 99}};
  uint8_t dst[2][6] = {};
  // The source step of 32 bytes is 8 floats, of which 6 are used. If the step were taken as 24
  // bytes, the 99s would turn up at the start of the second row.
  ASSERT_EQ((prim::convert<float, uint8_t, 3>(&src[0][0], 32, &dst[0][0], 6, {2, 2})), prim::kOk);
  const uint8_t want[2][6] = {{0, 2, 2, 4, 4, 6}, {6, 7, 8, 9, 10, 11}};
  for (int y = 0; y < 2; ++y)
    for (int i = 0; i < 6; ++i) EXPECT_EQ(dst[y][i], want[y][i]) << y << "," << i;
}

TEST(PrimConvert, StatusesForNullAndEmpty) {
  float f = 1;
  uint8_t b = 7;
  EXPECT_EQ((prim::convert<float, uint8_t>(nullptr, 4, &b, 1, {1, 1})), prim::kNullPtrErr);
  EXPECT_EQ((prim::convert<float, uint8_t>(&f, 4, &b, 1, {0, 1})), prim::kSizeErr);
  EXPECT_EQ((prim::convert<float, uint8_t>(&f, 4, &b, 1, {1, -1})), prim::kSizeErr);
  // The failed calls must leave the destination as it was.
  EXPECT_EQ(b, 7);
}

}  // namespace
