/*
 * Builds the engine's argument record from the editor's parameters, passing each one through
 * limited() before any rounding, scaling or inversion.
 */
#include "engine_args.h"

#include <algorithm>
#include <cmath>

namespace {

// A field limited to the range it is honoured in; not a number gives its default.
double limited(const piParam& p, double piParam::*field) {
  const ParamSpec& s = kParams[paramIndex(field)];
  const double v = p.*field;
  // Tested before the clamp, because std::clamp would hand a NaN through and converting that to
  // int is undefined.
  if (std::isnan(v)) return s.defaultValue;
  return std::clamp(v, s.min, s.max);
}

}  // namespace

SorbelArgs sorbelArgsFromParams(const piParam& p) {
  SorbelArgs a;
  a.reservedInt = 1;
  a.strength = static_cast<int>(limited(p, &piParam::Strength));
  const float threshold = static_cast<float>(limited(p, &piParam::Threshold) * static_cast<double>(0.1f));
  for (int c = 0; c < 3; ++c) {
    a.thresholds[c] = threshold;
    a.weights[c] = 1.0f;
  }
  // 2.8 gives 3.05 and so 3, while 2.7 gives 2.95 and so 2.
  a.accent = static_cast<int>(limited(p, &piParam::Accent) + 0.25);
  a.radius = std::max(0.8f, static_cast<float>(limited(p, &piParam::Radius)));
  a.edgeRadius = static_cast<float>(limited(p, &piParam::Edge_Radius));
  a.sharpness = static_cast<float>(limited(p, &piParam::Sharpness));
  a.reservedFloat = 0.025f;
  a.texture = static_cast<float>(limited(p, &piParam::Texture));
  // The quotient is finite only while the Boost range in kParams excludes zero.
  a.invBoost = static_cast<float>(1.0 / limited(p, &piParam::Boost));
  a.textureSize = static_cast<float>(limited(p, &piParam::Texture_Size));
  return a;
}
