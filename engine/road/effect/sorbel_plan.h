// The settings of one effect call derived from its arguments: which stages run, how many
// passes, and the per-pass schedules of edge amount and smoothing radius.
#pragma once

struct SorbelPlan {
  static constexpr int kMaxPasses = 12;

  int passes = 0;        // 0: nothing to do (the destination is not written)
  bool edges = false;    // the wavelet edge accent runs in every pass
  bool smooth = false;   // the fused joint bilateral filter runs in every pass
  bool texture = false;  // the texture stage runs after the passes
  float rS = 0, eS = 0, tS = 0;      // smoothing, edge and texture radii divided by the scale
  float edgeExtra[kMaxPasses] = {};  // pass k accents with the amount 1 + edgeExtra[k]
  float radiusFactor = 1.0f;         // the smoothing radius grows by this from pass to pass
  float radius[kMaxPasses] = {};     // smoothing radius of pass k: 4 x radiusFactor^k
  float thresholds[kMaxPasses][3] = {};  // range samples of pass k: 0.75^k x the given ones, >= 0.005
  float overlap = 0;                 // fraction of a 1024-pixel tile by which tiles overlap
};

// The edge accent is on unless edgeRadius < 0.6 or (accent <= 0 and sharpness is within
// 0.99 .. 1.01); smoothing needs every threshold >= 0.005 and radius >= 0.99; the
// texture stage runs when texture > 0.009 or invBoost is outside 0.99 .. 1.01. With the
// accent on and no strength, one pass accents edges alone. Strength above kMaxPasses
// runs kMaxPasses passes. The extra edge amounts fall by 0.75 from pass to pass and add
// up to (sharpness - 1) / max(0.7, eS); the radius grows geometrically from 4 to rS; the
// range samples decay by 0.75 a pass, to no less than 0.005.
SorbelPlan planSorbel(int strength, const float thresholds[3], int accent, float radius, float edgeRadius,
                      float sharpness, float texture, float invBoost, float textureSize, int scale);
