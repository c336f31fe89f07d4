// The arguments of the engine's effect call derived from the editor's parameters.
#pragma once

#include "ipc/ipc_params.h"

// Every parameter is first limited to its honoured range in kParams (a value that is not
// a number takes its default), so the engine is never handed what it cannot honour.
struct SorbelArgs {
  int reservedInt;       // 1
  int strength;          // Strength truncated toward zero
  float thresholds[3];   // Threshold x 0.1f (product in double), the same for R, G, B
  float weights[3];      // 1, 1, 1
  int accent;            // Accent + 0.25 truncated toward zero
  float radius;          // Radius, raised to 0.8 when below it
  float edgeRadius;
  float sharpness;
  float reservedFloat;   // 0.025
  float texture;
  float invBoost;        // 1 / Boost in double
  float textureSize;
};

SorbelArgs sorbelArgsFromParams(const piParam& p);
