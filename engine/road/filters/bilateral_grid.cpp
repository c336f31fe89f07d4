#include "road/filters/bilateral_grid.h"

#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "foundation/errors.h"
#include "foundation/kernel_clones.h"
#include "foundation/thread_scratch.h"

// Largest grid whose byte size is sure to fit the address arithmetic.
constexpr double kMaxGridCells = 1e15;

bool gridShapeFor(int width, int height, int spatialSample, float rangeMin, float rangeMax,
                  float rangeSample, GridShape* shape) {
  if (width < 0 || height < 0 || spatialSample < 2) return false;
  if (!(rangeSample > 0.0f) || !(rangeMax > rangeMin)) return false;
  const float span = rangeMax - rangeMin;
  const double quotient = static_cast<double>(span) / static_cast<double>(rangeSample);
  if (!(quotient < kMaxGridDepth)) return false;
  int n = static_cast<int>(quotient);
  if (static_cast<double>(span) > static_cast<double>(n * rangeSample)) ++n;
  const int pad = 2 * kGridMargin + 2;
  if (n + pad > kMaxGridDepth) return false;
  const int gx = width / spatialSample + (width % spatialSample != 0) + pad;
  const int gy = height / spatialSample + (height % spatialSample != 0) + pad;
  if (static_cast<double>(gx) * gy * (n + pad) > kMaxGridCells) return false;
  shape->gx = gx;
  shape->gy = gy;
  shape->gz = n + pad;
  return true;
}

// ---- storage ----

GridArray::~GridArray() {
  if (cells_ && guardIntact()) delete[] cells_;
}

void GridArray::allocate(std::size_t cells, bool largePages) {
  cells_ = cells < static_cast<std::size_t>(-1) / sizeof(float) - 1 ? new (std::nothrow) float[cells + 1]
                                                                      : nullptr;
  if (!cells_) {
    count_ = capacity_ = 0;
    throw static_cast<int>(kErrGridAlloc);
  }
  count_ = capacity_ = cells;
  if (largePages) prim::adviseLargePages(cells_, cells * sizeof(float));  // slab by slab, every 4 KB a walk otherwise
  std::memcpy(cells_ + cells, &kGuard, sizeof(kGuard));
}

bool GridArray::reuse(std::size_t cells) {
  if (!cells_ || cells > capacity_ || !guardIntact()) return false;
  count_ = cells;
  std::memcpy(cells_ + cells, &kGuard, sizeof(kGuard));
  return true;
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
  cells_ = nullptr;  // a damaged array is reported once and left alone
  count_ = capacity_ = 0;
  if (!intact) throw static_cast<int>(kErrBufferGuard);
}

void releaseGridArrays(GridArray* const* arrays, int count) {
  bool damaged = false;
  for (int i = 0; i < count; ++i) {
    try {
      arrays[i]->release();
    } catch (int) {
      damaged = true;
    }
  }
  if (damaged) throw static_cast<int>(kErrBufferGuard);
}

void GridSet::prepare(const GridShape& shape, int count, bool temporal) {
  if (ready_ && shape == shape_ && count == count_ && temporal == temporal_) return;
  release();
  try {
    for (int i = 0; i < count; ++i) grids_[i].allocate(shape.cells());
    if (temporal) prev_.allocate(shape.cells());
  } catch (...) {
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
  GridArray* arrays[kMaxGrids + 1] = {&grids_[0], &grids_[1], &prev_};
  releaseGridArrays(arrays, kMaxGrids + 1);
}

// ---- blur ----

namespace {

// The x-z blur of one slab g as the edge replication leaves it, into t: in a copy of the
// slab, the inner area's (x = 1 .. gx - 2, z = 1 .. gz - 2) first and last rows and then
// its first and last columns would take the values next to them (replicateBufferBorder32f,
// bands of 1); t's inner area := (1 2 1) along z, then (1 2 1) along x, then / 16,
// reading the copy's unchanged outer ring. A cell holds `lanes` floats side by side, each
// blurred on its own. Deep enough slabs are read where the copy's cells lie; shallow ones
// are copied one row at a time, into `row` (gz cells). The z pass of rows x - 1, x and
// x + 1 is kept in `zRows` (3 rows of gz cells), so it stays in the first-level cache.
// g is not changed. L > 0 fixes the lanes at compile time; L = 0 takes `lanesArg`.
template <int L>
__attribute__((always_inline)) inline void blurSlabXZLanes(const GridShape& shape, int lanesArg, const float* g,
                                                          float* t, float* row, float* zRows) {
  const int lanes = L > 0 ? L : lanesArg;
  const int gx = shape.gx, gz = shape.gz;
  const std::size_t rowFloats = static_cast<std::size_t>(gz) * lanes;
  const std::size_t cell = static_cast<std::size_t>(lanes) * sizeof(float);
  // The row of g that row x of the copy holds inside the inner area.
  const auto sourceRow = [gx](int x) {
    if (gx >= 4 && x == 1) return 2;
    if (gx >= 4 && x == gx - 2) return gx - 3 == 1 ? 2 : gx - 3;
    return x;
  };
  // Floats L .. (gz - 1) L - 1 of a row: the inner cells.
  const int first = lanes, end = (gz - 1) * lanes;
  // o := p + 2 q + r, lane by lane, for one cell.
  const auto cell3 = [lanes](float* __restrict o, const float* __restrict p, const float* __restrict q,
                             const float* __restrict r) {
    for (int l = 0; l < lanes; ++l) o[l] = p[l] + 2.0f * q[l] + r[l];
  };
  // The z pass of rows x - 2, x - 1 and x (x >= 2), a ring of three rows.
  float* zBefore = zRows;
  float* zLast = zRows + rowFloats;
  float* zNext = zRows + 2 * rowFloats;
  for (int x = 0; x < gx; ++x) {
    const float* __restrict own = g + x * rowFloats;
    float* __restrict out = zNext;
    if (x == 0 || x == gx - 1) {
      for (int j = first; j < end; ++j) out[j] = own[j - lanes] + 2.0f * own[j] + own[j + lanes];
    } else {
      const float* __restrict inner = g + static_cast<std::size_t>(sourceRow(x)) * rowFloats;
      if (gz >= 8) {
        // The copy's cells are own[0], inner[2], inner[2], inner[3], ..., inner[gz - 3],
        // inner[gz - 3], own[gz - 1]: read them where they lie.
        const int c2 = 2 * lanes, c3 = 3 * lanes, last = (gz - 3) * lanes;
        cell3(out + lanes, own, inner + c2, inner + c2);
        cell3(out + c2, inner + c2, inner + c2, inner + c3);
        for (int j = c3; j < last; ++j) out[j] = inner[j - lanes] + 2.0f * inner[j] + inner[j + lanes];
        cell3(out + last, inner + last - lanes, inner + last, inner + last);
        cell3(out + last + lanes, inner + last, inner + last, own + end);
      } else {
        std::memcpy(row + first, inner + first, (gz - 2) * cell);
        for (int l = 0; l < lanes; ++l) {
          row[l] = own[l];
          row[end + l] = own[end + l];
          if (gz >= 4) {
            row[lanes + l] = row[2 * lanes + l];
            row[(gz - 2) * lanes + l] = row[(gz - 3) * lanes + l];
          }
        }
        for (int j = first; j < end; ++j) out[j] = row[j - lanes] + 2.0f * row[j] + row[j + lanes];
      }
    }
    if (x >= 2) {
      // Rows x - 2, x - 1 and x of the z pass make row x - 1 of t.
      const float* __restrict a = zBefore;
      const float* __restrict b = zLast;
      const float* __restrict c = out;
      float* __restrict o = t + (x - 1) * rowFloats;
      for (int j = first; j < end; ++j) o[j] = (a[j] + 2.0f * b[j] + c[j]) * (1.0f / 16.0f);
    }
    float* const freed = zBefore;
    zBefore = zLast;
    zLast = zNext;
    zNext = freed;
  }
}

VL_KERNEL_CLONES void blurSlabXZ(const GridShape& shape, int lanes, const float* g,
                                  float* t, float* row, float* zRows) {
  switch (lanes) {  // the common lane counts with their lane loops unrolled
    case 1: return blurSlabXZLanes<1>(shape, lanes, g, t, row, zRows);
    case 4: return blurSlabXZLanes<4>(shape, lanes, g, t, row, zRows);
    default: return blurSlabXZLanes<0>(shape, lanes, g, t, row, zRows);
  }
}

// The y pass of one slab's inner area: out := below + 2 here + next, each cell divided
// by the divisor's when there is one. out and divisor point at the slab's first cell.
VL_KERNEL_CLONES void blurSlabY(const GridShape& shape, const float* below,
                                 const float* here, const float* next, float* out,
                                 const float* divisor) {
  const int gx = shape.gx, gz = shape.gz;
  for (int x = 1; x < gx - 1; ++x) {
    const std::size_t at = static_cast<std::size_t>(x) * gz;
    const float* __restrict a = below + at;
    const float* __restrict bb = here + at;
    const float* __restrict cc = next + at;
    float* __restrict o = out + at;
    if (divisor) {
      const float* __restrict w = divisor + at;
      for (int z = 1; z < gz - 1; ++z) o[z] = (a[z] + 2.0f * bb[z] + cc[z]) / w[z];
    } else {
      for (int z = 1; z < gz - 1; ++z) o[z] = a[z] + 2.0f * bb[z] + cc[z];
    }
  }
}

// The y pass of one slab of four-float cells (weight, then three values): each cell's
// weight := below + 2 here + next, and each value the same divided by that weight. Cells
// are vectors, two at a time: all lanes are divided by their cell's first, which then
// takes its sum.
VL_KERNEL_CLONES void blurSlabYNormalising4(const GridShape& shape,
                                            const float* below, const float* here,
                                            const float* next, float* out) {
  typedef float Cells2 __attribute__((vector_size(32)));
  const int gx = shape.gx, gz = shape.gz;
  for (int x = 1; x < gx - 1; ++x) {
    const std::size_t at = static_cast<std::size_t>(x) * gz * 4;
    int z = 1;
    for (; z + 2 <= gz - 1; z += 2) {
      const std::size_t j = at + 4 * static_cast<std::size_t>(z);
      Cells2 a, h, c;
      std::memcpy(&a, below + j, sizeof(a));
      std::memcpy(&h, here + j, sizeof(h));
      std::memcpy(&c, next + j, sizeof(c));
      const Cells2 sum = (a + (h + h)) + c;
      const Cells2 w = __builtin_shufflevector(sum, sum, 0, 0, 0, 0, 4, 4, 4, 4);
      const Cells2 v = __builtin_shufflevector(sum / w, sum, 8, 1, 2, 3, 12, 5, 6, 7);
      std::memcpy(out + j, &v, sizeof(v));
    }
    if (z < gz - 1) {
      const std::size_t j = at + 4 * static_cast<std::size_t>(z);
      const __m128 h = _mm_loadu_ps(here + j);
      const __m128 sum = _mm_add_ps(_mm_add_ps(_mm_loadu_ps(below + j), _mm_add_ps(h, h)), _mm_loadu_ps(next + j));
      _mm_storeu_ps(out + j, _mm_move_ss(_mm_div_ps(sum, _mm_shuffle_ps(sum, sum, 0)), sum));
    }
  }
}

// The same for cells of `lanes` floats (weight first).
void blurSlabYNormalising(const GridShape& shape, int lanes, const float* below, const float* here, const float* next,
                          float* out) {
  if (lanes == 4) return blurSlabYNormalising4(shape, below, here, next, out);
  const int gx = shape.gx, gz = shape.gz;
  for (int x = 1; x < gx - 1; ++x) {
    const std::size_t at = static_cast<std::size_t>(x) * gz * lanes;
    for (int z = 1; z < gz - 1; ++z) {
      const std::size_t j = at + static_cast<std::size_t>(z) * lanes;
      const float w = below[j] + 2.0f * here[j] + next[j];
      out[j] = w;
      for (int l = 1; l < lanes; ++l) out[j + l] = (below[j + l] + 2.0f * here[j + l] + next[j + l]) / w;
    }
  }
}

struct BlurSlabs;  // the blur's x-z slabs, per thread
struct BlurEdges;  // the x-z slabs at the chunk edges, per calling thread
float* threadSlabs(std::size_t n) { return vl::threadScratch<BlurSlabs>(n); }
// Rows of gz cells an x-z blur works in: one copied row and three rows of its z pass.
constexpr std::size_t kXzWorkRows = kGridXzWorkRows;

// Most chunks of a blur: each keeps two x-z slabs made before any chunk writes. Enough
// for a full team to share the largest grids of a tile evenly.
constexpr long kMaxBlurChunks = 64;

}  // namespace

void gridSlabXZ(const GridShape& shape, int lanes, const float* slab, float* t, float* work) {
  blurSlabXZ(shape, lanes, slab, t, work, work + static_cast<std::size_t>(shape.gz) * lanes);
}

void gridSlabYNormalising(const GridShape& shape, int lanes, const float* below, const float* here, const float* next,
                          float* out) {
  blurSlabYNormalising(shape, lanes, below, here, next, out);
}

GridBlur::GridBlur(const GridShape& shape, int lanes, float* const* grids, const float* const* divisors, int count,
                   bool normalise)
    : shape_(shape),
      lanes_(lanes),
      count_(count),
      normalise_(normalise),
      slab_(shape.slab() * lanes),
      rowFloats_(static_cast<std::size_t>(shape.gz) * lanes) {
  for (int i = 0; i < count; ++i) {
    grids_[i] = grids[i];
    divisors_[i] = divisors ? divisors[i] : nullptr;
  }
  if (shape.gx < 3 || shape.gy < 4 || shape.gz < 3 || count <= 0) return;
  const long passSlabs = shape.gy - 2;
  grain_ = std::max(vl::rowGrain(passSlabs, static_cast<long>(shape.slab()) * lanes * count, 16.0),
                    (passSlabs + kMaxBlurChunks - 1) / kMaxBlurChunks);
  chunks_ = vl::chunkCount(passSlabs, grain_);
  // Chunk c, grid i: x-z slabs y0 - 1 and y0 at (c * count + i) * 2 slabs.
  edges_ = vl::threadScratch<BlurEdges>(2 * static_cast<std::size_t>(chunks_) * count * slab_);
}

int GridBlur::source(int k) const { return gridBlurSource(k, shape_.gy); }

void GridBlur::xzOf(int i, int k, float* out, float* work) const {
  blurSlabXZ(shape_, lanes_, grids_[i] + source(k) * slab_, out, work, work + rowFloats_);
}

float* GridBlur::edgeOf(long c, int i) const {
  return edges_ + (static_cast<std::size_t>(c) * count_ + i) * 2 * slab_;
}

void GridBlur::slabReady(int y) {
  if (chunks_ == 0) return;
  float* work = nullptr;
  for (long c = 0; c < chunks_; ++c) {
    const int y0 = 1 + static_cast<int>(c * grain_);
    for (int k : {y0 - 1, y0}) {
      if (source(k) != y) continue;
      if (!work) work = threadSlabs(kXzWorkRows * rowFloats_);
      for (int i = 0; i < count_; ++i) xzOf(i, k, edgeOf(c, i) + (k == y0 ? slab_ : 0), work);
    }
  }
}

void GridBlur::makeEdges() {
  vl::parallelFor(chunks_, 1, [&](long c0, long c1) {
    float* work = threadSlabs(kXzWorkRows * rowFloats_);
    for (long c = c0; c < c1; ++c) {
      const int y0 = 1 + static_cast<int>(c * grain_);
      for (int i = 0; i < count_; ++i) {
        xzOf(i, y0 - 1, edgeOf(c, i), work);
        xzOf(i, y0, edgeOf(c, i) + slab_, work);
      }
    }
  });
}

void GridBlur::run() {
  if (chunks_ == 0) return;
  vl::parallelFor(chunks_, 1, [&](long c0, long c1) {
    for (long c = c0; c < c1; ++c) runChunk(c);
  });
}

void GridBlur::runChunk(long c) {
  // Chunk [y0, y1) reads the x-z blurs y0 - 1 .. y1: the first two are its edges, the
  // last two the next chunk's (or, for the last chunk, slab gy - 1's is made here); the
  // others are made here, per grid in a ring of three slabs, before the slab they read
  // is written.
  const std::size_t slab = slab_;
  const int count = count_;
  float* mine = threadSlabs(3 * static_cast<std::size_t>(count) * slab + kXzWorkRows * rowFloats_);
  float* work = mine + 3 * count * slab;
  const int y0 = 1 + static_cast<int>(c * grain_);
  const int y1 = 1 + static_cast<int>(std::min<long>(shape_.gy - 2, (c + 1) * grain_));
  const bool nextChunk = c + 1 < chunks_;
  for (int y = y0; y < y1; ++y) {
    for (int i = 0; i < count; ++i) {
      const float* edges = edgeOf(c, i);
      const float* nextEdges = nextChunk ? edgeOf(c + 1, i) : nullptr;
      float* ring = mine + 3 * i * slab;
      const auto xz = [&](int k) -> const float* {
        if (k == y0 - 1) return edges;
        if (k == y0) return edges + slab;
        if (nextChunk && k >= y1 - 1) return nextEdges + (k - (y1 - 1)) * slab;
        return ring + ((k - y0) % 3) * slab;
      };
      if (!(nextChunk && y + 1 >= y1 - 1)) xzOf(i, y + 1, ring + ((y + 1 - y0) % 3) * slab, work);
      if (normalise_) {
        blurSlabYNormalising(shape_, lanes_, xz(y - 1), xz(y), xz(y + 1), grids_[i] + y * slab);
      } else {
        const float* divisor = divisors_[i] ? divisors_[i] + y * slab : nullptr;
        blurSlabY(shape_, xz(y - 1), xz(y), xz(y + 1), grids_[i] + y * slab, divisor);
      }
    }
  }
}

namespace {

// Blurs `count` grids in one pass over the slabs (GridBlur with every edge made first).
void blurGridsDividing(const GridShape& shape, float* const* grids, const float* const* divisors, int count) {
  GridBlur blur(shape, 1, grids, divisors, count, false);
  blur.makeEdges();
  blur.run();
}

}  // namespace

void blurGrid(const GridShape& shape, float* grid) { blurGridsDividing(shape, &grid, nullptr, 1); }

void blurAndNormaliseGrid(const GridShape& shape, float* values, const float* weights) {
  blurGridsDividing(shape, &values, &weights, 1);
}


void normaliseGrid(const GridShape& shape, float* values, const float* weights) {
  const std::size_t slab = shape.slab();
  vl::parallelRows(shape.gy, static_cast<long>(slab), 1.0, [&](long y0, long y1) {
    for (long y = y0; y < y1; ++y) {
      float* __restrict v = values + y * slab;
      const float* __restrict w = weights + y * slab;
      for (std::size_t i = 0; i < slab; ++i) v[i] = v[i] / w[i];
    }
  });
}

void blendWithPrevious(const GridShape& shape, float* grid, float* prev, float alpha, bool fresh) {
  const std::size_t slab = shape.slab();
  if (!fresh) {
    const float a = alpha > 0.0f ? (alpha < 1.0f ? alpha : 1.0f) : 0.0f;
    const float keep = 1.0f - a;
    vl::parallelRows(shape.gy, static_cast<long>(slab), 2.0, [&](long y0, long y1) {
      for (long y = y0; y < y1; ++y) {
        float* __restrict v = grid + y * slab;
        float* __restrict p = prev + y * slab;
        for (std::size_t i = 0; i < slab; ++i) {
          p[i] = a * p[i];
          v[i] = keep * v[i] + p[i];
        }
      }
    });
  }
  std::memcpy(prev, grid, shape.cells() * sizeof(float));
}

// ---- slice ----

namespace {
// Eight floats or ints as one vector (two SSE registers, or one AVX register in the AVX2
// and AVX-512 builds); every lane computes what the scalar code computes for its value.
typedef float SliceFloats __attribute__((vector_size(32)));
typedef int SliceInts __attribute__((vector_size(32)));

VL_KERNEL_CLONES void guideSliceCells(const GuideRange& map, const float* g, int n,
                                       int* z, float* f) {
  const float l = map.min, h = map.max, s = map.sample, m = kGridMargin + 0.5f;
  const SliceFloats lo = {l, l, l, l, l, l, l, l}, hi = {h, h, h, h, h, h, h, h};
  const SliceFloats sample = {s, s, s, s, s, s, s, s}, centre = {m, m, m, m, m, m, m, m};
  int x = 0;
  for (; x + 8 <= n; x += 8) {
    SliceFloats v;
    std::memcpy(&v, g + x, sizeof(v));
    v = v > lo ? v : lo;
    v = v < hi ? v : hi;
    const SliceFloats c = (v - lo) / sample + centre;
    const SliceInts cell = __builtin_convertvector(c, SliceInts);
    const SliceFloats frac = c - __builtin_convertvector(cell, SliceFloats);
    std::memcpy(z + x, &cell, sizeof(cell));
    std::memcpy(f + x, &frac, sizeof(frac));
  }
  for (; x < n; ++x) map.sliceCell(g[x], &z[x], &f[x]);
}
}  // namespace

// (The clones stay inside this file: a function used elsewhere through a plain
// declaration must not be multiversioned for every compiler to link it.)
void sliceCells(const GuideRange& map, const float* g, int n, int* z, float* f) { guideSliceCells(map, g, n, z, f); }
