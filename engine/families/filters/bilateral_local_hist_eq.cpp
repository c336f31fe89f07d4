/*
 * Equalises a plane through one grid that changes meaning during proc: it first holds a histogram
 * per cell column, then, after buildCurves has summed it in place, a tone curve. Clipping,
 * flattening and the blur work on counts and so come before that step, while the temporal blend
 * and the slice work on curves and follow it. setup fixes the value-to-cell map and the tone
 * weights that proc relies on.
 */
#include "families/filters/bilateral_local_hist_eq.h"

#include <algorithm>
#include <cmath>

#include "foundation/parallel.h"

namespace {
constexpr int kPad = kGridMargin;  // padding cells on each side of every axis
// Tiny positive start of the running sum, so that a column whose counts are all zero still has a
// nonzero total to divide by.
constexpr float kEmptySum = 1e-12f;
}  // namespace

// With min 0 and sample 0.1, the value 0.25 lies 2.5 cells up and is counted in cell
// kGridFirstCell + 2. A NaN value fails the first comparison and counts as max.
int BilateralLocalHistEq::ValueCells::splatCell(float v) const {
  v = v < max ? v : max;
  const float u = (v - min) / sample + static_cast<float>(kGridFirstCell);
  const int z = u > 0.0f ? static_cast<int>(u) : 0;  // toward zero, NaN to 0
  return z < lastCell ? z : lastCell;
}

// The offset is kPad, although the summed cells start at kPad + 1, so rangeMin reads the cell just
// below them, where the curve is at its low end. With min 0 and sample 0.1, the value 0.25 gives
// cell kPad + 2 and fraction 0.5. Far below the range z stops at 0 and f turns negative.
void BilateralLocalHistEq::ValueCells::sliceCell(float v, int* z, float* f) const {
  v = v < max ? v : max;
  const float c = (v - min) / sample + static_cast<float>(kPad);
  *z = c > 0.0f ? static_cast<int>(c) : 0;
  *f = c - static_cast<float>(*z);
}

int BilateralLocalHistEq::setup(int width, int height, int spatialSample, int temporal, float rangeMin,
                                float rangeMax, float rangeSample, float outLow, float outHigh, float toneAmount,
                                float toneCenter) {
  GridShape shape;
  if (!gridShapeFor(width, height, spatialSample, rangeMin, rangeMax, rangeSample, &shape)) return 5;
  grids_.prepare(shape, 1, temporal != 0);
  width_ = width;
  height_ = height;
  spatialSample_ = spatialSample;
  cells_ = ValueCells{rangeMin, rangeMax, rangeSample, shape.gz - 3};
  outLow_ = outLow;
  outHigh_ = outHigh;
  toneAmount_ = toneAmount;
  toneCenter_ = toneCenter;
  fresh_ = true;
  toneWeights_.resize(static_cast<std::size_t>(shape.gz));
  // toneWeight reads the new grid shape, toneAmount_ and toneCenter_, so the table is filled after
  // all three are in place.
  for (int d = 0; d < shape.gz; ++d) toneWeights_[d] = toneWeight(d);
  return 0;
}

// A bell over the cells with a separate width on either side of the centre. For 20 cells and
// centre 0.5, cell 16 gives t = 6 / 3 = 2 and e = 0.018. A positive amount lifts the centre to 1 +
// amount; a negative one leaves the centre at 1 and lifts the far cells towards 1 - amount. The
// 1e-6 avoids 0 / 0 at cell 0 when the centre is 0.
float BilateralLocalHistEq::toneWeight(int d) const {
  const float n = static_cast<float>(grids_.shape().gz);
  const float c = toneCenter_ * n;
  const float u = static_cast<float>(d) - c;
  const float t = u > 0.0f ? u / (kToneWidth * (1.0f - toneCenter_) * n + 1e-6f) : u / (kToneWidth * c + 1e-6f);
  const double e = std::exp(-static_cast<double>(t) * t);
  return static_cast<float>(toneAmount_ > 0.0f ? 1.0 + toneAmount_ * e : 1.0 - toneAmount_ * (1.0 - e));
}

int BilateralLocalHistEq::proc(GIMG<float>* plane, float flatten, float alpha, float clipLimit) {
  if (!plane || plane->width != width_ || plane->height != height_) return 2;
  clipLimit_ = clipLimit;
  const int w = plane->roiWidth, h = plane->roiHeight;
  if (w <= 0 || h <= 0) return 0;
  if (!grids_.ready()) return 2;

  const GridShape& shape = grids_.shape();
  float* hist = grids_.grid(kHist);
  // Every cell starts with a prior count of 0.25.
  splatJoint(shape, cells_, spatialSample_, nullptr, 0, plane, w, h, hist, nullptr, 0.25f);
  limitContrast();
  const float keep = flatten > 0.0f ? (flatten < 1.0f ? flatten : 1.0f) : 0.0f;
  if (keep < 0.99f) flattenHistograms(keep);
  blurGrid(shape, hist);
  buildCurves();
  if (grids_.temporal()) blendWithPrevious(shape, hist, grids_.previous(), alpha, fresh_);
  sliceJoint(shape, cells_, spatialSample_, &plane, 1, plane, w, h, &hist);
  fresh_ = false;
  return 0;
}

// Per cell column: the limit L is clipLimit times the mean count times kClipScale, raised
// smoothly towards the column's peak as clipLimit goes from 0.8 to 1; the counts above L
// are cut and spread evenly over the column.
void BilateralLocalHistEq::limitContrast() {
  const GridShape& shape = grids_.shape();
  float* const hist = grids_.grid(kHist);
  const int gx = shape.gx, gy = shape.gy, gz = shape.gz;
  const float limit = clipLimit_;
  vl::parallelRows(gy, static_cast<long>(gx) * gz, 4.0, [&](long y0, long y1) {
    for (int y = static_cast<int>(y0); y < y1; ++y) {
      for (int x = 0; x < gx; ++x) {
        float* __restrict col = hist + shape.index(x, y, 0);
        float sum = 0.0f, peak = 0.0f;
        for (int d = 0; d < gz; ++d) {
          sum += col[d];
          peak = std::max(peak, col[d]);
        }
        const float mean = sum / static_cast<float>(gz) * kClipScale;
        float L = limit * mean;
        // Starts at 0.8 mean, where the plain limit leaves off, and reaches the peak at limit 1,
        // so nothing is cut there. With mean 2, peak 10 and limit 0.9, L = 1.6 + 8.4 x 0.5 = 5.8.
        if (limit > 0.8f && peak > mean) L = 0.8f * mean + (peak - 0.8f * mean) * (limit - 0.8f) / 0.2f;
        float excess = 0.0f;
        for (int d = 0; d < gz; ++d) excess += std::max(0.0f, col[d] - L);
        // Sharing the excess among all gz cells keeps the column's total. With 32 counts in one of
        // 16 cells and L = 12, the excess 20 gives 1.25 per cell: 13.25 + 15 x 1.25 = 32.
        excess /= static_cast<float>(gz);
        for (int d = 0; d < gz; ++d) col[d] = std::min(L, col[d]) + excess;
      }
    }
  });
}

// Per cell column: count := count keep + (1 - keep) m, m the column's count spread over
// its data cells.
void BilateralLocalHistEq::flattenHistograms(float keep) {
  const GridShape& shape = grids_.shape();
  float* const hist = grids_.grid(kHist);
  const int gx = shape.gx, gy = shape.gy, gz = shape.gz;
  const float spread = 1.0f - keep;
  vl::parallelRows(gy, static_cast<long>(gx) * gz, 3.0, [&](long y0, long y1) {
    for (int y = static_cast<int>(y0); y < y1; ++y) {
      for (int x = 0; x < gx; ++x) {
        float* __restrict col = hist + shape.index(x, y, 0);
        float sum = 0.0f;
        for (int d = 0; d < gz; ++d) sum += col[d];
        // The divisor is the number of cells that buildCurves sums, so at keep 0 those cells
        // together hold the column's full count.
        const float m = sum / static_cast<float>(gz - 2 * kPad - 2);
        for (int d = 0; d < gz; ++d) col[d] = col[d] * keep + spread * m;
      }
    }
  });
}

// Per inner cell column: the tone-weighted running sum of the data cells, the padding
// cells below at ~0 and above at the total, all scaled into outLow .. outLow + outHigh
// (1 - outLow) (cell 0 stays ~0).
void BilateralLocalHistEq::buildCurves() {
  const GridShape& shape = grids_.shape();
  float* const hist = grids_.grid(kHist);
  const int gx = shape.gx, gy = shape.gy, gz = shape.gz;
  const float* const wt = toneWeights_.data();
  const float low = outLow_, high = outHigh_;
  vl::parallelRows(gy - kPad - (kPad), static_cast<long>(gx) * gz, 6.0, [&](long y0, long y1) {
    for (int y = static_cast<int>(y0 + (kPad)); y < y1 + (kPad); ++y) {
      for (int x = kPad; x <= gx - kPad - 1; ++x) {
        float* __restrict col = hist + shape.index(x, y, 0);
        for (int d = 0; d <= kPad; ++d) col[d] = wt[d] * kEmptySum;
        float S = kEmptySum;
        for (int d = kPad + 1; d <= gz - kPad - 2; ++d) {
          S += wt[d] * col[d];
          col[d] = S;
        }
        for (int d = gz - kPad - 1; d < gz; ++d) col[d] = wt[d] * S;
        // Dividing by this maps the total S to low + high (1 - low). With low 0.05 and high 0.95
        // the curve ends at 0.9525, and a running sum of S / 2 becomes 0.50125.
        const float scale = S / high / (1.0f - low);
        for (int d = kPad; d < gz; ++d) col[d] = col[d] / scale + low;
      }
    }
  });
}

void BilateralLocalHistEq::release() { grids_.release(); }
