// ToneMap: compresses or expands the tones of one float plane in 0 .. 1 while keeping its
// fine detail: the bilateral base gets a contrast-limited local equalisation, the detail
// is reshaped, amplified and added back.
#pragma once
#include <cstdint>

#include "foundation/img.h"

class ToneMap {
 public:
  float eqAmount = 0.0f;        // share of the equalised histograms kept
  float eqClip = 0.5f;          // contrast limit of the equaliser
  int32_t eqSpatial = 50;       // pixels per equaliser cell
  float eqSpan = 0.1f;          // equaliser's output: eqOffset .. eqOffset + eqSpan (1 - eqOffset)
  float eqOffset = 0.9f;
  float eqToneStrength = 0.0f;  // tone weight of the equaliser (centred at 0.5)
  float baseSigma = 0.0f;       // range sampling of the split; set it positive before proc
  int32_t baseSpatial = 16;     // spatial sampling of the split in pixels
  float detailGain = 1.0f;      // gain of the detail added back
  float detailGamma = 1.0f;     // exponent of the detail reshaping

  // Split, equalise the base when eqAmount > 0.01 (and eqSpatial > 3) or the tone weight
  // is above 0.01 in size, reshape the detail when its exponent differs from 1 by more
  // than 0.001, add gain x detail back. With a baseSigma that is not positive the base is
  // the whole plane and the detail zero. Returns 0; throws the image codes
  // (kErrOutOfMemory, kErrWideAlloc, kErrTallAlloc, kErrImageGuard) and the grid codes
  // (kErrGridAlloc, kErrBufferGuard).
  int proc(GIMG<float>* plane) const;

  // plane := its base, detail := input - base (see splitBaseDetail; no median step).
  void decompose(GIMG<float>* plane, GIMG<float>* detail) const;
};
