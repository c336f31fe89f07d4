// In-place smoothing of a float plane in 0 .. 1: optional cross median on a 16-bit
// quantisation, then the bilateral grid filter guided by the plane itself.
#include "foundation/parallel.h"
#include "families/filters/bilateral_smoothing.h"
#include "prim/arith.h"
#include "prim/convert.h"
#include "prim/copy.h"
#include "prim/median.h"

void quantisedCrossMedian32f(float* p, int step, prim::Size size, GIMG<short>* a, GIMG<short>* b, int maskSize) {
  const int w = size.width, h = size.height;
  if (w <= 0 || h <= 0) return;
  vl::parallelRows(h, w, 3.0, [&](long y0, long y1) {
    const prim::Size band{w, static_cast<int>(y1 - y0)};
    float* const q = prim::rowPtr(p, step, static_cast<int>(y0));
    prim::mulC(q, step, 32767.0f, q, step, band);
    prim::convert(q, step, a->roiRow(static_cast<int>(y0)), a->step, band);
    prim::copy(a->roiRow(static_cast<int>(y0)), a->step, b->roiRow(static_cast<int>(y0)), b->step, band);
  });
  if (w > 4 && h > 4)
    prim::filterMedianCross(a->roiRow(2) + 2, a->step, b->roiRow(2) + 2, b->step, {w - 4, h - 4}, maskSize);
  vl::parallelRows(h, w, 2.0, [&](long y0, long y1) {
    const prim::Size band{w, static_cast<int>(y1 - y0)};
    float* const q = prim::rowPtr(p, step, static_cast<int>(y0));
    prim::convert(b->roiRow(static_cast<int>(y0)), b->step, q, step, band);
    prim::mulC(q, step, 3.0518509e-05f, q, step, band);
  });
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
