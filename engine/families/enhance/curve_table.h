// CurveTable: tone and chroma curves of float planes, each sampled at 32 increasing
// input positions (`levels`) into `values` and applied in place through a cubic
// look-up over the first 31 points: a value in [levels[k], levels[k + 1]) (k < 30)
// becomes the cubic through the neighbouring table points; values outside
// [levels[0], levels[30]) pass unchanged. Every member works on its planes' regions of
// interest.
//
// Exponent rule of several curves, for a control g and factors f, f': g > 0.01 gives the
// exponent 1 / (f g + 1), g < -0.01 the exponent 1 - f' g; otherwise the curve is linear.
#pragma once

#include "foundation/img.h"

class CurveTable {
 public:
  static constexpr int kPoints = 32;
  int count = kPoints;
  float values[kPoints] = {};
  float levels[kPoints] = {};

  // Base layer: brightness a and contrast b with their scales c and d. Nothing when both
  // |a| and |b| are at most 0.001; b <= -0.99 sets the plane to 0.5. The plane is
  // clamped to [1e-9, 1.1] before the look-up.
  void applyBaseTone(GIMG<float>* plane, float a, float b, float c, float d);

  // Luminance: lifts (a > 0) or deepens the shadows below 0.25 and the highlights above
  // 0.75 (b); values between stay. Nothing when both are at most 0.001 in magnitude;
  // otherwise the plane ends within 0 .. 1.
  void applyShadowsHighlights(GIMG<float>* plane, float a, float b);

  // Detail layer: an odd power curve of exponent control g (f = 2, f' = 1) with gain
  // k (k > 0 multiplied by m), its bend at amplitude s; the plane is clamped to [lo, hi]
  // first. Nothing when |g| and |k| are below 0.001; k < -0.99 sets the plane to 0.
  void applyDetailGain(GIMG<float>* plane, float g, float k, float s, float lo, float hi, float m);

  // Chroma planes: saturation a with exponent control b (f = 2, f' = 1) on the
  // magnitude (a < -0.99 removes the colour), hue turned by 0.785 c radians, then a
  // tint of amount d (above 0.001) and hue e (a fraction of a half turn) added. Throws
  // the image codes when its two temporary planes cannot be made.
  void applyChroma(GIMG<float>* c1, GIMG<float>* c2, float a, float b, float c, float d, float e);

  // Three RGB planes through hue, lightness and saturation: saturation as applyChroma
  // (a < -0.99 gives grey), hue turned by half a turn times c.
  void applyChromaHls(GIMG<float>* const rgb[3], float a, float b, float c);

  // Contrast a about 0.5, exponent control b (f = f' = 3), black point c and white
  // point d. Nothing when all four lie within (-0.001, 0.001); b < -0.99 sets the plane
  // to 0.5. The plane is clamped to [-0.9999, 1.9999] before the look-up.
  void applyLevelsContrast(GIMG<float>* plane, float a, float b, float c, float d);

 private:
  void lookUp(GIMG<float>* plane) const;
  // The saturation curve of applyChroma on a magnitude plane.
  void saturationCurve(GIMG<float>* magnitude, float a, float b);
};
