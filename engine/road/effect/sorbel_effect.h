// The edge-smoothing effect export vlSorbelRGB2 (declared in vlisorbel30.h): validation,
// working images, the pass loop over overlapping tiles with progress and cancellation,
// the texture stage and the output conversion.
#pragma once
#include "foundation/img.h"

namespace effectdetail {
// Test hook: when set, called with every tile's planes right after its tile step.
using TileHook = void (*)(GIMG<float>* const planes[3]);
inline TileHook& tileStepHook() {
  static TileHook hook = nullptr;
  return hook;
}
}  // namespace effectdetail
