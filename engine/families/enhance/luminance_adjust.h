// LAdjust: lightness correction of one float plane in 0 .. 1 (the lightness of an HLS
// image): a contrast-limited local equalisation, a brightness power curve, and a
// base/detail treatment in which the tone changes act on the bilateral base while the
// detail is reshaped, amplified and added back.
#pragma once
#include <cstdint>

#include "foundation/img.h"

class LAdjust {
 public:
  bool medianPrefilter = true;  // 16-bit 5 x 5 cross median before the base/detail split
  bool decomposeFirst = false;  // split before the equaliser (and always split)
  float eqAmount = 0.0f;        // share of the equalised histograms kept; runs above 0.01
  float eqClip = 0.05f;         // contrast limit of the equaliser
  int32_t eqSpatial = 50;       // pixels per equaliser cell; runs above 3
  float eqToneStrength = 1.0f;  // tone weight of the equaliser (centred at 0.4)
  float brightness = 1.0f;      // brightness control (see brightnessExponent)
  float eqHigh = 0.95f;         // scale of the equaliser's output: up to eqLow + eqHigh (1 - eqLow)
  float eqLow = 0.05f;          // equaliser's output at the bottom of the range
  float baseSigma = 0.0f;       // range sampling of the split
  int32_t baseSpatial = 16;     // spatial sampling of the split in pixels
  float detailGain = 1.0f;      // gain of the detail added back
  float detailGamma = 1.0f;     // exponent of the detail reshaping

  // The brightness curve alone, over the plane's region of interest (also at exponent 1).
  // Returns the lookup's status: 0, or negative for a null plane or an empty region.
  int brightnessProc(GIMG<float>* plane) const;

  // The whole correction in place; returns 0. A detail layer is needed when
  // decomposeFirst is set, or when baseSigma > 0.0001 and the detail gain or exponent
  // differs from 1. Throws the image codes (kErrOutOfMemory, kErrWideAlloc, kErrTallAlloc,
  // kErrImageGuard), kErrGuardedBufferAlloc when the detail plane object cannot be had, and
  // the grid codes (kErrGridAlloc, kErrBufferGuard); the plane may then be partly
  // processed.
  int procNow(GIMG<float>* plane) const;

  // plane := its base, detail := input - base (see splitBaseDetail).
  void decompose(GIMG<float>* plane, GIMG<float>* detail) const;
};
