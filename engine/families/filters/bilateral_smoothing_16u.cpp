// Base and detail layers of a float plane: clipped, 16-bit quantised, cross-median and
// Gaussian pre-filtered, then bilateral-filtered guided by the pre-filtered plane.
#include <algorithm>
#include <cmath>

#include "foundation/borders.h"
#include "families/filters/gauss_blur.h"
#include "foundation/parallel.h"
#include "families/filters/bilateral_smoothing.h"
#include "prim/arith.h"
#include "prim/convert.h"
#include "prim/copy.h"
#include "prim/median.h"

// Strength 1 gives 0.714, cut to t = 0.2 with s = 176; strength 0 gives t = 0.005 with s = 20.
// Between the limits, range cells and pixel blocks grow together.
void CBilateral16u::samplingFor(float strength, float* rangeSample, int* spatialSample) {
  float t = strength * 4.5f / 6.3f;
  t = t < 0.005f ? 0.005f : std::min(0.2f, t);
  *rangeSample = t;
  *spatialSample = static_cast<int>(t * 800.0f + 16.0f);
}

int CBilateral16u::run(GIMG<float>* source, GIMG<float>* detail, float strength) {
  const int w = source->roiWidth, h = source->roiHeight;
  if (detail->roiWidth != w || detail->roiHeight != h) return 2;
  float t;
  int s;
  samplingFor(strength, &t, &s);
  // A trial with the same arguments that filter.setup gets below, made before either plane is
  // written.
  GridShape shape;
  // A range that does not rise would divide by zero in the quantisation.
  if (!(rangeTop > rangeOffset) || !gridShapeFor(w, h, s, rangeOffset, rangeTop, t, &shape)) return 4;
  if (w <= 0 || h <= 0) return 0;
  const prim::Size size{w, h};
  const bool offset = std::fabs(static_cast<double>(rangeOffset)) > 1e-15;

  // detail keeps the untouched input until the final subtraction, because source is overwritten on
  // the way.
  prim::copy(source->roiOrigin, source->step, detail->roiOrigin, detail->step, size);
  GIMG<float> guide(w, h);
  float* g = guide.roiOrigin;
  prim::copy(source->roiOrigin, source->step, g, guide.step, size);
  if (offset) prim::subC(g, guide.step, rangeOffset, g, guide.step, size);
  // Maps the range onto 0 .. 65535. For a range of -1 .. 1, k is 32767.5 and an input of 1,
  // shifted to 2, becomes 65535.
  const float k = 65535.0f / (rangeTop - rangeOffset);
  prim::mulC(g, guide.step, k, g, guide.step, size);
  {
    GIMG<unsigned short> quantised(w, h), median(w, h);
    prim::convert(g, guide.step, quantised.roiOrigin, quantised.step, size);
    if (w > 4 && h > 4)  // bands of rows, each small enough for one thread
      vl::parallelRows(h - 4, w - 4, 18.0, [&](long b0, long b1) {
        const int r0 = 2 + static_cast<int>(b0);
        // The cross reaches 2 pixels each way, hence the skipped frame. Bands may read each
        // other's rows of quantised but write separate rows of median.
        prim::filterMedianCross(quantised.roiRow(r0) + 2, quantised.step, median.roiRow(r0) + 2, median.step,
                                {w - 4, static_cast<int>(b1 - b0)}, 5);
      });
    // Fills the frame that the median left unwritten.
    copyBorderBands16u(&quantised, &median, 2, 2);
    prim::convert(median.roiOrigin, median.step, g, guide.step, size);
    median.release();
    quantised.release();
  }
  prim::mulC(g, guide.step, 1.0f / k, g, guide.step, size);
  if (offset) prim::addC(g, guide.step, rangeOffset, g, guide.step, size);
  guassFilter(&guide, 2.0f, 2.0f);
  prim::copy(g, guide.step, source->roiOrigin, source->step, size);

  BilateralFilter filter;
  // proc compares the full width and height with the set-up's, which a source larger than its
  // region would fail. The view shares source's memory, so the base layer lands there.
  GIMG<float> base(w, h, source->roiOrigin, source->step);  // the source's region as a whole image
  filter.setup(w, h, s, 0, rangeOffset, rangeTop, t);
  filter.proc(&base, &guide, 0.0f);
  prim::sub(detail->roiOrigin, detail->step, source->roiOrigin, source->step, detail->roiOrigin, detail->step,
            size);
  // Unlike the destructor, release reports a damaged guard by throwing.
  filter.release();
  guide.release();
  return 0;
}
