/*
 * Checks the basic plane operations: moving channels between packed and planar layouts, comparing
 * into a mask, copying through a mask, filling, clamping by threshold and looking up bytes in a
 * table. The mask test feeds the output of the comparison straight into the masked copy, so both
 * must agree on what a set byte means. Small hand-written arrays make each expected value readable
 * off the input.
 */
#include <gtest/gtest.h>

#include "prim/compare.h"
#include "prim/copy.h"
#include "prim/fill.h"
#include "prim/lut.h"
#include "prim/threshold.h"

namespace {

TEST(PrimCopy, ChannelsMoveBetweenLayouts) {
  // one row of two 4-byte pixels
  uint8_t px[8] = {9, 1, 2, 3, 9, 4, 5, 6};
  uint8_t plane[2];
  // Channels count from 0, so channel 2 of (9, 1, 2, 3) and (9, 4, 5, 6) gives 2 and 5.
  ASSERT_EQ((prim::extractChannel<uint8_t, 4>(px, 8, 2, plane, 2, {2, 1})), prim::kOk);
  EXPECT_EQ(plane[0], 2);
  EXPECT_EQ(plane[1], 5);
  const uint8_t fresh[2] = {70, 80};
  prim::insertChannel<uint8_t, 4>(fresh, 2, px, 8, 3, {2, 1});
  const uint8_t want[8] = {9, 1, 2, 70, 9, 4, 5, 80};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(px[i], want[i]);

  int16_t p0[2] = {1, 2}, p1[2] = {3, 4}, p2[2] = {5, 6}, packed[6];
  const int16_t* planes[3] = {p0, p1, p2};
  // Each plane row is 4 bytes, two int16_t; a packed row is 12, two pixels of three channels.
  prim::interleave<int16_t, 3>(planes, 4, packed, 12, {2, 1});
  const int16_t wantPacked[6] = {1, 3, 5, 2, 4, 6};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(packed[i], wantPacked[i]);
  int16_t q0[2], q1[2], q2[2];
  int16_t* out[3] = {q0, q1, q2};
  prim::deinterleave<int16_t, 3>(packed, 12, out, 4, {2, 1});
  EXPECT_EQ(q1[1], 4);
}

TEST(PrimCopy, MaskedCopyAndCompareOperandOrder) {
  // The pairs cover a > b, a < b and a == b. The test is a op b: with swapped operands kGreater
  // would give {0, 255, 0, 255} instead of {255, 0, 0, 0}.
  const int16_t a[4] = {5, 1, 7, 7}, b[4] = {3, 3, 7, 9};
  uint8_t m[4];
  struct Case {
    prim::Cmp op;
    uint8_t want[4];
  } cases[] = {
      {prim::Cmp::kGreater, {255, 0, 0, 0}},   {prim::Cmp::kGreaterEq, {255, 0, 255, 0}},
      {prim::Cmp::kLess, {0, 255, 0, 255}},    {prim::Cmp::kLessEq, {0, 255, 255, 255}},
      {prim::Cmp::kEq, {0, 0, 255, 0}},
  };
  for (const Case& c : cases)
    for (int i = 0; i < 4; ++i) {
      ASSERT_EQ(prim::compare(a, 8, b, 8, m, 4, {4, 1}, c.op), prim::kOk);
      EXPECT_EQ(m[i], c.want[i]) << static_cast<int>(c.op) << " at " << i;
    }
  int16_t dst[4] = {0, 0, 0, 0};
  // The loop above left the kEq mask in m, so it is computed afresh. kLess sets places 1 and 3,
  // which lets 1 and 7 through and keeps the zeros elsewhere.
  prim::compare(a, 8, b, 8, m, 4, {4, 1}, prim::Cmp::kLess);
  ASSERT_EQ(prim::copyMasked(a, 8, dst, 8, m, 4, {4, 1}), prim::kOk);
  const int16_t want[4] = {0, 1, 0, 7};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(dst[i], want[i]);

  uint8_t c3[6] = {}, src3[6] = {1, 2, 3, 4, 5, 6};
  // One mask byte governs all three channels of a pixel, and any nonzero value counts as set: 1
  // works as well as 255.
  const uint8_t mask[2] = {0, 1};
  prim::copyMasked<uint8_t, 3>(src3, 6, c3, 6, mask, 2, {2, 1});
  EXPECT_EQ(c3[0], 0);
  EXPECT_EQ(c3[5], 6);
}

TEST(PrimFill, FillsThresholdsAndLookups) {
  uint8_t rgb[2][6];
  const uint8_t v[3] = {1, 2, 3};
  ASSERT_EQ((prim::set<uint8_t, 3>(v, &rgb[0][0], 6, {2, 2})), prim::kOk);
  EXPECT_EQ(rgb[1][5], 3);
  prim::setChannel<uint8_t, 3>(9, &rgb[0][0], 6, 1, {2, 2});
  EXPECT_EQ(rgb[1][4], 9);
  // Index 3 is channel 0 of the second pixel, a neighbour of the channel just written, and must
  // keep its value.
  EXPECT_EQ(rgb[1][3], 1);
  float f[3];
  prim::set(0.25f, f, 12, {3, 1});
  EXPECT_EQ(f[2], 0.25f);
  // The cast gives the null pointer a type from which the template argument can be deduced.
  EXPECT_EQ(prim::set(0.f, static_cast<float*>(nullptr), 12, {3, 1}), prim::kNullPtrErr);

  float t[4] = {-1, 0.5f, 32768.f, 40000.f};
  // Source and destination are the same array, so the second threshold works on the result of the
  // first.
  prim::thresholdGT(t, 16, t, 16, {4, 1}, 32767.f);
  EXPECT_EQ(t[2], 32767.f);
  EXPECT_EQ(t[3], 32767.f);
  prim::thresholdLT(t, 16, t, 16, {4, 1}, 0.f);
  EXPECT_EQ(t[0], 0.f);
  EXPECT_EQ(t[1], 0.5f);

  uint8_t table[256];
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(255 - i);
  uint8_t s[3] = {0, 10, 255}, d[3];
  ASSERT_EQ(prim::lut8u(s, 3, d, 3, {3, 1}, table), prim::kOk);
  EXPECT_EQ(d[0], 255);
  EXPECT_EQ(d[1], 245);
  EXPECT_EQ(d[2], 0);
  EXPECT_EQ(prim::lut8u(s, 3, d, 3, {3, 1}, nullptr), prim::kNullPtrErr);
}

}  // namespace
