// Laplacian pyramid of one signed 16-bit plane, built in place: after construction
// layer[0] (the caller's plane) .. layer[levels - 1] hold band-pass planes and
// layer[levels] the low-pass residual, each layer half the size of the one below
// (rounded up). Reduce and expand use the 5-tap kernel 0.05, 0.25, 0.4, 0.25, 0.05;
// every store into a layer rounds to nearest and saturates. The denoiser folds the
// layers back one by one until layer[0] holds the whole plane again.
#pragma once
#include <memory>

#include "foundation/img.h"

namespace vl {

class PlanePyramid {
 public:
  // Decomposes plane (its region of interest) into `levels` bands over a residual; a
  // level count above 7 leaves levels at -1 and builds nothing.
  PlanePyramid(GIMG<short>* plane, int levels);

  // dst := layer[k'] expanded to the size of layer[k' - 1], k' = min(levels, k) (999
  // names the coarsest layer). Returns k' - 1; 0 with nothing written when k' < 1 or
  // dst's region differs from layer[k' - 1]'s.
  int expandInto(GIMG<short>* dst, int k);
  // layer[levels - 1] += expanded residual; the residual layer is released. Returns the
  // new level count; 0 with nothing changed when levels < 1.
  int collapseTop();
  // layer[k - 1] += expanded layer[k], then layer[k] := 0. Returns levels; 0 with nothing
  // changed unless 0 < k < levels.
  int foldDown(int k);

  int levels;
  GIMG<short>* layer[8] = {};  // layer[0] the caller's; the others owned
  static constexpr float kernel[5] = {0.05f, 0.25f, 0.4f, 0.25f, 0.05f};

 private:
  // dst := round(expand(layer[k])) at dst's region size.
  void expandLayer(int k, GIMG<short>* dst) const;
  std::unique_ptr<GIMG<short>> owned_[8];
};

}  // namespace vl
