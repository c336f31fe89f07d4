#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "families/enhance/matting_solver.h"
#include "prim/core.h"

namespace {

using Map8 = GIMG<unsigned char>;

// A small matting problem on three 8-bit planes: colour texture, weights (255 known, 0
// unknown), priors, and the builder's mask (the known mask eroded once).
struct Problem {
  int w, h;
  std::vector<unsigned char> bytes;
  const unsigned char* planes[3];
  Map8 weights, prior, mask;

  Problem(int width, int height, const std::vector<int>& unknown)
      : w(width), h(height), bytes(3 * static_cast<std::size_t>(width) * height), weights(width, height),
        prior(width, height), mask(width, height) {
    for (int c = 0; c < 3; ++c) planes[c] = bytes.data() + static_cast<std::size_t>(c) * w * h;
    for (int c = 0; c < 3; ++c)
      for (int p = 0; p < w * h; ++p)
        bytes[static_cast<std::size_t>(c) * w * h + p] =
            static_cast<unsigned char>((p % w) * (40 + 30 * c) / w + (p / w) * (90 - 20 * c) / h + ((p * 37 + c * 11) % 23));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        weights.row(y)[x] = 255;
        prior.row(y)[x] = x < w / 2 ? 0 : 255;
      }
    for (int p : unknown) weights.row(p / w)[p % w] = 0, prior.row(p / w)[p % w] = 77;
    for (int y = 0; y < h; ++y) std::copy(weights.row(y), weights.row(y) + w, mask.row(y));
    CMattingSolver::erodeMask(&mask);
  }

  double colour(int c, int x, int y) const { return bytes[static_cast<std::size_t>(c) * w * h + y * w + x] / 255.0; }

  // The solution from the definition, in double precision: windows centred on the zeros
  // of the builder's mask, variables the zeros of that mask eroded once more.
  std::vector<double> reference(double eps) const {
    Map8 vars(w, h);
    for (int y = 0; y < h; ++y) std::copy(mask.row(y), mask.row(y) + w, vars.row(y));
    CMattingSolver::erodeMask(&vars);
    std::vector<int> index(static_cast<std::size_t>(w) * h, -1);
    int n = 0;
    for (int p = 0; p < w * h; ++p)
      if (vars.row(p / w)[p % w] == 0) index[p] = n++;
    Eigen::MatrixXd A = Eigen::MatrixXd::Zero(n, n);
    Eigen::VectorXd b = Eigen::VectorXd::Zero(n);
    for (int y = 1; y < h - 1; ++y)
      for (int x = 1; x < w - 1; ++x) {
        if (mask.row(y)[x] != 0) continue;
        Eigen::Matrix<double, 9, 3> I;
        int p[9];
        for (int i = 0; i < 9; ++i) {
          p[i] = (y - 1 + i / 3) * w + x - 1 + i % 3;
          for (int c = 0; c < 3; ++c) I(i, c) = colour(c, x - 1 + i % 3, y - 1 + i / 3);
        }
        const Eigen::Matrix<double, 9, 3> z = I.rowwise() - I.colwise().mean();
        const Eigen::Matrix3d cov = z.transpose() * z / 9.0 + eps / 9.0 * Eigen::Matrix3d::Identity();
        const Eigen::Matrix<double, 9, 9> G = ((z * cov.inverse() * z.transpose()).array() + 1.0) / 9.0;
        for (int i = 0; i < 9; ++i)
          for (int j = 0; j < 9; ++j) {
            A(index[p[i]], index[p[i]]) += G(i, j);
            A(index[p[i]], index[p[j]]) -= G(i, j);
          }
      }
    for (int p = 0; p < w * h; ++p)
      if (index[p] >= 0) {
        const double lambda = weights.row(p / w)[p % w];
        A(index[p], index[p]) += lambda;
        b[index[p]] = lambda * prior.row(p / w)[p % w] / 255.0;
      }
    const Eigen::VectorXd a = A.ldlt().solve(b);
    std::vector<double> out(n);
    for (int k = 0; k < n; ++k) out[k] = std::clamp(255.0 * a[k], 0.0, 255.0);
    return out;
  }
};

std::vector<int> band(int w, int h, int x0, int x1) {
  std::vector<int> out;
  for (int y = 2; y < h - 2; ++y)
    for (int x = x0; x < x1; ++x) out.push_back(y * w + x);
  return out;
}

// Reverses the order of the windows' blocks of 45 entries: no longer a builder's layout.
void reverseWindows(CMattingSolver& s, int count) {
  for (int a = 0, b = count / 45 - 1; a < b; ++a, --b)
    for (int e = 0; e < 45; ++e) {
      std::swap(s.entryRow[45 * a + e], s.entryRow[45 * b + e]);
      std::swap(s.entryCol[45 * a + e], s.entryCol[45 * b + e]);
      std::swap(s.entryValue[45 * a + e], s.entryValue[45 * b + e]);
    }
}

TEST(MattingSystem, BothSolversReachTheClosedFormSolution) {
  // The unknown band and the known pixels within two pixels of it make up the system;
  // overlapping windows repeat entries that the merge must sum, whether the entries are
  // read in the builder's layout or, in any other order, merged first.
  const std::pair<bool, bool> cases[] = {{false, true}, {false, false}, {true, true}, {true, false}};
  for (const auto& [reversed, direct] : cases) {
    SCOPED_TRACE(reversed ? "windows reversed" : "windows as built");
    Problem pb(18, 12, band(18, 12, 7, 11));
    const std::vector<double> want = pb.reference(1e-7);
    CMattingSolver s;
    s.useDirect = direct;
    int count = 0;
    ASSERT_EQ(s.buildWindowsPlanar8u(&pb.mask, pb.planes, 18, &count), 0);
    if (reversed) reverseWindows(s, count);
    ASSERT_EQ(s.solve(18, 12, count, &pb.weights, &pb.mask, &pb.prior), 0);
    EXPECT_EQ(s.entryValue, nullptr);  // consumed
    EXPECT_EQ(s.degree, nullptr);
    EXPECT_EQ(s.pixelVar, nullptr);
    int n = 0;
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 18; ++x) n += pb.mask.row(y)[x] == 0;  // eroded again in place
    ASSERT_EQ(n, static_cast<int>(want.size()));
    double worst = 0.0;
    for (int k = 0; k < n; ++k) worst = std::max(worst, std::abs(s.result[k] - want[k]));
    EXPECT_LT(worst, direct ? 0.01 : 0.05) << (direct ? "direct" : "conjugate gradients");
    // The unknown pixels really depend on the colours: not all at one value.
    const auto [lo, hi] = std::minmax_element(want.begin(), want.end());
    EXPECT_GT(*hi - *lo, 100.0);
  }
}

TEST(MattingSystem, WithoutAnyWeightTheResultIsThePrior) {
  Problem pb(10, 8, band(10, 8, 0, 10));
  for (int y = 0; y < 8; ++y) std::fill(pb.weights.row(y), pb.weights.row(y) + 10, 0);
  CMattingSolver s;
  int count = 0;
  ASSERT_EQ(s.buildWindowsPlanar8u(&pb.mask, pb.planes, 10, &count), 0);
  ASSERT_EQ(s.solve(10, 8, count, &pb.weights, &pb.mask, &pb.prior), 0);
  int k = 0;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 10; ++x)
      if (pb.mask.row(y)[x] == 0) {
        EXPECT_EQ(s.result[k], pb.prior.row(y)[x]);
        ++k;
      }
  EXPECT_EQ(k, 80);
}

TEST(MattingSystem, AVariableOutsideEveryWindowWithoutWeightFailsBothSolvers) {
  // The solve's mask frees a pixel that no window covers: its row is empty, and with no
  // weight the system is singular there.
  for (bool direct : {true, false}) {
    Problem pb(16, 10, band(16, 10, 3, 5));
    CMattingSolver s;
    s.useDirect = direct;
    int count = 0;
    ASSERT_EQ(s.buildWindowsPlanar8u(&pb.mask, pb.planes, 16, &count), 0);
    pb.mask.row(5)[14] = 0;
    pb.weights.row(5)[14] = 0;
    int code = 0;
    try {
      s.solve(16, 10, count, &pb.weights, &pb.mask, &pb.prior);
    } catch (int c) {
      code = c;
    }
    EXPECT_EQ(code, direct ? 122 : 123);
    EXPECT_EQ(s.result, nullptr);
    EXPECT_EQ(s.varWeight, nullptr);
    EXPECT_EQ(s.entryValue, nullptr);
  }
}

TEST(MattingSystem, AllocationFailuresThrow130AndTheDirectSolversOwn125) {
  // Fail the first, second, ... allocation of the solve until it gets through: every
  // failure releases the record; only the direct solver's own buffer gives 125.
  std::vector<int> codes;
  for (int k = 0; k < 40; ++k) {
    Problem pb(12, 9, band(12, 9, 5, 7));
    CMattingSolver s;
    int count = 0;
    ASSERT_EQ(s.buildWindowsPlanar8u(&pb.mask, pb.planes, 12, &count), 0);
    prim::setAllocationFailureAfter(k);
    int code = 0;
    try {
      s.solve(12, 9, count, &pb.weights, &pb.mask, &pb.prior);
    } catch (int c) {
      code = c;
    }
    prim::setAllocationFailure(false);
    if (code == 0) break;
    codes.push_back(code);
    EXPECT_EQ(s.result, nullptr);
    EXPECT_EQ(s.entryValue, nullptr);
  }
  ASSERT_GE(codes.size(), 2u);
  EXPECT_EQ(codes.back(), 125);
  codes.pop_back();
  for (int c : codes) EXPECT_TRUE(c == 130 || c == 102) << c;  // 102: the erosion's work image
}

}  // namespace
