/*
 * Provides the storage and arithmetic of a three-dimensional grid of floats, stored with z running
 * fastest, then x, then y. The shape is worked out first from the image size and value range, and
 * the arrays are allocated from its cell count. An array carries a guard word behind its last
 * cell, which is checked before the memory is given back. The blur, division and temporal blend
 * work on whole grids, splitting them by y slab among threads once a grid is large enough.
 */
#include "filters/bilateral_grid.h"

#include <omp.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "core/borders.h"
#include "core/errors.h"

// Largest grid whose byte size is sure to fit the address arithmetic.
constexpr double kMaxGridCells = 1e15;

bool gridShapeFor(int width, int height, int spatialSample, float rangeMin, float rangeMax,
                  float rangeSample, GridShape* shape) {
  if (width < 0 || height < 0 || spatialSample < 2) return false;
  // Written as negated comparisons so that NaN settings are refused too.
  if (!(rangeSample > 0.0f) || !(rangeMax > rangeMin)) return false;
  const float span = rangeMax - rangeMin;
  const double quotient = static_cast<double>(span) / static_cast<double>(rangeSample);
  // Tested before the conversion to int, which a huge or NaN quotient would make undefined.
  if (!(quotient < kMaxGridDepth)) return false;
  int n = static_cast<int>(quotient);
  // Rounds the depth up when whole steps do not cover the span: a span of 1 with a step of 0.3
  // gives n = 3, which covers only 0.9, so n becomes 4.
  if (static_cast<double>(span) > static_cast<double>(n * rangeSample)) ++n;
  const int pad = 2 * kGridMargin + 2;
  if (n + pad > kMaxGridDepth) return false;
  // Partly filled cells count as whole ones: a width of 100 with a step of 8 gives 12 + 1 cells,
  // plus the padding.
  const int gx = width / spatialSample + (width % spatialSample != 0) + pad;
  const int gy = height / spatialSample + (height % spatialSample != 0) + pad;
  // The product is formed in double, since it could overflow an int. The caller's shape is written
  // only after this last test.
  if (static_cast<double>(gx) * gy * (n + pad) > kMaxGridCells) return false;
  shape->gx = gx;
  shape->gy = gy;
  shape->gz = n + pad;
  return true;
}

// ---- storage ----

GridArray::~GridArray() {
  // Does not report a damaged guard, unlike release(), because an exception must not leave a
  // destructor; the memory is then not handed back to the heap.
  if (cells_ && guardIntact()) delete[] cells_;
}

void GridArray::allocate(std::size_t cells) {
  // One extra float holds the guard, and the limit keeps (cells + 1) * sizeof(float) from
  // wrapping. The old pointer is overwritten, so an array in use must be released first. The cells
  // start uninitialised.
  cells_ = cells < static_cast<std::size_t>(-1) / sizeof(float) - 1 ? new (std::nothrow) float[cells + 1]
                                                                      : nullptr;
  if (!cells_) {
    count_ = 0;
    throw static_cast<int>(kErrGridAlloc);
  }
  count_ = cells;
  // Copied as bytes, since the guard is an integer word kept in a float slot.
  std::memcpy(cells_ + cells, &kGuard, sizeof(kGuard));
}

bool GridArray::guardIntact() const {
  if (!cells_) return true;
  uint32_t word;
  std::memcpy(&word, cells_ + count_, sizeof(word));
  return word == kGuard;
}

void GridArray::release() {
  if (!cells_) return;
  const bool intact = guardIntact();
  if (intact) delete[] cells_;
  // Cleared before the throw, so a second release() finds nothing to do.
  cells_ = nullptr;  // a damaged array is reported once and left alone
  count_ = 0;
  if (!intact) throw static_cast<int>(kErrBufferGuard);
}

void releaseGridArrays(GridArray* const* arrays, int count) {
  bool damaged = false;
  for (int i = 0; i < count; ++i) {
    try {
      arrays[i]->release();
    } catch (int) {
      // Only noted here, so that one damaged array does not stop the later ones from being
      // released; the error is raised once after the loop.
      damaged = true;
    }
  }
  if (damaged) throw static_cast<int>(kErrBufferGuard);
}

void GridSet::prepare(const GridShape& shape, int count, bool temporal) {
  // An unchanged set-up keeps the grids with their contents, including the history in prev_.
  if (ready_ && shape == shape_ && count == count_ && temporal == temporal_) return;
  release();
  try {
    for (int i = 0; i < count; ++i) grids_[i].allocate(shape.cells());
    if (temporal) prev_.allocate(shape.cells());
  } catch (...) {
    // Returns the grids allocated before the failure. ready_ is still false, so the next prepare()
    // starts afresh.
    release();
    throw;
  }
  shape_ = shape;
  count_ = count;
  temporal_ = temporal;
  ready_ = true;
}

void GridSet::release() {
  ready_ = false;
  shape_ = GridShape();
  count_ = 0;
  temporal_ = false;
  GridArray* arrays[kMaxGrids + 1] = {&grids_[0], &grids_[1], &grids_[2], &prev_};
  releaseGridArrays(arrays, kMaxGrids + 1);
}

// ---- blur ----

namespace {

// temp's inner area of one slab := the 3 x 3 Gaussian of the grid's slab: (1 2 1) along
// z first, then (1 2 1) along x, then / 16.
void blurSlabXZ(const GridShape& shape, const float* g, float* t, float* zPass) {
  const int gx = shape.gx, gz = shape.gz;
  // Covers the border columns too, because the x pass reads the columns on either side of an inner
  // one.
  for (int x = 0; x < gx; ++x) {
    const float* __restrict r = g + static_cast<std::size_t>(x) * gz;
    float* __restrict out = zPass + static_cast<std::size_t>(x) * gz;
    for (int z = 1; z < gz - 1; ++z) out[z] = r[z - 1] + 2.0f * r[z] + r[z + 1];
  }
  for (int x = 1; x < gx - 1; ++x) {
    const float* __restrict a = zPass + static_cast<std::size_t>(x - 1) * gz;
    const float* __restrict b = a + gz;
    const float* __restrict c = b + gz;
    float* __restrict out = t + static_cast<std::size_t>(x) * gz;
    // Each pass has weights summing to 4, so the factor 1/16 keeps a constant grid at its value.
    for (int z = 1; z < gz - 1; ++z) out[z] = (a[z] + 2.0f * b[z] + c[z]) * (1.0f / 16.0f);
  }
}

}  // namespace

void blurGrid(const GridShape& shape, float* grid, float* temp, const float* divisor) {
  const std::size_t slab = shape.slab();
  const int gx = shape.gx, gy = shape.gy, gz = shape.gz;
  // Without an inner cell on every axis the grid is left as it is.
  if (gx < 3 || gy < 3 || gz < 3) return;
  const int rowBytes = gz * static_cast<int>(sizeof(float));
  const int threads = omp_get_max_threads();
  // One slab of scratch per thread, allocated outside the parallel region because an exception
  // must not escape from one.
  std::vector<float> zPasses(static_cast<std::size_t>(threads) * slab);
#pragma omp parallel num_threads(threads) if (shape.cells() >= kGridParallelWork)
  {
    float* zPass = zPasses.data() + static_cast<std::size_t>(omp_get_thread_num()) * slab;
#pragma omp for schedule(dynamic, 1)
    for (int y = 0; y < gy; ++y) {
      float* s = grid + y * slab;
      // Fills the slab's outer ring from the nearest inner cells so that the blur can read past
      // the inner area. A row here runs along z, hence gz - 2 as the width. This changes the grid
      // itself.
      replicateBufferBorder32f(s + gz + 1, rowBytes, prim::Size{gz - 2, gx - 2}, 1, 1, 1, 1);
      blurSlabXZ(shape, s, temp + y * slab, zPass);
    }
  }
  // These copies need the finished x and z passes, which the end of the parallel region
  // guarantees, and must precede the y pass that reads them.
  std::memcpy(temp + slab, temp + 2 * slab, slab * sizeof(float));
  std::memcpy(temp + (gy - 2) * slab, temp + (gy - 3) * slab, slab * sizeof(float));
#pragma omp parallel for schedule(dynamic, 1) if (shape.cells() >= kGridParallelWork)
  // Reads only temp and writes only grid, so the slabs can be done in any order. The outer ring of
  // grid keeps its replicated values.
  for (int y = 1; y < gy - 1; ++y) {
    for (int x = 1; x < gx - 1; ++x) {
      const std::size_t row = y * slab + static_cast<std::size_t>(x) * gz;
      const float* __restrict a = temp + row - slab;
      const float* __restrict b = temp + row;
      const float* __restrict c = temp + row + slab;
      float* __restrict out = grid + row;
      if (divisor) {
        const float* __restrict w = divisor + row;
        // Divides within the same pass, inner cells only.
        for (int z = 1; z < gz - 1; ++z) out[z] = (a[z] + 2.0f * b[z] + c[z]) / w[z];
      } else {
        // Not divided by 4: a constant 1 comes out as 4. The factor drops out when values and
        // weights blurred this way are divided by each other.
        for (int z = 1; z < gz - 1; ++z) out[z] = a[z] + 2.0f * b[z] + c[z];
      }
    }
  }
}

void normaliseGrid(const GridShape& shape, float* values, const float* weights) {
  const std::size_t slab = shape.slab();
#pragma omp parallel for schedule(static) if (shape.cells() >= kGridParallelWork)
  for (int y = 0; y < shape.gy; ++y) {
    float* __restrict v = values + y * slab;
    const float* __restrict w = weights + y * slab;
    // Covers the border cells as well, so the weights must be non-zero there too.
    for (std::size_t i = 0; i < slab; ++i) v[i] = v[i] / w[i];
  }
}

void blendWithPrevious(const GridShape& shape, float* grid, float* prev, float alpha, bool fresh) {
  const std::size_t slab = shape.slab();
  if (!fresh) {
    // Limits alpha to 0..1; a NaN fails the first comparison and counts as 0, which drops the
    // history.
    const float a = alpha > 0.0f ? (alpha < 1.0f ? alpha : 1.0f) : 0.0f;
    const float keep = 1.0f - a;
#pragma omp parallel for schedule(static) if (shape.cells() >= kGridParallelWork)
    for (int y = 0; y < shape.gy; ++y) {
      float* __restrict v = grid + y * slab;
      float* __restrict p = prev + y * slab;
      for (std::size_t i = 0; i < slab; ++i) {
        p[i] = a * p[i];
        // With a = 0.5, a previous 6 and a new 2, p is 3 and v is 1 + 3 = 4.
        v[i] = keep * v[i] + p[i];
      }
    }
  }
  // Runs for a fresh grid too, giving the next call its first history.
  std::memcpy(prev, grid, shape.cells() * sizeof(float));
}
