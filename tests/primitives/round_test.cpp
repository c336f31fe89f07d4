/*
 * Checks prim::roundSat against a table giving, for each float input, the expected result in three
 * integer types.
 */
#include "prim/round.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace {

struct RoundCase {
  float in;
  int u8, u16, s16;
};

TEST(RoundSat, NearestTiesToEvenAndSaturation) {
  const float nan = std::nanf("");
  // Saturation follows rounding: -32768.4 rounds to -32768 and still fits. NaN, which has no
  // nearest integer, must give the lowest value of the type.
  const RoundCase cases[] = {
      {0.5f, 0, 0, 0},          {1.5f, 2, 2, 2},          {2.5f, 2, 2, 2},
      {254.5f, 254, 254, 254},  {255.5f, 255, 256, 256},  {-0.5f, 0, 0, 0},
      {-1.5f, 0, 0, -2},        {-2.5f, 0, 0, -2},        {0.49f, 0, 0, 0},
      {32767.5f, 255, 32768, 32767}, {65534.5f, 255, 65534, 32767}, {1e9f, 255, 65535, 32767},
      {-1e9f, 0, 0, -32768},    {-32768.4f, 0, 0, -32768}, {nan, 0, 0, -32768},
  };
  for (const RoundCase& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(prim::roundSat<uint8_t>(c.in), c.u8);
    EXPECT_EQ(prim::roundSat<uint16_t>(c.in), c.u16);
    EXPECT_EQ(prim::roundSat<int16_t>(c.in), c.s16);
  }
  EXPECT_EQ(prim::roundSat<float>(2.5f), 2.5f);
}

}  // namespace
