// DCT kernels: against naive sums, constants, round trips and the tiled form's edges.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "families/denoise/dct_kernels.h"

using namespace vl;

namespace {

// A fixed seed makes the values, drawn from -1 to 1, the same on every run, so the tolerances
// below meet the same rounding each time.
std::vector<float> randomStack(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::vector<float> v(n);
  for (float& x : v) x = u(rng);
  return v;
}

// Orthonormal 8-point DCT factor of frequency k at sample n. The scale is sqrt(1/8) for k = 0 and
// sqrt(2/8) = 0.5 for the rest, which gives every basis vector unit length.
double basis(int k, int n) { return (k ? 0.5 : std::sqrt(0.125)) * std::cos(M_PI * (2 * n + 1) * k / 16.0); }

}  // namespace

TEST(DctKernels, ThreeDimensionalTransformIsTheSeparableOrthonormalDct) {
  const std::vector<float> in = randomStack(512, 1);
  std::vector<float> out = in;
  nDCT8x8x8(out.data());
  for (int s = 0; s < 8; ++s)
    for (int v = 0; v < 8; ++v)
      for (int u = 0; u < 8; ++u) {
        double sum = 0;
        for (int z = 0; z < 8; ++z)
          for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) sum += in[z * 64 + y * 8 + x] * basis(s, z) * basis(v, y) * basis(u, x);
        ASSERT_NEAR(out[s * 64 + v * 8 + u], sum, 1e-5) << s << " " << v << " " << u;
      }
  // An orthonormal transform keeps the sum of squares, so a wrong scale on any frequency would
  // show here as well as in the naive sums above.
  double e0 = 0, e1 = 0;
  for (int i = 0; i < 512; ++i) {
    e0 += in[i] * in[i];
    e1 += out[i] * out[i];
  }
  EXPECT_NEAR(e1, e0, 1e-4 * e0);
  nIDCT8x8x8(out.data());
  for (int i = 0; i < 512; ++i) ASSERT_NEAR(out[i], in[i], 1e-5);
}

TEST(DctKernels, ConstantsGoToTheDcTermAlone) {
  std::vector<float> stack(512, 0.75f);
  nDCT8x8x8(stack.data());
  // Each dimension turns a constant into 8 x sqrt(1/8) = 2.828 times itself at k = 0; over three
  // dimensions that is sqrt(512) = 22.627.
  EXPECT_NEAR(stack[0], 0.75f * 22.627417f, 1e-4);
  for (int i = 1; i < 512; ++i) ASSERT_NEAR(stack[i], 0.0f, 1e-5) << i;
  nIDCT8x8x8(stack.data());
  for (float v : stack) ASSERT_NEAR(v, 0.75f, 1e-5);

  std::vector<float> block(16, 2.0f);
  nDCT4x4(block.data());
  // Four equal samples gain 4 x 0.5 = 2 per dimension, so the DC term is 2 x 2 x 2 = 8.
  EXPECT_NEAR(block[0], 8.0f, 1e-5);
  for (int i = 1; i < 16; ++i) EXPECT_NEAR(block[i], 0.0f, 1e-6);

  float ones[8] = {1, 1, 1, 1, 1, 1, 1, 1}, d[8];
  DCT8(d, ones);
  // DCT8 is the scaled form: its DC term is twice the plain sum, 2 x 8 = 16, where the orthonormal
  // form would give 2.828.
  EXPECT_NEAR(d[0], 16.0f, 1e-5);
  for (int k = 1; k < 8; ++k) EXPECT_NEAR(d[k], 0.0f, 1e-5);

  // The scaled inverse gives the DC term a weight of 1. Together with the forward factor of 16 on
  // a constant, this is where the 16 per dimension of the round trips below comes from.
  std::vector<float> unit(512, 0.0f);
  unit[0] = 1.0f;
  IDCT8x8x8(unit.data());
  for (float v : unit) ASSERT_NEAR(v, 1.0f, 1e-5);
}

TEST(DctKernels, FourPointFormsAgreeWithTheNaiveSum) {
  const std::vector<float> in = randomStack(16, 2);
  std::vector<float> block = in, cols(16);
  nDCT4x4(block.data());
  nDCT4x4Cols(cols.data(), in.data());
  // The 4-point counterpart of basis: sqrt(1/4) = 0.5 for k = 0 and sqrt(2/4) for the others.
  auto b4 = [](int k, int n) { return (k ? std::sqrt(0.5) : 0.5) * std::cos(M_PI * (2 * n + 1) * k / 8.0); };
  for (int v = 0; v < 4; ++v)
    for (int u = 0; u < 4; ++u) {
      double full = 0, col = 0;
      for (int y = 0; y < 4; ++y) {
        col += in[y * 4 + u] * b4(v, y);
        for (int x = 0; x < 4; ++x) full += in[y * 4 + x] * b4(v, y) * b4(u, x);
      }
      EXPECT_NEAR(block[v * 4 + u], full, 1e-5);
      EXPECT_NEAR(cols[v * 4 + u], col, 1e-5);
    }
  // The nines fill the gaps of a stride of 2. They must come back unchanged, which shows that the
  // transform touches just its own four samples.
  std::vector<float> strided = {in[0], 9, in[1], 9, in[2], 9, in[3], 9};
  nDCT4Strided(strided.data(), 2);
  for (int k = 0; k < 4; ++k) {
    double s = 0;
    for (int n = 0; n < 4; ++n) s += in[n] * b4(k, n);
    EXPECT_NEAR(strided[2 * k], s, 1e-5);
    EXPECT_EQ(strided[2 * k + 1], 9.0f);
  }
}

TEST(DctKernels, ScaledRoundTripsMultiplyBySixteenPerDimension) {
  const std::vector<float> in = randomStack(512, 3);
  // 8 x 8: scaled forward by rows and columns, then the two-array inverse.
  std::vector<float> rows(64), coef(64), back(64, 0.0f);
  for (int r = 0; r < 8; ++r) DCT8Strided(rows.data() + 8 * r, in.data() + 8 * r, 1, 1);
  DCT8x8Cols(coef.data(), rows.data());
  IDCT8x8(back.data(), coef.data());
  // Two dimensions at 16 each give 16 x 16 = 256.
  for (int i = 0; i < 64; ++i) ASSERT_NEAR(back[i], 256.0f * in[i], 1e-3) << i;
  // The inverse must also work when source and destination are the same array.
  std::vector<float> same = coef;
  IDCT8x8(same.data(), same.data());
  for (int i = 0; i < 64; ++i) ASSERT_NEAR(same[i], back[i], 1e-3);
  // 8 x 8 x 8.
  std::vector<float> stack = in;
  // Each slice is passed as an 8 x 8 image with a stride of 8, so it holds exactly one tile. The
  // 64 columns through the slices follow with a stride of 64, which gives 16 x 16 x 16 = 4096
  // after the inverse.
  for (int s = 0; s < 8; ++s) DCT8x8Tiles(stack.data() + 64 * s, stack.data() + 64 * s, 8, 8, 8);
  for (int p = 0; p < 64; ++p) DCT8Strided(stack.data() + p, stack.data() + p, 64, 64);
  IDCT8x8x8(stack.data());
  for (int i = 0; i < 512; ++i) ASSERT_NEAR(stack[i], 4096.0f * in[i], 2e-2) << i;
}

TEST(DctKernels, TiledFormLeavesPartialTilesAlone) {
  const int stride = 16;
  const std::vector<float> src = randomStack(stride * 17, 4);
  // Only whole tiles count: 17 x 15 has 17 / 8 = 2 tile rows of one tile. A height or a width of 7
  // has no whole tile, and then the answer is 0 even where 16 rows would fit.
  struct Case {
    int height, width, tileRows;
  } cases[] = {{17, 15, 2}, {7, 15, 0}, {16, 7, 0}};
  for (const Case& k : cases) {
    std::vector<float> dst(src.size(), -5.0f);
    EXPECT_EQ(DCT8x8Tiles(dst.data(), src.data(), stride, k.height, k.width), k.tileRows);
    for (int y = 0; y < 17; ++y)
      for (int x = 0; x < stride; ++x) {
        const bool inTile = y < 8 * k.tileRows && x < 8 * (k.tileRows ? k.width / 8 : 0);
        if (!inTile) {
          ASSERT_EQ(dst[y * stride + x], -5.0f) << k.height << "x" << k.width << " at " << x << "," << y;
        }
      }
    if (k.tileRows) {  // the tile of the second tile row: DC = 2 x 2 x sum
      double sum = 0;
      for (int y = 8; y < 16; ++y)
        for (int x = 0; x < 8; ++x) sum += src[y * stride + x];
      EXPECT_NEAR(dst[8 * stride], 4 * sum, 1e-3);
    }
  }
}
