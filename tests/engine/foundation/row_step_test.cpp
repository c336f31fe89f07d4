// The row step of the engine's images (vlisorbel30.h): a row's bytes rounded down to a
// multiple of 16, plus 16, so that every row carries 1 to 16 bytes of padding, also for
// rows past 2 GB.
#include <gtest/gtest.h>

#include <cstdint>

#include "vlisorbel30.h"

TEST(RowStep, RoundsDownToSixteenAndAddsSixteen) {
  const struct {
    int64_t bytes, step;
  } cases[] = {{0, 16},       {1, 16},        {15, 16},         {16, 32},
               {17, 32},      {3 * 25, 80},   {6 * 25, 160},    {6 * 1000, 6016},
               {int64_t(3) << 31, (int64_t(3) << 31) + 16}};
  for (const auto& c : cases) {
    EXPECT_EQ(vlRowStep(c.bytes), c.step) << c.bytes;
    EXPECT_EQ(vlRowStep(c.bytes) % 16, 0) << c.bytes;
    EXPECT_GE(vlRowStep(c.bytes) - c.bytes, 1) << c.bytes;
    EXPECT_LE(vlRowStep(c.bytes) - c.bytes, 16) << c.bytes;
  }
}
