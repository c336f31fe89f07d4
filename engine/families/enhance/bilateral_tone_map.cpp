// Tone mapping on a bilateral base/detail split.
#include "families/enhance/bilateral_tone_map.h"

#include <cmath>

#include "families/enhance/base_detail_split.h"
#include "families/filters/bilateral_local_hist_eq.h"

void ToneMap::decompose(GIMG<float>* plane, GIMG<float>* detail) const {
  splitBaseDetail(plane, detail, baseSigma, baseSpatial, false);
}

int ToneMap::proc(GIMG<float>* plane) const {
  const int w = plane->roiWidth, h = plane->roiHeight;
  if (w <= 0 || h <= 0) return 0;
  GIMG<float> detail(w, h);
  decompose(plane, &detail);
  if ((eqAmount > 0.01f && eqSpatial > 3) || std::fabs(eqToneStrength) > 0.01f) {
    BilateralLocalHistEq eq;
    // A view on the plane's own pixels through its origin and step, not a copy: the equalised base
    // lands in plane, where addDetail then expects it.
    GIMG<float> base(w, h, plane->roiOrigin, plane->step);
    // A non-zero setup result skips only the equalisation; the detail is still reshaped and added
    // to the base as split, and proc returns 0.
    if (eq.setup(w, h, eqSpatial, 0, 0.0f, 1.0f, 0.02f, eqOffset, eqSpan, eqToneStrength, 0.5f) == 0)
      eq.proc(&base, eqAmount, 0.0f, eqClip);
    eq.release();
  }
  if (std::fabs(detailGamma - 1.0f) > 0.001f) reshapeDetail(&detail, detailGamma);
  addDetail(plane, &detail, detailGain);
  detail.release();
  return 0;
}
