/*
 * Smooths an image in place under the control of a guide image, using a coarse grid over position
 * and guide value. The set-up sizes the grids and must succeed before an image can be processed.
 * Each call then splats the image into a value grid and a weight grid, blurs both, divides one by
 * the other and reads the result back through the guide. In temporal mode the divided grid is also
 * mixed with the one kept from the previous call, so the calls of a sequence must come in order.
 */
#include "filters/bilateral_filter.h"

#include <cstring>

int BilateralFilter::setup(int width, int height, int spatialSample, int temporal, float rangeMin,
                           float rangeMax, float rangeSample) {
  GridShape shape;
  // Refused settings return before a member changes, so an earlier set-up stays usable.
  if (!gridShapeFor(width, height, spatialSample, rangeMin, rangeMax, rangeSample, &shape)) return 5;
  const bool mode = temporal != 0;
  // Must be worked out before the members below are overwritten. Grids of the same shape and mode
  // are reused, while the range and sizes are still renewed.
  const bool keep = ready_ && shape == shape_ && mode == temporal_;
  width_ = width;
  height_ = height;
  spatialSample_ = spatialSample;
  range_ = GuideRange(rangeMin, rangeMax, rangeSample, shape);
  // Set even when the grids are kept, so the next image does not mix with history from before this
  // set-up.
  fresh_ = true;
  if (keep) return 0;

  // release() resets shape_, so the new shape can be stored only afterwards.
  release();
  shape_ = shape;
  temporal_ = mode;
  try {
    weights_.allocate(shape.cells());
    values_.allocate(shape.cells());
    temp_.allocate(shape.cells());
    if (mode) prev_.allocate(shape.cells());
  } catch (...) {
    // Frees the grids obtained so far; ready_ stays false, and proc then refuses to work on a
    // non-empty area.
    release();
    throw;
  }
  ready_ = true;
  return 0;
}

int BilateralFilter::proc(GIMG<float>* srcDst, const GIMG<float>* guide, float alpha) {
  if (!srcDst || !guide) return 2;
  if (srcDst->width != width_ || srcDst->height != height_) return 2;
  const int w = srcDst->roiWidth, h = srcDst->roiHeight;
  if (guide->roiWidth != w || guide->roiHeight != h) return 2;
  // An empty area counts as success and leaves fresh_ and the history as they are.
  if (w <= 0 || h <= 0) return 0;
  if (!ready_) return 2;

  float* values = values_.data();
  splatJoint(shape_, range_, spatialSample_, &srcDst, 1, guide, w, h, weights_.data(), &values);
  // Both grids get the same blur, so its constant factor cancels in the division that follows.
  blurGrid(shape_, weights_.data(), temp_.data());
  blurGrid(shape_, values, temp_.data());
  normaliseGrid(shape_, values, weights_.data());
  // Comes after the division, so the history holds normalised values and not weighted sums.
  if (temporal_) blendWithPrevious(alpha);
  sliceJoint(shape_, range_, spatialSample_, &srcDst, 1, guide, w, h, &values);
  fresh_ = false;
  return 0;
}

// Unless fresh: prev := a prev; values := (1 - a) values + prev, cell by cell. Then prev
// := values, which seeds the recursion on the first call after a set-up.
void BilateralFilter::blendWithPrevious(float alpha) {
  const std::size_t slab = shape_.slab();
  float* const values = values_.data();
  float* const prev = prev_.data();
  if (!fresh_) {
    const float a = alpha > 0.0f ? (alpha < 1.0f ? alpha : 1.0f) : 0.0f;  // NaN counts as 0
    const float keep = 1.0f - a;
#pragma omp parallel for schedule(static) if (shape_.cells() >= kGridParallelWork)
    for (int y = 0; y < shape_.gy; ++y) {
      float* __restrict v = values + y * slab;
      float* __restrict p = prev + y * slab;
      for (std::size_t i = 0; i < slab; ++i) {
        // alpha is the share of the history: with a = 0.25, a previous 8 and a new 4, p becomes 2
        // and v becomes 3 + 2 = 5, which is then stored as the next history.
        p[i] = a * p[i];
        v[i] = keep * v[i] + p[i];
      }
    }
  }
  std::memcpy(prev, values, shape_.cells() * sizeof(float));
}

void BilateralFilter::release() {
  ready_ = false;
  shape_ = GridShape();
  GridArray* arrays[] = {&weights_, &values_, &temp_, &prev_};
  releaseGridArrays(arrays, 4);
}
