// Unsharpen: sharpens or softens one float plane in place by moving it away from, or
// towards, its seven-tap Gaussian blur: plane := blur + amount (plane - blur). (The
// unsharp masks of families/filters/unsharp_mask.h work on 8- and 16-bit records with fixed
// 3 x 3 or 5 x 5 masks and only sharpen.)
#pragma once
#include "foundation/img.h"

class Unsharpen {
 public:
  float amount = 1.0f;  // 1 leaves the plane alone, above 1 sharpens, below 1 softens
  float radius = 0.5f;  // spread of the Gaussian in pixels

  // The seven taps w(d) = exp(-d^2 / (2 radius^2 + 1e-8)), d = -3 .. 3, normalised to
  // sum 1: the kernel never reaches beyond 3 pixels, whatever the radius.
  static void kernel(float radius, float taps[7]);

  // Over the plane's region of interest, edges replicated; nothing is done unless
  // |amount - 1| > 0.001 and radius > 0.4. Returns 0; throws the image codes
  // (kErrOutOfMemory, kErrWideAlloc, kErrTallAlloc, kErrImageGuard) when the work plane
  // cannot be had.
  int proc(GIMG<float>* plane) const;
};
