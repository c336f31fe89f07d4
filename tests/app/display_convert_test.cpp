/*
 * Checks the conversion of RGB samples to four-byte B, G, R, A display pixels, for 16-bit and for
 * 8-bit input with padded rows.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "display_convert.h"

namespace {

TEST(DisplayConvert, SixteenBitSamplesShowShiftedAndLimited) {
  // The values surround the limits of a shift by 7: 32640 gives 255, 32639 gives 254, 127 gives 0,
  // and 40000 would give 312 but stops at 255.
  const uint16_t samples[] = {32768, 32640, 32639, 128, 127, 0, 65535, 1000, 40000};
  unsigned char src[32] = {};
  std::memcpy(src, samples, sizeof samples);
  unsigned char dst[12];
  samplesToDisplay(src, 32, true, 3, 1, dst, 12);
  // B, G, R, A per pixel, from R, G, B samples.
  const unsigned char expected[12] = {254, 255, 255, 255, 0, 0, 1, 255, 255, 7, 255, 255};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(dst[i], expected[i]) << i;
}

TEST(DisplayConvert, EightBitRowsKeepTheirStrides) {
  // The 99s are source padding and must not reach the output.
  const unsigned char src[2][8] = {{1, 2, 3, 4, 5, 6, 99, 99}, {7, 8, 9, 10, 11, 12, 99, 99}};
  unsigned char dst[2][12];
  std::memset(dst, 0xEE, sizeof dst);
  samplesToDisplay(&src[0][0], 8, false, 2, 2, &dst[0][0], 12);
  const unsigned char expected[2][12] = {{3, 2, 1, 255, 6, 5, 4, 255, 0xEE, 0xEE, 0xEE, 0xEE},
                                         {9, 8, 7, 255, 12, 11, 10, 255, 0xEE, 0xEE, 0xEE, 0xEE}};
  EXPECT_EQ(std::memcmp(dst, expected, sizeof dst), 0);
}

}  // namespace
