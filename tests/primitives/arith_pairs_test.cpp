// The two-operand arithmetic added for the bilateral filters: absolute difference,
// saturating add, subtract / multiply / divide and float product accumulation.
#include <gtest/gtest.h>

#include <cmath>

#include "prim/arith.h"

namespace {

TEST(PrimArithPairs, AbsDiffIsExactAndSaturatesForEveryType) {
  // The pair 0 and 255 is given in both orders, so a plain unsigned subtraction, which wraps 0 -
  // 255 to 1, fails on one of them.
  const uint8_t a8[] = {0, 255, 10}, b8[] = {255, 0, 10};
  uint8_t d8[3];
  ASSERT_EQ(prim::absDiff(a8, 3, b8, 3, d8, 3, {3, 1}), prim::kOk);
  EXPECT_EQ(d8[0], 255);
  EXPECT_EQ(d8[1], 255);
  EXPECT_EQ(d8[2], 0);
  const int16_t a16[] = {-32768, 32767}, b16[] = {32767, -1};
  int16_t d16[2];
  // Steps count bytes, not elements: two int16_t values make a 4-byte row. The second pair, 32767
  // - (-1) = 32768, passes the top of the range by just one.
  prim::absDiff(a16, 4, b16, 4, d16, 4, {2, 1});
  EXPECT_EQ(d16[0], 32767);  // 65535 saturated
  EXPECT_EQ(d16[1], 32767);
  const float af[] = {-1.5f, 2.0f}, bf[] = {2.0f, -1.0f};
  float df[2];
  prim::absDiff(af, 8, bf, 8, df, 8, {2, 1});
  EXPECT_EQ(df[0], 3.5f);
  EXPECT_EQ(df[1], 3.0f);
}

TEST(PrimArithPairs, AddSatSaturatesAtBothEnds) {
  struct Case {
    int a, b, want8, want16s;
  } cases[] = {{200, 100, 255, 300}, {10, 20, 30, 30}, {255, 0, 255, 255}};
  // Each pair runs through both types: 200 + 100 clamps to 255 in 8 bits, while int16_t holds 300
  // unclamped.
  for (const Case& c : cases) {
    const uint8_t a = static_cast<uint8_t>(c.a), b = static_cast<uint8_t>(c.b);
    uint8_t d;
    prim::addSat(&a, 1, &b, 1, &d, 1, {1, 1});
    EXPECT_EQ(d, c.want8);
    const int16_t s = static_cast<int16_t>(c.a), t = static_cast<int16_t>(c.b);
    int16_t e;
    prim::addSat(&s, 2, &t, 2, &e, 2, {1, 1});
    EXPECT_EQ(e, c.want16s);
  }
  // The sum -40000 lies below the int16_t range; the unsigned cases above can't reach a low end.
  const int16_t lo = -30000, lo2 = -10000;
  int16_t e;
  prim::addSat(&lo, 2, &lo2, 2, &e, 2, {1, 1});
  EXPECT_EQ(e, -32768);
}

TEST(PrimArithPairs, FloatPairsKeepOperandOrder) {
  // Swapped operands would show as -6 and 0.25 in place of 6 and 4. The zeros in b make the
  // division give 1/0 = infinity and 0/0 = NaN.
  const float a[] = {8.0f, 1.0f, 0.0f}, b[] = {2.0f, 0.0f, 0.0f};
  float d[3];
  prim::sub(a, 12, b, 12, d, 12, {3, 1});
  EXPECT_EQ(d[0], 6.0f);
  prim::mul(a, 12, b, 12, d, 12, {3, 1});
  EXPECT_EQ(d[0], 16.0f);
  prim::div(a, 12, b, 12, d, 12, {3, 1});  // a / b
  EXPECT_EQ(d[0], 4.0f);
  EXPECT_TRUE(std::isinf(d[1]));
  EXPECT_TRUE(std::isnan(d[2]));
  // Nonzero starting values prove that products are added, not stored: 0.5 + 8 * 2 = 16.5.
  float acc[] = {0.5f, 1.0f, 0.0f};
  prim::addProduct(a, 12, b, 12, acc, 12, {3, 1});
  EXPECT_EQ(acc[0], 16.5f);
  EXPECT_EQ(acc[1], 1.0f);
  EXPECT_EQ(prim::sub(a, 12, b, 12, d, 12, {0, 1}), prim::kSizeErr);
  EXPECT_EQ(prim::addProduct(a, 12, nullptr, 12, acc, 12, {3, 1}), prim::kNullPtrErr);
}

}  // namespace
