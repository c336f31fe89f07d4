#include "engine_args.h"

#include <algorithm>
#include <cmath>

namespace {

// Parameter i (in piParam's order) limited to the range it is honoured in; not a number
// gives its default.
double limited(const piParam& p, int i) {
  const double v = (&p.Strength)[i];
  if (std::isnan(v)) return (&kDefaultParams.Strength)[i];
  return std::clamp(v, kParamRanges[i].min, kParamRanges[i].max);
}

}  // namespace

SorbelArgs sorbelArgsFromParams(const piParam& p) {
  SorbelArgs a;
  a.reservedInt = 1;
  a.strength = static_cast<int>(limited(p, 0));
  const float threshold = static_cast<float>(limited(p, 2) * static_cast<double>(0.1f));
  for (int c = 0; c < 3; ++c) {
    a.thresholds[c] = threshold;
    a.weights[c] = 1.0f;
  }
  a.accent = static_cast<int>(limited(p, 5) + 0.25);
  a.radius = std::max(0.8f, static_cast<float>(limited(p, 1)));
  a.edgeRadius = static_cast<float>(limited(p, 4));
  a.sharpness = static_cast<float>(limited(p, 3));
  a.reservedFloat = 0.025f;
  a.texture = static_cast<float>(limited(p, 6));
  a.invBoost = static_cast<float>(1.0 / limited(p, 7));
  a.textureSize = static_cast<float>(limited(p, 8));
  return a;
}
