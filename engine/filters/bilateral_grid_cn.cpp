#include "filters/bilateral_grid_cn.h"

#include <immintrin.h>

#include <algorithm>

#include "core/stage_times.h"

namespace {

// z[x] := map.splatCell(g[x]) for the width columns of a row.
__attribute__((target_clones("avx2", "default"))) void guideCells(const GuideRange& map, const float* __restrict g,
                                                                   int width, int* __restrict z) {
  const GuideRange m = map;
  for (int x = 0; x < width; ++x) z[x] = m.splatCell(g[x]);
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

// Splat into cells of `lanes` floats: every cell starts at (1e-11, 0, ...) (the weight
// keeps empty cells from dividing 0 by 0 later); every pixel then adds 1 to its cell's
// weight and its value in plane c to lane 1 + c, slab by slab in image order. Each slab,
// once complete, goes to the blur's slabReady.
void splatLanes(const GridShape& shape, const GuideRange& map, int spatialSample, const GIMG<float>* const* planes,
                int channels, const GIMG<float>* guide, int width, int height, float* grid, GridBlur& blur) {
  const int lanes = channels + 1;
  const std::size_t slab = shape.slab() * lanes;
  auto colOffset = gridScratch<std::size_t>(width);
  for (int x = 0; x < width; ++x) colOffset[x] = shape.index(kGridFirstCell + x / spatialSample, 0, 0);
  forEachSlab(
      shape, height, spatialSample, static_cast<double>(width) * (2 + channels), static_cast<std::size_t>(width),
      [&](int y) {
        float* cells = grid + y * slab;
        std::fill_n(cells, slab, 0.0f);
        for (std::size_t i = 0; i < slab; i += lanes) cells[i] = 1e-11f;
      },
      [&](int y, int gy, int* __restrict z) {
        guideCells(map, guide->roiRow(y), width, z);
        float* const cells = grid + gy * slab;
        if (channels == 3) {  // the common count, four lanes added at once
          splatRow3(planes[0]->roiRow(y), planes[1]->roiRow(y), planes[2]->roiRow(y), width, colOffset.get(), z, cells);
          return;
        }
        const float* src[kGridMaxChannels];
        for (int c = 0; c < channels; ++c) src[c] = planes[c]->roiRow(y);
        for (int x = 0; x < width; ++x) {
          float* cell = cells + (colOffset[x] + z[x]) * lanes;
          cell[0] += 1.0f;
          for (int c = 0; c < channels; ++c) cell[1 + c] += src[c][x];
        }
      },
      [&](int y) { blur.slabReady(y); });
}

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

// trilinearLane of all four lanes of a cell at once (the same operations lane by lane).
inline __m128 trilinear4(const float* a, std::size_t x1, std::size_t y1, float fx, float fy, float fz) {
  const float* b = a + y1;
  const __m128 gz = _mm_set1_ps(1.0f - fz), hz = _mm_set1_ps(fz);
  const auto lerpZ = [&](const float* p) {
    return _mm_add_ps(_mm_mul_ps(gz, _mm_loadu_ps(p)), _mm_mul_ps(hz, _mm_loadu_ps(p + 4)));
  };
  const __m128 a0 = lerpZ(a), a1 = lerpZ(a + x1), b0 = lerpZ(b), b1 = lerpZ(b + x1);
  const __m128 gx = _mm_set1_ps(1.0f - fx), hx = _mm_set1_ps(fx);
  const __m128 a01 = _mm_add_ps(_mm_mul_ps(gx, a0), _mm_mul_ps(hx, a1));
  const __m128 b01 = _mm_add_ps(_mm_mul_ps(gx, b0), _mm_mul_ps(hx, b1));
  return _mm_add_ps(_mm_mul_ps(_mm_set1_ps(1.0f - fy), a01), _mm_mul_ps(_mm_set1_ps(fy), b01));
}

// Slice of a grid of cells of channels + 1 floats (weight first): every pixel of plane c
// := the trilinear read of lane 1 + c at its column, row and guide cells. Bands of rows
// run side by side; the guide may be one of the planes.
void sliceLanes(const GridShape& shape, const GuideRange& map, int spatialSample, GIMG<float>* const* planes,
                int channels, const GIMG<float>* guide, int width, int height, const float* grid,
                const BilateralFilterCn::RowsDone* rowsDone) {
  const int lanes = channels + 1;
  const std::size_t slab = shape.slab() * lanes;
  const std::size_t rowStep = static_cast<std::size_t>(shape.gz) * lanes;
  const auto bandDone = [rowsDone](int y0, int y1) {
    if (rowsDone) (*rowsDone)(y0, y1);
  };
  forEachSliceRow(shape, lanes, map, spatialSample, guide, width, height, 4.0 + 12.0 * channels,
                  [&](int y, std::size_t base, const std::size_t* colOffset, const float* colFrac, const int* zc,
                      const float* zf, float fy) {
                    const float* row = grid + base;
                    if (channels == 3) {
                      float* __restrict o0 = planes[0]->roiRow(y);
                      float* __restrict o1 = planes[1]->roiRow(y);
                      float* __restrict o2 = planes[2]->roiRow(y);
                      for (int x = 0; x < width; ++x) {
                        alignas(16) float v[4];
                        _mm_store_ps(v, trilinear4(row + colOffset[x] + zc[x] * 4, rowStep, slab, colFrac[x], fy, zf[x]));
                        o0[x] = v[1];
                        o1[x] = v[2];
                        o2[x] = v[3];
                      }
                      return;
                    }
                    for (int c = 0; c < channels; ++c) {
                      float* __restrict out = planes[c]->roiRow(y);
                      for (int x = 0; x < width; ++x) {
                        const std::size_t i = colOffset[x] + static_cast<std::size_t>(zc[x]) * lanes + 1 + c;
                        out[x] = trilinearLane(row, i, lanes, rowStep, slab, colFrac[x], fy, zf[x]);
                      }
                    }
                  },
                  bandDone);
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
    grid_.allocate(floats);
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

  float* grid = grid_.data();
  GridBlur blur(shape_, channels_ + 1, &grid, nullptr, 1, true);  // blurAndNormaliseLanes
  {
    const vl::StageTimer timer(vl::Stage::kGridSplat);
    splatLanes(shape_, range_, spatialSample_, src, channels_, guide, w, h, grid, blur);
  }
  {
    const vl::StageTimer timer(vl::Stage::kGridBlur);
    blur.run();
  }
  const vl::StageTimer timer(vl::Stage::kGridSlice);
  sliceLanes(shape_, range_, spatialSample_, dst, channels_, guide, w, h, grid_.data(), rowsDone);
  return 0;
}

bool BilateralFilterCn::guardsIntact() const { return grid_.guardIntact(); }

void BilateralFilterCn::release() {
  ready_ = false;
  shape_ = GridShape();
  channels_ = 0;
  grid_.release();
}
