// Toggle contrast with a fractional number of steps: the toggle of n steps blended with
// the toggle of n + 1 steps (taken from the n-step result) by the fraction.
#include <algorithm>
#include <cstdint>

#include "families/filters/toggle_contrast.h"
#include "families/enhance/morphology_filter.h"
#include "prim/copy.h"

int MorphologyFilter::toggleContrastFrac(GIMG<unsigned char>* image, float amount) {
  if (!(amount >= 0.01f)) return 1;
  const float a = std::min(amount, 1.0e6f);
  int n = static_cast<int>(a);
  const float frac = a - static_cast<float>(n);
  n = std::min(n, 32);
  if (n < 1 && frac <= 0.06f) return 1;

  const int w = image->roiWidth, h = image->roiHeight;
  const prim::Size size{w, h};
  GIMG<unsigned char> hi(w, h), lo(w, h);
  prim::copy(image->roiOrigin, image->step, hi.base, hi.step, size);
  prim::copy(image->roiOrigin, image->step, lo.base, lo.step, size);
  extremeSteps3x3(hi, n, true);
  extremeSteps3x3(lo, n, false);
  toggleToNearer(image, hi, lo);
  if (frac > 0.06f) {
    GIMG<unsigned char> first(w, h);
    prim::copy(image->roiOrigin, image->step, first.base, first.step, size);
    extremeSteps3x3(hi, 1, true);
    extremeSteps3x3(lo, 1, false);
    toggleToNearer(image, hi, lo);
    // (first x (255 - u) + toggled x u) / 255, the sum rounded once so that equal
    // inputs blend to themselves.
    const int u = static_cast<uint8_t>(static_cast<int>(frac * 255.0f));
    for (int y = 0; y < h; ++y) {
      uint8_t* __restrict p = image->roiRow(y);
      const uint8_t* __restrict f = first.row(y);
      for (int x = 0; x < w; ++x) p[x] = static_cast<uint8_t>((f[x] * (255 - u) + p[x] * u + 127) / 255);
    }
    first.release();
  }
  hi.release();
  lo.release();
  return 1;
}
