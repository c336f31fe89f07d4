#include "families/enhance/cg_solve.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/library_setup.h"
#include "foundation/parallel.h"
#include "prim/core.h"

namespace {

// Rows a chunk of the vector passes, from n alone, so the per-chunk partial sums (added
// in chunk order) are the same for any team. A solve takes three passes an iteration of
// a few operations a row: up to 128K unknowns (the smoother's blocks) a pass is cheaper
// than handing it to a team, so such systems keep one chunk and their vector passes run
// on the calling thread alone.
long rowGrainFor(long n) { return n <= (1L << 17) ? std::max(1L, n) : 16384; }

// In a system of one chunk, the product A p (a gather over every entry of the matrix,
// most of an iteration's work) is still shared out, in tasks of about this many entries,
// when it makes at least kProductTasks of them: one team call an iteration, which a
// smaller product (the smoother's blocks, about 400K entries) does not repay. The
// product's sum is then taken on the calling thread in row order, as one chunk takes it,
// so the bytes are those of one thread.
constexpr long kProductEntries = 1L << 17;
constexpr long kProductTasks = 4;

// Rows a task of the product, from the matrix's entries (both triangles): n (one task)
// for a product too small to share.
long productRows(long n, long storedUpper) {
  const long entries = std::max(n, 2 * storedUpper - n);
  if (entries < kProductTasks * kProductEntries) return std::max(1L, n);
  return std::max(1L, static_cast<long>(static_cast<double>(kProductEntries) * n / entries));
}

// The strict lower triangle in compressed rows (the transpose of the stored strict upper
// triangle), so that A x is a gather over rows that can be shared out: row i lists the
// entries (j, a_ji) with j < i in increasing j.
class LowerIndex {
 public:
  ~LowerIndex() {
    prim::freeVector(start_);
    prim::freeVector(rows_);
    prim::freeVector(vals_);
  }
  // False when the matrix is malformed or memory is short.
  bool build(int n, const double* values, const int* rowStart, const int* columns, double* diag) {
    if (rowStart[0] != 1) return false;
    start_ = static_cast<long*>(prim::mallocVector(sizeof(long) * (static_cast<std::size_t>(n) + 1)));
    if (!start_) return false;
    std::fill(start_, start_ + n + 1, 0L);
    for (int r = 1; r <= n; ++r) {
      const long k0 = rowStart[r - 1], k1 = rowStart[r];
      if (k1 <= k0 || columns[k0 - 1] != r || !(values[k0 - 1] > 0.0)) return false;
      diag[r - 1] = values[k0 - 1];
      for (long k = k0 + 1; k < k1; ++k) {
        const int c = columns[k - 1];
        if (c <= columns[k - 2] || c > n) return false;
        ++start_[c];  // c is one-based: row c - 1 of the lower triangle, counted at c
      }
    }
    for (int i = 0; i < n; ++i) start_[i + 1] += start_[i];
    const long count = start_[n];
    if (count > 0) {
      rows_ = static_cast<int*>(prim::mallocVector(sizeof(int) * static_cast<std::size_t>(count)));
      vals_ = static_cast<double*>(prim::mallocVector(sizeof(double) * static_cast<std::size_t>(count)));
      if (!rows_ || !vals_) return false;
    }
    std::vector<long> fill(start_, start_ + n);
    for (int r = 1; r <= n; ++r)
      for (long k = rowStart[r - 1] + 1; k < rowStart[r]; ++k) {
        const long at = fill[columns[k - 1] - 1]++;
        rows_[at] = r - 1;
        vals_[at] = values[k - 1];
      }
    return true;
  }

  // y[i] = (A x)[i] for rows [i0, i1); returns the sum of x[i] y[i] over them.
  double multiply(int i0, int i1, const double* values, const int* rowStart, const int* columns, const double* x,
                  double* y) const {
    double dot = 0.0;
    for (int i = i0; i < i1; ++i) {
      double s = 0.0;
      for (long k = start_[i]; k < start_[i + 1]; ++k) s += vals_[k] * x[rows_[k]];
      for (long k = rowStart[i] - 1; k < rowStart[i + 1] - 1; ++k) s += values[k] * x[columns[k] - 1];
      y[i] = s;
      dot += x[i] * s;
    }
    return dot;
  }

 private:
  long* start_ = nullptr;
  int* rows_ = nullptr;
  double* vals_ = nullptr;
};

double sumInOrder(const std::vector<double>& parts) {
  double s = 0.0;
  for (double v : parts) s += v;
  return s;
}

int solve(double tolerance, int n, const double* values, const int* rowStart, const int* columns, const double* b,
          double* x, double* work, int maxIterations, bool precondition) {
  if (n < 1 || !values || !rowStart || !columns || !b || !x || !work || maxIterations < 1 || !(tolerance >= 0.0))
    return -1;
  std::vector<double> diag(static_cast<std::size_t>(n));
  LowerIndex lower;
  if (!lower.build(n, values, rowStart, columns, diag.data())) return -1;

  double* const p = work;
  double* const ap = work + n;
  double* const r = work + 2 * static_cast<long>(n);
  double* const z = work + 3 * static_cast<long>(n);
  const long grain = rowGrainFor(n);
  const long chunks = vl::chunkCount(n, grain);
  const long productGrain = productRows(n, rowStart[n] - 1);
  std::vector<double> partA(chunks), partB(chunks);
  int steps = 0;
  auto step = [&] {
    if (precondition && ++steps > 20) {
      progressKick();
      steps = 0;
    }
  };

  // ap = A v; returns the sum of v[i] ap[i], per chunk and in chunk order.
  auto multiply = [&](const double* v) {
    if (chunks > 1) {
      vl::parallelChunks(n, grain, [&](long c, long i0, long i1) {
        partA[c] = lower.multiply(static_cast<int>(i0), static_cast<int>(i1), values, rowStart, columns, v, ap);
      });
      return sumInOrder(partA);
    }
    vl::parallelFor(n, productGrain, [&](long i0, long i1) {
      lower.multiply(static_cast<int>(i0), static_cast<int>(i1), values, rowStart, columns, v, ap);
    });
    double dot = 0.0;
    for (long i = 0; i < n; ++i) dot += v[i] * ap[i];
    return dot;
  };

  // r = b - A x, z = M^-1 r, p = z.
  multiply(x);
  vl::parallelChunks(n, grain, [&](long c, long i0, long i1) {
    double rr = 0.0, rz = 0.0;
    for (long i = i0; i < i1; ++i) {
      r[i] = b[i] - ap[i];
      z[i] = precondition ? r[i] / diag[i] : r[i];
      p[i] = z[i];
      rr += r[i] * r[i];
      rz += r[i] * z[i];
    }
    partA[c] = rr;
    partB[c] = rz;
  });
  step();
  const double rr0 = sumInOrder(partA);
  double rz = sumInOrder(partB);
  if (rr0 == 0.0) return 0;
  const double stopAt = tolerance * rr0;

  for (int it = 1; it <= maxIterations; ++it) {
    const double pap = multiply(p);
    step();
    if (!(pap > 0.0) || !std::isfinite(pap)) return it - 1;
    const double alpha = rz / pap;
    vl::parallelChunks(n, grain, [&](long c, long i0, long i1) {
      double rr = 0.0, rzPart = 0.0;
      for (long i = i0; i < i1; ++i) {
        x[i] += alpha * p[i];
        r[i] -= alpha * ap[i];
        z[i] = precondition ? r[i] / diag[i] : r[i];
        rr += r[i] * r[i];
        rzPart += r[i] * z[i];
      }
      partA[c] = rr;
      partB[c] = rzPart;
    });
    step();
    if (sumInOrder(partA) <= stopAt || it == maxIterations) return it;
    const double rzNext = sumInOrder(partB);
    const double beta = rzNext / rz;
    rz = rzNext;
    vl::parallelFor(n, grain, [&](long i0, long i1) {
      for (long i = i0; i < i1; ++i) p[i] = z[i] + beta * p[i];
    });
  }
  return maxIterations;
}

}  // namespace

int cgSolve(double tolerance, int n, const double* values, const int* rowStart, const int* columns, const double* b,
            double* x, double* work, int maxIterations) {
  return solve(tolerance, n, values, rowStart, columns, b, x, work, maxIterations, true);
}

int cgSolvePlain(double tolerance, int n, const double* values, const int* rowStart, const int* columns,
                 const double* b, double* x, double* work, int maxIterations) {
  return solve(tolerance, n, values, rowStart, columns, b, x, work, std::min(maxIterations, std::max(n, 0)), false);
}
