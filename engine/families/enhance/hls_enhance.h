// CHlsEnhance: combined correction of an interleaved float RGB image in the HLS model:
// the lightness is sharpened (Unsharpen) and corrected (LAdjust), the saturation
// corrected (SAdjust in mode 0) and the hue turned.
#pragma once
#include <cstdint>

#include "foundation/img.h"
#include "families/enhance/luminance_adjust.h"
#include "families/enhance/saturation_adjust.h"

class CHlsEnhance {
 public:
  int32_t detailFirst = 0;      // nonzero: lightness.decomposeFirst for each run
  float sharpenAmount = 1.0f;   // Unsharpen amount on the lightness
  float sharpenRadius = 0.85f;  // Unsharpen radius; sharpening needs a radius above 0.5
  float hueShift = 0.0f;        // added to the hue (fraction of a turn), wrapped once
  LAdjust lightness;
  SAdjust saturation;

  CHlsEnhance() { saturation.mode = 0; }

  // image: R, G, B in 0 .. 1, interleaved, its region of interest the whole image;
  // changed in place. Returns 0. Throws the image codes (kErrOutOfMemory, kErrWideAlloc,
  // kErrTallAlloc, kErrImageGuard), the grid codes (kErrGridAlloc, kErrBufferGuard) and
  // kErrGuardedBufferAlloc (LAdjust's detail plane); the image may then be left in HLS.
  int proc(IMG3<float>* image);
};
