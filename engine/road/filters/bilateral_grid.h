// The bilateral grid shared by the engine's grid filters: a coarse 3-D grid over (image
// column, image row, guide value) into which pixels are splatted, which is blurred, and
// from which every pixel reads its result back by trilinear interpolation (the slice).
//
// Cell layout: cell (x, y, z) lies at index (y * gx + x) * gz + z, so the guide axis is
// contiguous and one grid row y is a gx x gz slab. Every axis has two cells before its
// first data cell and two after its last (margin 1 plus one): the first data cell is 2.
// Each grid array carries one guard word (0x6d6d6d6d) after its last cell.
//
// The steps below are the pieces the filters are built from: sizing (GridShape), storage
// (GridArray), the guide-to-cell map (GuideRange), the slab-parallel splat, the blur,
// the normalisation and the slice. Every step gives the same result for any thread
// count: the splat runs the rows of one slab on one thread in image order, and every
// other step writes each cell or pixel from one thread only.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/img.h"
#include "foundation/parallel.h"
#include "foundation/thread_scratch.h"

// Work memory of the grid steps, left uninitialised (every element is written before it
// is read), so that no thread waits while the calling thread clears it.
template <class T>
std::unique_ptr<T[]> gridScratch(std::size_t n) {
  return std::unique_ptr<T[]>(new T[n]);
}

// Cells of margin along each axis, beside the one extra cell at each end.
constexpr int kGridMargin = 1;
// Index of the first data cell along every axis.
constexpr int kGridFirstCell = kGridMargin + 1;

struct GridShape {
  int gx = 0;  // cells along image columns
  int gy = 0;  // cells along image rows
  int gz = 0;  // cells along the guide value

  std::size_t slab() const { return static_cast<std::size_t>(gx) * gz; }
  std::size_t cells() const { return slab() * gy; }
  std::size_t index(int x, int y, int z) const {
    return (static_cast<std::size_t>(y) * gx + x) * gz + z;
  }
  bool operator==(const GridShape& o) const { return gx == o.gx && gy == o.gy && gz == o.gz; }
  bool operator!=(const GridShape& o) const { return !(*this == o); }
};

// Grid for a width x height image with `spatialSample` pixels per cell along rows and
// columns and `rangeSample` guide units per cell over rangeMin .. rangeMax:
//   gx = ceil(width / s) + 4, gy = ceil(height / s) + 4;
//   gz = n + 4, n = (rangeMax - rangeMin) / rangeSample (difference in float, quotient in
//   double, toward zero), plus 1 when the difference exceeds n * rangeSample.
// False (shape untouched) for a negative size, s < 2, a range sample that is not
// positive, a range that does not rise, a guide axis of more than kMaxGridDepth cells,
// or a grid too large to address.
constexpr int kMaxGridDepth = 1 << 16;
bool gridShapeFor(int width, int height, int spatialSample, float rangeMin, float rangeMax,
                  float rangeSample, GridShape* shape);

// One grid array: its cells plus the guard word, owned.
class GridArray {
 public:
  static constexpr uint32_t kGuard = 0x6d6d6d6du;

  GridArray() = default;
  GridArray(const GridArray&) = delete;
  GridArray& operator=(const GridArray&) = delete;
  // Frees the array when its guard is intact; never throws.
  ~GridArray();

  // Allocates `cells` cells and writes the guard; throws kErrGridAlloc when memory runs out.
  // The previous array must have been released. With `largePages`, for an array kept from
  // call to call, its 2 MB stretches are asked to lie on 2 MB pages (fewer page-table
  // walks when the grid steps stream through it; the first touch may cost the system a
  // compaction, so arrays made for one call do without).
  void allocate(std::size_t cells, bool largePages = false);
  // Checks the guard and frees the array; throws kErrBufferGuard (once) when the guard was
  // overwritten, leaving the damaged array alone. Does nothing when empty.
  void release();
  // Makes the array `cells` cells long inside its allocation, moving the guard word:
  // true when it was allocated for at least that many cells and its guard is intact,
  // false (nothing changed) otherwise.
  bool reuse(std::size_t cells);
  bool guardIntact() const;

  float* data() { return cells_; }
  const float* data() const { return cells_; }
  std::size_t size() const { return count_; }

 private:
  float* cells_ = nullptr;
  std::size_t count_ = 0;
  std::size_t capacity_ = 0;  // cells allocated
};

// Releases every array of the list, intact ones first; throws kErrBufferGuard after all of
// them were handled when any guard was overwritten.
void releaseGridArrays(GridArray* const* arrays, int count);

// The grid arrays of a one-grid filter: `count` working grids of one shape plus, in
// temporal mode, the previous call's grid. prepare keeps the arrays when the shape, the
// count and the mode are unchanged, else releases them and allocates anew (kErrGridAlloc
// when memory runs out, leaving the set released; 104 when an old guard was damaged).
class GridSet {
 public:
  static constexpr int kMaxGrids = 2;

  void prepare(const GridShape& shape, int count, bool temporal);
  // Checks every guard word and frees the arrays (104 when one was overwritten).
  void release();

  bool ready() const { return ready_; }
  bool temporal() const { return temporal_; }
  const GridShape& shape() const { return shape_; }
  float* grid(int i) { return grids_[i].data(); }
  const float* grid(int i) const { return grids_[i].data(); }
  float* previous() { return prev_.data(); }

 private:
  GridShape shape_;
  int count_ = 0;
  bool temporal_ = false;
  bool ready_ = false;
  GridArray grids_[kMaxGrids];
  GridArray prev_;
};

// A cell map turns guide values into grid cells along the guide axis for the splat and the
// slice; splatJoint and sliceJoint take any type with these two members:
//   int splatCell(float g) const;                      the cell that g adds to
//   void sliceCell(float g, int* z, float* f) const;   the cell pair z, z + 1 it reads,
//                                                      with weight f on z + 1
// GuideRange is the map of the bilateral filters.
//
// Guide values to grid cells. The guide is clamped into min .. max (NaN counts as min)
// and measured in cells from min: u = (g - min) / sample.
//  - splat: the data cell that holds u, kGridFirstCell + floor(u), and never beyond the
//    last data cell gz - 3. (A guide at max lands there too when the range is a whole
//    number of samples; the cell above is overwritten by the blur's edge replication.)
//  - slice: the cell pair around the cell centres, z = floor(u + kGridMargin + 0.5) and
//    z + 1, with weight f = (u + kGridMargin + 0.5) - z on cell z + 1.
struct GuideRange {
  float min = 0.0f;
  float max = 1.0f;
  float sample = 1.0f;
  int lastCell = kGridFirstCell;  // gz - 3

  GuideRange() = default;
  GuideRange(float lo, float hi, float s, const GridShape& shape)
      : min(lo), max(hi), sample(s), lastCell(shape.gz - 3) {}

  float cellsFromMin(float g) const {
    g = g > min ? g : min;
    g = g < max ? g : max;
    return (g - min) / sample;
  }
  int splatCell(float g) const {
    const int z = static_cast<int>(cellsFromMin(g) + static_cast<float>(kGridFirstCell));
    return z < lastCell ? z : lastCell;
  }
  void sliceCell(float g, int* z, float* f) const {
    const float c = cellsFromMin(g) + (kGridMargin + 0.5f);
    *z = static_cast<int>(c);
    *f = c - static_cast<float>(*z);
  }
};

struct NoSlabDone {
  void operator()(int) const {}
};

// Slabs a chunk of the splat for image rows of `rowCost` simple operations.
inline long slabGrain(const GridShape& shape, int spatialSample, double rowCost) {
  return vl::rowGrain(shape.gy, 1, rowCost * spatialSample + static_cast<double>(shape.slab()));
}

// The image rows [*first, *end) of slab `slab` (see forEachSlab); false when it has none.
inline bool slabRows(int slab, int spatialSample, int height, int* first, int* end) {
  *first = (slab - kGridFirstCell) * spatialSample;
  if (slab < kGridFirstCell || *first >= height) return false;
  *end = *first + spatialSample < height ? *first + spatialSample : height;
  return true;
}

// Slab-parallel driver of the splats: slab Y >= 2 holds image rows (Y - 2) * s ..
// (Y - 1) * s - 1. For every slab 0 .. gy - 1, in chunks of slabs side by side, calls
// clear(Y) and then rowFn(y, Y, scratch) for its image rows in ascending order, all on
// one thread, so every cell sums its pixels in image order whatever the thread count.
// `scratch` holds `scratchInts` ints of the chunk's own; `rowCost` is the work of one
// image row in simple operations.
// slabDone(Y) runs once slab Y is complete, in its chunk.
template <class Clear, class RowFn, class SlabDone = NoSlabDone>
void forEachSlab(const GridShape& shape, int height, int spatialSample, double rowCost, std::size_t scratchInts,
                 Clear clear, RowFn rowFn, SlabDone slabDone = {}) {
  vl::parallelFor(shape.gy, slabGrain(shape, spatialSample, rowCost), [&](long slab0, long slab1) {
    std::vector<int> scratch(scratchInts);
    for (int slab = static_cast<int>(slab0); slab < slab1; ++slab) {
      clear(slab);
      int first, end;
      if (slabRows(slab, spatialSample, height, &first, &end))
        for (int y = first; y < end; ++y) rowFn(y, slab, scratch.data());
      slabDone(slab);
    }
  });
}

// Most planes a joint splat or slice handles at once.
constexpr int kGridMaxChannels = 8;

// Joint splat of `channels` planes (0 for counts alone) guided by `guide` over a width x
// height region (all regions of interest of that size): the weight grid starts at
// weightStart in every cell (1e-11 keeps empty cells from dividing 0 by 0 later) and the
// value grids at 0; every pixel then adds 1 to the weight cell (kGridFirstCell + x / s,
// kGridFirstCell + y / s, map.splatCell(guide)) and its value in plane c to the same cell
// of value grid c.
template <class CellMap>
void splatJoint(const GridShape& shape, const CellMap& map, int spatialSample, const GIMG<float>* const* planes,
                int channels, const GIMG<float>* guide, int width, int height, float* weights,
                float* const* values, float weightStart = 1e-11f) {
  const std::size_t slab = shape.slab();
  // Per column: the offset of its cell within a slab; per chunk: one row of guide cells.
  auto colOffset = gridScratch<std::size_t>(width);
  for (int x = 0; x < width; ++x) colOffset[x] = shape.index(kGridFirstCell + x / spatialSample, 0, 0);
  forEachSlab(
      shape, height, spatialSample, static_cast<double>(width) * (2 + channels), static_cast<std::size_t>(width),
      [&](int y) {
        std::fill_n(weights + y * slab, slab, weightStart);
        for (int c = 0; c < channels; ++c) std::fill_n(values[c] + y * slab, slab, 0.0f);
      },
      [&](int y, int gy, int* __restrict z) {
        const float* __restrict g = guide->roiRow(y);
        for (int x = 0; x < width; ++x) z[x] = map.splatCell(g[x]);
        const float* src[kGridMaxChannels];
        for (int c = 0; c < channels; ++c) src[c] = planes[c]->roiRow(y);
        float* const slabWeights = weights + gy * slab;
        for (int x = 0; x < width; ++x) {
          const std::size_t i = colOffset[x] + z[x];
          slabWeights[i] += 1.0f;
          for (int c = 0; c < channels; ++c) values[c][gy * slab + i] += src[c][x];
        }
      });
}

// Blurs a grid in place with the (1 2 1) kernel along each axis:
//  1. every slab as its edge replication leaves it: inside its inner area (x = 1 .. gx - 2,
//     z = 1 .. gz - 2) the first and last rows and columns take the values next to them
//     (replicateBufferBorder32f with bands of 1); its x-z blur T(y) := the 3 x 3 Gaussian
//     (1 2 1)^T (1 2 1) / 16 of that inner area, reading the unchanged outer ring;
//  2. T(1) repeats T(2) and T(gy - 2) repeats T(gy - 3);
//  3. for y = 1 .. gy - 2: the grid's inner area of slab y := T(y - 1) + 2 T(y) + T(y + 1),
//     unnormalised (factor 4, cancelled by the normalisation).
// The outer ring of every slab and slabs 0 and gy - 1 keep their values. The x-z blurs
// are kept per thread in a rolling window of slabs, so no temporary grid is needed.
void blurGrid(const GridShape& shape, float* grid);

// blurGrid of a value grid with normaliseGrid fused into step 3: every cell it writes is
// divided by the weight grid's cell (the weights already blurred).
void blurAndNormaliseGrid(const GridShape& shape, float* values, const float* weights);

// The blur of blurGrid in steps, for `count` (at most 1 + kGridMaxChannels) grids of
// cells of `lanes` floats, each lane blurred on its own: grid i's cells are divided by
// divisors[i]'s when that is given (a divisor may be one of the grids before i), and with
// `normalise` every cell's lanes after the first by its blurred first lane. The y pass
// runs in chunks of slabs, each in place, so the x-z blurs at the chunk edges are made
// before it: by makeEdges, or slab by slab through slabReady by whoever makes the grid.
//   GridBlur blur(shape, 4, &grid, nullptr, 1, true);
//   ... splat, calling blur.slabReady(y) once slab y is final, for every slab ...
//   blur.run();
class GridBlur {
 public:
  GridBlur(const GridShape& shape, int lanes, float* const* grids, const float* const* divisors, int count,
           bool normalise);
  // The chunk-edge x-z blurs that read slab y (from any thread, once slab y is final and
  // before run; every slab once).
  void slabReady(int y);
  // Every chunk-edge x-z blur, side by side (instead of slabReady).
  void makeEdges();
  // The y pass (on the thread that made this object).
  void run();

 private:
  // The y pass of chunk c (slabs 1 + c grain .. of the pass).
  void runChunk(long c);
  int source(int k) const;
  void xzOf(int i, int k, float* out, float* work) const;
  float* edgeOf(long c, int i) const;

  GridShape shape_;
  int lanes_, count_;
  bool normalise_;
  std::size_t slab_;       // floats a slab
  std::size_t rowFloats_;  // floats a row of a slab
  long grain_ = 1, chunks_ = 0;
  float* edges_ = nullptr;  // the calling thread's
  float* grids_[1 + kGridMaxChannels] = {};
  const float* divisors_[1 + kGridMaxChannels] = {};
};

// The blur's pieces for callers that stream slabs through it themselves: the slab whose
// x-z blur stands at place k of the y pass (slabs 1 and gy - 2 repeat their inner
// neighbours), one slab's x-z blur into t (work: kGridXzWorkRows rows of gz cells), and
// the y pass with the normalisation of one slab's inner area from three x-z blurs.
constexpr int kGridXzWorkRows = 4;
inline int gridBlurSource(int k, int gy) {
  if (k <= 0 || k >= gy - 1) return k;
  return std::min(std::max(k, 2), std::max(gy - 3, 2));
}
void gridSlabXZ(const GridShape& shape, int lanes, const float* slab, float* t, float* work);
void gridSlabYNormalising(const GridShape& shape, int lanes, const float* below, const float* here, const float* next,
                          float* out);

// values := values / weights, cell by cell.
void normaliseGrid(const GridShape& shape, float* values, const float* weights);

// Temporal blend of a grid with the previous call's: unless `fresh` (the first call
// after a set-up), with a = alpha clamped to 0 .. 1 (NaN counts as 0), prev := a prev and
// grid := (1 - a) grid + prev, cell by cell. Then prev := grid, which seeds the
// recursion.
void blendWithPrevious(const GridShape& shape, float* grid, float* prev, float alpha, bool fresh);

// Cell and fraction of column x (or row y) in the slice: c = x / s + kGridMargin + 0.5
// in float, cell = (int)c, fraction = c - cell.
inline void sliceAxis(int x, int spatialSample, int* cell, float* fraction) {
  const float c = static_cast<float>(x) / static_cast<float>(spatialSample) + (kGridMargin + 0.5f);
  *cell = static_cast<int>(c);
  *fraction = c - static_cast<float>(*cell);
}

// Trilinear read of a grid around cell index i = index(X, Y, Z): first along the guide
// axis (fz), then along columns (fx), then along rows (fy), each (1 - f) low + f high.
inline float trilinear(const float* grid, std::size_t i, std::size_t slab, int gz, float fx, float fy,
                       float fz) {
  const float* a = grid + i;
  const float* b = a + slab;
  const float a0 = (1.0f - fz) * a[0] + fz * a[1];
  const float a1 = (1.0f - fz) * a[gz] + fz * a[gz + 1];
  const float b0 = (1.0f - fz) * b[0] + fz * b[1];
  const float b1 = (1.0f - fz) * b[gz] + fz * b[gz + 1];
  const float a01 = (1.0f - fx) * a0 + fx * a1;
  const float b01 = (1.0f - fx) * b0 + fx * b1;
  return (1.0f - fy) * a01 + fy * b01;
}

// One row of the slice: out[c][x] := the trilinear read of values[c] around cell index
// base + colOffset[x] + zc[x]. N > 0 fixes the channel count at compile time; N = 0 takes
// `channels`.
template <int N>
inline void sliceRow(const float* const* values, float* const* out, int channels, int width, std::size_t base,
                     const std::size_t* colOffset, const float* colFrac, const int* zc, const float* zf,
                     std::size_t slab, int gz, float fy) {
  const int n = N > 0 ? N : channels;
  for (int x = 0; x < width; ++x) {
    const std::size_t i = base + colOffset[x] + zc[x];
    for (int c = 0; c < n; ++c) out[c][x] = trilinear(values[c], i, slab, gz, colFrac[x], fy, zf[x]);
  }
}

// A row of guide values to slice cells: map.sliceCell(g[x], &z[x], &f[x]) for x < n.
template <class CellMap>
void sliceCells(const CellMap& map, const float* g, int n, int* z, float* f) {
  for (int x = 0; x < n; ++x) map.sliceCell(g[x], &z[x], &f[x]);
}
// The same for the bilateral filters' map, eight values at a time (the same operations).
void sliceCells(const GuideRange& map, const float* g, int n, int* z, float* f);

struct SliceGuideCells;      // a row's guide cells in the slice, per thread
struct SliceGuideFractions;  // and their fractions

struct NoSliceBand {
  void operator()(int, int) const {}
};

// The slice's per-column cells of a width-pixel row, shared by all rows: the offset of
// its cell within a slab (grid cells of `lanes` floats), its fraction and 1 - the fraction.
struct SliceColumns {
  std::unique_ptr<std::size_t[]> offset;
  std::unique_ptr<float[]> frac, keep;

  SliceColumns(const GridShape& shape, int lanes, int spatialSample, int width)
      : offset(gridScratch<std::size_t>(static_cast<std::size_t>(width))),
        frac(gridScratch<float>(static_cast<std::size_t>(width))),
        keep(gridScratch<float>(static_cast<std::size_t>(width))) {
    for (int x = 0; x < width; ++x) {
      int cell;
      sliceAxis(x, spatialSample, &cell, &frac[x]);
      offset[x] = static_cast<std::size_t>(cell) * shape.gz * lanes;
      keep[x] = 1.0f - frac[x];
    }
  }
};

// One band of forEachSliceRow: rows [y0, y1), without bandDone.
template <class CellMap, class RowFn>
void sliceBand(const GridShape& shape, int lanes, const CellMap& map, int spatialSample, const GIMG<float>* guide,
               int width, const SliceColumns& cols, long y0, long y1, RowFn& rowFn) {
  const std::size_t slab = shape.slab() * lanes;
  int* zc = vl::threadScratch<SliceGuideCells, int>(static_cast<std::size_t>(width));
  float* zf = vl::threadScratch<SliceGuideFractions>(static_cast<std::size_t>(width));
  for (int y = static_cast<int>(y0); y < y1; ++y) {
    int cy;
    float fy;
    sliceAxis(y, spatialSample, &cy, &fy);
    const float* g = guide->roiRow(y);
    sliceCells(map, g, width, zc, zf);
    rowFn(y, cy * slab, cols.offset.get(), cols.frac.get(), cols.keep.get(), zc, zf, fy);
  }
}

// Row-band driver of the slices, for grids whose cells hold `lanes` floats: bands of image
// rows [0, height) run side by side, each row as
// rowFn(y, base, colOffset, colFrac, colKeep, zc, zf, fy): per column x, its cell starts at
// float base + colOffset[x] + zc[x] * lanes (the row's slab, its column cell and its guide
// cell zc[x] = map.sliceCell(guide(x, y)), with fraction zf[x]); colFrac[x] is its column
// fraction, colKeep[x] = 1 - colFrac[x], and fy is the row's fraction. The guide row is
// read whole before rowFn runs, so rowFn may write the guide. `pixelCost` is the work of
// one pixel in simple operations. bandDone(y0, y1) runs after the rows [y0, y1) of a band,
// in its chunk.
template <class CellMap, class RowFn, class BandFn = NoSliceBand>
void forEachSliceRow(const GridShape& shape, int lanes, const CellMap& map, int spatialSample,
                     const GIMG<float>* guide, int width, int height, double pixelCost, RowFn rowFn,
                     BandFn bandDone = {}) {
  if (width <= 0 || height <= 0) return;
  const SliceColumns cols(shape, lanes, spatialSample, width);
  vl::parallelRows(height, width, pixelCost, [&](long y0, long y1) {
    sliceBand(shape, lanes, map, spatialSample, guide, width, cols, y0, y1, rowFn);
    bandDone(static_cast<int>(y0), static_cast<int>(y1));
  });
}

// Joint slice: every pixel of the `channels` planes (width x height from their region
// origins) := the trilinear read of value grid c at its column, row and guide cells
// (map.sliceCell). Bands of rows run side by side; the guide is read for a whole row
// before the row is written, so the guide may be one of the planes.
template <class CellMap>
void sliceJoint(const GridShape& shape, const CellMap& map, int spatialSample, GIMG<float>* const* planes,
                int channels, const GIMG<float>* guide, int width, int height, const float* const* values) {
  const std::size_t slab = shape.slab();
  const int gz = shape.gz;
  forEachSliceRow(shape, 1, map, spatialSample, guide, width, height, 4.0 + 12.0 * channels,
                  [&](int y, std::size_t base, const std::size_t* colOffset, const float* colFrac, const float*,
                      const int* zc, const float* zf, float fy) {
                    float* out[kGridMaxChannels];
                    for (int c = 0; c < channels; ++c) out[c] = planes[c]->roiRow(y);
                    switch (channels) {  // the common count with its channel loop unrolled
                      case 1: sliceRow<1>(values, out, channels, width, base, colOffset, colFrac, zc, zf, slab, gz, fy); break;
                      default: sliceRow<0>(values, out, channels, width, base, colOffset, colFrac, zc, zf, slab, gz, fy);
                    }
                  });
}
