#include "filters/bilateral_filter.h"

int BilateralFilter::setup(int width, int height, int spatialSample, int temporal, float rangeMin,
                           float rangeMax, float rangeSample) {
  GridShape shape;
  if (!gridShapeFor(width, height, spatialSample, rangeMin, rangeMax, rangeSample, &shape)) return 5;
  const bool mode = temporal != 0;
  const bool keep = ready_ && shape == shape_ && mode == temporal_;
  width_ = width;
  height_ = height;
  spatialSample_ = spatialSample;
  range_ = GuideRange(rangeMin, rangeMax, rangeSample, shape);
  fresh_ = true;
  if (keep) return 0;

  release();
  shape_ = shape;
  temporal_ = mode;
  try {
    weights_.allocate(shape.cells());
    values_.allocate(shape.cells());
    temp_.allocate(shape.cells());
    if (mode) prev_.allocate(shape.cells());
  } catch (...) {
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
  if (w <= 0 || h <= 0) return 0;
  if (!ready_) return 2;

  float* values = values_.data();
  splatJoint(shape_, range_, spatialSample_, &srcDst, 1, guide, w, h, weights_.data(), &values);
  blurGrid(shape_, weights_.data(), temp_.data());
  blurGrid(shape_, values, temp_.data());
  normaliseGrid(shape_, values, weights_.data());
  if (temporal_) blendWithPrevious(shape_, values, prev_.data(), alpha, fresh_);
  sliceJoint(shape_, range_, spatialSample_, &srcDst, 1, guide, w, h, &values);
  fresh_ = false;
  return 0;
}

void BilateralFilter::release() {
  ready_ = false;
  shape_ = GridShape();
  GridArray* arrays[] = {&weights_, &values_, &temp_, &prev_};
  releaseGridArrays(arrays, 4);
}
