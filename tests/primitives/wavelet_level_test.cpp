#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "prim/copy.h"
#include "prim/wavelet.h"

namespace {

// Haar filters with anchor 1 need no border; synthesis with the reversed pair and anchor
// 0 (length - 1 - 1) undoes the analysis.
TEST(PrimWavelet, HaarLevelFollowsTheFormulaAndRoundTrips) {
  const float r = std::sqrt(0.5f);
  const float lo[2] = {r, r}, hi[2] = {r, -r}, glo[2] = {r, r}, ghi[2] = {-r, r};
  const int w = 6, h = 4;
  std::vector<float> src(w * h), band[4], back(w * h, -1.0f);
  std::mt19937 rng(1);
  for (float& v : src) v = static_cast<float>(rng() % 100) / 10.0f;
  float* bands[4];
  const int steps[4] = {3 * 4, 3 * 4, 3 * 4, 3 * 4};
  for (int b = 0; b < 4; ++b) bands[b] = (band[b] = std::vector<float>(3 * 2)).data();
  ASSERT_EQ(prim::waveletAnalysisRows32f(src.data(), w * 4, bands, steps, {3, 2}, lo, hi, 2, 1, 0, 2), prim::kOk);
  auto at = [&](int x, int y) { return src[y * w + x]; };
  // Band (1, 1): source rows 2, 3 and columns 2, 3; out(i) = h[0] in(2 i + 1) + h[1] in(2 i).
  const float a = at(3, 3), b = at(2, 3), c = at(3, 2), d = at(2, 2);
  EXPECT_NEAR(band[0][4], 0.5f * (a + b + c + d), 1e-5f);  // ll
  EXPECT_NEAR(band[1][4], 0.5f * (a + b - c - d), 1e-5f);  // lh: highpass along columns
  EXPECT_NEAR(band[2][4], 0.5f * (a - b + c - d), 1e-5f);  // hl: highpass along rows
  EXPECT_NEAR(band[3][4], 0.5f * (a - b - c + d), 1e-5f);  // hh
  const float* cbands[4] = {bands[0], bands[1], bands[2], bands[3]};
  // Two row ranges give what one would.
  ASSERT_EQ(prim::waveletSynthesisRows32f(cbands, steps, {3, 2}, back.data(), w * 4, glo, ghi, 2, 0, 0, 1), prim::kOk);
  ASSERT_EQ(prim::waveletSynthesisRows32f(cbands, steps, {3, 2}, back.data(), w * 4, glo, ghi, 2, 0, 1, 4), prim::kOk);
  for (int i = 0; i < w * h; ++i) EXPECT_NEAR(back[i], src[i], 1e-5f) << i;

  EXPECT_EQ(prim::waveletAnalysisRows32f(src.data(), w * 4, bands, steps, {3, 2}, lo, hi, 2, 2, 0, 2), prim::kSizeErr);
  EXPECT_EQ(prim::waveletAnalysisRows32f(src.data(), w * 4, bands, steps, {0, 2}, lo, hi, 2, 1, 0, 2), prim::kSizeErr);
  EXPECT_EQ(prim::waveletSynthesisRows32f(cbands, steps, {3, 2}, nullptr, w * 4, glo, ghi, 2, 0, 0, 4),
            prim::kNullPtrErr);
}

TEST(PrimCopy, TransposeCrossesTileEdges) {
  const int w = 37, h = 70;
  std::vector<int> src(w * h), dst(h * w, -1);
  for (int i = 0; i < w * h; ++i) src[i] = i;
  ASSERT_EQ(prim::transpose(src.data(), w * 4, dst.data(), h * 4, {w, h}), prim::kOk);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) ASSERT_EQ(dst[x * h + y], src[y * w + x]) << x << "," << y;
  EXPECT_EQ(prim::transpose<int>(src.data(), w * 4, nullptr, h * 4, {w, h}), prim::kNullPtrErr);
}

}  // namespace
