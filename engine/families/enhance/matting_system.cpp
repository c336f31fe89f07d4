// The matting system: the window entries merged into one matrix over the pixels near the
// unknown region, (L + diag(lambda)) alpha = diag(lambda) a, stored as its upper triangle
// in one-based compressed rows with the diagonal first in every row, and solved by the
// sparse direct solve (float) or by conjugate gradients (double).
#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include "foundation/library_setup.h"
#include "families/enhance/cg_solve.h"
#include "families/enhance/matting_solver.h"
#include "families/enhance/sparse_direct_solve.h"
#include "prim/core.h"

namespace {

struct VectorFree {
  void operator()(void* p) const { prim::freeVector(p); }
};
template <class T>
using Buffer = std::unique_ptr<T[], VectorFree>;

// n + slack elements from the vector allocator; 130 when there is no memory.
template <class T>
T* allocOrThrow(long long n, long long slack = 8) {
  T* p = static_cast<T*>(prim::mallocVector(static_cast<std::size_t>(n + slack) * sizeof(T)));
  if (!p) throw static_cast<int>(kErrMattingAlloc);
  return p;
}

// Orders the entries by row, then column, summing the values of repeated (row, column)
// pairs in the order the windows appended them; returns the merged count. A counting
// sort by row (rows are pixel indices below `pixels`) keeps the append order within a
// row; each row's few entries are then sorted by column.
int mergeEntries(int count, int pixels, int* row, int* col, float* value) {
  if (count <= 0) return 0;
  Buffer<int> start(allocOrThrow<int>(pixels + 1LL));
  Buffer<int> sortedCol(allocOrThrow<int>(count));
  Buffer<float> sortedValue(allocOrThrow<float>(count));
  std::fill(start.get(), start.get() + pixels + 1, 0);
  for (int e = 0; e < count; ++e) ++start[row[e] + 1];
  for (int p = 0; p < pixels; ++p) start[p + 1] += start[p];
  for (int e = 0; e < count; ++e) {  // start[r] advances to the end of row r
    const int k = start[row[e]]++;
    sortedCol[k] = col[e];
    sortedValue[k] = value[e];
  }
  progressKick();
  int m = 0, begin = 0;
  for (int p = 0; p < pixels; ++p) {
    const int end = start[p];
    // Stable insertion sort of the row by column.
    for (int i = begin + 1; i < end; ++i) {
      const int c = sortedCol[i];
      const float v = sortedValue[i];
      int j = i;
      for (; j > begin && sortedCol[j - 1] > c; --j) {
        sortedCol[j] = sortedCol[j - 1];
        sortedValue[j] = sortedValue[j - 1];
      }
      sortedCol[j] = c;
      sortedValue[j] = v;
    }
    for (int i = begin; i < end; ++i) {
      if (m > 0 && row[m - 1] == p && col[m - 1] == sortedCol[i]) {
        value[m - 1] += sortedValue[i];
      } else {
        row[m] = p;
        col[m] = sortedCol[i];
        value[m] = sortedValue[i];
        ++m;
      }
    }
    begin = end;
  }
  return m;
}

// The compressed rows of the system over n variables from the m merged entries, values
// in S: row k starts with its diagonal lambda_k + degree - W_pp (lambda_k alone for a
// pixel without entries), followed by -W_pq at the columns of the later variables.
// Entries whose pixels are not variables are left out.
template <class S>
void buildRows(int n, int m, const int* row, const int* col, const float* value, const float* degree,
               const int* pixelVar, const unsigned char* weight, S* values, int* rowStart, int* columns) {
  int e = 0, pos = 0;
  auto varOf = [&](int pixel) { return pixelVar[pixel]; };
  for (int k = 0; k < n; ++k) {
    while (e < m && (varOf(row[e]) < k || varOf(col[e]) < 0)) ++e;  // entries outside the system
    rowStart[k] = pos + 1;
    const int diag = pos++;
    columns[diag] = k + 1;
    values[diag] = static_cast<S>(weight[k]);
    bool first = true;
    for (; e < m && varOf(row[e]) == k; ++e) {
      const int c = varOf(col[e]);
      if (c < 0) continue;
      if (first) {  // the pixel's affinity sum joins the diagonal
        values[diag] = static_cast<S>(weight[k]) + static_cast<S>(degree[row[e]]);
        first = false;
      }
      if (c == k) {
        values[diag] -= static_cast<S>(value[e]);
      } else {
        values[pos] = -static_cast<S>(value[e]);
        columns[pos++] = c + 1;
      }
    }
  }
  rowStart[n] = pos + 1;
}

}  // namespace

int CMattingSolver::solve(int width, int height, int count, const GIMG<unsigned char>* weights,
                          GIMG<unsigned char>* mask, const GIMG<unsigned char>* prior) {
  try {
    if (width < 1 || height < 1 || static_cast<long long>(width) * height > std::numeric_limits<int>::max())
      throw static_cast<int>(kErrMattingAlloc);
    const int pixels = width * height;
    const int m = entryRow && entryCol && entryValue ? mergeEntries(count, pixels, entryRow, entryCol, entryValue) : 0;
    progressKick();

    // The variables: the pixels within one more pixel of the windows' centres.
    erodeMask(mask);
    int n = 0;
    for (int y = 0; y < height; ++y) {
      const unsigned char* r = mask->roiRow(y);
      for (int x = 0; x < width; ++x) n += r[x] == 0;
    }
    prim::freeVector(pixelVar);
    prim::freeVector(varWeight);
    prim::freeVector(varPrior);
    prim::freeVector(result);
    pixelVar = nullptr, varWeight = varPrior = nullptr, result = nullptr;
    pixelVar = allocOrThrow<int>(pixels, 0);
    varWeight = allocOrThrow<unsigned char>(n, 128);
    varPrior = allocOrThrow<unsigned char>(n, 128);
    bool anchored = false;
    for (int y = 0, k = 0; y < height; ++y) {
      const unsigned char* r = mask->roiRow(y);
      const unsigned char* w = weights->roiRow(y);
      const unsigned char* a = prior->roiRow(y);
      for (int x = 0; x < width; ++x) {
        if (r[x] != 0) {
          pixelVar[y * width + x] = -1;
          continue;
        }
        pixelVar[y * width + x] = k;
        varWeight[k] = w[x];
        varPrior[k] = a[x];
        anchored = anchored || w[x] != 0;
        ++k;
      }
    }
    result = allocOrThrow<float>(n);

    if (n == 0 || !anchored) {  // nothing to solve, or nothing that fixes the solution
      for (int k = 0; k < n; ++k) result[k] = varPrior[k];
      releaseEntries();
      prim::freeVector(pixelVar);
      pixelVar = nullptr;
      progressKick();
      return 0;
    }

    Buffer<int> rowStart(allocOrThrow<int>(n + 1LL));
    Buffer<int> columns(allocOrThrow<int>(m + static_cast<long long>(n)));
    if (useDirect) {
      Buffer<float> values(allocOrThrow<float>(m + static_cast<long long>(n)));
      buildRows(n, m, entryRow, entryCol, entryValue, degree, pixelVar, varWeight, values.get(), rowStart.get(),
                columns.get());
      for (int k = 0; k < n; ++k) result[k] = static_cast<float>(varWeight[k] * varPrior[k]) / 255.0f;
      releaseEntries();
      prim::freeVector(pixelVar);
      pixelVar = nullptr;
      progressKick();
      Buffer<float> work(allocOrThrow<float>(n));
      if (sparseDirectSolve(n, values.get(), rowStart.get(), columns.get(), result, work.get(), 1, -2) != 0)
        throw static_cast<int>(kErrMattingDirectMemory);
    } else {
      Buffer<double> values(allocOrThrow<double>(m + static_cast<long long>(n)));
      buildRows(n, m, entryRow, entryCol, entryValue, degree, pixelVar, varWeight, values.get(), rowStart.get(),
                columns.get());
      Buffer<double> x(allocOrThrow<double>(n)), b(allocOrThrow<double>(n));
      for (int k = 0; k < n; ++k) {
        x[k] = varPrior[k] / 255.0;
        b[k] = x[k] * varWeight[k];
      }
      releaseEntries();
      prim::freeVector(pixelVar);
      pixelVar = nullptr;
      progressKick();
      Buffer<double> work(allocOrThrow<double>(4LL * n));
      const int maxIterations = std::min(n, 500);
      cgSolve(0.001, n, values.get(), rowStart.get(), columns.get(), b.get(), x.get(), work.get(), maxIterations);
      const int r = cgSolve(1e-5, n, values.get(), rowStart.get(), columns.get(), b.get(), x.get(), work.get(),
                            maxIterations);
      if (r < 0) throw static_cast<int>(kErrMattingCgRejected);
      constexpr double kMax = std::numeric_limits<float>::max();
      for (int k = 0; k < n; ++k) result[k] = static_cast<float>(std::clamp(x[k], -kMax, kMax));
    }

    for (int k = 0; k < n; ++k) {
      const float v = result[k] * 255.0f;
      result[k] = v > 0.0f ? (v < 255.0f ? v : 255.0f) : 0.0f;  // NaN goes to 0
    }
    return 0;
  } catch (...) {
    clear();
    throw;
  }
}
