#include "filters/bilateral_grid_cn.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "core/parallel.h"
#include "core/stage_times.h"
#include "core/thread_scratch.h"

namespace {

// z[x] := map.splatCell(g[x]) for the width columns of a row.
__attribute__((target_clones("avx2", "default"))) void guideCells(const GuideRange& map, const float* __restrict g,
                                                                   int width, int* __restrict z) {
  const GuideRange m = map;
  for (int x = 0; x < width; ++x) z[x] = m.splatCell(g[x]);
}

// n cells of four floats := (w, 0, 0, 0), two cells a store.
__attribute__((target_clones("avx2", "default"))) void clearCells4(float* cells, std::size_t n, float w) {
  typedef float Cells2 __attribute__((vector_size(32)));
  const Cells2 v = {w, 0.0f, 0.0f, 0.0f, w, 0.0f, 0.0f, 0.0f};
  std::size_t i = 0;
  for (; i + 2 <= n; i += 2) std::memcpy(cells + 4 * i, &v, sizeof(v));
  if (i < n) std::memcpy(cells + 4 * i, &v, sizeof(v) / 2);
}

// One image row of three planes added into its slab of four-float cells: the cell of
// column x (at colOffset[x] + z[x] cells) += (1, s0[x], s1[x], s2[x]), in column order.
// Four columns are transposed into four cell-shaped vectors at a time.
__attribute__((target_clones("avx2", "default"))) void splatRow3(const float* s0, const float* s1, const float* s2,
                                                                  int width, const std::size_t* colOffset,
                                                                  const int* z, float* cells) {
  const auto add = [&](int x, __m128 v) {
    float* cell = cells + (colOffset[x] + z[x]) * 4;
    _mm_storeu_ps(cell, _mm_add_ps(_mm_loadu_ps(cell), v));
  };
  int x = 0;
  for (; x + 4 <= width; x += 4) {
    __m128 p0 = _mm_set1_ps(1.0f), p1 = _mm_loadu_ps(s0 + x), p2 = _mm_loadu_ps(s1 + x), p3 = _mm_loadu_ps(s2 + x);
    _MM_TRANSPOSE4_PS(p0, p1, p2, p3);
    add(x, p0);
    add(x + 1, p1);
    add(x + 2, p2);
    add(x + 3, p3);
  }
  for (; x < width; ++x) add(x, _mm_setr_ps(1.0f, s0[x], s1[x], s2[x]));
}

struct SplatGuideCells;  // a row's guide cells in the splat, per thread

// Splat into cells of `lanes` floats: every cell starts at (1e-11, 0, ...) (the weight
// keeps empty cells from dividing 0 by 0 later); every pixel then adds 1 to its cell's
// weight and its value in plane c to lane 1 + c, slab by slab in image order, in chunks
// of slabs (splatSlabs). Each slab, once complete, goes to the blur's slabReady.
class LaneSplat {
 public:
  LaneSplat(const GridShape& shape, const GuideRange& map, int spatialSample, const GIMG<float>* const* planes,
            int channels, const GIMG<float>* guide, int width, int height, float* grid, GridBlur& blur)
      : shape_(shape), map_(map), spatialSample_(spatialSample), planes_(planes), channels_(channels),
        guide_(guide), width_(width), height_(height), grid_(grid), blur_(blur),
        grain_(slabGrain(shape, spatialSample, static_cast<double>(width) * (2 + channels))),
        colOffset_(gridScratch<std::size_t>(static_cast<std::size_t>(width))) {
    for (int x = 0; x < width; ++x) colOffset_[x] = shape.index(kGridFirstCell + x / spatialSample, 0, 0);
  }

  long chunks() const { return vl::chunkCount(shape_.gy, grain_); }
  long grain() const { return grain_; }

  void runChunk(long c) {
    const int lanes = channels_ + 1;
    const std::size_t slab = shape_.slab() * lanes;
    const auto clear = [&](int y) {
      float* cells = grid_ + y * slab;
      if (lanes == 4) return clearCells4(cells, slab / 4, 1e-11f);
      std::fill_n(cells, slab, 0.0f);
      for (std::size_t i = 0; i < slab; i += lanes) cells[i] = 1e-11f;
    };
    const auto row = [&](int y, int gy, int* __restrict z) {
      guideCells(map_, guide_->roiRow(y), width_, z);
      float* const cells = grid_ + gy * slab;
      if (channels_ == 3) {  // the common count, four lanes added at once
        splatRow3(planes_[0]->roiRow(y), planes_[1]->roiRow(y), planes_[2]->roiRow(y), width_, colOffset_.get(), z,
                  cells);
        return;
      }
      const float* src[kGridMaxChannels];
      for (int ch = 0; ch < channels_; ++ch) src[ch] = planes_[ch]->roiRow(y);
      for (int x = 0; x < width_; ++x) {
        float* cell = cells + (colOffset_[x] + z[x]) * lanes;
        cell[0] += 1.0f;
        for (int ch = 0; ch < channels_; ++ch) cell[1 + ch] += src[ch][x];
      }
    };
    const auto slabDone = [&](int y) { blur_.slabReady(y); };
    int* z = vl::threadScratch<SplatGuideCells, int>(static_cast<std::size_t>(width_));
    splatSlabs(c * grain_, std::min<long>(shape_.gy, (c + 1) * grain_), height_, spatialSample_, z, clear, row,
               slabDone);
  }

 private:
  const GridShape& shape_;
  const GuideRange& map_;
  int spatialSample_;
  const GIMG<float>* const* planes_;
  int channels_;
  const GIMG<float>* guide_;
  int width_, height_;
  float* grid_;
  GridBlur& blur_;
  long grain_;
  std::unique_ptr<std::size_t[]> colOffset_;
};

// The trilinear read of one lane of a grid of cells of `lanes` floats around float index
// i: along the guide axis (fz), then along columns (fx), then along rows (fy), each
// (1 - f) low + f high.
inline float trilinearLane(const float* grid, std::size_t i, std::size_t z1, std::size_t x1, std::size_t y1,
                           float fx, float fy, float fz) {
  const float* a = grid + i;
  const float* b = a + y1;
  const float a0 = (1.0f - fz) * a[0] + fz * a[z1];
  const float a1 = (1.0f - fz) * a[x1] + fz * a[x1 + z1];
  const float b0 = (1.0f - fz) * b[0] + fz * b[z1];
  const float b1 = (1.0f - fz) * b[x1] + fz * b[x1 + z1];
  const float a01 = (1.0f - fx) * a0 + fx * a1;
  const float b01 = (1.0f - fx) * b0 + fx * b1;
  return (1.0f - fy) * a01 + fy * b01;
}

// Four or eight floats as one vector (one or two SSE registers, or one AVX register in
// the AVX2 build): every lane computes what trilinearLane computes for its value.
typedef float Floats4 __attribute__((vector_size(16)));
typedef float Floats8 __attribute__((vector_size(32)));

// trilinearLane of all four lanes of the cell at a, but for the last addition: *terms :=
// [(1 - fy) a01 | fy b01], whose halves add up to the result. A cell and the one
// above it along the guide axis are eight floats side by side, read as one vector
// [low | high] per corner and weighted by wz = [1 - fz | fz]; gx holds 1 - fx and hx fx
// in every lane, and wy = [1 - fy | fy].
// (Vectors go by reference: by value, the baseline clone would pass them in a way that
// differs between compilers.)
__attribute__((always_inline)) inline void rowTerms(const float* a, std::size_t x1, std::size_t y1, const Floats8& wz,
                                                    const Floats8& gx, const Floats8& hx, const Floats8& wy,
                                                    Floats8* terms) {
  Floats8 a0, a1, b0, b1;
  std::memcpy(&a0, a, sizeof(a0));
  std::memcpy(&a1, a + x1, sizeof(a1));
  std::memcpy(&b0, a + y1, sizeof(b0));
  std::memcpy(&b1, a + y1 + x1, sizeof(b1));
  a0 *= wz;
  a1 *= wz;
  b0 *= wz;
  b1 *= wz;
  // [a0 | b0] and [a1 | b1] along the guide axis, then along columns: [a01 | b01].
  const Floats8 z0 = __builtin_shufflevector(a0, b0, 0, 1, 2, 3, 8, 9, 10, 11) +
                     __builtin_shufflevector(a0, b0, 4, 5, 6, 7, 12, 13, 14, 15);
  const Floats8 z1 = __builtin_shufflevector(a1, b1, 0, 1, 2, 3, 8, 9, 10, 11) +
                     __builtin_shufflevector(a1, b1, 4, 5, 6, 7, 12, 13, 14, 15);
  *terms = (gx * z0 + hx * z1) * wy;
}

// *r := [lanes of pixel x + P | lanes of pixel x + 4 + P] of a block of eight, whose guide
// weights are [1 - fz | fz] of pixels x .. x + 3 in wz0 and of x + 4 .. x + 7 in wz1.
template <int P>
__attribute__((always_inline)) inline void pixelPair(const float* cells, const std::size_t* colOffset,
                                                     const float* colFrac, const float* colKeep, const int* zc,
                                                     int x, const Floats8& wz0, const Floats8& wz1,
                                                     std::size_t x1, std::size_t y1, const Floats8& wy, Floats8* r) {
  const auto terms = [&](int i, const Floats8& wz, Floats8* t) {
    const float fx = colFrac[i], kx = colKeep[i];
    const Floats8 hx = {fx, fx, fx, fx, fx, fx, fx, fx}, gx = {kx, kx, kx, kx, kx, kx, kx, kx};
    rowTerms(cells + colOffset[i] + static_cast<std::size_t>(zc[i]) * 4, x1, y1, wz, gx, hx, wy, t);
  };
  Floats8 p, q;
  terms(x + P, __builtin_shufflevector(wz0, wz0, P, P, P, P, 4 + P, 4 + P, 4 + P, 4 + P), &p);
  terms(x + 4 + P, __builtin_shufflevector(wz1, wz1, P, P, P, P, 4 + P, 4 + P, 4 + P, 4 + P), &q);
  *r = __builtin_shufflevector(p, q, 0, 1, 2, 3, 8, 9, 10, 11) + __builtin_shufflevector(p, q, 4, 5, 6, 7, 12, 13, 14, 15);
}

// One row of the three-channel slice: o_c[x] := lane 1 + c of the trilinear read at
// cells + colOffset[x] + zc[x] cells, eight pixels at a time.
__attribute__((target_clones("avx2", "default"))) void sliceRow3(const float* cells, const std::size_t* colOffset,
                                                                  const float* colFrac, const float* colKeep,
                                                                  const int* zc, const float* zf, int width,
                                                                  std::size_t rowStep, std::size_t slab, float fy,
                                                                  float* o0, float* o1, float* o2) {
  const float gy = 1.0f - fy;
  const Floats8 wy = {gy, gy, gy, gy, fy, fy, fy, fy};
  constexpr int kAhead = 32;
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    // The four corner cells of pixel x + kAhead are fetched into the cache while these
    // are filtered.
    if (x + kAhead < width) {
      const float* ahead = cells + colOffset[x + kAhead] + static_cast<std::size_t>(zc[x + kAhead]) * 4;
      __builtin_prefetch(ahead);
      __builtin_prefetch(ahead + rowStep);
      __builtin_prefetch(ahead + slab);
      __builtin_prefetch(ahead + slab + rowStep);
    }
    Floats4 f0, f1;
    std::memcpy(&f0, zf + x, sizeof(f0));
    std::memcpy(&f1, zf + x + 4, sizeof(f1));
    const Floats8 wz0 = __builtin_shufflevector(1.0f - f0, f0, 0, 1, 2, 3, 4, 5, 6, 7);
    const Floats8 wz1 = __builtin_shufflevector(1.0f - f1, f1, 0, 1, 2, 3, 4, 5, 6, 7);
    // r_p = [lanes of pixel p | lanes of pixel p + 4], then transposed: lane c of the
    // eight pixels side by side.
    Floats8 r0, r1, r2, r3;
    pixelPair<0>(cells, colOffset, colFrac, colKeep, zc, x, wz0, wz1, rowStep, slab, wy, &r0);
    pixelPair<1>(cells, colOffset, colFrac, colKeep, zc, x, wz0, wz1, rowStep, slab, wy, &r1);
    pixelPair<2>(cells, colOffset, colFrac, colKeep, zc, x, wz0, wz1, rowStep, slab, wy, &r2);
    pixelPair<3>(cells, colOffset, colFrac, colKeep, zc, x, wz0, wz1, rowStep, slab, wy, &r3);
    const Floats8 lo01 = __builtin_shufflevector(r0, r1, 0, 8, 1, 9, 4, 12, 5, 13);
    const Floats8 hi01 = __builtin_shufflevector(r0, r1, 2, 10, 3, 11, 6, 14, 7, 15);
    const Floats8 lo23 = __builtin_shufflevector(r2, r3, 0, 8, 1, 9, 4, 12, 5, 13);
    const Floats8 hi23 = __builtin_shufflevector(r2, r3, 2, 10, 3, 11, 6, 14, 7, 15);
    const Floats8 v0 = __builtin_shufflevector(lo01, lo23, 2, 3, 10, 11, 6, 7, 14, 15);
    const Floats8 v1 = __builtin_shufflevector(hi01, hi23, 0, 1, 8, 9, 4, 5, 12, 13);
    const Floats8 v2 = __builtin_shufflevector(hi01, hi23, 2, 3, 10, 11, 6, 7, 14, 15);
    std::memcpy(o0 + x, &v0, sizeof(v0));
    std::memcpy(o1 + x, &v1, sizeof(v1));
    std::memcpy(o2 + x, &v2, sizeof(v2));
  }
  for (; x < width; ++x) {
    const float fz = zf[x], gz = 1.0f - fz, fx = colFrac[x], kx = colKeep[x];
    const Floats8 wz = {gz, gz, gz, gz, fz, fz, fz, fz}, hx = {fx, fx, fx, fx, fx, fx, fx, fx};
    const Floats8 gx = {kx, kx, kx, kx, kx, kx, kx, kx};
    Floats8 t;
    rowTerms(cells + colOffset[x] + static_cast<std::size_t>(zc[x]) * 4, rowStep, slab, wz, gx, hx, wy, &t);
    const Floats4 p = __builtin_shufflevector(t, t, 0, 1, 2, 3) + __builtin_shufflevector(t, t, 4, 5, 6, 7);
    o0[x] = p[1];
    o1[x] = p[2];
    o2[x] = p[3];
  }
}

// Runs step(i, c) for chunk c < chunks[i] of every filter i as one parallel call whose
// task c holds chunk c of every filter, in filter order.
template <class Step>
void chunksTogether(const long* chunks, int count, Step step) {
  const long most = *std::max_element(chunks, chunks + count);
  vl::parallelFor(most, 1, [&](long c0, long c1) {
    for (long c = c0; c < c1; ++c)
      for (int i = 0; i < count; ++i)
        if (c < chunks[i]) step(i, c);
  });
}

}  // namespace

int BilateralFilterCn::setup(int channels, int width, int height, int spatialSample, float rangeMin,
                             float rangeMax, float rangeSample) {
  GridShape shape;
  if (channels < 1 || channels > kMaxChannels ||
      !gridShapeFor(width, height, spatialSample, rangeMin, rangeMax, rangeSample, &shape))
    return 5;
  width_ = width;
  height_ = height;
  spatialSample_ = spatialSample;
  range_ = GuideRange(rangeMin, rangeMax, rangeSample, shape);
  const std::size_t floats = shape.cells() * static_cast<std::size_t>(channels + 1);
  // A grid allocated for at least as many cells is kept (a walk's passes change the shape a
  // little from pass to pass, and the effect keeps its grid from call to call).
  if (ready_ && channels == channels_ && grid_.reuse(floats)) {
    shape_ = shape;
    return 0;
  }

  release();
  shape_ = shape;
  channels_ = channels;
  try {
    grid_.allocate(floats, true);  // kept from call to call
  } catch (...) {
    release();
    throw;
  }
  ready_ = true;
  return 0;
}

int BilateralFilterCn::proc(GIMG<float>* const* planes, const GIMG<float>* guide) {
  return proc(planes, planes, guide);
}

int BilateralFilterCn::proc(const GIMG<float>* const* src, GIMG<float>* const* dst, const GIMG<float>* guide,
                            const RowsDone* rowsDone) {
  const Sweep sweep{this, src, dst, guide, rowsDone};
  return procTogether(&sweep, 1);
}

int BilateralFilterCn::accepts(const GIMG<float>* const* src, GIMG<float>* const* dst,
                               const GIMG<float>* guide) const {
  if (!src || !dst || !guide || !src[0]) return 2;
  const int w = guide->roiWidth, h = guide->roiHeight;
  if (src[0]->width != width_ || src[0]->height != height_) return 2;
  for (int c = 0; c < channels_; ++c) {
    if (!src[c] || src[c]->roiWidth != w || src[c]->roiHeight != h) return 2;
    if (!dst[c] || dst[c]->roiWidth != w || dst[c]->roiHeight != h) return 2;
  }
  if (w <= 0 || h <= 0) return 0;
  return ready_ ? 1 : 2;
}

int BilateralFilterCn::procTogether(const Sweep* all, int count) {
  if (count < 1 || count > kMaxSweep) return 2;
  Sweep sweeps[kMaxSweep];  // those with something to filter
  int n = 0;
  for (int i = 0; i < count; ++i) {
    const Sweep& s = all[i];
    const int verdict = s.filter ? s.filter->accepts(s.src, s.dst, s.guide) : 2;
    if (verdict == 2) return 2;
    if (verdict == 1) sweeps[n++] = s;
  }
  if (n == 0) return 0;
  count = n;
  gridsTogether(sweeps, count);
  const vl::StageTimer timer(vl::Stage::kGridSlice);
  std::unique_ptr<Slicer> slicers[kMaxSweep];
  long grains[kMaxSweep], chunks[kMaxSweep];
  for (int i = 0; i < count; ++i) {
    const Sweep& s = sweeps[i];
    const int w = s.guide->roiWidth, h = s.guide->roiHeight;
    slicers[i] = std::make_unique<Slicer>(*s.filter, s.dst, s.guide);
    grains[i] = vl::rowGrain(h, w, 4.0 + 12.0 * s.filter->channels_);
    chunks[i] = vl::chunkCount(h, grains[i]);
  }
  chunksTogether(chunks, count, [&](int i, long c) {
    const int y0 = static_cast<int>(c * grains[i]);
    const int y1 = static_cast<int>(std::min<long>(sweeps[i].guide->roiHeight, y0 + grains[i]));
    slicers[i]->rows(y0, y1);
    if (sweeps[i].rowsDone) (*sweeps[i].rowsDone)(y0, y1);
  });
  return 0;
}

int BilateralFilterCn::gridsTogether(const Sweep* sweeps, int count) {
  if (count < 1 || count > kMaxSweep) return 2;
  for (int i = 0; i < count; ++i) {
    const Sweep& s = sweeps[i];
    if (!s.filter || s.filter->accepts(s.src, s.dst, s.guide) != 1) return 2;
  }
  std::unique_ptr<GridBlur> blurs[kMaxSweep];
  std::unique_ptr<LaneSplat> splats[kMaxSweep];
  float* grids[kMaxSweep];
  long chunks[kMaxSweep];
  for (int i = 0; i < count; ++i) {
    BilateralFilterCn& f = *sweeps[i].filter;
    const int w = sweeps[i].guide->roiWidth, h = sweeps[i].guide->roiHeight;
    grids[i] = f.grid_.data();
    blurs[i] = std::make_unique<GridBlur>(f.shape_, f.channels_ + 1, &grids[i], nullptr, 1, true, i);
    splats[i] = std::make_unique<LaneSplat>(f.shape_, f.range_, f.spatialSample_, sweeps[i].src, f.channels_,
                                            sweeps[i].guide, w, h, grids[i], *blurs[i]);
  }
  // Blur chunk c of filter i runs as soon as the splat chunks of the slabs it reads are
  // done, on the thread that finished the last of them (no thread waits).
  std::vector<std::atomic<int>> splatsMissing[kMaxSweep];
  std::vector<std::pair<long, long>> splatsRead[kMaxSweep];  // per blur chunk: first and last splat chunk
  for (int i = 0; i < count; ++i) {
    const long blurChunks = blurs[i]->chunks(), grain = splats[i]->grain();
    const int lastSlab = sweeps[i].filter->shape_.gy - 1;
    splatsMissing[i] = std::vector<std::atomic<int>>(static_cast<std::size_t>(blurChunks));
    for (long c = 0; c < blurChunks; ++c) {
      int y0, y1;
      blurs[i]->chunkSlabs(c, &y0, &y1);
      const long first = (y0 - 1) / grain, last = std::min(y1, lastSlab) / grain;
      splatsRead[i].emplace_back(first, last);
      splatsMissing[i][static_cast<std::size_t>(c)].store(static_cast<int>(last - first + 1), std::memory_order_relaxed);
    }
    chunks[i] = splats[i]->chunks();
  }
  const vl::StageTimer timer(vl::Stage::kGridSplat);
  chunksTogether(chunks, count, [&](int i, long j) {
    splats[i]->runChunk(j);
    for (std::size_t c = 0; c < splatsRead[i].size(); ++c)
      if (splatsRead[i][c].first <= j && j <= splatsRead[i][c].second &&
          splatsMissing[i][c].fetch_sub(1, std::memory_order_acq_rel) == 1)
        blurs[i]->runChunk(static_cast<long>(c));
  });
  return 0;
}

BilateralFilterCn::Slicer::Slicer(const BilateralFilterCn& filter, GIMG<float>* const* dst, const GIMG<float>* guide)
    : filter_(filter), dst_(dst), guide_(guide),
      cols_(filter.shape_, filter.channels_ + 1, filter.spatialSample_, guide->roiWidth) {}

void BilateralFilterCn::Slicer::rows(int y0, int y1) const {
  const BilateralFilterCn& f = filter_;
  const int channels = f.channels_, lanes = channels + 1, width = guide_->roiWidth;
  const std::size_t slab = f.shape_.slab() * lanes;
  const std::size_t rowStep = static_cast<std::size_t>(f.shape_.gz) * lanes;
  const float* grid = f.grid_.data();
  const auto row = [&](int y, std::size_t base, const std::size_t* colOffset, const float* colFrac,
                       const float* colKeep, const int* zc, const float* zf, float fy) {
    const float* cells = grid + base;
    if (channels == 3) {  // the common count, eight pixels at a time
      sliceRow3(cells, colOffset, colFrac, colKeep, zc, zf, width, rowStep, slab, fy, dst_[0]->roiRow(y),
                dst_[1]->roiRow(y), dst_[2]->roiRow(y));
      return;
    }
    for (int ch = 0; ch < channels; ++ch) {
      float* __restrict out = dst_[ch]->roiRow(y);
      for (int x = 0; x < width; ++x) {
        const std::size_t i = colOffset[x] + static_cast<std::size_t>(zc[x]) * lanes + 1 + ch;
        out[x] = trilinearLane(cells, i, lanes, rowStep, slab, colFrac[x], fy, zf[x]);
      }
    }
  };
  sliceBand(f.shape_, lanes, f.range_, f.spatialSample_, guide_, width, cols_, y0, y1, row);
}

bool BilateralFilterCn::guardsIntact() const { return grid_.guardIntact(); }

void BilateralFilterCn::release() {
  ready_ = false;
  shape_ = GridShape();
  channels_ = 0;
  grid_.release();
}
