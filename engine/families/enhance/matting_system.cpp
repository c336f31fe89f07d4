// The matting system: the window entries merged into one matrix over the pixels near the
// unknown region, built in ranges of pixels side by side, (L + diag(lambda)) alpha =
// diag(lambda) a, stored as its upper triangle in one-based compressed rows with the
// diagonal first in every row, and solved by the sparse direct solve (float) or by
// conjugate gradients (double).
#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "foundation/library_setup.h"
#include "foundation/parallel.h"
#include "families/enhance/cg_solve.h"
#include "families/enhance/mask_band_starts.h"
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

// Ranges of consecutive pixels that the system's rows are built in, side by side: at
// least 4096 pixels and at most about 1024 ranges, by the size alone.
long pixelRangeGrain(int pixels) { return std::max(4096L, (pixels + 1023L) / 1024); }

// The rows of the merged entries come from a row source: forRow(p, f) calls f(column,
// value) for every column of pixel p's row, in rising column order, each repeated (row,
// column) pair of the entries summed in the order the windows appended them. There are
// two: WindowRows reads a window builder's entries where they are, MergedRows merges
// entries in any other order.

// MergedRows, in parallel: the entries are cut into chunks of consecutive entries and
// the pixels into ranges of consecutive pixels, both laid out by the sizes alone. Every
// chunk counts and then moves its entries into one bucket a range, chunk after chunk, so
// that a bucket keeps the append order; every range then sorts its bucket by row (a
// counting sort, stable) and each row by column (stable), and sums the values of
// repeated (row, column) pairs in append order. The merged row of pixel p is
// [rowBegin[p], rowEnd[p]) of `col` and `value`; the entry arrays `row`, `col` and
// `value` serve as the sorted output. The same sums in the same order as one walk over
// all entries, for any thread count.
struct MergedRows {
  long pixelGrain = 1, ranges = 0;
  Buffer<int> rowBegin, rowEnd;
  const int* col;
  const float* value;

  MergedRows(int count, int pixels, int* row, int* col, float* value) : col(col), value(value) {
    pixelGrain = pixelRangeGrain(pixels);
    ranges = vl::chunkCount(pixels, pixelGrain);
    rowBegin.reset(allocOrThrow<int>(pixels));
    rowEnd.reset(allocOrThrow<int>(pixels));
    const long entryGrain = std::max(65536L, (count + 255L) / 256);
    const long chunks = vl::chunkCount(count, entryGrain);
    Buffer<int> bucket(allocOrThrow<int>(ranges + 1LL));
    Buffer<int> cursor(allocOrThrow<int>(static_cast<long long>(chunks) * ranges));
    Buffer<int> movedRow(allocOrThrow<int>(count)), movedCol(allocOrThrow<int>(count));
    Buffer<float> movedValue(allocOrThrow<float>(count));
    const long g = pixelGrain, nr = ranges;
    vl::parallelChunks(count, entryGrain, [&](long c, long e0, long e1) {
      int* n = cursor.get() + c * nr;
      std::fill(n, n + nr, 0);
      for (long e = e0; e < e1; ++e) ++n[row[e] / g];
    });
    int pos = 0;  // bucket r: the entries of chunk 0, then chunk 1, ...
    for (long r = 0; r < nr; ++r) {
      bucket[r] = pos;
      for (long c = 0; c < chunks; ++c) {
        const int n = cursor[c * nr + r];
        cursor[c * nr + r] = pos;
        pos += n;
      }
    }
    bucket[nr] = pos;
    vl::parallelChunks(count, entryGrain, [&](long c, long e0, long e1) {
      int* next = cursor.get() + c * nr;
      for (long e = e0; e < e1; ++e) {
        const int k = next[row[e] / g]++;
        movedRow[k] = row[e];
        movedCol[k] = col[e];
        movedValue[k] = value[e];
      }
    });
    vl::parallelFor(nr, 1, [&](long r0, long r1) {
      for (long r = r0; r < r1; ++r) {
        const int p0 = static_cast<int>(r * g), p1 = static_cast<int>(std::min<long>(pixels, (r + 1) * g));
        int* begin = rowBegin.get();
        int* end = rowEnd.get();
        std::fill(begin + p0, begin + p1, 0);
        for (int e = bucket[r]; e < bucket[r + 1]; ++e) ++begin[movedRow[e]];
        for (int p = p0, at = bucket[r]; p < p1; ++p) {
          const int n = begin[p];
          begin[p] = end[p] = at;
          at += n;
        }
        for (int e = bucket[r]; e < bucket[r + 1]; ++e) {
          const int k = end[movedRow[e]]++;
          col[k] = movedCol[e];
          value[k] = movedValue[e];
        }
        for (int p = p0; p < p1; ++p) {
          const int b = begin[p], f = end[p];
          for (int i = b + 1; i < f; ++i) {  // stable insertion sort by column
            const int c = col[i];
            const float v = value[i];
            int j = i;
            for (; j > b && col[j - 1] > c; --j) {
              col[j] = col[j - 1];
              value[j] = value[j - 1];
            }
            col[j] = c;
            value[j] = v;
          }
          int m = b;
          for (int i = b; i < f; ++i) {
            if (m > b && col[m - 1] == col[i]) {
              value[m - 1] += value[i];
            } else {
              col[m] = col[i];
              value[m] = value[i];
              ++m;
            }
          }
          end[p] = m;
        }
      }
    });
  }

  template <class F>
  void forRow(int p, F&& f) const {
    for (int e = rowBegin[p]; e < rowEnd[p]; ++e) f(col[e], value[e]);
  }
};

// The entries as the window builders leave them, read in place: the 45 entries of window
// k (centres numbered in row-major order) start at 45 k, those of window pixel i at
// kPixelEntries[i] after that, columns j = i .. 8. Row p gathers the entries of the (up
// to nine) windows around it, in centre order, into the 13 columns at or after it within
// two rows and two columns: the sums of a merge without sorting anything.
struct WindowRows {
  static constexpr int kPixelEntries[9] = {0, 9, 17, 24, 30, 35, 39, 42, 44};
  int width, height;
  const int* windowOf;  // per pixel: its window's number, or -1 when it is no centre
  const float* value;

  template <class F>
  void forRow(int p, F&& f) const {
    const int px = p % width, py = p / width;
    float sum[13];
    unsigned present = 0;
    for (int cy = std::max(1, py - 1); cy <= std::min(height - 2, py + 1); ++cy)
      for (int cx = std::max(1, px - 1); cx <= std::min(width - 2, px + 1); ++cx) {
        const int k = windowOf[cy * width + cx];
        if (k < 0) continue;
        const int i = (py - cy + 1) * 3 + (px - cx + 1);
        const float* v = value + 45L * k + kPixelEntries[i] - i;
        for (int j = i; j < 9; ++j) {
          // Column offset (dy, dx): dy 0 with dx 0 .. 2, or dy 1, 2 with dx -2 .. 2.
          const int dy = cy - 1 + j / 3 - py, dx = cx - 1 + j % 3 - px;
          const int slot = dy == 0 ? dx : 5 * dy + dx;
          if (present >> slot & 1u) {
            sum[slot] += v[j];
          } else {
            sum[slot] = v[j];
            present |= 1u << slot;
          }
        }
      }
    for (int slot = 0; slot < 13; ++slot)
      if (present >> slot & 1u) {
        const int dy = slot < 3 ? 0 : (slot + 2) / 5, dx = slot < 3 ? slot : slot - 5 * dy;
        f(p + dy * width + dx, sum[slot]);
      }
  }
};

// The compressed rows of the system over n variables from the merged rows, values in S:
// row k starts with its diagonal lambda_k + degree - W_pp (lambda_k alone for a pixel
// without entries), followed by -W_pq at the columns of the later variables. Entries
// whose pixels are not variables are left out. Each range of pixels counts its rows'
// lengths, then writes its rows where the ranges before it end.
template <class S>
struct SystemRows {
  Buffer<S> values;
  Buffer<int> rowStart, columns;

  template <class Rows>
  SystemRows(int n, int pixels, const Rows& rows, const float* degree, const int* pixelVar,
             const unsigned char* weight) {
    rowStart.reset(allocOrThrow<int>(n + 1LL));
    const long g = pixelRangeGrain(pixels), nr = vl::chunkCount(pixels, g);
    std::vector<long long> rangeStart(static_cast<std::size_t>(nr) + 1, 0);
    auto pixelsOf = [&](long r, int& p0, int& p1) {
      p0 = static_cast<int>(r * g);
      p1 = static_cast<int>(std::min<long>(pixels, (r + 1) * g));
    };
    vl::parallelFor(nr, 1, [&](long r0, long r1) {
      for (long r = r0; r < r1; ++r) {
        int p0, p1;
        pixelsOf(r, p0, p1);
        long long total = 0;
        for (int p = p0; p < p1; ++p) {
          const int k = pixelVar[p];
          if (k < 0) continue;
          int length = 1;
          rows.forRow(p, [&](int q, float) {
            const int c = pixelVar[q];
            length += c >= 0 && c != k;
          });
          total += length;
        }
        rangeStart[r + 1] = total;
      }
    });
    for (long r = 0; r < nr; ++r) rangeStart[r + 1] += rangeStart[r];
    if (rangeStart[nr] >= std::numeric_limits<int>::max()) throw static_cast<int>(kErrMattingAlloc);
    values.reset(allocOrThrow<S>(rangeStart[nr]));
    columns.reset(allocOrThrow<int>(rangeStart[nr]));
    S* const v = values.get();
    int* const cols = columns.get();
    int* const starts = rowStart.get();
    vl::parallelFor(nr, 1, [&](long r0, long r1) {
      for (long r = r0; r < r1; ++r) {
        int p0, p1;
        pixelsOf(r, p0, p1);
        int pos = static_cast<int>(rangeStart[r]);
        for (int p = p0; p < p1; ++p) {
          const int k = pixelVar[p];
          if (k < 0) continue;
          starts[k] = pos + 1;
          const int diag = pos++;
          cols[diag] = k + 1;
          v[diag] = static_cast<S>(weight[k]);
          bool first = true;
          rows.forRow(p, [&](int q, float value) {
            const int c = pixelVar[q];
            if (c < 0) return;
            if (first) {  // the pixel's affinity sum joins the diagonal
              v[diag] = static_cast<S>(weight[k]) + static_cast<S>(degree[p]);
              first = false;
            }
            if (c == k) {
              v[diag] -= static_cast<S>(value);
            } else {
              v[pos] = -static_cast<S>(value);
              cols[pos++] = c + 1;
            }
          });
        }
      }
    });
    starts[n] = static_cast<int>(rangeStart[nr]) + 1;
  }
};

// The number of the window centred at every pixel of the builder's mask (-1 where none
// is), when the `count` entries are that builder's: 45 a window, each window's first
// entry at its top-left pixel and its last at its bottom-right one. Else null.
Buffer<int> numberWindows(const GIMG<unsigned char>* mask, int width, int height, int count, const int* row,
                          const int* col) {
  if (width < 3 || height < 3 || !row || !col || count <= 0 || count % 45 != 0) return nullptr;
  const long grain = vl::rowGrain(height, width, 2.0);
  const long bands = vl::chunkCount(height, grain);
  std::vector<int> bandStart(static_cast<std::size_t>(bands) + 1, 0);
  auto isCentre = [&](int x, int y, const unsigned char* m) {
    return y >= 1 && y < height - 1 && x >= 1 && x < width - 1 && m[x] == 0;
  };
  vl::parallelChunks(height, grain, [&](long b, long y0, long y1) {
    int n = 0;
    for (int y = static_cast<int>(y0); y < y1; ++y) {
      const unsigned char* m = mask->roiRow(y);
      for (int x = 0; x < width; ++x) n += isCentre(x, y, m);
    }
    bandStart[b + 1] = n;
  });
  for (long b = 0; b < bands; ++b) bandStart[b + 1] += bandStart[b];
  if (45LL * bandStart[bands] != count) return nullptr;
  Buffer<int> windowOf(allocOrThrow<int>(static_cast<long long>(width) * height, 0));
  std::vector<char> bandFits(static_cast<std::size_t>(bands), 1);
  vl::parallelChunks(height, grain, [&](long b, long y0, long y1) {
    int k = bandStart[b];
    for (int y = static_cast<int>(y0); y < y1; ++y) {
      const unsigned char* m = mask->roiRow(y);
      int* w = windowOf.get() + static_cast<long>(y) * width;
      for (int x = 0; x < width; ++x) {
        if (!isCentre(x, y, m)) {
          w[x] = -1;
          continue;
        }
        const int c = y * width + x;
        if (row[45L * k] != c - width - 1 || col[45L * k + 44] != c + width + 1) bandFits[b] = 0;
        w[x] = k++;
      }
    }
  });
  if (std::find(bandFits.begin(), bandFits.end(), 0) != bandFits.end()) return nullptr;
  return windowOf;
}

// The system's rows from the entries: read in place when they are the builder's for the
// windows numbered in windowOf, else merged first.
template <class S>
SystemRows<S> systemRows(int n, int width, int height, const int* windowOf, int count, int* row, int* col,
                         float* value, const float* degree, const int* pixelVar, const unsigned char* weight) {
  const int pixels = width * height;
  if (windowOf) return SystemRows<S>(n, pixels, WindowRows{width, height, windowOf, value}, degree, pixelVar, weight);
  const MergedRows merged(count, pixels, row, col, value);
  return SystemRows<S>(n, pixels, merged, degree, pixelVar, weight);
}

}  // namespace

int CMattingSolver::solve(int width, int height, int count, const GIMG<unsigned char>* weights,
                          GIMG<unsigned char>* mask, const GIMG<unsigned char>* prior) {
  try {
    if (width < 1 || height < 1 || static_cast<long long>(width) * height > std::numeric_limits<int>::max())
      throw static_cast<int>(kErrMattingAlloc);
    const int pixels = width * height;

    const int entries = entryRow && entryCol && entryValue ? std::max(count, 0) : 0;
    Buffer<int> windowOf = numberWindows(mask, width, height, entries, entryRow, entryCol);

    // The variables: the pixels within one more pixel of the windows' centres, numbered
    // in row-major order (each band of rows numbers its own from the count before it).
    erodeMask(mask);
    const long grain = vl::rowGrain(height, width, 2.0);
    const long bands = vl::chunkCount(height, grain);
    const std::vector<long> bandStart = zeroPixelBandStarts(mask, width, height, grain);
    const int n = static_cast<int>(bandStart[static_cast<std::size_t>(bands)]);
    prim::freeVector(pixelVar);
    prim::freeVector(varWeight);
    prim::freeVector(varPrior);
    prim::freeVector(result);
    pixelVar = nullptr, varWeight = varPrior = nullptr, result = nullptr;
    pixelVar = allocOrThrow<int>(pixels, 0);
    varWeight = allocOrThrow<unsigned char>(n, 128);
    varPrior = allocOrThrow<unsigned char>(n, 128);
    std::vector<char> bandAnchored(static_cast<std::size_t>(bands), 0);
    vl::parallelChunks(height, grain, [&](long b, long y0, long y1) {
      int k = static_cast<int>(bandStart[static_cast<std::size_t>(b)]);
      bool anchored = false;
      for (int y = static_cast<int>(y0); y < y1; ++y) {
        const unsigned char* r = mask->roiRow(y);
        const unsigned char* w = weights->roiRow(y);
        const unsigned char* a = prior->roiRow(y);
        int* var = pixelVar + static_cast<long>(y) * width;
        for (int x = 0; x < width; ++x) {
          if (r[x] != 0) {
            var[x] = -1;
            continue;
          }
          var[x] = k;
          varWeight[k] = w[x];
          varPrior[k] = a[x];
          anchored = anchored || w[x] != 0;
          ++k;
        }
      }
      bandAnchored[b] = anchored;
    });
    const bool anchored = std::find(bandAnchored.begin(), bandAnchored.end(), 1) != bandAnchored.end();
    result = allocOrThrow<float>(n);

    if (n == 0 || !anchored) {  // nothing to solve, or nothing that fixes the solution
      for (int k = 0; k < n; ++k) result[k] = varPrior[k];
      releaseEntries();
      prim::freeVector(pixelVar);
      pixelVar = nullptr;
      progressKick();
      return 0;
    }

    const long varGrain = 1L << 14;
    if (useDirect) {
      const SystemRows<float> system = systemRows<float>(n, width, height, windowOf.get(), entries, entryRow,
                                                         entryCol, entryValue, degree, pixelVar, varWeight);
      vl::parallelFor(n, varGrain, [&](long k0, long k1) {
        for (long k = k0; k < k1; ++k) result[k] = static_cast<float>(varWeight[k] * varPrior[k]) / 255.0f;
      });
      windowOf.reset();
      releaseEntries();
      prim::freeVector(pixelVar);
      pixelVar = nullptr;
      progressKick();
      Buffer<float> work(allocOrThrow<float>(n));
      if (sparseDirectSolve(n, system.values.get(), system.rowStart.get(), system.columns.get(), result, work.get(),
                            1, -2) != 0)
        throw static_cast<int>(kErrMattingDirectMemory);
    } else {
      const SystemRows<double> system = systemRows<double>(n, width, height, windowOf.get(), entries, entryRow,
                                                           entryCol, entryValue, degree, pixelVar, varWeight);
      Buffer<double> x(allocOrThrow<double>(n)), b(allocOrThrow<double>(n));
      vl::parallelFor(n, varGrain, [&](long k0, long k1) {
        for (long k = k0; k < k1; ++k) {
          x[k] = varPrior[k] / 255.0;
          b[k] = x[k] * varWeight[k];
        }
      });
      windowOf.reset();
      releaseEntries();
      prim::freeVector(pixelVar);
      pixelVar = nullptr;
      progressKick();
      Buffer<double> work(allocOrThrow<double>(4LL * n));
      const int maxIterations = std::min(n, 500);
      const double* values = system.values.get();
      const int* rowStart = system.rowStart.get();
      const int* columns = system.columns.get();
      cgSolve(0.001, n, values, rowStart, columns, b.get(), x.get(), work.get(), maxIterations);
      const int r = cgSolve(1e-5, n, values, rowStart, columns, b.get(), x.get(), work.get(), maxIterations);
      if (r < 0) throw static_cast<int>(kErrMattingCgRejected);
      constexpr double kMax = std::numeric_limits<float>::max();
      vl::parallelFor(n, varGrain, [&](long k0, long k1) {
        for (long k = k0; k < k1; ++k) result[k] = static_cast<float>(std::clamp(x[k], -kMax, kMax));
      });
    }

    vl::parallelFor(n, varGrain, [&](long k0, long k1) {
      for (long k = k0; k < k1; ++k) {
        const float v = result[k] * 255.0f;
        result[k] = v > 0.0f ? (v < 255.0f ? v : 255.0f) : 0.0f;  // NaN goes to 0
      }
    });
    return 0;
  } catch (...) {
    clear();
    throw;
  }
}
