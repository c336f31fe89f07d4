// AdjustHLS: contrast and brightness of the lightness and gain and power of the
// saturation of an RGB image held as three float planes in 0 .. 1; the hue is kept.
#pragma once
#include "foundation/img.h"

class AdjustHLS {
 public:
  // planes: R, G, B of one size, changed in place over plane 0's region of interest.
  // L := (L - 0.5) contrast + 0.5 + brightness; S := S saturation, then, when
  // |saturationGamma - 1| > 0.0001, the power curve of top min(1, largest S) and that
  // exponent; hue, lightness and saturation are limited to 0 .. 1 on the way back to RGB.
  // Returns 1.
  int Proc(float contrast, float brightness, float saturation, float saturationGamma,
           GIMG<float>* const planes[3]) const;
};
