/*
 * Checks arithmetic with a constant operand, float addition and product accumulation on single-row
 * images small enough to work out by hand. Each test builds its own arrays, passes row steps in
 * bytes and the size as width then height, and compares the output with exact values.
 */
#include "prim/arith.h"

#include <gtest/gtest.h>

namespace {

TEST(PrimArith, ScaledMultiplyRoundsHalfToEvenAndSaturates) {
  // v x k / 2^sf
  struct Case {
    // For example, 100 * 19 / 8 = 237.5 goes up to the even 238, while 20 / 8 = 2.5 goes down to
    // 2.
    int v, k, sf, want;
  } cases[] = {
      {1, 1, 1, 0},    {3, 1, 1, 2},     {5, 1, 1, 2},   {7, 1, 1, 4},  // 0.5, 1.5, 2.5, 3.5
      {40, 19, 3, 95}, {100, 19, 3, 238}, {200, 19, 3, 255}, {12, 1, 3, 2}, {20, 1, 3, 2},
      {128, 120, 3, 255}, {0, 250, 3, 0}, {8, 16, 3, 16},
  };
  for (const Case& c : cases) {
    uint8_t v = static_cast<uint8_t>(c.v), out = 0;
    ASSERT_EQ(prim::mulCScaled<uint8_t>(&v, 1, c.k, &out, 1, {1, 1}, c.sf), prim::kOk);
    EXPECT_EQ(out, c.want) << c.v << "*" << c.k << ">>" << c.sf;
  }
  // Negative halves tell rounding methods apart: a bare arithmetic shift would turn -0.5 into -1,
  // not 0.
  const int16_t s[4] = {-3, -1, 1, 3};  // halves: -1.5, -0.5, 0.5, 1.5
  int16_t d[4];
  prim::mulCScaled<int16_t>(s, 8, 1, d, 8, {4, 1}, 1);
  EXPECT_EQ(d[0], -2);
  EXPECT_EQ(d[1], 0);
  EXPECT_EQ(d[2], 0);
  EXPECT_EQ(d[3], 2);
}

TEST(PrimArith, SaturatingSubtractionsKeepOperandOrder) {
  const uint8_t p[4] = {0, 100, 128, 250};
  uint8_t a[4], b[4];
  prim::subCSat<uint8_t>(p, 4, 128, a, 4, {4, 1});     // p - 128
  prim::subCRevSat<uint8_t>(p, 4, 128, b, 4, {4, 1});  // 128 - p
  const uint8_t wantA[4] = {0, 0, 0, 122}, wantB[4] = {128, 28, 0, 0};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(a[i], wantA[i]);
    EXPECT_EQ(b[i], wantB[i]);
  }
}

TEST(PrimArith, FloatOperationsAndProductAccumulation) {
  float v[3] = {1, 2, 3}, w[3] = {10, 20, 30}, out[3];
  prim::mulC(v, 12, -2.f, out, 12, {3, 1});
  EXPECT_EQ(out[2], -6.f);
  prim::addC(v, 12, 0.5f, v, 12, {3, 1});  // in place
  EXPECT_EQ(v[0], 1.5f);
  prim::subC(w, 12, 1.f, out, 12, {3, 1});
  EXPECT_EQ(out[1], 19.f);
  // v still holds the in-place result, so the last element is 3.5 + 30.
  prim::add(v, 12, w, 12, out, 12, {3, 1});
  EXPECT_EQ(out[2], 33.5f);

  const uint8_t a[2] = {255, 200}, b[2] = {255, 128};
  // The accumulator is float, so 1 + 255 * 255 = 65026 is held exactly with no saturation.
  float acc[2] = {1, 0};
  ASSERT_EQ(prim::addProduct(a, 2, b, 2, acc, 8, {2, 1}), prim::kOk);
  EXPECT_EQ(acc[0], 65026.f);
  EXPECT_EQ(acc[1], 25600.f);
  EXPECT_EQ(prim::addProduct(a, 2, nullptr, 2, acc, 8, {2, 1}), prim::kNullPtrErr);
  EXPECT_EQ(prim::mulC(v, 12, 1.f, out, 12, {0, 0}), prim::kSizeErr);
}

}  // namespace
