// Lightness and saturation correction in the HLS model.
#include "families/enhance/hls_adjust.h"

#include <algorithm>
#include <cmath>

#include "families/filters/colour_twist.h"
#include "foundation/parallel.h"
#include "foundation/plane_stats.h"
#include "families/enhance/correction_curves.h"

int AdjustHLS::Proc(float contrast, float brightness, float saturation, float saturationGamma,
                    GIMG<float>* const planes[3]) const {
  rgbToHls(planes);
  GIMG<float>* const lightness = planes[1];
  GIMG<float>* const sat = planes[2];
  const int w = planes[0]->roiWidth, h = planes[0]->roiHeight;
  // Contrast pivots on mid-lightness: with contrast 2 and brightness 0.1, a lightness of 0.6
  // becomes 0.1 * 2 + 0.6 = 0.8.
  const float lift = brightness + 0.5f;
  vl::parallelRows(h, w, 2.0, [&](long y0, long y1) {
    for (long y = y0; y < y1; ++y) {
      float* __restrict l = lightness->roiRow(static_cast<int>(y));
      float* __restrict s = sat->roiRow(static_cast<int>(y));
      for (int x = 0; x < w; ++x) {
        l[x] = (l[x] - 0.5f) * contrast + lift;
        s[x] *= saturation;
      }
    }
  });
  if (std::fabs(saturationGamma - 1.0f) > 0.0001f) {
    // A second header over the saturation's own pixels, so that the lookup below changes them in
    // place.
    GIMG<float> view(w, h, sat->roiOrigin, sat->step);  // plane 0's region size
    float lo = 0.0f, hi = 0.0f;
    // Measured after the gain above, so the curve's top follows the scaled saturation: a largest
    // value of 0.8 with a gain of 0.5 gives a top of 0.4, with a gain of 2 a top of 1.
    planeMinMax32f(view, &lo, &hi);
    const PowerCurve9 curve(std::min(1.0f, hi), saturationGamma);
    cubicLookup(&view, curve.levels, curve.values, 9);
  }
  hlsToRgb(planes);
  return 1;
}
