// Sparse direct solve by Eigen's simplicial LDL^T with an approximate minimum degree
// ordering. The one-based upper triangle in compressed rows is, read as compressed
// columns, the lower triangle of the same symmetric matrix, which is what the
// factorisation takes.
#include "families/enhance/sparse_direct_solve.h"

#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "foundation/library_setup.h"
#include "prim/core.h"

namespace {

struct VectorFree {
  void operator()(void* p) const { prim::freeVector(p); }
};

// A structure the solver takes: a real symmetric type, positive sizes, one-based row
// starts that never fall, and one-based columns of the upper triangle, strictly rising.
bool acceptable(int n, const void* values, const int* rowStart, const int* columns, const void* b, const void* x,
                int nrhs, int mtype) {
  if (n < 1 || nrhs < 1 || (mtype != 2 && mtype != -2)) return false;
  if (!values || !rowStart || !columns || !b || !x) return false;
  if (rowStart[0] != 1) return false;
  for (int r = 0; r < n; ++r) {
    if (rowStart[r + 1] < rowStart[r]) return false;
    int last = r;  // columns start at the diagonal (one-based r + 1)
    for (int k = rowStart[r] - 1; k < rowStart[r + 1] - 1; ++k) {
      if (columns[k] <= last || columns[k] > n) return false;
      last = columns[k];
    }
  }
  return true;
}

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
    for (int r = 0; r <= n; ++r) a.outerIndexPtr()[r] = rowStart[r] - 1;
    for (int k = 0; k < nnz; ++k) a.innerIndexPtr()[k] = columns[k] - 1;
    if (nnz > 0) std::memcpy(a.valuePtr(), values, static_cast<std::size_t>(nnz) * sizeof(S));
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
    Vector correction(n);
    for (int k = 0; k < nrhs; ++k) {
      const S* bk = rhs + static_cast<std::size_t>(k) * n;
      Eigen::Map<Vector> xk(solution + static_cast<std::size_t>(k) * n, n);
      xk = ldlt.solve(Eigen::Map<const Vector>(bk, n));
      double previous = std::numeric_limits<double>::infinity();
      for (int step = 0; step <= 5; ++step) {
        for (int i = 0; i < n; ++i) r[i] = static_cast<double>(bk[i]);
        for (int i = 0; i < n; ++i)
          for (int e = rowStart[i] - 1; e < rowStart[i + 1] - 1; ++e) {
            const int j = columns[e] - 1;
            const double v = static_cast<double>(values[e]);
            r[i] -= v * static_cast<double>(xk[j]);
            if (j != i) r[j] -= v * static_cast<double>(xk[i]);
          }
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
