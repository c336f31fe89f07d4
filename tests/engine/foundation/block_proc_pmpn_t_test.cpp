#include "foundation/block_proc_pmpn_t.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <random>
#include <vector>

namespace {

void fill(GIMG<short>& img, short v) {
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) img.row(y)[x] = v;
}

void fill(GIMG<float>& img, float v) {
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) img.row(y)[x] = v;
}

TEST(BlockProcPmPnT, InitRejectsPlaneCountsOutsideTheArrays) {
  GIMG<short> in(20, 20), out(20, 20);
  fill(out, 5);
  GIMG<short>* ins[1] = {&in};
  GIMG<short>* outs[1] = {&out};
  BlockProcPmPnT d;
  EXPECT_EQ(d.init(7, ins, 1, outs, 128, 128, 8, 2), 0);
  EXPECT_EQ(d.init(1, ins, 0, outs, 128, 128, 8, 2), 0);
  EXPECT_EQ(d.init(-1, ins, 1, outs, 128, 128, 8, 2), 0);
  EXPECT_EQ(out.row(3)[3], 5);
  EXPECT_EQ(d.overlap, 8);  // unchanged
  EXPECT_EQ(d.init(1, ins, 1, outs, 128, 128, 8, 2), 1);
  EXPECT_EQ(out.row(3)[3], -32768);
}

// One block of 20 x 20 (the whole plane) saved with value B, then again with C.
// Overlap 8, margin 2: inner part 6 .. 13, bands of r = 4 rows/columns at 2 .. 5 and
// 14 .. 17 with weights 0, 0.25, 0.5, 0.75 from the outer side.
TEST(BlockProcPmPnT, BandsMarginsAndWeights) {
  GIMG<short> in(20, 20), out(20, 20);
  GIMG<short>* ins[1] = {&in};
  GIMG<short>* outs[1] = {&out};
  BlockProcPmPnT d;
  ASSERT_EQ(d.init(1, ins, 1, outs, 128, 128, 8, 2), 1);
  ASSERT_EQ(d.blockWidth, 20);
  GIMG<float> block(20, 20);
  const float B = 1000, C = 3000;
  fill(block, B / 32768);
  int x, y;
  ASSERT_TRUE(d.getABlockLoc(&x, &y));
  EXPECT_FALSE(d.getABlockLoc(&x, &y));
  d.saveOutBlock(0, 0, 0, &block);
  EXPECT_EQ(block.row(0)[0], B);  // the caller's block is scaled in place

  // Fresh outputs take the block's own values wherever a band or the inner part lies.
  EXPECT_EQ(out.row(10)[10], B);
  EXPECT_EQ(out.row(2)[10], B);
  EXPECT_EQ(out.row(0)[3], B);        // margin row, crossed by a left band
  EXPECT_EQ(out.row(0)[10], -32768);  // margin row elsewhere: unwritten
  EXPECT_EQ(out.row(10)[1], -32768);
  EXPECT_EQ(out.row(1)[1], -32768);   // the margin corners are never written
  EXPECT_EQ(out.row(19)[0], -32768);

  fill(block, C / 32768);
  d.saveOutBlock(0, 0, 0, &block);
  EXPECT_EQ(out.row(10)[10], C);  // inner part overwritten
  // Top band rows 2 .. 5 in an inner column: round(C w + B (1 - w)).
  const short top[4] = {1000, 1500, 2000, 2500};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(out.row(2 + i)[10], top[i]) << i;
  EXPECT_EQ(out.row(17)[10], 1000);  // bottom band, outermost row
  EXPECT_EQ(out.row(10)[3], 1500);   // left band, second column
  // Where a row band crosses a column band the sample is blended twice.
  EXPECT_EQ(out.row(3)[3], static_cast<short>(3000 * 0.25f + 1500 * 0.75f));
  EXPECT_EQ(out.row(0)[10], -32768);
}

TEST(BlockProcPmPnT, ClampsNeverProduceTheUnwrittenMarker) {
  GIMG<short> in(16, 16), out(16, 16);
  GIMG<short>* ins[1] = {&in};
  GIMG<short>* outs[1] = {&out};
  BlockProcPmPnT d;
  ASSERT_EQ(d.init(1, ins, 1, outs, 128, 128, 8, 0), 1);
  GIMG<float> block(16, 16);
  fill(block, 40000.0f / 32768);
  block.row(8)[8] = -40000.0f / 32768;
  block.row(8)[9] = std::nanf("");
  d.saveOutBlock(0, 0, 0, &block);
  EXPECT_EQ(out.row(3)[3], 32767);
  EXPECT_EQ(out.row(8)[8], -32767);
  EXPECT_EQ(out.row(8)[9], -32767);

  GIMG<short> b16(16, 16);
  fill(b16, -32768);
  d.saveOutBlock(0, 0, 0, &b16);
  EXPECT_EQ(out.row(8)[8], -32767);
  EXPECT_EQ(b16.row(0)[0], -32767);
}

TEST(BlockProcPmPnT, MarginsOfHalfTheOverlapOrMoreLeaveOnlyTheInnerPart) {
  GIMG<short> in(16, 16), out(16, 16);
  GIMG<short>* ins[1] = {&in};
  GIMG<short>* outs[1] = {&out};
  BlockProcPmPnT d;
  ASSERT_EQ(d.init(1, ins, 1, outs, 128, 128, 8, 4), 1);  // e = 4, r = 0
  GIMG<float> block(16, 16);
  fill(block, 0.5f);
  d.saveOutBlock(0, 0, 0, &block);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const bool inner = x >= 4 && x < 12 && y >= 4 && y < 12;
      ASSERT_EQ(out.row(y)[x], inner ? 16384 : -32768) << x << "," << y;
    }
}

// Every block fetched and saved back untouched from many threads returns the input;
// with overlap 10 the band weights (multiples of 0.1) are inexact in binary, and the
// blends still round back to the input.
TEST(BlockProcPmPnT, ParallelUntouchedWalkReturnsTheInput) {
  struct Case {
    int w, h, block, overlap;
  };
  const Case cases[] = {{700, 300, 128, 8}, {500, 420, 128, 10}, {5, 5, 128, 8}, {300, 170, 64, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " overlap " << c.overlap);
    GIMG<short> in(c.w, c.h), out(c.w, c.h);
    std::mt19937 rng(c.w);
    std::uniform_int_distribution<int> dist(-32767, 32767);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) in.row(y)[x] = static_cast<short>(dist(rng));
    GIMG<short>* ins[1] = {&in};
    GIMG<short>* outs[1] = {&out};
    BlockProcPmPnT d;
    ASSERT_EQ(d.init(1, ins, 1, outs, c.block, c.block, c.overlap, 0), 1);
    int handed = 0;
#pragma omp parallel num_threads(8) reduction(+ : handed)
    {
      GIMG<float> block(d.blockWidth, d.blockHeight);
      int x, y;
      while (d.getABlockLoc(&x, &y)) {
        d.getBlockPlane(x, y, 0, &block);
        d.saveOutBlock(x, y, 0, &block);
        ++handed;
      }
    }
    EXPECT_GE(handed, d.blocksX * d.blocksY);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) ASSERT_EQ(out.row(y)[x], in.row(y)[x]) << x << "," << y;
  }
}

}  // namespace

// An identity walk over planes of different row steps: with writeToEdges every output
// sample comes back; without it the edge margins stay unwritten.
TEST(BlockProcPmPnT, EdgeBlocksWriteUpToTheEdgeAndEveryPlaneUsesItsOwnStep) {
  const int w = 300, h = 290;
  // Plane 1 of each side is a view with a row step of its own.
  std::vector<short> wideIn(static_cast<size_t>(w + 37) * h), wideOut(static_cast<size_t>(w + 21) * h);
  GIMG<short> first(w, h), firstOut(w, h);
  GIMG<short> in(w, h, wideIn.data(), (w + 37) * 2), out(w, h, wideOut.data(), (w + 21) * 2);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) in.row(y)[x] = static_cast<short>((x * 7 + y * 13) % 2000 - 1000);
  for (bool edges : {true, false}) {
    GIMG<short>* ins[2] = {&first, &in};
    GIMG<short>* outs[2] = {&firstOut, &out};
    BlockProcPmPnT d;
    d.writeToEdges = edges;
    ASSERT_EQ(d.init(2, ins, 2, outs, 128, 128, 8, 2), 1);
    GIMG<float> block(d.blockWidth, d.blockHeight);
    int x, y;
    while (d.getABlockLoc(&x, &y)) {
      d.getBlockPlane(x, y, 1, &block);
      d.saveOutBlock(x, y, 1, &block);
    }
    int unwritten = 0, wrong = 0;
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c) {
        const short v = out.row(r)[c];
        unwritten += v == -32768;
        wrong += v != -32768 && v != in.row(r)[c];
      }
    EXPECT_EQ(wrong, 0) << "edges " << edges;
    if (edges)
      EXPECT_EQ(unwritten, 0);
    else
      EXPECT_EQ(out.row(0)[0], -32768);  // the default leaves the edge margin
  }
}
