/*
 * Turns one call's arguments into a plan, in dependent steps: stage switches, then the pass count
 * they allow, then per-pass schedules of that length. Keeps no state between calls.
 */
#include "road/effect/sorbel_plan.h"

#include <algorithm>
#include <cmath>

SorbelPlan planSorbel(int strength, const float thresholds[3], int accent, float radius, float edgeRadius,
                      float sharpness, float texture, float invBoost, float textureSize, int scale) {
  SorbelPlan p;
  const float s = static_cast<float>(scale);
  p.rS = radius / s;
  p.eS = edgeRadius / s;
  p.tS = textureSize / s;

  p.edges = !(edgeRadius < 0.6f || (accent <= 0 && sharpness > 0.99f && sharpness < 1.01f));
  p.smooth = thresholds[0] >= 0.005f && thresholds[1] >= 0.005f && thresholds[2] >= 0.005f && radius >= 0.99f;
  p.texture = texture > 0.009f || invBoost < 0.99f || invBoost > 1.01f;

  if (p.edges && strength <= 0) {
    p.smooth = false;
    strength = 1;
  }
  // smooth and texture may already be set here, so passes == 0 is what marks an idle plan.
  if (!p.edges && (strength <= 0 || (!p.smooth && radius < 0.99f))) return p;  // nothing to do
  p.passes = std::min(strength, SorbelPlan::kMaxPasses);

  // Edge amounts: c[k] = 0.75^k, normalised so that they add up to the sharpening s.
  const float sharpen = (sharpness - 1.0f) / std::max(0.7f, p.eS);
  float sum = 0;
  for (int k = 0; k < p.passes; ++k) {
    p.edgeExtra[k] = k == 0 ? 1.0f : p.edgeExtra[k - 1] * 0.75f;
    sum += p.edgeExtra[k];
  }
  // Two passes with sharpen 0.7: weights 1 and 0.75 sum to 1.75, giving 0.4 and 0.3.
  for (int k = 0; k < p.passes; ++k) p.edgeExtra[k] = p.edgeExtra[k] * sharpen / sum;

  // passes - 1 steps lead from 4 to rS: three passes to 16 give factor 2, so 4, 8, 16. A single
  // pass would divide by zero, so it stays at 4.
  p.radiusFactor = p.passes <= 1 ? 1.0f
                                 : static_cast<float>(std::pow(0.25 * static_cast<double>(p.rS), 1.0 / (p.passes - 1)));
  float r = 4.0f;
  float t[3] = {thresholds[0], thresholds[1], thresholds[2]};
  for (int k = 0; k < p.passes; ++k) {
    p.radius[k] = r;
    for (int c = 0; c < 3; ++c) {
      p.thresholds[k][c] = t[c];
      t[c] = std::max(0.005f, 0.75f * t[c]);
    }
    r *= p.radiusFactor;
  }

  // Neighbouring tiles overlap by 16 pixels plus the radius, at most half a tile.
  const float overlap = (16.0f + p.rS) / 1024.0f;
  // NaN, as from 0 / 0 with a zero scale, would pass through clamp unchanged, hence the separate
  // test.
  p.overlap = std::isnan(overlap) ? 16.0f / 1024.0f : std::clamp(overlap, 0.0f, 0.5f);
  return p;
}
