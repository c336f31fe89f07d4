/*
 * Checks the conversions between 8-bit and 15-bit planes, which share a scale of 128 a code but
 * are not inverses: going up multiplies by 128, going down takes 128 off before dividing. Strides
 * are in bytes, so a 16-bit row counts two a pixel. Success returns 1, also for empty sizes.
 */
#include <gtest/gtest.h>

#include <vector>

#include "foundation/img.h"
#include "vlisorbel30.h"

namespace {

TEST(U15Conversion, EightToFifteenBits) {
  const uint8_t src[2][3] = {{0, 1, 255}, {2, 128, 254}};
  // Rows hold four values but only three are converted (stride 8 bytes), so the fourth must keep
  // its 0.
  uint16_t dst[2][4] = {};
  EXPECT_EQ(psC1U8toU15(&src[0][0], 3, 3, 2, &dst[0][0], 8), 1);
  const uint16_t expected[2][4] = {{0, 128, 32640, 0}, {256, 16384, 32512, 0}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(dst[y][x], expected[y][x]) << x << "," << y;
}

// max(v - 128, 0) / 128 rounded to nearest with ties to even, at most 255.
TEST(U15Conversion, FifteenToEightBits) {
  struct Case { uint16_t in; uint8_t out; };
  // 320 gives 1.5 and 448 gives 2.5, and both ties go to 2; 449 is just past the tie and gives 3.
  const Case cases[] = {{32768, 255}, {32640, 254}, {384, 2}, {192, 0},  {193, 1},  {320, 2},
                        {448, 2},     {449, 3},     {128, 0}, {0, 0},    {100, 0},  {65535, 255},
                        {32767, 255}, {256, 1}};
  std::vector<uint16_t> src;
  for (const Case& c : cases) src.push_back(c.in);
  // No case expects 77, so a pixel left unwritten shows up.
  std::vector<uint8_t> dst(src.size(), 77);
  EXPECT_EQ(psC1U15toU8(src.data(), 0, static_cast<int>(src.size()), 1, dst.data(), 0), 1);
  for (size_t i = 0; i < src.size(); ++i) EXPECT_EQ(dst[i], cases[i].out) << cases[i].in;
}

TEST(U15Conversion, RoundTripLosesOneCode) {
  std::vector<uint8_t> src(256), back(256);
  std::vector<uint16_t> mid(256);
  for (int k = 0; k < 256; ++k) src[k] = static_cast<uint8_t>(k);
  psC1U8toU15(src.data(), 16, 16, 16, mid.data(), 32);
  psC1U15toU8(mid.data(), 32, 16, 16, back.data(), 16);
  // 200 goes up to 25600 and comes back as (25600 - 128) / 128 = 199.
  for (int k = 1; k < 256; ++k) EXPECT_EQ(back[k], k - 1);
  EXPECT_EQ(back[0], 0);
}

// No exception leaves the export: a temporary that cannot be allocated is returned as
// its code - 1000.
TEST(U15Conversion, AllocationFailureIsReturnedNotThrown) {
  std::vector<uint16_t> src(6000, 1000);
  std::vector<uint8_t> dst(6000);
  prim::setAllocationFailure(true);
  imgdetail::plainAllocationFails() = true;
  int wide = 0, small = 0;
  EXPECT_NO_THROW(wide = psC1U15toU8(src.data(), 12000, 6000, 1, dst.data(), 6000));
  EXPECT_NO_THROW(small = psC1U15toU8(src.data(), 12, 6, 1, dst.data(), 6));
  // Both switches outlive the calls, so they are cleared before the last conversion, which has to
  // succeed.
  prim::setAllocationFailure(false);
  imgdetail::plainAllocationFails() = false;
  EXPECT_EQ(wide, 112 - 1000);
  EXPECT_EQ(small, 102 - 1000);
  EXPECT_EQ(psC1U15toU8(src.data(), 12, 6, 1, dst.data(), 6), 1);
  EXPECT_EQ(dst[0], 7);  // (1000 - 128) / 128 = 6.81
}

TEST(U15Conversion, EmptySizesDoNothing) {
  uint16_t s = 1000;
  uint8_t d = 9;
  EXPECT_EQ(psC1U15toU8(&s, 2, 0, 1, &d, 1), 1);
  EXPECT_EQ(psC1U15toU8(&s, 2, 1, -1, &d, 1), 1);
  EXPECT_EQ(psC1U8toU15(&d, 1, 0, 0, &s, 2), 1);
  EXPECT_EQ(d, 9);
  EXPECT_EQ(s, 1000);
}

}  // namespace
