/*
 * Checks four direct solvers for sparse symmetric systems, three in single and one in double
 * precision. Matrices are handed over as a one-based upper triangle in compressed rows and the
 * solutions are compared with a dense factorisation or an elimination along the band. The
 * single-precision functions share one signature and run from a table, because they differ in
 * their return values; they leave the solution in the right-hand side, while the double one writes
 * it to x. Error codes, failed allocations and progress calls are covered too.
 */
#include "families/enhance/sparse_direct_solve.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <limits>
#include <vector>

#include "foundation/library_setup.h"
#include "prim/core.h"

namespace {

// A symmetric matrix as its one-based upper triangle in compressed rows, with the dense
// form for reference.
struct Upper {
  // Row r occupies entries rowStart[r] - 1 up to, but not including, rowStart[r + 1] - 1. The
  // matrix {{4, -1}, {-1, 4}} is stored as values 4, -1, 4, columns 1, 2, 2 and row starts 1, 3,
  // 4.
  int n = 0;
  std::vector<double> values;
  std::vector<int> rowStart{1}, columns;
  Eigen::MatrixXd dense;

  explicit Upper(const Eigen::MatrixXd& a) : n(static_cast<int>(a.rows())), dense(a) {
    for (int r = 0; r < n; ++r) {
      // Starts at the diagonal, which is stored even when it is zero; other zeros are left out.
      for (int c = r; c < n; ++c)
        if (a(r, c) != 0.0 || c == r) {
          values.push_back(a(r, c));
          columns.push_back(c + 1);
        }
      rowStart.push_back(static_cast<int>(values.size()) + 1);
    }
  }
  // Narrows the values for the single-precision solvers; the index arrays serve both precisions.
  std::vector<float> floats() const { return std::vector<float>(values.begin(), values.end()); }
};

// A grid Laplacian with a shifted diagonal (positive definite for shift > 0, indefinite
// with nonsingular leading blocks for a suitable negative one) plus a long-range coupling.
Eigen::MatrixXd grid(int side, double shift) {
  const int n = side * side;
  Eigen::MatrixXd a = Eigen::MatrixXd::Zero(n, n);
  for (int p = 0; p < n; ++p) {
    a(p, p) = 4.0 + shift;
    // The remainder test keeps the last cell of a grid row from being coupled with the first cell
    // of the next.
    if (p % side + 1 < side) a(p, p + 1) = a(p + 1, p) = -1.0;
    if (p + side < n) a(p, p + side) = a(p + side, p) = -1.0;
  }
  a(0, n - 1) = a(n - 1, 0) = -0.5;
  return a;
}

// One column per right-hand side, made different by k so that solutions swapped between columns
// would be noticed.
Eigen::MatrixXd rhs(int n, int nrhs) {
  Eigen::MatrixXd b(n, nrhs);
  for (int k = 0; k < nrhs; ++k)
    for (int i = 0; i < n; ++i) b(i, k) = std::sin(0.7 * i + k) + 0.1 * k;
  return b;
}

double relativeError(const Eigen::MatrixXd& got, const Eigen::MatrixXd& want) {
  return (got - want).norm() / want.norm();
}

// Rebuilds a matrix from solver output in which the right-hand sides follow one another, each n
// values long.
Eigen::MatrixXd fromFloats(const std::vector<float>& v, int n, int nrhs) {
  Eigen::MatrixXd m(n, nrhs);
  for (int k = 0; k < nrhs; ++k)
    for (int i = 0; i < n; ++i) m(i, k) = v[static_cast<std::size_t>(k) * n + i];
  return m;
}

using FloatMember = int (*)(int, const float*, const int*, const int*, float*, float*, int, int);
// One row per single-precision solver with its return values. The meanings are opposite: the first
// returns 0 when solved and 1 without memory, the other two 1 and 0, so a caller cannot test them
// all alike.
struct Member {
  const char* name;
  FloatMember run;
  int solved, noMemory;
};
const Member kFloatMembers[] = {
    {"sparseDirectSolve", sparseDirectSolve, 0, 1},
    {"trySparseDirectSolve", trySparseDirectSolve, 1, 0},
    {"sparseDirectSolveOutOfCore", sparseDirectSolveOutOfCore, 1, 0},
};

TEST(SparseDirectSolve, SolvesDefiniteAndIndefiniteSystemsIntoTheMembersPlaces) {
  for (double shift : {0.5, -2.3}) {
    const Upper a(grid(7, shift));
    const int nrhs = 2;
    const Eigen::MatrixXd b = rhs(a.n, nrhs);
    const Eigen::MatrixXd want = a.dense.fullPivLu().solve(b);
    // The definite matrix goes in as type 2, the indefinite one as type -2; the shift of -2.3
    // leaves 1.7 on the diagonal.
    const int mtype = shift > 0 ? 2 : -2;
    for (const Member& m : kFloatMembers) {
      // Fresh copies for each solver, since the right-hand side is overwritten.
      std::vector<float> vb(b.data(), b.data() + b.size()), vx(b.size(), 0.0f);
      const std::vector<float> values = a.floats();
      EXPECT_EQ(m.run(a.n, values.data(), a.rowStart.data(), a.columns.data(), vb.data(), vx.data(), nrhs, mtype),
                m.solved)
          << m.name;
      // The solution is read from vb, not from vx, although both are passed.
      EXPECT_LT(relativeError(fromFloats(vb, a.n, nrhs), want), 1e-6) << m.name << " shift " << shift;
    }
    std::vector<double> vb(b.data(), b.data() + b.size()), vx(b.size(), 0.0);
    EXPECT_EQ(sparseDirectSolve64f(a.n, a.values.data(), a.rowStart.data(), a.columns.data(), vb.data(), vx.data(),
                                   nrhs, mtype),
              1);
    EXPECT_EQ(std::vector<double>(b.data(), b.data() + b.size()), vb);  // b only read
    EXPECT_LT(relativeError(Eigen::Map<Eigen::MatrixXd>(vx.data(), a.n, nrhs), want), 1e-12);
  }
}

TEST(SparseDirectSolve, RefinementRecoversWhatSinglePrecisionFactorsLose) {
  // Second-difference matrices (exact in single precision) of condition numbers about
  // 1.3e7 and 1.5e7: each refinement step gains about a digit or less. Order 6000:
  // single-precision factors alone leave errors near 1e-2, two steps 1e-3, from three
  // steps on 1.5e-4. Order 5750: three steps leave 1.2e-4, four 1.4e-5, five 1.7e-6.
  const struct {
    int n;
    // Set between the errors of successive steps: 4e-4 is met after three steps but not after two,
    // and 5e-6 needs five, as four leave 1.4e-5.
    double bound;
  } cases[] = {{6000, 4e-4}, {5750, 5e-6}};
  for (const auto& c : cases) {
    const int n = c.n;
    std::vector<float> values;
    std::vector<int> rowStart{1}, columns;
    // Only the diagonal and its right neighbour are stored; the last row has no neighbour and
    // holds one value.
    for (int i = 0; i < n; ++i) {
      values.push_back(2.0f);
      columns.push_back(i + 1);
      if (i + 1 < n) {
        values.push_back(-1.0f);
        columns.push_back(i + 2);
      }
      rowStart.push_back(static_cast<int>(values.size()) + 1);
    }
    std::vector<float> vb(n), vx(n);
    for (int i = 0; i < n; ++i) vb[i] = static_cast<float>(std::sin(0.7 * i));
    // The exact solution in double precision by elimination along the band.
    std::vector<double> f(n), want(n);
    double prev = 0.0;
    for (int i = 0; i < n; ++i) {
      // The off-diagonal is -1, so the pivot is 2 + f[i - 1]: first 2 with f = -0.5, then 1.5 with
      // f = -2/3. The forward pass leaves intermediate values in want, and the backward pass needs
      // f to finish them.
      const double pivot = 2.0 + (i > 0 ? f[i - 1] : 0.0);
      f[i] = -1.0 / pivot;
      want[i] = prev = (vb[i] + prev) / pivot;
    }
    for (int i = n - 2; i >= 0; --i) want[i] -= f[i] * want[i + 1];
    ASSERT_EQ(sparseDirectSolve(n, values.data(), rowStart.data(), columns.data(), vb.data(), vx.data(), 1, 2), 0);
    double err = 0.0, norm = 0.0;
    for (int i = 0; i < n; ++i) {
      err += (vb[i] - want[i]) * (vb[i] - want[i]);
      norm += want[i] * want[i];
    }
    EXPECT_LT(std::sqrt(err / norm), c.bound) << n;
  }
}

TEST(SparseDirectSolve, RefusedStructureAndFailedPhasesThrowTheirCodes) {
  const Upper a(grid(3, 0.5));
  struct Case {
    const char* what;
    std::vector<int> rowStart, columns;
    std::vector<double> values;
    int mtype, n, code;
    // Replaces the first right-hand value, so one case can pass in a NaN.
    double b0;
  };
  std::vector<int> lowerCols = a.columns;
  lowerCols[1] = 1;  // row 1 names column 1 twice: not rising
  std::vector<int> zeroBased = a.rowStart;
  for (int& r : zeroBased) --r;
  std::vector<int> pastEnd = a.columns;
  pastEnd.back() = a.n + 1;
  std::vector<double> zeroPivot = a.values;  // the first row and column all zero
  // The entries of row 1 also stand for column 1, so the matrix becomes singular while its
  // structure stays valid.
  for (int k = 0; k < a.rowStart[1] - 1; ++k) zeroPivot[k] = 0.0;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Refused structures give 121, a failed factorisation 122 and a failed solution 123; the
  // double-precision solver throws the same codes.
  const Case cases[] = {
      {"unsymmetric type", a.rowStart, a.columns, a.values, 11, a.n, 121, 1.0},
      {"no rows", a.rowStart, a.columns, a.values, -2, 0, 121, 1.0},
      {"columns not rising", a.rowStart, lowerCols, a.values, -2, a.n, 121, 1.0},
      {"zero-based rows", zeroBased, a.columns, a.values, -2, a.n, 121, 1.0},
      {"column past n", a.rowStart, pastEnd, a.values, -2, a.n, 121, 1.0},
      {"zero pivot", a.rowStart, a.columns, zeroPivot, -2, a.n, 122, 1.0},
      {"right-hand side not finite", a.rowStart, a.columns, a.values, -2, a.n, 123, nan},
  };
  for (const Case& c : cases) {
    std::vector<float> fb(a.n, 1.0f), fx(a.n), fv(c.values.begin(), c.values.end());
    std::vector<double> db(a.n, 1.0), dx(a.n);
    fb[0] = static_cast<float>(c.b0);
    db[0] = c.b0;
    for (const Member& m : kFloatMembers) {
      // Starts at 0, so a call that returns without throwing fails the comparison.
      int code = 0;
      try {
        m.run(c.n, fv.data(), c.rowStart.data(), c.columns.data(), fb.data(), fx.data(), 1, c.mtype);
      } catch (int e) {
        code = e;
      }
      EXPECT_EQ(code, c.code) << c.what << " " << m.name;
    }
    int code = 0;
    try {
      sparseDirectSolve64f(c.n, c.values.data(), c.rowStart.data(), c.columns.data(), db.data(), dx.data(), 1,
                           c.mtype);
    } catch (int e) {
      code = e;
    }
    EXPECT_EQ(code, c.code) << c.what << " 64f";
  }
}

TEST(SparseDirectSolve, OutOfMemoryIsReturnedByTheSinglePrecisionMembersAndThrownByTheDoubleOne) {
  const Upper a(grid(4, 0.5));
  const std::vector<float> values = a.floats();
  for (const Member& m : kFloatMembers) {
    std::vector<float> b(a.n, 1.0f), x(a.n);
    // Switched on for the solver call alone and off again before any check.
    prim::setAllocationFailure(true);
    const int r = m.run(a.n, values.data(), a.rowStart.data(), a.columns.data(), b.data(), x.data(), 1, -2);
    prim::setAllocationFailure(false);
    EXPECT_EQ(r, m.noMemory) << m.name;
    // The right-hand side must be intact after the failure, as this is where a solution would have
    // been written.
    EXPECT_EQ(b, std::vector<float>(a.n, 1.0f)) << m.name;
  }
  std::vector<double> b(a.n, 1.0), x(a.n);
  int code = 0;
  prim::setAllocationFailure(true);
  try {
    sparseDirectSolve64f(a.n, a.values.data(), a.rowStart.data(), a.columns.data(), b.data(), x.data(), 1, -2);
  } catch (int e) {
    code = e;
  }
  prim::setAllocationFailure(false);
  // The same code as for a refused structure, so the code alone does not tell a caller of the
  // double solver which of the two happened.
  EXPECT_EQ(code, 121);
}

int gKicks = 0;
int countKick(int, int, void*) { return ++gKicks, 0; }  // asks to stop: must be ignored

TEST(SparseDirectSolve, KicksTheProgressAfterEachPhase) {
  const Upper a(grid(3, 0.5));
  int context = 0;
  setProgressCallback(&countKick, &context, 1000, 1);
  std::vector<float> fb(a.n, 1.0f), fx(a.n), fv = a.floats();
  // Set to zero before each solve, so the counts belong to one call: three for the
  // single-precision solver, two for the double one.
  gKicks = 0;
  EXPECT_EQ(sparseDirectSolve(a.n, fv.data(), a.rowStart.data(), a.columns.data(), fb.data(), fx.data(), 1, -2), 0);
  EXPECT_EQ(gKicks, 3);
  std::vector<double> db(a.n, 1.0), dx(a.n);
  gKicks = 0;
  EXPECT_EQ(sparseDirectSolve64f(a.n, a.values.data(), a.rowStart.data(), a.columns.data(), db.data(), dx.data(), 1, -2),
            1);
  EXPECT_EQ(gKicks, 2);
  // Unregisters the callback before context, a local variable it was given the address of, goes
  // out of scope.
  setProgressCallback(nullptr, nullptr, 0, 0);
}

}  // namespace
