/*
 * Checks how an image axis is cut into overlapping blocks and how the ramp for an overlap is
 * shaped. The layout functions return a block count and write a block length and a step. The tests
 * then walk the axis with those two numbers, because the origins come from the walk; where there
 * are several blocks, the last is pulled back to end at the image edge.
 */
#include "foundation/block_layout.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/block_proc_pmpn_t.h"
#include "foundation/block_grid.h"

namespace {

// The stepping of the block processors, for walking a layout along one axis.
struct Walker : BlockGrid {
  using BlockGrid::advance;
};

// The height of a single block makes advance end after one row. The first origin is read before
// the loop, since advance moves on before its result is seen.
std::vector<int> origins(int size, int length, int step) {
  Walker w;
  w.width = size;
  w.blockWidth = length;
  w.stepX = step;
  w.height = w.blockHeight = 1;
  std::vector<int> xs{w.curX};
  while (w.advance()) xs.push_back(w.curX);
  return xs;
}

// count is what the layout function returns, origins what the walk visits. They differ for 3070:
// the third block ends at 1986 + 1024 = 3010, short of the edge, so a fourth starts at 3070 - 1024
// = 2046.
struct LayoutCase {
  int size, count, length, step;
  std::vector<int> origins;
};

TEST(ComputeBlockLayout, EffectBlockOf1024WithOverlap003) {
  const LayoutCase cases[] = {
      {1000, 1, 1008, 1008, {0}},  // the block reaches 8 pixels past the image
      {1535, 1, 1536, 1536, {0}},
      {1536, 2, 800, 768, {0, 736}},
      {2000, 2, 1040, 1008, {0, 960}},
      {2978, 2, 1536, 1504, {0, 1442}},
      {2979, 3, 1024, 978, {0, 978, 1955}},
      {3000, 3, 1024, 989, {0, 989, 1976}},
      {4000, 4, 1024, 993, {0, 993, 1986, 2976}},
      {3070, 3, 1024, 993, {0, 993, 1986, 2046}},  // step reduced; one origin more than the count
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.size);
    int length = 0, step = 0;
    EXPECT_EQ(computeBlockLayout(c.size, 1024, &length, &step, 0.03f), c.count);
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(step, c.step);
    EXPECT_EQ(origins(c.size, length, step), c.origins);
  }
}

TEST(ComputeBlockLayoutT, DispenserBlockOf128WithOverlap8) {
  const LayoutCase cases[] = {
      {100, 1, 100, 100, {0}},
      {160, 2, 88, 80, {0, 72}},
      {200, 2, 108, 100, {0, 92}},
      {320, 3, 118, 109, {0, 109, 202}},
      {1000, 8, 134, 126, {0, 126, 252, 378, 504, 630, 756, 866}},
      {2133, 18, 126, 118, {}},  // 19 origins, the last two 2006 and 2007
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.size);
    int length = 0, step = 0;
    EXPECT_EQ(computeBlockLayoutT(c.size, 128, 8, &length, &step), c.count);
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(step, c.step);

    // The origins the dispenser hands out over a plane of that width.
    GIMG<short> in(c.size, 1), out(c.size, 1);
    GIMG<short>* ins[1] = {&in};
    GIMG<short>* outs[1] = {&out};
    BlockProcPmPnT d;
    ASSERT_EQ(d.init(1, ins, 1, outs, 128, 128, 8, 0), 1);
    std::vector<int> xs;
    int x = 0, y = 0;
    while (d.getABlockLoc(&x, &y)) xs.push_back(x);
    if (!c.origins.empty()) {
      EXPECT_EQ(xs, c.origins);
    } else {
      ASSERT_EQ(xs.size(), 19u);
      // 17 * 118 = 2006, and that block ends at 2132, one pixel short of 2133, so one more starts
      // at 2133 - 126 = 2007.
      EXPECT_EQ(xs[17], 2006);
      EXPECT_EQ(xs[18], 2007);
    }
  }
  int length = 0, step = 0;
  EXPECT_EQ(computeBlockLayoutT(1920, 128, 8, &length, &step), 16);
  EXPECT_EQ(length, 128);
  EXPECT_EQ(origins(1920, length, step).back(), 1792);
}

TEST(CrossFadeRamp, FixedShortRampsSShapeAndStraightRamp) {
  struct Case {
    int n;
    float alpha;
    std::vector<float> expected;
    float tolerance;
  };
  // With the negative alpha, lengths 1 to 3 give (k + 1) / (n + 1), where 0.33333 is matched
  // exactly as written. From 4 on the ramp is S-shaped and reaches 1 one sample before the end,
  // for 8 at k = 6. The alphas 0 and 0.01 give the straight k / (n - 1).
  const Case cases[] = {
      {1, -0.05f, {0.5f}, 0},
      {2, -0.05f, {0.33333f, 0.66667f}, 0},
      {3, -0.05f, {0.25f, 0.5f, 0.75f}, 0},
      {4, -0.05f, {0, 0.5f, 1, 1}, 1e-6f},
      {8, -0.05f, {0, 0.0474f, 0.2170f, 0.5f, 0.7830f, 0.9526f, 1, 1}, 5e-5f},
      {5, 0.01f, {0, 0.25f, 0.5f, 0.75f, 1}, 0},
      {4, 0.0f, {0, 1.0f / 3, 2.0f / 3, 1}, 1e-7f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "n " << c.n << " alpha " << c.alpha);
    std::vector<float> w(c.n);
    crossFadeRamp(c.n, c.alpha, w.data());
    for (int k = 0; k < c.n; ++k) EXPECT_NEAR(w[k], c.expected[k], c.tolerance) << k;
  }
  // The S-shaped ramp starts at exactly 0 and ends at exactly 1 for any length.
  for (int n : {4, 9, 31, 64, 1000}) {
    std::vector<float> w(n);
    crossFadeRamp(n, -0.05f, w.data());
    EXPECT_EQ(w.front(), 0.0f);
    EXPECT_EQ(w.back(), 1.0f);
    for (int k = 1; k < n; ++k) EXPECT_GE(w[k], w[k - 1]);
  }
}

}  // namespace
