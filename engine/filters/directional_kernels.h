// The directional kernel bank of the wavelet filters and the frame they share.
//
// Bank: D directions (4 or 8), each a pair of k x k kernels (7 x 7 or 9 x 9): an even,
// line-shaped kernel (a positive ridge along the direction with negative flanks) and an
// odd, edge-shaped kernel, its quadrature partner. Direction d detects lines turned from
// the vertical by d x 180 / D degrees, counter-clockwise on the screen (y grows
// downwards): 0 vertical, D/4 top-left to bottom-right, D/2 horizontal, 3D/4 bottom-left
// to top-right. Even kernels are point-symmetric, odd kernels point-antisymmetric; the
// kernels of direction D/2 - d are the transposes of those of d, those of D - d their
// left-right mirror images (odd kernels up to their sign). The sum of all even kernels
// is a compact centre-weighted kernel, so the even responses of all directions add up
// to a slightly smoothed copy of the detail.
//
// Frame: the filters split a 16-bit plane into a low-pass and a float detail, filter
// the detail with the bank over the interior (origin (8, 8), size (w - 16) x (h - 16);
// the kernels then read at most 4 or 5 pixels inside the plane), accumulate per pixel
// over the directions and write the rebuilt detail back into the interior.
//
// Sums run over the directions in ascending order at every pixel, and each kernel's taps
// in row order, whatever the thread count: rows are spread over the threads, never the
// directions of one pixel, so results are reproducible bit for bit.
#pragma once
#include <omp.h>

#include <cstddef>
#include <cstdint>

#include "core/errors.h"
#include "core/plane_image.h"
#include "prim/core.h"

struct DirectionalBank {
  int directions;      // D
  int size;            // k
  int anchor;          // (k - 1) / 2: the kernel centre lies on the filtered pixel
  const float* taps;   // D pairs: even kernel, then odd kernel, k x k taps each, row by row

  int taps2() const { return size * size; }
  const float* even(int d) const { return taps + static_cast<std::size_t>(2 * d) * taps2(); }
  const float* odd(int d) const { return even(d) + taps2(); }
};

// The bank of `directions` (4: 7 x 7 kernels, 8: 9 x 9); null for any other count.
const DirectionalBank* directionalKernels(int directions);

// Ring of pixels along each edge of the plane that the directional filters leave alone.
constexpr int kDirectionalBorder = 8;
// Most detail planes one pass of the bank filters together.
constexpr int kDirectionalMaxPlanes = 3;

// Interiors smaller than this run on one thread.
constexpr long kDirectionalParallelPixels = 1L << 14;

// One interior row as the accumulators see it: the responses of the current direction
// for each detail plane (element 0 is column kDirectionalBorder), and the accumulator's
// own rows for this thread.
struct DirectionalRow {
  int y = 0;
  int width = 0;  // interior width
  const float* even[kDirectionalMaxPlanes] = {};
  const float* odd[kDirectionalMaxPlanes] = {};
  float* scratch = nullptr;  // scratchRows x width floats, owned by the accumulator

  float* scratchRow(int i) const { return scratch + static_cast<std::size_t>(i) * width; }
};

// Even and odd responses of one row span: e[x] = sum_j sum_i ke[j k + i] * rows[j][x + i]
// (likewise o with ko), taps in row order, for x = 0 .. n - 1; rows[j] points at the
// kernel's column 0 for output 0 in source row j.
void correlateKernelPair(const DirectionalBank& bank, const float* const* rows, const float* ke,
                         const float* ko, int n, float* e, float* o);

// Runs the bank over the interior of `planes` float detail planes (equal sizes, at least
// 17 x 17). For every interior row y (rows in parallel when `parallel` and the interior
// is large):
//   acc.beginRow(row); then for d = 0 .. D - 1 in order: the responses of direction d
//   for every plane, acc.direction(d, row); finally acc.endRow(row).
// The accumulator gets `scratchRows` rows of its own per thread. Throws MemoryException,
// before any call of acc, when the per-thread rows cannot be allocated.
template <class Acc>
void forEachDirectionalRow(const DirectionalBank& bank, const PlaneImage<float>* planes, int planeCount,
                           int scratchRows, bool parallel, Acc& acc) {
  const int width = planes[0].size.width - 2 * kDirectionalBorder;
  const int height = planes[0].size.height - 2 * kDirectionalBorder;
  if (width <= 0 || height <= 0) return;
  parallel = parallel && static_cast<long>(width) * height >= kDirectionalParallelPixels;
  const int threads = parallel ? omp_get_max_threads() : 1;
  const std::size_t perThread = static_cast<std::size_t>(2 * planeCount + scratchRows) * width;
  float* block = static_cast<float*>(prim::mallocVector(sizeof(float) * perThread * threads));
  if (!block) throw MemoryException();
  const int reach = kDirectionalBorder - bank.anchor;  // first column the kernels read
#pragma omp parallel num_threads(threads) if (parallel)
  {
    float* mine = block + perThread * omp_get_thread_num();
    DirectionalRow row;
    row.width = width;
    float* responses[2 * kDirectionalMaxPlanes];
    for (int i = 0; i < 2 * planeCount; ++i) responses[i] = mine + static_cast<std::size_t>(i) * width;
    for (int p = 0; p < planeCount; ++p) {
      row.even[p] = responses[2 * p];
      row.odd[p] = responses[2 * p + 1];
    }
    row.scratch = mine + static_cast<std::size_t>(2 * planeCount) * width;
    const float* rows[9];
#pragma omp for schedule(static)
    for (int y = kDirectionalBorder; y < kDirectionalBorder + height; ++y) {
      row.y = y;
      acc.beginRow(row);
      for (int d = 0; d < bank.directions; ++d) {
        for (int p = 0; p < planeCount; ++p) {
          for (int j = 0; j < bank.size; ++j) rows[j] = planes[p].row(y - bank.anchor + j) + reach;
          correlateKernelPair(bank, rows, bank.even(d), bank.odd(d), width, responses[2 * p],
                              responses[2 * p + 1]);
        }
        acc.direction(d, row);
      }
      acc.endRow(row);
    }
  }
  prim::freeVector(block);
}

// ---- the one-plane frame ----

// The low-pass and detail planes of a one-plane filter. With the split (sigma[0],
// widened to double, at least 0.2) lowPass is a copy of the plane smoothed by the
// nine-tap Gaussian (sigma[0] horizontal, sigma[1] vertical) and detail the int16
// difference plane - lowPass, saturated, as float; without it detail is the plane as
// float and lowPass stays empty. Both cover the whole plane.
struct DirectionalSplit {
  PlaneHolder<PlaneImage<int16_t>> lowPass;
  PlaneHolder<PlaneImage<float>> detail;
  bool split = false;
};

// Allocates the low-pass and detail planes, runs the median of `medianSelector` (1 .. 4)
// on the plane itself, then splits it. Throws MemoryException (planes released).
void splitDetail(PlaneImage<int16_t>& plane, const float sigma[2], int medianSelector, DirectionalSplit* out);

// Writes one rebuilt interior row back: plane(x0 + x, y) := rebuilt[x] rounded to
// nearest (ties to even) and saturated to int16, then, with the split, plus the
// low-pass, added in int16 with saturation.
void writeRebuiltRow(PlaneImage<int16_t>& plane, const DirectionalSplit& split, int y, const float* rebuilt,
                     int width);
