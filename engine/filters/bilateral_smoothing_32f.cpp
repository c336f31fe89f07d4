// In-place smoothing of a float plane in 0 .. 1: optional cross median on a 16-bit
// quantisation, then the bilateral grid filter guided by the plane itself.
#include "filters/bilateral_smoothing.h"
#include "prim/arith.h"
#include "prim/convert.h"
#include "prim/copy.h"
#include "prim/median.h"

void quantisedCrossMedian32f(float* p, int step, prim::Size size, GIMG<short>* a, GIMG<short>* b, int maskSize) {
  const int w = size.width, h = size.height;
  if (w <= 0 || h <= 0) return;
  prim::mulC(p, step, 32767.0f, p, step, size);
  prim::convert(p, step, a->roiOrigin, a->step, size);
  prim::copy(a->roiOrigin, a->step, b->roiOrigin, b->step, size);
  if (w > 4 && h > 4)
    prim::filterMedianCross(a->roiRow(2) + 2, a->step, b->roiRow(2) + 2, b->step, {w - 4, h - 4}, maskSize);
  prim::convert(b->roiOrigin, b->step, p, step, size);
  prim::mulC(p, step, 3.0518509e-05f, p, step, size);
}

void CBilateral32f::init() {
  shortA.reset();
  shortB.reset();
  filter.reset();
  medianMask = 3;
  rangeSample = 0.0f;
  spatialSample = 8;
}

void CBilateral32f::prepare(int width, int height) {
  if (!shortA || shortA->width != width || shortA->height != height) {
    shortA.reset();
    shortB.reset();
    shortA = std::make_unique<GIMG<short>>(width, height);
    shortB = std::make_unique<GIMG<short>>(width, height);
  }
  if (!filter) filter = std::make_unique<BilateralFilter>();
}

int CBilateral32f::run(GIMG<float>* plane) {
  if (medianMask != 0 && medianMask != 3 && medianMask != 5) return 4;
  // Checked before the plane is touched, so a refused call loses nothing.
  if (!(rangeSample > 0.004f) || spatialSample < 4) return 4;
  const int w = plane->roiWidth, h = plane->roiHeight;
  prepare(w, h);
  const prim::Size size{w, h};
  float* p = plane->roiOrigin;
  const int step = plane->step;

  if (medianMask != 0) quantisedCrossMedian32f(p, step, size, shortA.get(), shortB.get(), medianMask);

  GIMG<float> view(w, h, p, step);  // the plane's region as a whole image
  filter->setup(w, h, spatialSample, 0, 0.0f, 1.0f, rangeSample);
  filter->proc(&view, &view, 0.0f);
  return 0;
}

void CBilateral32f::release() {
  std::unique_ptr<GIMG<short>> a = std::move(shortA), b = std::move(shortB);
  std::unique_ptr<BilateralFilter> f = std::move(filter);
  if (a) a->release();  // 103 on a damaged guard row; b and f are still freed on the way out
  if (b) b->release();
  if (f) f->release();
}
