#include "filters/bilateral_grid_cn.h"

#include "core/stage_times.h"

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
  // Grids allocated for at least as many cells are kept (a walk's passes change the shape
  // a little from pass to pass, and the effect keeps its grids from call to call).
  bool keep = ready_ && channels == channels_ && weights_.reuse(shape.cells());
  for (int c = 0; keep && c < channels; ++c) keep = values_[c].reuse(shape.cells());
  if (keep) {
    shape_ = shape;
    return 0;
  }

  release();
  shape_ = shape;
  channels_ = channels;
  try {
    weights_.allocate(shape.cells());
    for (int c = 0; c < channels; ++c) values_[c].allocate(shape.cells());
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

int BilateralFilterCn::proc(const GIMG<float>* const* src, GIMG<float>* const* dst, const GIMG<float>* guide) {
  if (!src || !dst || !guide || !src[0]) return 2;
  const int w = guide->roiWidth, h = guide->roiHeight;
  if (src[0]->width != width_ || src[0]->height != height_) return 2;
  for (int c = 0; c < channels_; ++c) {
    if (!src[c] || src[c]->roiWidth != w || src[c]->roiHeight != h) return 2;
    if (!dst[c] || dst[c]->roiWidth != w || dst[c]->roiHeight != h) return 2;
  }
  if (w <= 0 || h <= 0) return 0;
  if (!ready_) return 2;

  float* values[kMaxChannels];
  for (int c = 0; c < channels_; ++c) values[c] = values_[c].data();
  {
    const vl::StageTimer timer(vl::Stage::kGridSplat);
    splatJoint(shape_, range_, spatialSample_, src, channels_, guide, w, h, weights_.data(), values);
  }
  {
    const vl::StageTimer timer(vl::Stage::kGridBlur);
    blurWeightsAndNormaliseValues(shape_, weights_.data(), values, channels_);
  }
  const vl::StageTimer timer(vl::Stage::kGridSlice);
  sliceJoint(shape_, range_, spatialSample_, dst, channels_, guide, w, h, values);
  return 0;
}

bool BilateralFilterCn::guardsIntact() const {
  if (!weights_.guardIntact()) return false;
  for (const GridArray& v : values_)
    if (!v.guardIntact()) return false;
  return true;
}

void BilateralFilterCn::release() {
  ready_ = false;
  GridArray* arrays[kMaxChannels + 1] = {&weights_};
  for (int c = 0; c < kMaxChannels; ++c) arrays[1 + c] = &values_[c];
  shape_ = GridShape();
  channels_ = 0;
  releaseGridArrays(arrays, kMaxChannels + 1);
}
