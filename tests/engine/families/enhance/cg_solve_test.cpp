/*
 * Checks a preconditioned conjugate gradient solver and its plain variant on generated symmetric
 * systems. Small systems keep a dense copy beside the packed rows, so residuals are computed
 * independently of the storage the solver reads; a large grid is stored sparse and checked through
 * its packed rows. The tests cover convergence, the stopping rule, refused input, progress calls
 * and equal results for different thread counts. The thread count and the progress callback are
 * global state, which the tests that change them put back before they end.
 */
#include "families/enhance/cg_solve.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "foundation/library_setup.h"

namespace {

// A symmetric positive definite system in one-based upper-triangle rows, kept with a
// dense copy for an independent product.
struct System {
  int n = 0;
  std::vector<double> values;
  std::vector<int> rowStart, columns;
  std::vector<double> dense;  // n x n

  // Reads the dense copy by row, with zero-based i and j, unlike the one-based packed arrays.
  double at(int i, int j) const { return dense[static_cast<std::size_t>(i) * n + j]; }
  // Rebuilds the packed rows from dense. Starting at j = i puts the diagonal first in its row, and
  // it is stored even when zero. The matrix {2, 1; 1, 3} gives values 2, 1, 3, columns 1, 2, 2 and
  // rowStart 1, 3, 4, whose last entry is one past the end.
  void pack() {
    values.clear();
    columns.clear();
    rowStart.assign(1, 1);
    for (int i = 0; i < n; ++i) {
      for (int j = i; j < n; ++j)
        if (j == i || at(i, j) != 0.0) {
          values.push_back(at(i, j));
          columns.push_back(j + 1);
        }
      rowStart.push_back(static_cast<int>(values.size()) + 1);
    }
  }
  // Squared norm of b - A x with the dense matrix.
  double residual2(const std::vector<double>& b, const std::vector<double>& x) const {
    double s = 0.0;
    for (int i = 0; i < n; ++i) {
      double r = b[i];
      for (int j = 0; j < n; ++j) r -= at(i, j) * x[j];
      s += r * r;
    }
    return s;
  }
  // x holds the first guess on entry and the solution on return. The result is the number of
  // iterations done, or -1 when the input is refused.
  int solve(double tol, const std::vector<double>& b, std::vector<double>& x, int iterations, bool plain = false) {
    // The solver needs four vectors of n as workspace. They are filled with a nonzero number, so a
    // solver that counted on zeroed workspace would give wrong results here.
    std::vector<double> work(4 * static_cast<std::size_t>(n), -7.0);
    return (plain ? cgSolvePlain : cgSolve)(tol, n, values.data(), rowStart.data(), columns.data(), b.data(),
                                            x.data(), work.data(), iterations);
  }
};

// Random sparse couplings (some far from the diagonal) on a badly scaled diagonal.
System randomSystem(int n, unsigned seed) {
  System s;
  s.n = n;
  s.dense.assign(static_cast<std::size_t>(n) * n, 0.0);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::uniform_int_distribution<int> col(0, n - 1);
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < 3; ++k) {
      const int j = col(rng);
      if (j == i) continue;
      const double v = u(rng);
      // Adding the same v at both mirrored places keeps the matrix symmetric, also when a pair is
      // drawn more than once.
      s.dense[static_cast<std::size_t>(i) * n + j] += v;
      s.dense[static_cast<std::size_t>(j) * n + i] += v;
    }
  s.dense[n - 1] = s.dense[static_cast<std::size_t>(n - 1) * n] = 0.3;  // row 1 reaches column n
  for (int i = 0; i < n; ++i) {
    // The diagonal is still zero here, since j == i was skipped above, so off is the sum of the
    // couplings alone. A diagonal of at least off + 0.5 makes the matrix strictly diagonally
    // dominant and so positive definite. The factor runs from 1 to 301 with i % 7, which gives the
    // bad scaling.
    double off = 0.0;
    for (int j = 0; j < n; ++j) off += std::fabs(s.at(i, j));
    s.dense[static_cast<std::size_t>(i) * n + i] = (off + 0.5) * (1.0 + 50.0 * (i % 7));
  }
  s.pack();
  return s;
}

std::vector<double> randomVector(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> v(n);
  for (double& x : v) x = u(rng);
  return v;
}

TEST(CgSolve, ConvergesToTheSolutionOfTheWholeSymmetricMatrix) {
  System s = randomSystem(120, 1);
  const std::vector<double> b = randomVector(s.n, 2);
  std::vector<double> x(s.n, 0.0);
  const double r0 = s.residual2(b, x);
  // The tolerance applies to squared norms, so 1e-20 asks for a residual norm 1e-10 times the
  // first one.
  const int it = s.solve(1e-20, b, x, 500);
  EXPECT_GT(it, 0);
  EXPECT_LT(it, 500);
  // The product uses the lower triangle that is not stored as well as the upper one.
  EXPECT_LE(s.residual2(b, x), 1e-20 * r0 * 1.0001);
}

TEST(CgSolve, StopsAtTheFirstIterationWithinTheRelativeToleranceOfSquaredNorms) {
  System s = randomSystem(200, 3);
  const std::vector<double> b = randomVector(s.n, 4);
  const std::vector<double> guess = randomVector(s.n, 5);
  // The tolerance is relative to the residual of the guess, not to the norm of b, so r0 is
  // measured from the same start as the solve.
  const double r0 = s.residual2(b, guess);
  for (double tol : {1e-6, 1e-9, 1e-12}) {
    std::vector<double> x = guess;
    const int it = s.solve(tol, b, x, 1000);
    ASSERT_GT(it, 1) << tol;
    EXPECT_LE(s.residual2(b, x), tol * r0 * (1 + 1e-9)) << tol;
    // Repeats the solve from the same guess with one iteration less. Its residual must still be
    // above the limit, which proves that the first run did not go on longer than needed.
    std::vector<double> before = guess;
    EXPECT_EQ(s.solve(tol, b, before, it - 1), it - 1) << "the cap counts as done";
    EXPECT_GT(s.residual2(b, before), tol * r0) << tol;
  }
}

TEST(CgSolve, DiagonalPreconditionerSolvesAScaledDiagonalInOneIteration) {
  System s;
  s.n = 6;
  s.dense.assign(36, 0.0);
  for (int i = 0; i < 6; ++i) s.dense[i * 6 + i] = 1.0 + 10.0 * i;
  s.pack();
  const std::vector<double> b = randomVector(6, 6);
  std::vector<double> x(6, 0.0), y(6, 0.0);
  // From a zero guess the first search direction is b divided by the diagonal, which is already
  // the solution, so one step is enough.
  EXPECT_EQ(s.solve(1e-24, b, x, 50), 1);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(x[i], b[i] / s.at(i, i), 1e-15);
  // Without it, one iteration per distinct eigenvalue, and never more than n.
  EXPECT_EQ(s.solve(0.0, b, y, 50, true), 6);
}

TEST(CgSolve, ZeroFirstResidualNeedsNoIteration) {
  System s = randomSystem(30, 7);
  std::vector<double> zero(s.n, 0.0), x(s.n, 0.0);
  EXPECT_EQ(s.solve(1e-5, zero, x, 10), 0);
  EXPECT_EQ(x, zero);
}

TEST(CgSolve, RejectedSetUpReturnsMinusOneAndKeepsTheGuess) {
  // Row 1 has at least two entries, because randomSystem couples it to column n. The cases that
  // swap its first two columns or spoil its last one therefore have distinct entries to work on.
  // rowStart[1] - 2 is the zero-based place of that last entry: one is taken off for the one-based
  // start, one to step back from row 2.
  System good = randomSystem(10, 9);
  const std::vector<double> b = randomVector(10, 10);
  const std::vector<double> guess = randomVector(10, 11);
  struct Case {
    const char* what;
    int n, iterations;
    double tol;
    void (*spoil)(System&);
  } cases[] = {
      {"no unknowns", 0, 10, 1e-5, [](System&) {}},
      {"no iterations", 10, 0, 1e-5, [](System&) {}},
      {"negative tolerance", 10, 10, -1e-5, [](System&) {}},
      {"NaN tolerance", 10, 10, std::nan(""), [](System&) {}},
      {"offsets not one-based", 10, 10, 1e-5, [](System& s) { for (int& r : s.rowStart) --r; }},
      {"column beyond n", 10, 10, 1e-5, [](System& s) { s.columns[s.rowStart[1] - 2] = 11; }},
      {"diagonal not first", 10, 10, 1e-5, [](System& s) { std::swap(s.columns[0], s.columns[1]); }},
      {"zero diagonal", 10, 10, 1e-5, [](System& s) { s.values[0] = 0.0; }},
  };
  for (const Case& c : cases) {
    // Each case spoils a fresh copy, so that one fault cannot hide behind an earlier one.
    System s = good;
    c.spoil(s);
    std::vector<double> x = guess, work(40);
    EXPECT_EQ(cgSolve(c.tol, c.n, s.values.data(), s.rowStart.data(), s.columns.data(), b.data(), x.data(),
                      work.data(), c.iterations),
              -1)
        << c.what;
    EXPECT_EQ(x, guess) << c.what;
  }
}

// A grid of side x side unknowns coupled to their right and lower neighbours (and every
// 97th to one 3 rows further down), stored sparse: too large for the dense System.
struct GridSystem {
  int n = 0;
  std::vector<double> values;
  std::vector<int> rowStart, columns;
  explicit GridSystem(int side) : n(side * side) {
    std::mt19937 rng(21);
    std::uniform_real_distribution<double> u(0.1, 1.0);
    std::vector<double> offSum(n, 0.0);
    std::vector<std::vector<std::pair<int, double>>> upper(n);
    // Each coupling is stored once, in the row of the smaller index, but its size is added to the
    // sums of both unknowns. As v is negative, subtracting it adds its magnitude.
    auto couple = [&](int i, int j) {
      const double v = -u(rng);
      upper[i].push_back({j, v});
      offSum[i] -= v;
      offSum[j] -= v;
    };
    for (int i = 0; i < n; ++i) {
      // The last unknown of a grid row has no right neighbour: with side 360, i = 359 gives 360 %
      // 360 = 0 and is skipped. The three couplings are made in rising column order.
      if ((i + 1) % side) couple(i, i + 1);
      if (i + side < n) couple(i, i + side);
      if (i % 97 == 0 && i + 3 * side < n) couple(i, i + 3 * side);
    }
    rowStart.push_back(1);
    for (int i = 0; i < n; ++i) {
      // The diagonal is larger than the sum of the couplings by at least 1e-3, which keeps the
      // matrix positive definite.
      values.push_back(offSum[i] * (1.0 + 0.01 * (i % 13)) + 1e-3);
      columns.push_back(i + 1);
      for (const auto& [j, v] : upper[i]) {
        values.push_back(v);
        columns.push_back(j + 1);
      }
      rowStart.push_back(static_cast<int>(values.size()) + 1);
    }
  }
  double residual2(const std::vector<double>& b, const std::vector<double>& x) const {
    std::vector<double> r = b;
    for (int i = 0; i < n; ++i)
      for (int k = rowStart[i] - 1; k < rowStart[i + 1] - 1; ++k) {
        const int j = columns[k] - 1;
        r[i] -= values[k] * x[j];
        // An entry off the diagonal stands for its mirror image too, so it also acts on row j; the
        // diagonal must count once.
        if (j != i) r[j] -= values[k] * x[i];
      }
    double s = 0.0;
    for (double v : r) s += v * v;
    return s;
  }
};

TEST(CgSolve, ALargeSystemOfOneChunkConvergesToTheSameBytesForAnyThreadCount) {
  // 129,600 unknowns and about 650K entries: one chunk of sums, whose products are
  // shared out in five tasks.
  const GridSystem s(360);
  const std::vector<double> b = randomVector(s.n, 22);
  const double r0 = s.residual2(b, std::vector<double>(s.n, 0.0));
  const int saved = omp_get_max_threads();
  std::vector<double> first;
  int firstIterations = 0;
  for (int threads : {1, 3, 7, saved}) {
    omp_set_num_threads(threads);
    std::vector<double> x(s.n, 0.0), work(4 * static_cast<std::size_t>(s.n));
    const int it = cgSolve(1e-8, s.n, s.values.data(), s.rowStart.data(), s.columns.data(), b.data(), x.data(),
                           work.data(), 5000);
    // Restored before the assertions, since a failing ASSERT leaves the test at once.
    omp_set_num_threads(saved);
    ASSERT_GT(it, 10) << threads;
    ASSERT_LT(it, 5000) << threads;
    EXPECT_LE(s.residual2(b, x), 1e-8 * r0 * 1.0001) << threads << " threads";
    // The run on one thread comes first and becomes the reference. The others must match it bit
    // for bit, not just within a tolerance.
    if (first.empty()) {
      first = x;
      firstIterations = it;
    } else {
      EXPECT_EQ(it, firstIterations) << threads << " threads";
      EXPECT_EQ(std::memcmp(x.data(), first.data(), x.size() * sizeof(double)), 0) << threads << " threads";
    }
  }
}

int gKicks = 0;
int countKick(int, int, void*) { return ++gKicks, 0; }  // 0 asks to stop: the solver goes on

TEST(CgSolve, KicksProgressEveryTwentyOneStepsAndCannotBeStopped) {
  System s = randomSystem(400, 12);
  const std::vector<double> b = randomVector(s.n, 13);
  int ctx = 0;
  setProgressCallback(countKick, &ctx, 1000000, 1);
  std::vector<double> x(s.n, 0.0), y(s.n, 0.0);
  gKicks = 0;
  // 1 first product + 2 steps an iteration = 61 steps: kicks at 21 and 42.
  EXPECT_EQ(s.solve(0.0, b, x, 30), 30);
  EXPECT_EQ(gKicks, 2);
  gKicks = 0;
  EXPECT_EQ(s.solve(0.0, b, y, 30, true), 30);
  // The plain variant makes no progress calls.
  EXPECT_EQ(gKicks, 0);
  // The callback was given the address of the local ctx, so it is removed before the test returns.
  setProgressCallback(nullptr, nullptr, 0, 0);
}

}  // namespace
