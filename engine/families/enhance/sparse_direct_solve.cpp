// Sparse direct solve by Eigen's simplicial LDL^T with an approximate minimum degree
// ordering. The one-based upper triangle in compressed rows is, read as compressed
// columns, the lower triangle of the same symmetric matrix, which is what the
// factorisation takes.
#include "families/enhance/sparse_direct_solve.h"

#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "foundation/library_setup.h"
#include "foundation/parallel.h"
#include "prim/core.h"

namespace {

struct VectorFree {
  void operator()(void* p) const { prim::freeVector(p); }
};

// Rows a task of the checks, copies and residuals: about 2^16 operations.
long rowsPerTask(int n, const int* rowStart) {
  return vl::rowGrain(n, std::max(1.0, static_cast<double>(rowStart[n] - 1) / n), 2.0);
}

// A structure the solver takes: a real symmetric type, positive sizes, one-based row
// starts that never fall, and one-based columns of the upper triangle, strictly rising.
// The rows are checked in bands side by side.
bool acceptable(int n, const void* values, const int* rowStart, const int* columns, const void* b, const void* x,
                int nrhs, int mtype) {
  if (n < 1 || nrhs < 1 || (mtype != 2 && mtype != -2)) return false;
  if (!values || !rowStart || !columns || !b || !x) return false;
  if (rowStart[0] != 1) return false;
  for (int r = 0; r < n; ++r)
    if (rowStart[r + 1] < rowStart[r]) return false;
  const long grain = rowsPerTask(n, rowStart);
  std::vector<char> bandFits(static_cast<std::size_t>(vl::chunkCount(n, grain)), 1);
  vl::parallelChunks(n, grain, [&](long band, long r0, long r1) {
    for (long r = r0; r < r1; ++r) {
      long last = r;  // columns start at the diagonal (one-based r + 1)
      for (int k = rowStart[r] - 1; k < rowStart[r + 1] - 1; ++k) {
        if (columns[k] <= last || columns[k] > n) {
          bandFits[band] = 0;
          return;
        }
        last = columns[k];
      }
    }
  });
  return std::find(bandFits.begin(), bandFits.end(), 0) == bandFits.end();
}

// The residual r = b - A x of the symmetric matrix whose upper triangle is given, in
// bands of rows side by side. Each r[i] takes its terms in the order of one walk over the
// rows: b[i], the terms of the earlier rows' entries in column i (row after row), then
// row i's own entries in column order; so a band first walks the earlier rows that reach
// into it (from reachFrom[band] on), and the sums do not depend on the thread count.
class Residual {
 public:
  Residual(int n, const int* rowStart, const int* columns)
      : n_(n), rowStart_(rowStart), columns_(columns), grain_(rowsPerTask(n, rowStart)) {
    // The first row whose last column reaches a band: the first row at which the running
    // maximum of the last columns does.
    std::vector<int> reach(static_cast<std::size_t>(n));
    int most = -1;
    for (int i = 0; i < n; ++i) {
      if (rowStart[i + 1] > rowStart[i]) most = std::max(most, columns[rowStart[i + 1] - 2] - 1);
      reach[i] = most;
    }
    const long bands = vl::chunkCount(n, grain_);
    reachFrom_.resize(static_cast<std::size_t>(bands));
    for (long band = 0; band < bands; ++band) {
      const int i0 = static_cast<int>(band * grain_);
      const int first = static_cast<int>(std::lower_bound(reach.begin(), reach.end(), i0) - reach.begin());
      reachFrom_[band] = std::min(first, i0);
    }
  }

  template <class S, class X>
  void operator()(const S* values, const S* b, const X& x, double* r) const {
    vl::parallelChunks(n_, grain_, [&](long band, long i0, long i1) {
      for (long i = i0; i < i1; ++i) r[i] = static_cast<double>(b[i]);
      for (long i = reachFrom_[band]; i < i0; ++i)
        for (int e = rowStart_[i] - 1; e < rowStart_[i + 1] - 1; ++e) {
          const int j = columns_[e] - 1;
          if (j >= i0 && j < i1) r[j] -= static_cast<double>(values[e]) * static_cast<double>(x[i]);
        }
      for (long i = i0; i < i1; ++i)
        for (int e = rowStart_[i] - 1; e < rowStart_[i + 1] - 1; ++e) {
          const int j = columns_[e] - 1;
          const double v = static_cast<double>(values[e]);
          r[i] -= v * static_cast<double>(x[j]);
          if (j != i && j < i1) r[j] -= v * static_cast<double>(x[i]);
        }
    });
  }

 private:
  int n_;
  const int* rowStart_;
  const int* columns_;
  long grain_;
  std::vector<int> reachFrom_;
};

// Solves into `solution` (n * nrhs values) from the right-hand sides `rhs`; the two may
// not overlap. Returns 0 when solved, else the code of the phase that ran out of memory.
// kickAfterAnalysis: kick the progress after the analysis too.
template <class S>
int directSolve(int n, const S* values, const int* rowStart, const int* columns, const S* rhs, S* solution,
                    int nrhs, int mtype, bool kickAfterAnalysis) {
  using Matrix = Eigen::SparseMatrix<S, Eigen::ColMajor, int>;
  using Vector = Eigen::Matrix<S, Eigen::Dynamic, 1>;
  if (!acceptable(n, values, rowStart, columns, rhs, solution, nrhs, mtype))
    throw static_cast<int>(kErrSparseAnalysis);

  // Phase 11: the matrix in the factorisation's form, the residual buffer and the
  // symbolic factorisation.
  Eigen::SimplicialLDLT<Matrix, Eigen::Lower> ldlt;
  Matrix a;
  std::unique_ptr<double, VectorFree> residual;
  const int nnz = rowStart[n] - 1;
  try {
    residual.reset(static_cast<double*>(prim::mallocVector(static_cast<std::size_t>(n) * sizeof(double))));
    if (!residual) return kErrSparseAnalysis;
    a.resize(n, n);
    a.resizeNonZeros(nnz);
    int* outer = a.outerIndexPtr();
    int* inner = a.innerIndexPtr();
    S* copied = a.valuePtr();
    vl::parallelFor(n, rowsPerTask(n, rowStart), [&](long r0, long r1) {
      for (long r = r0; r < r1; ++r) outer[r] = rowStart[r] - 1;
      const int k0 = rowStart[r0] - 1, k1 = rowStart[r1] - 1;
      for (int k = k0; k < k1; ++k) inner[k] = columns[k] - 1;
      if (k1 > k0) std::memcpy(copied + k0, values + k0, static_cast<std::size_t>(k1 - k0) * sizeof(S));
    });
    outer[n] = nnz;
    ldlt.analyzePattern(a);
  } catch (const std::bad_alloc&) {
    return kErrSparseAnalysis;
  }
  if (ldlt.info() != Eigen::Success) throw static_cast<int>(kErrSparseAnalysis);
  if (kickAfterAnalysis) progressKick();

  // Phase 22: numerical factorisation.
  try {
    ldlt.factorize(a);
  } catch (const std::bad_alloc&) {
    return kErrSparseFactor;
  }
  if (ldlt.info() != Eigen::Success) throw static_cast<int>(kErrSparseFactor);
  progressKick();

  // Phase 33: substitution, then refinement with residuals in double precision for as
  // long as the residual keeps shrinking and the corrections still count, at most five
  // steps.
  try {
    double* r = residual.get();
    const Residual residualOf(n, rowStart, columns);
    Vector correction(n);
    for (int k = 0; k < nrhs; ++k) {
      const S* bk = rhs + static_cast<std::size_t>(k) * n;
      Eigen::Map<Vector> xk(solution + static_cast<std::size_t>(k) * n, n);
      xk = ldlt.solve(Eigen::Map<const Vector>(bk, n));
      double previous = std::numeric_limits<double>::infinity();
      for (int step = 0; step <= 5; ++step) {
        residualOf(values, bk, xk, r);
        double norm = 0.0;
        for (int i = 0; i < n; ++i) norm += r[i] * r[i];
        if (!(norm < previous)) {  // no better than before: take the last step back
          if (step > 0) xk -= correction;
          break;
        }
        previous = norm;
        if (norm == 0.0 || step == 5) break;
        for (int i = 0; i < n; ++i) correction[i] = static_cast<S>(r[i]);
        correction = ldlt.solve(correction);
        xk += correction;
        // A correction below the solution's precision: further steps change nothing.
        if (correction.norm() <= std::numeric_limits<S>::epsilon() * xk.norm()) break;
      }
    }
  } catch (const std::bad_alloc&) {
    return kErrSparseSolve;
  }
  for (std::size_t i = 0; i < static_cast<std::size_t>(n) * nrhs; ++i)
    if (!std::isfinite(solution[i])) throw static_cast<int>(kErrSparseSolve);
  progressKick();
  return 0;
}

// The single-precision members: solved in x, then copied over b. True when solved,
// false when out of memory.
bool solveOverB(int n, const float* values, const int* rowStart, const int* columns, float* b, float* x, int nrhs,
                int mtype) {
  if (directSolve<float>(n, values, rowStart, columns, b, x, nrhs, mtype, true) != 0) return false;
  std::memcpy(b, x, static_cast<std::size_t>(n) * nrhs * sizeof(float));
  return true;
}

}  // namespace

int sparseDirectSolve(int n, const float* values, const int* rowStart, const int* columns, float* b, float* x,
                      int nrhs, int mtype) {
  return solveOverB(n, values, rowStart, columns, b, x, nrhs, mtype) ? 0 : 1;
}

int trySparseDirectSolve(int n, const float* values, const int* rowStart, const int* columns, float* b, float* x,
                         int nrhs, int mtype) {
  return solveOverB(n, values, rowStart, columns, b, x, nrhs, mtype) ? 1 : 0;
}

int sparseDirectSolveOutOfCore(int n, const float* values, const int* rowStart, const int* columns, float* b,
                               float* x, int nrhs, int mtype) {
  return trySparseDirectSolve(n, values, rowStart, columns, b, x, nrhs, mtype);
}

int sparseDirectSolve64f(int n, const double* values, const int* rowStart, const int* columns, const double* b,
                         double* x, int nrhs, int mtype) {
  // Running out of memory is an error like any other here, reported by its phase.
  if (const int failedPhase = directSolve<double>(n, values, rowStart, columns, b, x, nrhs, mtype, false))
    throw failedPhase;
  return 1;
}
