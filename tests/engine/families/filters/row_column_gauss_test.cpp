/*
 * Pins down the 17-tap kernel tables and the separable filter that uses them. Selectors 1 to 5
 * pick a table; 0 and 6 give null, and the filter then leaves its output alone. An impulse reads
 * the kernel product back from the output, while a marker value exposes the frame that isn't
 * written.
 */
#include "families/filters/row_column_gauss.h"

#include <gtest/gtest.h>

#include <numeric>

#include "plane_records.h"

namespace planefilter {
namespace {

TEST(RowColumnGauss, Kernels) {
  const float* k1 = rowColumnKernel(1);
  EXPECT_NEAR(k1[8], 0.398942f, 1e-6f);
  EXPECT_NEAR(k1[9], 0.241971f, 1e-6f);
  EXPECT_FLOAT_EQ(k1[2], 6.07588e-09f);
  EXPECT_FLOAT_EQ(k1[15], 9.13e-12f);
  EXPECT_FLOAT_EQ(k1[0], 1e-14f);
  // Tables 2 to 5 are normalised; table 1 is checked by value.
  for (int s = 2; s <= 5; ++s) {
    const float* k = rowColumnKernel(s);
    EXPECT_NEAR(std::accumulate(k, k + 17, 0.0), 1.0, 1e-6) << s;
    EXPECT_EQ(k[0], k[16]);
  }
  EXPECT_GT(rowColumnKernel(3)[0], rowColumnKernel(2)[0]);  // sigma 4 is wider than 2.5
  EXPECT_EQ(rowColumnKernel(0), nullptr);
  EXPECT_EQ(rowColumnKernel(6), nullptr);
}

TEST(RowColumnGauss, ImpulseAndUnwrittenFrame) {
  const int n = 40;
  OwnedPlane<float> src(n, n, [](int x, int y) { return x == 20 && y == 19 ? 1.0f : 0.0f; });
  OwnedPlane<float> dst(n, n, [](int, int) { return -2.0f; }), scratch(n, n);
  filterRowColumn32f(src.rec, dst.rec, 4, scratch.rec);
  const float* k = rowColumnKernel(4);
  for (int dy = -8; dy <= 8; ++dy)
    for (int dx = -8; dx <= 8; ++dx) {
      // Written pixels are 8 to 31 each way; the response spans columns 12 to 28 and rows 11 to
      // 27, so all of it is checked.
      const int x = 20 + dx, y = 19 + dy;
      if (x < 8 || x >= n - 8 || y < 8 || y >= n - 8) continue;
      EXPECT_FLOAT_EQ(dst.at(x, y), k[dy + 8] * k[dx + 8]) << dx << "," << dy;
    }
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(dst.at(i, 0), -2.0f);
    EXPECT_EQ(dst.at(7, i), -2.0f);
    EXPECT_EQ(dst.at(n - 8, i), -2.0f);
  }
  for (int selector : {0, 6}) {
    OwnedPlane<float> out(n, n, [](int, int) { return 5.0f; });
    filterRowColumn32f(src.rec, out.rec, selector, scratch.rec);
    for (float v : out.values()) ASSERT_EQ(v, 5.0f);
  }
}

}  // namespace
}  // namespace planefilter
