/*
 * Checks an edge-aware smoother that solves a sparse linear system over the pixels, with couplings
 * weakened where a guide image changes, and a small power helper. After a solve the smoother's
 * matrix stays readable in its members, so one test rebuilds each row from the guide and compares
 * it. Others look at the smoothed planes, the clamping of the inputs, the reuse of buffers and
 * their state after a failed allocation, and equal results for different thread counts.
 */
#include "families/enhance/sparse_ls_smooth.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <random>
#include <vector>

#include "prim/core.h"

namespace {

// Writes the region of interest. It takes a plain function pointer, so a lambda passed here cannot
// capture anything.
void fill(GIMG<float>& img, float (*f)(int x, int y)) {
  for (int y = 0; y < img.roiHeight; ++y)
    for (int x = 0; x < img.roiWidth; ++x) img.roiRow(y)[x] = f(x, y);
}

// A repeatable hash of the position. The unsigned products wrap, and the shift leaves 24 bits,
// which a float holds exactly, so the result stays below 1.
float noise(int x, int y) {
  const unsigned h = static_cast<unsigned>(x) * 73856093u ^ static_cast<unsigned>(y) * 19349663u;
  return static_cast<float>((h * 2654435761u) >> 8) / 16777216.0f;  // 0 .. 1
}

TEST(CSparseLSSmooth, BuildsTheUpperTriangleOfIdentityPlusWeightedLaplacian) {
  // Guide values are spread so that every difference is distinct.
  struct Case {
    int w, h;
    float alpha;
  } cases[] = {{3, 2, 1.9f}, {4, 3, 2.0f}, {3, 3, 0.5f}, {1, 4, 1.0f}, {4, 1, 1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " alpha " << c.alpha);
    GIMG<float> f(c.w, c.h), u(c.w, c.h), g(c.w, c.h);
    fill(f, [](int x, int y) { return 0.1f * x + 0.05f * y; });
    fill(u, [](int, int) { return 0.5f; });
    fill(g, [](int x, int y) { return 0.9f - 0.07f * x * x - 0.13f * y; });
    // Copied before the call, since smooth may change the guide plane. The values lie between 0
    // and 1, so clamping does not alter them.
    std::vector<double> gv;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) gv.push_back(g.roiRow(y)[x]);
    CSparseLSSmooth s;
    const float lambda = 0.25f;
    ASSERT_EQ(s.smooth(&f, &u, &g, false, 3, lambda, c.alpha), 1);
    const int n = c.w * c.h;
    // The exponent on the guide difference is alpha cut down to 0, 1 or 2: 1.9 acts as 1 and 0.5
    // as 0.
    const double p = c.alpha < 1 ? 0 : (c.alpha < 2 ? 1 : 2);
    // Couplings are negative. The small constant bounds them where two guide values are equal.
    auto weight = [&](int i, int j) { return -0.25 / (std::pow(std::fabs(gv[j] - gv[i]), p) + 1e-4f); };
    // One diagonal entry per pixel, one for each following pixel and one for each pixel below: 6 +
    // 5 + 3 = 14 for 3 x 2.
    ASSERT_EQ(s.rowStart[n] - 1, n + (n - 1) + (n - c.w));
    for (int i = 0; i < n; ++i) {
      const int x = i % c.w;
      // Subtracting the negative couplings makes a full matrix row sum to 1, so a constant image
      // solves the system unchanged.
      double diag = 1.0;
      if (x + 1 < c.w) diag -= weight(i, i + 1);
      if (x > 0) diag -= weight(i - 1, i);
      if (i + c.w < n) diag -= weight(i, i + c.w);
      if (i >= c.w) diag -= weight(i - c.w, i);
      int k = s.rowStart[i] - 1;
      EXPECT_EQ(s.columns[k], i + 1);
      EXPECT_NEAR(s.values[k], diag, 1e-9 * std::fabs(diag));
      if (i + 1 < n) {
        ++k;
        EXPECT_EQ(s.columns[k], i + 2);
        // An explicit zero couples the end of an image row with the next row's start.
        if (x + 1 < c.w)
          EXPECT_NEAR(s.values[k], weight(i, i + 1), 1e-9 * std::fabs(weight(i, i + 1)));
        else
          EXPECT_EQ(s.values[k], 0.0);
      }
      // For an image one pixel wide the pixel below is also the next pixel, so column i + 2
      // appears twice: first with the explicit zero, then with the weight.
      if (i + c.w < n) {
        ++k;
        EXPECT_EQ(s.columns[k], i + 1 + c.w);
        EXPECT_NEAR(s.values[k], weight(i, i + c.w), 1e-9 * std::fabs(weight(i, i + c.w)));
      }
      EXPECT_EQ(s.rowStart[i + 1] - 1, k + 1);
    }
  }
}

TEST(CSparseLSSmooth, FlatGuideFlattensWhileAGuideStepSurvives) {
  const int w = 40, h = 30;
  GIMG<float> f(w, h), u(w, h), g(w, h);
  CSparseLSSmooth s;
  // Flat guide: every coupling is lambda / eps, u becomes nearly the mean of f.
  fill(f, [](int x, int y) { return 0.3f + 0.4f * noise(x, y); });
  fill(u, [](int, int) { return 0.0f; });
  fill(g, [](int, int) { return 0.5f; });
  // Starts from u = 0, far from the answer. The noise averages 0.5, so f averages about 0.3 + 0.4
  // * 0.5 = 0.5, the level expected below.
  ASSERT_EQ(s.smooth(&f, &u, &g, true, 200, 1.0f, 1.2f), 1);
  float lo = 1, hi = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) lo = std::min(lo, u.roiRow(y)[x]), hi = std::max(hi, u.roiRow(y)[x]);
  EXPECT_LT(hi - lo, 0.02f);
  EXPECT_NEAR(0.5f * (lo + hi), 0.5f, 0.03f);

  // A step of the guide: the two sides keep their own levels.
  auto step = [](int x, int) { return x < 20 ? 0.2f : 0.8f; };
  fill(f, [](int x, int y) { return (x < 20 ? 0.2f : 0.8f) + 0.1f * (noise(x, y) - 0.5f); });
  fill(u, step);
  fill(g, step);
  // In logarithmic form the guide step is ln(0.74 / 0.26), about 1.05, so the coupling across it
  // is about 0.1 / 1.09 = 0.09, against 0.1 / 0.0001 = 1000 within a side.
  ASSERT_EQ(s.smooth(&f, &u, &g, true, 200, 0.1f, 2.0f), 1);
  for (int y = 0; y < h; ++y) {
    EXPECT_NEAR(u.roiRow(y)[0], 0.2f, 0.02f);
    EXPECT_NEAR(u.roiRow(y)[19], 0.2f, 0.02f);
    EXPECT_NEAR(u.roiRow(y)[20], 0.8f, 0.02f);
    EXPECT_NEAR(u.roiRow(y)[w - 1], 0.8f, 0.02f);
  }
}

TEST(CSparseLSSmooth, ClampsItsPlanesAndWithoutIterationsOnlyClamps) {
  GIMG<float> f(5, 4), u(5, 4), g(5, 4);
  fill(f, [](int x, int) { return x * 0.5f - 0.5f; });  // -0.5 .. 1.5
  fill(u, [](int x, int) { return 1.5f - x * 0.5f; });
  fill(g, [](int x, int y) { return x * 0.4f - 0.2f * y; });
  CSparseLSSmooth s;
  EXPECT_EQ(s.smooth(&f, &u, &g, true, 0, 1.0f, 1.0f), 0);
  EXPECT_EQ(s.width, 5) << "sized even without a solve";
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) {
      EXPECT_EQ(f.roiRow(y)[x], std::clamp(x * 0.5f - 0.5f, 0.0f, 1.0f));
      EXPECT_EQ(u.roiRow(y)[x], std::clamp(1.5f - x * 0.5f, 0.0f, 1.0f));
      EXPECT_EQ(g.roiRow(y)[x], std::clamp(x * 0.4f - 0.2f * y, 0.0f, 1.0f)) << "no logarithm without a solve";
    }
  // With a solve the guide leaves in its logarithmic form, the result within 0 .. 1.
  fill(g, [](int x, int y) { return x * 0.4f - 0.2f * y; });
  // Only the guide is refilled; f and u are still clamped from the first call.
  EXPECT_EQ(s.smooth(&f, &u, &g, true, 5, 1.0f, 1.0f), 1);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) {
      const float v = std::clamp(x * 0.4f - 0.2f * y, 0.0f, 1.0f);
      // The scaling maps 0 to 1 onto 0.1 to 0.9, which keeps the logarithm finite for a guide
      // value of 0.
      EXPECT_EQ(g.roiRow(y)[x], std::log(0.8f * v + 0.1f));
      EXPECT_GE(u.roiRow(y)[x], 0.0f);
      EXPECT_LE(u.roiRow(y)[x], 1.0f);
    }
}

TEST(CSparseLSSmooth, KeepsBuffersForOneSizeAndReportsShortMemoryWith120) {
  CSparseLSSmooth s;
  s.resize(8, 6);
  // Kept to show that asking for the same size again does not reallocate.
  double* const work = s.work;
  s.resize(8, 6);
  EXPECT_EQ(s.work, work);
  s.resize(0, 6);
  EXPECT_EQ(s.width, 8) << "a size below 1 is ignored";
  s.resize(6, 8);
  EXPECT_EQ(s.n, 48);
  // Three entries per pixel, for the diagonal, the right neighbour and the one below.
  EXPECT_EQ(s.capacity, 144);
  // Points into the block that starts at work, so it has no memory of its own to free.
  EXPECT_EQ(s.vertWeight, s.work + 48);
  // Lets 0, 3 or 6 allocations succeed first, so the failure strikes at different depths. In each
  // case the object must end up empty, including the buffers of its earlier size.
  for (long succeed : {0L, 3L, 6L}) {
    prim::setAllocationFailureAfter(succeed);
    try {
      s.resize(10, 10);
      ADD_FAILURE() << "no throw after " << succeed;
    } catch (int code) {
      EXPECT_EQ(code, 120);
    }
    prim::setAllocationFailure(false);
    EXPECT_EQ(s.width, 0);
    EXPECT_EQ(s.work, nullptr);
    EXPECT_EQ(s.values, nullptr);
  }
  s.resize(10, 10);  // usable again
  EXPECT_EQ(s.n, 100);
}

TEST(CSparseLSSmooth, ResultDoesNotDependOnTheThreadCount) {
  const int w = 400, h = 340;  // more unknowns than the solver runs on one thread
  auto run = [&](int threads) {
    GIMG<float> f(w, h), u(w, h), g(w, h);
    fill(f, [](int x, int y) { return noise(x, y) * 0.5f + (x > 100 ? 0.4f : 0.0f); });
    fill(u, [](int x, int y) { return noise(x, y) * 0.5f + (x > 100 ? 0.4f : 0.0f); });
    fill(g, [](int x, int y) { return noise(x, y) * 0.5f + (x > 100 ? 0.4f : 0.0f); });
    // The thread count outlives this lambda, so it is put back after the solve.
    const int saved = omp_get_max_threads();
    omp_set_num_threads(threads);
    CSparseLSSmooth s;
    s.smooth(&f, &u, &g, true, 30, 0.3f, 1.2f);
    omp_set_num_threads(saved);
    std::vector<float> out;
    for (int y = 0; y < h; ++y) out.insert(out.end(), u.roiRow(y), u.roiRow(y) + w);
    return out;
  };
  const std::vector<float> one = run(1);
  // Compared bit for bit. Floating-point sums depend on their grouping, so the solver must not let
  // the number of threads decide how terms are grouped.
  EXPECT_EQ(run(7), one);
}

TEST(PowArray, RaisesToAnIntegerPower) {
  const double src[] = {2.0, -3.0, 0.5};
  double dst[3];
  // An odd exponent keeps the sign: -3 becomes -27.
  powArray(3, src, 3, dst);
  EXPECT_EQ(dst[0], 8.0);
  EXPECT_EQ(dst[1], -27.0);
  EXPECT_EQ(dst[2], 0.125);
}

}  // namespace
