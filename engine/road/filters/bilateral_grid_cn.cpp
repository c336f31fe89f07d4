#include "road/filters/bilateral_grid_cn.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/kernel_clones.h"
#include "foundation/parallel.h"
#include "foundation/stage_times.h"
#include "foundation/thread_scratch.h"

namespace {

// at[x] := colOffset[x] + lanes map.splatCell(g[x]), the first float of the cell that
// column x adds to, for the width columns of a row.
VL_KERNEL_CLONES void guideCells(const GuideRange& map, const float* __restrict g, int width,
                                  const std::size_t* __restrict colOffset, int lanes,
                                  std::size_t* __restrict at) {
  const GuideRange m = map;
  for (int x = 0; x < width; ++x) at[x] = colOffset[x] + static_cast<std::size_t>(m.splatCell(g[x]) * lanes);
}

// n cells of four floats := (w, 0, 0, 0), two cells a store.
VL_KERNEL_CLONES void clearCells4(float* cells, std::size_t n, float w) {
  typedef float Cells2 __attribute__((vector_size(32)));
  const Cells2 v = {w, 0.0f, 0.0f, 0.0f, w, 0.0f, 0.0f, 0.0f};
  std::size_t i = 0;
  for (; i + 2 <= n; i += 2) std::memcpy(cells + 4 * i, &v, sizeof(v));
  if (i < n) std::memcpy(cells + 4 * i, &v, sizeof(v) / 2);
}

// One image row of three planes added into its slab of four-float cells: the cell of
// column x (at float at[x]) += (1, s0[x], s1[x], s2[x]), in column order. Four columns
// are transposed into four cell-shaped vectors at a time.
VL_KERNEL_CLONES void splatRow3(const float* s0, const float* s1, const float* s2,
                                 int width, const std::size_t* at, float* cells) {
  const auto add = [&](int x, __m128 v) {
    float* cell = cells + at[x];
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
// weight and its value in plane c to lane 1 + c, slab by slab in image order: into the
// grid in chunks of slabs, each slab once complete going to the blur's slabReady
// (runChunk), or one slab anywhere (slab).
class LaneSplat {
 public:
  LaneSplat(const GridShape& shape, const GuideRange& map, int spatialSample, const GIMG<float>* const* planes,
            int channels, const GIMG<float>* guide, int width, int height, float* grid = nullptr,
            GridBlur* blur = nullptr)
      : shape_(shape), map_(map), spatialSample_(spatialSample), planes_(planes), channels_(channels),
        guide_(guide), width_(width), height_(height), grid_(grid), blur_(blur),
        grain_(slabGrain(shape, spatialSample, static_cast<double>(width) * (2 + channels))),
        colOffset_(gridScratch<std::size_t>(static_cast<std::size_t>(width))) {
    for (int x = 0; x < width; ++x)
      colOffset_[x] = shape.index(kGridFirstCell + x / spatialSample, 0, 0) * static_cast<std::size_t>(channels + 1);
  }

  long chunks() const { return vl::chunkCount(shape_.gy, grain_); }

  void runChunk(long c) const {
    const std::size_t slabFloats = shape_.slab() * (channels_ + 1);
    std::size_t* at = vl::threadScratch<SplatGuideCells, std::size_t>(static_cast<std::size_t>(width_));
    for (long y = c * grain_; y < std::min<long>(shape_.gy, (c + 1) * grain_); ++y) {
      slab(static_cast<int>(y), grid_ + y * slabFloats, at);
      if (blur_) blur_->slabReady(static_cast<int>(y));
    }
  }

  // Slab y of the grid into `cells`; `at` has room for a row of cell offsets.
  void slab(int y, float* cells, std::size_t* __restrict at) const {
    const int lanes = channels_ + 1;
    const std::size_t slabFloats = shape_.slab() * lanes;
    if (lanes == 4) {
      clearCells4(cells, slabFloats / 4, 1e-11f);
    } else {
      std::fill_n(cells, slabFloats, 0.0f);
      for (std::size_t i = 0; i < slabFloats; i += lanes) cells[i] = 1e-11f;
    }
    int first, end;
    if (!slabRows(y, spatialSample_, height_, &first, &end)) return;
    for (int r = first; r < end; ++r) {
      guideCells(map_, guide_->roiRow(r), width_, colOffset_.get(), lanes, at);
      if (channels_ == 3) {  // the common count, four lanes added at once
        splatRow3(planes_[0]->roiRow(r), planes_[1]->roiRow(r), planes_[2]->roiRow(r), width_, at, cells);
        continue;
      }
      const float* src[kGridMaxChannels];
      for (int ch = 0; ch < channels_; ++ch) src[ch] = planes_[ch]->roiRow(r);
      for (int x = 0; x < width_; ++x) {
        float* cell = cells + at[x];
        cell[0] += 1.0f;
        for (int ch = 0; ch < channels_; ++ch) cell[1 + ch] += src[ch][x];
      }
    }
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
  GridBlur* blur_;
  long grain_;
  std::unique_ptr<std::size_t[]> colOffset_;  // the first float of each column's cells in a slab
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
// the AVX2 and AVX-512 builds): every lane computes what trilinearLane computes for its
// value.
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

// Sixteen floats as one AVX-512 register, in the wide build only.
typedef float Floats16 __attribute__((vector_size(64)));

// *c := [the eight floats at a | the eight at b] x w.
__attribute__((always_inline)) inline void cornerPair(const float* a, const float* b, const Floats16& w, Floats16* c) {
  Floats8 lo, hi;
  std::memcpy(&lo, a, sizeof(lo));
  std::memcpy(&hi, b, sizeof(hi));
  *c = __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15) * w;
}

// pixelPair with both pixels in one register: [corner of pixel x + P | corner of pixel
// x + 4 + P], weighted and summed as the two halves pixelPair computes apart. wz =
// [wz0 | wz1], keep and frac hold 1 - fx and fx of pixels x .. x + 7 twice, and wy is
// that of pixelPair twice.
template <int P>
__attribute__((always_inline)) inline void pixelPairWide(const float* cells, const std::size_t* colOffset,
                                                         const int* zc, int x, const Floats16& wz,
                                                         const Floats16& keep, const Floats16& frac, std::size_t x1,
                                                         std::size_t y1, const Floats16& wy, Floats8* r) {
  const float* p = cells + colOffset[x + P] + static_cast<std::size_t>(zc[x + P]) * 4;
  const float* q = cells + colOffset[x + 4 + P] + static_cast<std::size_t>(zc[x + 4 + P]) * 4;
  const Floats16 w = __builtin_shufflevector(wz, wz, P, P, P, P, 4 + P, 4 + P, 4 + P, 4 + P, 8 + P, 8 + P, 8 + P,
                                             8 + P, 12 + P, 12 + P, 12 + P, 12 + P);
  const Floats16 gx = __builtin_shufflevector(keep, keep, P, P, P, P, P, P, P, P, 12 + P, 12 + P, 12 + P, 12 + P,
                                              12 + P, 12 + P, 12 + P, 12 + P);
  const Floats16 hx = __builtin_shufflevector(frac, frac, P, P, P, P, P, P, P, P, 12 + P, 12 + P, 12 + P, 12 + P,
                                              12 + P, 12 + P, 12 + P, 12 + P);
  Floats16 a0, a1, b0, b1;
  cornerPair(p, q, w, &a0);
  cornerPair(p + x1, q + x1, w, &a1);
  cornerPair(p + y1, q + y1, w, &b0);
  cornerPair(p + y1 + x1, q + y1 + x1, w, &b1);
  const Floats16 z0 = __builtin_shufflevector(a0, b0, 0, 1, 2, 3, 16, 17, 18, 19, 8, 9, 10, 11, 24, 25, 26, 27) +
                      __builtin_shufflevector(a0, b0, 4, 5, 6, 7, 20, 21, 22, 23, 12, 13, 14, 15, 28, 29, 30, 31);
  const Floats16 z1 = __builtin_shufflevector(a1, b1, 0, 1, 2, 3, 16, 17, 18, 19, 8, 9, 10, 11, 24, 25, 26, 27) +
                      __builtin_shufflevector(a1, b1, 4, 5, 6, 7, 20, 21, 22, 23, 12, 13, 14, 15, 28, 29, 30, 31);
  const Floats16 t = (gx * z0 + hx * z1) * wy;
  *r = __builtin_shufflevector(t, t, 0, 1, 2, 3, 8, 9, 10, 11) + __builtin_shufflevector(t, t, 4, 5, 6, 7, 12, 13, 14, 15);
}

// One row of the three-channel slice: o_c[x] := lane 1 + c of the trilinear read at
// cells + colOffset[x] + zc[x] cells, eight pixels at a time, two of them a register in
// the wide build.
template <bool Wide>
__attribute__((always_inline)) inline void sliceRow3Of(const float* cells, const std::size_t* colOffset,
                                                       const float* colFrac, const float* colKeep, const int* zc,
                                                       const float* zf, int width, std::size_t rowStep,
                                                       std::size_t slab, float fy, float* o0, float* o1, float* o2) {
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
    if constexpr (Wide) {
      const Floats16 wz = __builtin_shufflevector(wz0, wz1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
      Floats8 k, f;
      std::memcpy(&k, colKeep + x, sizeof(k));
      std::memcpy(&f, colFrac + x, sizeof(f));
      const Floats16 keep = __builtin_shufflevector(k, k, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
      const Floats16 frac = __builtin_shufflevector(f, f, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
      const Floats16 wy2 = __builtin_shufflevector(wy, wy, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
      pixelPairWide<0>(cells, colOffset, zc, x, wz, keep, frac, rowStep, slab, wy2, &r0);
      pixelPairWide<1>(cells, colOffset, zc, x, wz, keep, frac, rowStep, slab, wy2, &r1);
      pixelPairWide<2>(cells, colOffset, zc, x, wz, keep, frac, rowStep, slab, wy2, &r2);
      pixelPairWide<3>(cells, colOffset, zc, x, wz, keep, frac, rowStep, slab, wy2, &r3);
    } else {
      pixelPair<0>(cells, colOffset, colFrac, colKeep, zc, x, wz0, wz1, rowStep, slab, wy, &r0);
      pixelPair<1>(cells, colOffset, colFrac, colKeep, zc, x, wz0, wz1, rowStep, slab, wy, &r1);
      pixelPair<2>(cells, colOffset, colFrac, colKeep, zc, x, wz0, wz1, rowStep, slab, wy, &r2);
      pixelPair<3>(cells, colOffset, colFrac, colKeep, zc, x, wz0, wz1, rowStep, slab, wy, &r3);
    }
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

VL_KERNEL_CLONES void sliceRow3(const float* cells, const std::size_t* colOffset, const float* colFrac,
                                 const float* colKeep, const int* zc, const float* zf, int width,
                                 std::size_t rowStep, std::size_t slab, float fy, float* o0, float* o1, float* o2) {
  sliceRow3Of<false>(cells, colOffset, colFrac, colKeep, zc, zf, width, rowStep, slab, fy, o0, o1, o2);
}

VL_KERNEL_WIDE void sliceRow3Wide(const float* cells, const std::size_t* colOffset, const float* colFrac,
                                  const float* colKeep, const int* zc, const float* zf, int width,
                                  std::size_t rowStep, std::size_t slab, float fy, float* o0, float* o1, float* o2) {
  sliceRow3Of<true>(cells, colOffset, colFrac, colKeep, zc, zf, width, rowStep, slab, fy, o0, o1, o2);
}

// Row y of the slice into dst[c]->roiRow(y): the trilinear reads of the slab pair whose
// first cell is at `cells` (the second `slab` floats on), at the row's guide cells zc and
// fractions zf and row fraction fy.
void sliceRowOf(int channels, const float* cells, const SliceColumns& cols, const int* zc, const float* zf,
                int width, std::size_t rowStep, std::size_t slab, float fy, GIMG<float>* const* dst, int y) {
  if (channels == 3) {  // the common count, eight pixels at a time
    const auto row = vl::wideVectors() ? sliceRow3Wide : sliceRow3;
    row(cells, cols.offset.get(), cols.frac.get(), cols.keep.get(), zc, zf, width, rowStep, slab, fy,
        dst[0]->roiRow(y), dst[1]->roiRow(y), dst[2]->roiRow(y));
    return;
  }
  const std::size_t lanes = static_cast<std::size_t>(channels) + 1;
  for (int ch = 0; ch < channels; ++ch) {
    float* __restrict out = dst[ch]->roiRow(y);
    for (int x = 0; x < width; ++x) {
      const std::size_t i = cols.offset[x] + static_cast<std::size_t>(zc[x]) * lanes + 1 + ch;
      out[x] = trilinearLane(cells, i, lanes, rowStep, slab, cols.frac[x], fy, zf[x]);
    }
  }
}

}  // namespace

int BilateralFilterCn::shapeFor(int channels, int width, int height, int spatialSample, float rangeMin,
                                float rangeMax, float rangeSample) {
  GridShape shape;
  if (channels < 1 || channels > kMaxChannels ||
      !gridShapeFor(width, height, spatialSample, rangeMin, rangeMax, rangeSample, &shape))
    return 5;
  width_ = width;
  height_ = height;
  spatialSample_ = spatialSample;
  range_ = GuideRange(rangeMin, rangeMax, rangeSample, shape);
  shape_ = shape;
  channels_ = channels;
  return 0;
}

int BilateralFilterCn::setup(int channels, int width, int height, int spatialSample, float rangeMin,
                             float rangeMax, float rangeSample) {
  const int oldChannels = channels_;
  const bool wasReady = ready_;
  if (shapeFor(channels, width, height, spatialSample, rangeMin, rangeMax, rangeSample) != 0) return 5;
  const std::size_t floats = shape_.cells() * static_cast<std::size_t>(channels + 1);
  // A grid allocated for at least as many cells is kept (a walk's passes change the shape a
  // little from pass to pass).
  if (wasReady && channels == oldChannels && grid_.reuse(floats)) return 0;
  const GridShape shape = shape_;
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
  if (!src || !dst || !guide || !src[0]) return 2;
  const int w = guide->roiWidth, h = guide->roiHeight;
  if (src[0]->width != width_ || src[0]->height != height_) return 2;
  for (int c = 0; c < channels_; ++c) {
    if (!src[c] || src[c]->roiWidth != w || src[c]->roiHeight != h) return 2;
    if (!dst[c] || dst[c]->roiWidth != w || dst[c]->roiHeight != h) return 2;
  }
  if (w <= 0 || h <= 0) return 0;
  if (!ready_) return 2;

  const int lanes = channels_ + 1;
  float* grid = grid_.data();
  GridBlur blur(shape_, lanes, &grid, nullptr, 1, true);  // blurAndNormaliseLanes
  const LaneSplat splat(shape_, range_, spatialSample_, src, channels_, guide, w, h, grid, &blur);
  {
    const vl::StageTimer timer(vl::Stage::kGridSplat);
    vl::parallelFor(splat.chunks(), 1, [&](long j0, long j1) {
      for (long j = j0; j < j1; ++j) splat.runChunk(j);
    });
    blur.run();
  }
  const vl::StageTimer timer(vl::Stage::kGridSlice);
  const SliceColumns cols(shape_, lanes, spatialSample_, w);
  const std::size_t slab = shape_.slab() * lanes, rowStep = static_cast<std::size_t>(shape_.gz) * lanes;
  const auto row = [&](int y, std::size_t base, const std::size_t*, const float*, const float*, const int* zc,
                       const float* zf, float fy) {
    sliceRowOf(channels_, grid + base, cols, zc, zf, w, rowStep, slab, fy, dst, y);
  };
  vl::parallelRows(h, w, 4.0 + 12.0 * channels_, [&](long y0, long y1) {
    sliceBand(shape_, lanes, range_, spatialSample_, guide, w, cols, y0, y1, row);
    if (rowsDone) (*rowsDone)(static_cast<int>(y0), static_cast<int>(y1));
  });
  return 0;
}

struct BilateralFilterCn::Bands::Parts {
  const BilateralFilterCn& filter;
  GIMG<float>* const* dst;
  const GIMG<float>* guide;
  LaneSplat splat;
  SliceColumns cols;
};

BilateralFilterCn::Bands::Bands(const BilateralFilterCn& filter, const GIMG<float>* const* src,
                                GIMG<float>* const* dst, const GIMG<float>* guide)
    : parts_(new Parts{filter, dst, guide,
                       LaneSplat(filter.shape_, filter.range_, filter.spatialSample_, src, filter.channels_, guide,
                                 guide->roiWidth, guide->roiHeight),
                       SliceColumns(filter.shape_, filter.channels_ + 1, filter.spatialSample_, guide->roiWidth)}) {}

BilateralFilterCn::Bands::~Bands() = default;

// A splatted slab, a ring of three x-z blurs, a window of consecutive blurred slabs and
// the x-z blur's rows.
constexpr int kBandWindow = 4;

std::size_t BilateralFilterCn::Bands::memoryFloats(const GridShape& shape, int channels) {
  const std::size_t lanes = static_cast<std::size_t>(channels) + 1;
  return (4 + kBandWindow) * shape.slab() * lanes + kGridXzWorkRows * static_cast<std::size_t>(shape.gz) * lanes;
}

namespace {

// The blurred slabs first .. last that rows [y0, y1) (y0 < y1) read; their y pass reads
// the x-z blurs of first - 1 .. last + 1.
void slabsOfRows(int y0, int y1, int spatialSample, int* first, int* last) {
  float unused;
  sliceAxis(y0, spatialSample, first, &unused);
  sliceAxis(y1 - 1, spatialSample, last, &unused);
  ++*last;
}

}  // namespace

BlockSpan BilateralFilterCn::Bands::rowsRead(BlockSpan rows) const {
  BlockSpan read = rows;
  if (rows.begin >= rows.end) return read;
  const BilateralFilterCn& f = parts_->filter;
  int slab0, slab1;
  slabsOfRows(rows.begin, rows.end, f.spatialSample_, &slab0, &slab1);
  for (int k = slab0 - 1; k <= slab1 + 1; ++k) {
    int r0, r1;
    if (!slabRows(gridBlurSource(k, f.shape_.gy), f.spatialSample_, parts_->guide->roiHeight, &r0, &r1)) continue;
    read = BlockSpan{std::min(read.begin, r0), std::max(read.end, r1)};
  }
  return read;
}

void BilateralFilterCn::Bands::run(int y0, int y1, float* memory) const {
  if (y0 >= y1) return;
  const Parts& p = *parts_;
  const BilateralFilterCn& f = p.filter;
  const GridShape& shape = f.shape_;
  const int lanes = f.channels_ + 1, width = p.guide->roiWidth, s = f.spatialSample_;
  const std::size_t slab = shape.slab() * lanes, rowStep = static_cast<std::size_t>(shape.gz) * lanes;
  int first, last;
  slabsOfRows(y0, y1, s, &first, &last);
  constexpr int kWindow = kBandWindow;
  float* splatted = memory;
  float* ring = splatted + slab;
  float* window = ring + 3 * slab;
  float* work = window + kWindow * slab;
  std::size_t* at = vl::threadScratch<SplatGuideCells, std::size_t>(static_cast<std::size_t>(width));
  int* zc = vl::threadScratch<SliceGuideCells, int>(static_cast<std::size_t>(width));
  float* zf = vl::threadScratch<SliceGuideFractions>(static_cast<std::size_t>(width));
  const auto xz = [&](int k) { return ring + static_cast<std::size_t>((k - first + 1) % 3) * slab; };
  int windowFirst = first;  // the blurred slab in the window's first place
  int y = y0;               // the next row to slice
  for (int k = first - 1; k <= last + 1; ++k) {
    p.splat.slab(gridBlurSource(k, shape.gy), splatted, at);
    gridSlabXZ(shape, lanes, splatted, xz(k), work);
    const int blurred = k - 1;  // whose y pass can run now
    if (blurred < first) continue;
    if (blurred - windowFirst == kWindow) {  // the window moves on, keeping the slab the next rows read first
      std::memcpy(window, window + (kWindow - 1) * slab, slab * sizeof(float));
      windowFirst = blurred - 1;
    }
    gridSlabYNormalising(shape, lanes, xz(blurred - 1), xz(blurred), xz(blurred + 1),
                         window + static_cast<std::size_t>(blurred - windowFirst) * slab);
    // The rows whose slab pair is now blurred.
    for (; y < y1; ++y) {
      int cy;
      float fy;
      sliceAxis(y, s, &cy, &fy);
      if (cy + 1 > blurred) break;
      sliceCells(f.range_, p.guide->roiRow(y), width, zc, zf);
      sliceRowOf(f.channels_, window + static_cast<std::size_t>(cy - windowFirst) * slab, p.cols, zc, zf, width,
                 rowStep, slab, fy, p.dst, y);
    }
  }
}

int BilateralFilterCn::setupBands(int channels, int width, int height, int spatialSample, float rangeMin,
                                  float rangeMax, float rangeSample) {
  if (shapeFor(channels, width, height, spatialSample, rangeMin, rangeMax, rangeSample) != 0) return 5;
  const GridShape shape = shape_;
  release();  // no grid
  shape_ = shape;
  channels_ = channels;
  return 0;
}

bool BilateralFilterCn::guardsIntact() const { return grid_.guardIntact(); }

void BilateralFilterCn::release() {
  ready_ = false;
  shape_ = GridShape();
  channels_ = 0;
  grid_.release();
}
