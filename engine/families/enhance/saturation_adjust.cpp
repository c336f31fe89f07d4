// Saturation correction: gain and power, or a contrast curve on the bilateral base.
#include "families/enhance/saturation_adjust.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "foundation/parallel.h"
#include "foundation/plane_stats.h"
#include "families/enhance/base_detail_split.h"
#include "families/enhance/correction_curves.h"
#include "families/filters/bilateral_local_hist_eq.h"

namespace {

// Every sample of the region := f(sample), rows in parallel.
template <class F>
void mapPlane(GIMG<float>* plane, double cost, F f) {
  const int w = plane->roiWidth;
  vl::parallelRows(plane->roiHeight, w, cost, [&](long y0, long y1) {
    for (long y = y0; y < y1; ++y) {
      float* __restrict p = plane->roiRow(static_cast<int>(y));
      for (int x = 0; x < w; ++x) p[x] = f(p[x]);
    }
  });
}

}  // namespace

SAdjust::SAdjust() : curveValues(new float[kCurveCapacity]()), curveLevels(new float[kCurveCapacity]()) {}

SAdjust::~SAdjust() {
  delete[] curveValues;
  delete[] curveLevels;
}

int SAdjust::setCurve(float shoulderFactor, float toeFactor) {
  const float c = contrast, o = offset, lo = curveLow, hi = curveHigh;
  float levels[5], values[5];
  levels[2] = 0.5f;
  values[2] = 0.5f + o;
  // From slope 1 up, the inner outputs are fixed and their inputs are solved on the line of slope
  // c through the middle point. With c = 2, o = 0 and lo = hi = 0.1, inputs 0.3 and 0.7 give 0.1
  // and 0.9.
  if (c >= 1.0f) {
    levels[0] = 0.0f;
    values[0] = toeFactor * lo;
    levels[1] = ((lo - 0.5f) - o) / c + 0.5f;
    values[1] = lo;
    levels[3] = ((0.5f - hi) - o) / c + 0.5f;
    values[3] = 1.0f - hi;
    levels[4] = 1.0f;
    values[4] = 1.0f - shoulderFactor * hi;
  } else {
    // Below slope 1 the inputs are fixed instead and nothing is divided by c, so a contrast of 0
    // works. With c = 0.5 and the same margins, 0.1 and 0.9 give 0.3 and 0.7. The toe and shoulder
    // factors play no part.
    levels[0] = 0.0f;
    values[0] = 0.0f;
    levels[1] = lo;
    values[1] = ((lo - 0.5f) * c + 0.5f) + o;
    levels[3] = 1.0f - hi;
    values[3] = ((0.5f - hi) * c + 0.5f) + o;
    levels[4] = 1.0f;
    values[4] = 1.0f;
  }
  std::copy(levels, levels + 5, curveLevels);
  std::copy(values, values + 5, curveValues);
  curveCount = 5;
  return 0;
}

void SAdjust::decompose(GIMG<float>* plane, GIMG<float>* detail) const {
  splitBaseDetail(plane, detail, baseSigma, baseSpatial, false);
}

int SAdjust::procNow(GIMG<float>* plane) {
  const int w = plane->roiWidth, h = plane->roiHeight;
  if (w <= 0 || h <= 0) return 0;
  // Equalisation comes before the neutral-settings exit further down, so it takes effect even when
  // the rest of the correction is neutral.
  if (eqAmount > 0.01f && eqSpatial > 3) {
    BilateralLocalHistEq eq;
    GIMG<float> view(w, h, plane->roiOrigin, plane->step);
    if (eq.setup(w, h, eqSpatial, 0, 0.0f, 1.0f, 0.01f, 0.0f, 1.0f, 0.0f, 0.5f) == 0)
      eq.proc(&view, eqAmount, eqBlend, 1.0f);
    eq.release();
  }

  if (mode == 0) {
    if (std::fabs(contrast - 1.0f) > 0.0001f) {
      const float k = contrast;
      mapPlane(plane, 1.0, [k](float v) { return v * k; });
    }
    if (std::fabs(gamma - 1.0f) > 0.0001f) {
      float lo = 0.0f, hi = 0.0f;
      // Measured after the gain, so the power curve's upper end follows the scaled samples, capped
      // at 1.
      planeMinMax32f(*plane, &lo, &hi);
      const PowerCurve9 curve(std::min(1.0f, hi), gamma);
      cubicLookup(plane, curve.levels, curve.values, 9);
    }
    return 0;
  }

  // The curve margins and baseSigma are not consulted: with these four neutral, the plane skips
  // the curve whatever they hold.
  if (std::fabs(contrast - 1.0f) <= 1e-5f && std::fabs(offset) <= 1e-5f && std::fabs(detailGain - 1.0f) <= 1e-5f &&
      std::fabs(gamma - 1.0f) <= 0.0001f)
    return 0;
  const bool logDomain = mode == 2;
  // 1.442695 is 1 / ln 2, so this is log2(1 + v), which keeps 0 and 1 in place and fits the
  // curve's 0 to 1 range.
  if (logDomain) mapPlane(plane, 20.0, [](float v) { return std::log(v + 1.0f) * 1.4426950f; });
  const bool split = baseSigma > 0.0001f;
  std::unique_ptr<GIMG<float>> detail;
  if (split) {
    detail = std::make_unique<GIMG<float>>(w, h);
    decompose(plane, detail.get());
  }
  setCurve(0.25f, 0.25f);
  linearLookup(plane, curveLevels, curveValues, curveCount);
  if (split) {
    // Gamma and detailGain act only on the split-off detail; without a split they change nothing
    // here beyond defeating the neutral exit.
    if (std::fabs(gamma - 1.0f) > 0.001f) reshapeDetail(detail.get(), gamma);
    addDetail(plane, detail.get(), detailGain);
  }
  // The inverse, 2^v - 1, must follow the adding back of the detail, which was split off in the
  // log domain.
  if (logDomain) mapPlane(plane, 20.0, [](float v) { return std::exp(v * 0.6931472f) - 1.0f; });
  if (detail) detail->release();
  return 0;
}
