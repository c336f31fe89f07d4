// Lightness correction: local equalisation, brightness curve, base/detail treatment.
#include "families/enhance/luminance_adjust.h"

#include <cmath>
#include <memory>
#include <new>

#include "foundation/errors.h"
#include "families/enhance/base_detail_split.h"
#include "families/enhance/correction_curves.h"
#include "families/filters/bilateral_local_hist_eq.h"

int LAdjust::brightnessProc(GIMG<float>* plane) const {
  const PowerCurve9 curve(kBrightnessTop, brightnessExponent(brightness));
  return cubicLookup(plane, curve.levels, curve.values, 9);
}

void LAdjust::decompose(GIMG<float>* plane, GIMG<float>* detail) const {
  splitBaseDetail(plane, detail, baseSigma, baseSpatial, medianPrefilter);
}

int LAdjust::procNow(GIMG<float>* plane) const {
  const int w = plane->roiWidth, h = plane->roiHeight;
  if (w <= 0 || h <= 0) return 0;
  // Gain and exponent both at 1 ask for no change to the detail, so the split is skipped;
  // decomposeFirst forces it even when baseSigma is 0.
  const bool needsDetail = decomposeFirst || (baseSigma > 0.0001f && (std::fabs(detailGain - 1.0f) > 1e-5f ||
                                                                      std::fabs(detailGamma - 1.0f) > 0.0001f));
  std::unique_ptr<GIMG<float>> detail;
  if (needsDetail) {
    detail.reset(new (std::nothrow) GIMG<float>(w, h));
    // The nothrow form covers only the plane object; its pixel memory reports failure through the
    // image codes.
    if (!detail) throw static_cast<int>(kErrGuardedBufferAlloc);
    // Splitting here lets the equaliser and the curve act on the base alone; the later split takes
    // its detail from the already equalised plane. One of the two runs, not both.
    if (decomposeFirst) decompose(plane, detail.get());
  }
  if (eqAmount > 0.01f && eqSpatial > 3) {
    BilateralLocalHistEq eq;
    GIMG<float> view(w, h, plane->roiOrigin, plane->step);
    // A failed setup leaves the plane unequalised, and the remaining steps still run.
    if (eq.setup(w, h, eqSpatial, 0, 0.0f, 1.0f, 0.01f, eqLow, eqHigh, eqToneStrength, 0.4f) == 0)
      eq.proc(&view, eqAmount, 0.0f, eqClip);
    eq.release();
  }
  const bool doBrightness = std::fabs(brightness) > 0.0001f;
  if (!needsDetail) {
    if (doBrightness) brightnessProc(plane);
    return 0;
  }
  if (!decomposeFirst) decompose(plane, detail.get());
  if (doBrightness) brightnessProc(plane);
  reshapeDetail(detail.get(), detailGamma);
  addDetail(plane, detail.get(), detailGain);
  detail->release();
  return 0;
}
