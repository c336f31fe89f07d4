#include "engine_args.h"

SorbelArgs sorbelArgsFromParams(const piParam& p) {
  SorbelArgs a;
  a.reservedInt = 1;
  a.strength = static_cast<int>(p.Strength);
  const float threshold = static_cast<float>(p.Threshold * static_cast<double>(0.1f));
  for (int c = 0; c < 3; ++c) {
    a.thresholds[c] = threshold;
    a.weights[c] = 1.0f;
  }
  a.accent = static_cast<int>(p.Accent + 0.25);
  float radius = static_cast<float>(p.Radius);
  if (static_cast<double>(radius) < 0.8) radius = 0.8f;
  if (radius > 200.0f) radius = 200.0f;
  a.radius = radius;
  a.edgeRadius = static_cast<float>(p.Edge_Radius);
  a.sharpness = static_cast<float>(p.Sharpness);
  a.reservedFloat = 0.025f;
  a.texture = static_cast<float>(p.Texture);
  a.invBoost = static_cast<float>(1.0 / p.Boost);
  a.textureSize = static_cast<float>(p.Texture_Size);
  return a;
}
