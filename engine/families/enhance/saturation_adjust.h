// SAdjust: correction of one float plane in 0 .. 1 (the saturation of an HLS image): an
// optional local equalisation, then either a gain and power curve (mode 0) or a five-point
// contrast curve on the bilateral base with the reshaped detail added back (mode 1),
// optionally on log2(1 + x) (mode 2).
#pragma once
#include <cstdint>

#include "foundation/img.h"

class SAdjust {
 public:
  static constexpr int kCurveCapacity = 256;

  float* curveValues;          // output values of the contrast curve (kCurveCapacity)
  float* curveLevels;          // input levels of the contrast curve (kCurveCapacity)
  int32_t curveCount = 4;      // points in use; setCurve makes 5
  float eqAmount = 0.0f;       // share of the equalised histograms kept; runs above 0.01
  float eqBlend = 0.05f;       // the equaliser's temporal blend (no effect: not temporal)
  int32_t eqSpatial = 50;      // pixels per equaliser cell; runs above 3
  float baseSigma = 0.0f;      // range sampling of the split; splits above 0.0001
  int32_t baseSpatial = 16;    // spatial sampling of the split in pixels
  int32_t mode = 1;            // 0 gain and power; 2 contrast curve on log2(1 + x); else contrast curve
  float contrast = 1.0f;       // gain in mode 0, slope of the contrast curve otherwise
  float offset = 0.0f;         // shift of the curve's middle point
  float curveHigh = 0.0f;      // highlight margin of the contrast curve
  float curveLow = 0.0f;       // shadow point of the contrast curve
  float detailGain = 1.0f;     // gain of the detail added back
  float gamma = 1.0f;          // power of mode 0; detail exponent of the other modes

  SAdjust();
  ~SAdjust();
  SAdjust(const SAdjust&) = delete;
  SAdjust& operator=(const SAdjust&) = delete;

  // Writes the five points of the contrast curve (c = contrast, o = offset, lo = curveLow,
  // hi = curveHigh): the middle point (0.5, 0.5 + o); for c >= 1 the points
  // (0, toeFactor lo), (((lo - 0.5) - o) / c + 0.5, lo), (((0.5 - hi) - o) / c + 0.5,
  // 1 - hi), (1, 1 - shoulderFactor hi); for c < 1 the points (0, 0),
  // (lo, ((lo - 0.5) c + 0.5) + o), (1 - hi, ((0.5 - hi) c + 0.5) + o), (1, 1). Sets
  // curveCount to 5 and returns 0.
  int setCurve(float shoulderFactor, float toeFactor);

  // The correction in place; returns 0. Throws the image codes (kErrOutOfMemory,
  // kErrWideAlloc, kErrTallAlloc, kErrImageGuard) and the grid codes (kErrGridAlloc,
  // kErrBufferGuard).
  int procNow(GIMG<float>* plane);

  // plane := its base, detail := input - base (see splitBaseDetail; no median step).
  void decompose(GIMG<float>* plane, GIMG<float>* detail) const;
};
