// Bilateral base/detail split of a float plane and the reshaping of its detail layer.
#include "families/enhance/base_detail_split.h"

#include <algorithm>
#include <cmath>

#include "foundation/parallel.h"
#include "foundation/plane_stats.h"
#include "families/enhance/correction_curves.h"
#include "families/filters/bilateral_filter.h"
#include "families/filters/bilateral_smoothing.h"

namespace {
constexpr float kTiny = 1e-12f;  // keeps the magnitude of a zero detail sample above 0

// dst := src - sub (sub null: dst := src) over a w x h region, bands of rows in parallel.
void copyOrSubtract(const GIMG<float>& src, const GIMG<float>* sub, GIMG<float>* dst, int w, int h) {
  vl::parallelRows(h, w, 1.0, [&](long y0, long y1) {
    for (long y = y0; y < y1; ++y) {
      const float* __restrict s = src.roiRow(static_cast<int>(y));
      float* __restrict d = dst->roiRow(static_cast<int>(y));
      if (sub) {
        const float* __restrict b = sub->roiRow(static_cast<int>(y));
        for (int x = 0; x < w; ++x) d[x] = s[x] - b[x];
      } else {
        std::copy(s, s + w, d);
      }
    }
  });
}
}  // namespace

// detail keeps the original while plane is turned into the base in place; the closing subtraction
// then makes detail the original minus the base. Whatever the median takes out therefore ends up
// in detail too. Without the prefilter and with baseSigma at 0 or below, plane is unchanged and
// detail becomes 0.
void splitBaseDetail(GIMG<float>* plane, GIMG<float>* detail, float baseSigma, int baseSpatial,
                     bool medianPrefilter) {
  const int w = plane->roiWidth, h = plane->roiHeight;
  if (w <= 0 || h <= 0) return;
  const prim::Size size{w, h};
  copyOrSubtract(*plane, nullptr, detail, w, h);
  if (medianPrefilter) {
    GIMG<short> a(w, h), b(w, h);
    // Rewrites the plane itself, so it has to follow the copy into detail.
    quantisedCrossMedian32f(plane->roiOrigin, plane->step, size, &a, &b, 5);
    b.release();
    a.release();
  }
  if (baseSigma > 0.0f) {
    GIMG<float> base(w, h, plane->roiOrigin, plane->step);  // the plane's region as a whole image
    BilateralFilter filter;
    if (baseSigma >= kTwoPassBaseSigma) {
      GIMG<float> smooth(w, h);
      copyOrSubtract(*plane, nullptr, &smooth, w, h);
      // A nonzero result from setup skips the filtering; the plane keeps its present values and
      // the split still completes.
      if (filter.setup(w, h, baseSpatial, 0, 0.0f, 1.0f, baseSigma) == 0) {
        filter.proc(&smooth, &base, 0.0f);
        if (filter.setup(w, h, baseSpatial, 0, 0.0f, 1.0f, baseSigma * 0.25f) == 0) filter.proc(&base, &smooth, 0.0f);
      }
      smooth.release();
    } else if (filter.setup(w, h, baseSpatial, 0, 0.0f, 1.0f, baseSigma) == 0) {
      filter.proc(&base, &base, 0.0f);
    }
    filter.release();
  }
  copyOrSubtract(*detail, plane, detail, w, h);
}

void reshapeDetail(GIMG<float>* detail, float gamma) {
  const int w = detail->roiWidth, h = detail->roiHeight;
  if (w <= 0 || h <= 0) return;
  float lo = 0.0f, hi = 0.0f;
  planeMinMax32f(*detail, &lo, &hi);
  // The larger extreme lets one curve serve both signs: lo = -0.3 and hi = 0.2 give 0.3. kTiny
  // keeps top above 0 for an all-zero layer and matches the offset added to each magnitude.
  const float top = std::max(std::fabs(lo), std::fabs(hi)) + kTiny;
  const PowerCurve9 points(top, gamma);
  const CurveLookup curve(points.levels, points.values, 9, CurveLookup::kCubic);
  vl::parallelRows(h, w, 16.0, [&](long y0, long y1) {
    // Rows are mapped in stack-sized blocks: w = 600 is handled as 256, 256 and 88.
    constexpr int kBlock = 256;
    float magnitude[kBlock], mapped[kBlock];
    for (long y = y0; y < y1; ++y) {
      float* __restrict d = detail->roiRow(static_cast<int>(y));
      for (int x0 = 0; x0 < w; x0 += kBlock) {
        const int m = std::min(kBlock, w - x0);
        for (int i = 0; i < m; ++i) magnitude[i] = std::fabs(d[x0 + i]) + kTiny;
        curve.apply(magnitude, mapped, m);
        // Dividing by the magnitude leaves the sign: -0.2 with a mapped value of 0.3 becomes -0.3,
        // and 0 stays 0 because its divisor is kTiny.
        for (int i = 0; i < m; ++i) d[x0 + i] = d[x0 + i] / magnitude[i] * mapped[i];
      }
    }
  });
}

// Works over base's region, so detail must be at least that large. After splitBaseDetail a gain of
// 1 restores the original up to rounding, and 0 leaves the base alone.
void addDetail(GIMG<float>* base, const GIMG<float>* detail, float gain) {
  const int w = base->roiWidth, h = base->roiHeight;
  vl::parallelRows(h, w, 1.0, [&](long y0, long y1) {
    for (long y = y0; y < y1; ++y) {
      float* __restrict b = base->roiRow(static_cast<int>(y));
      const float* __restrict d = detail->roiRow(static_cast<int>(y));
      for (int x = 0; x < w; ++x) b[x] += d[x] * gain;
    }
  });
}
