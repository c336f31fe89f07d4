/*
 * Checks that the constructor keeps its arguments unaltered, derives the mean root, fills the
 * kernel and allocates both arrays.
 */
#include "families/enhance/gradient_percentile_state.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(GradientPercentileState, StoresItsArgumentsAndTheMeanRoot) {
  struct Case {
    float percentile, low, high, meanRoot;
  };
  // The mean root is (sqrt(low) + sqrt(high)) / 2, so 4 and 16 give (2 + 4) / 2 = 3. The last case
  // shows that neither a percentile above 1 nor swapped bounds are corrected.
  for (const Case& c : {Case{0.1f, 4, 16, 3.0f}, Case{0.5f, 0, 1, 0.5f}, Case{1.5f, 9, 1, 2.0f}}) {
    GradientPercentileState s(c.percentile, c.low, c.high);
    EXPECT_EQ(s.percentile, c.percentile);
    EXPECT_EQ(s.lowValue, c.low);
    EXPECT_EQ(s.highValue, c.high);
    EXPECT_FLOAT_EQ(s.meanSqrtValue, c.meanRoot);
    const float mask[9] = {1, -2, 1, -2, 4, -2, 1, -2, 1};
    for (int k = 0; k < 9; ++k) EXPECT_EQ(s.kernel[k], mask[k]);
    ASSERT_NE(s.histogram, nullptr);
    ASSERT_NE(s.binEdges, nullptr);
    s.histogram[GradientPercentileState::kArraySize - 1] = 1;  // both arrays hold 258 entries
    s.binEdges[GradientPercentileState::kArraySize - 1] = 256;
  }
  EXPECT_TRUE(std::isnan(GradientPercentileState(0.1f, -1, 4).meanSqrtValue));
}

}  // namespace
