/*
 * Filters a plane through a coarse grid addressed by position and guide value. proc splats pixel
 * values and weights into two grids, blurs both, normalises the values by the weights and slices
 * the result back into the same plane. setup has to succeed first, and fresh_ tells proc whether a
 * grid from an earlier call may be blended in.
 */
#include "families/filters/bilateral_filter.h"

int BilateralFilter::setup(int width, int height, int spatialSample, int temporal, float rangeMin,
                           float rangeMax, float rangeSample) {
  GridShape shape;
  if (!gridShapeFor(width, height, spatialSample, rangeMin, rangeMax, rangeSample, &shape)) return 5;
  grids_.prepare(shape, 2, temporal != 0);
  width_ = width;
  height_ = height;
  spatialSample_ = spatialSample;
  range_ = GuideRange(rangeMin, rangeMax, rangeSample, shape);
  fresh_ = true;
  return 0;
}

int BilateralFilter::proc(GIMG<float>* srcDst, const GIMG<float>* guide, float alpha) {
  if (!srcDst || !guide) return 2;
  if (srcDst->width != width_ || srcDst->height != height_) return 2;
  const int w = srcDst->roiWidth, h = srcDst->roiHeight;
  if (guide->roiWidth != w || guide->roiHeight != h) return 2;
  if (w <= 0 || h <= 0) return 0;
  if (!grids_.ready()) return 2;

  const GridShape& shape = grids_.shape();
  float* const weights = grids_.grid(kWeights);
  float* values = grids_.grid(kValues);
  splatJoint(shape, range_, spatialSample_, &srcDst, 1, guide, w, h, weights, &values);
  // Weights and values get the same blur, so their quotient remains a weighted mean.
  blurGrid(shape, weights);
  blurGrid(shape, values);
  normaliseGrid(shape, values, weights);
  if (grids_.temporal()) blendWithPrevious(shape, values, grids_.previous(), alpha, fresh_);
  sliceJoint(shape, range_, spatialSample_, &srcDst, 1, guide, w, h, &values);
  fresh_ = false;
  return 0;
}

void BilateralFilter::release() { grids_.release(); }
