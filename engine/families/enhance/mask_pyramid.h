// Mask pyramid: five 8-bit planes (three colour planes, an auxiliary plane and a mask)
// reduced level by level for coarse-to-fine mask work, and a mask enlarged back level by
// level under the colour planes.
//
// Level k (1 .. 5) of every plane measures ceil(W / 2) x ceil(H / 2), W x H the mask's
// region at level k - 1. The colour planes are smoothed by the 3 x 3 Gaussian (1 2 1)^2 /
// 16 (their one-pixel border copied unfiltered) and decimated; the auxiliary plane and the
// mask are decimated as they are, so they keep exactly their values (labels, mask
// levels). Decimation takes the samples at even rows and columns; for an odd W (H) the
// new plane's last column (row) repeats the one before it.
#pragma once
#include "foundation/img.h"

class MaskPyr {
 public:
  static constexpr int kMaxLevels = 5;
  static constexpr int kColour = 0, kAuxiliary = 3, kMask = 4;

  MaskPyr() = default;
  ~MaskPyr();
  MaskPyr(const MaskPyr&) = delete;
  MaskPyr& operator=(const MaskPyr&) = delete;

  // Releases the previous levels, records the caller's five planes as level 0 (borrowed:
  // they must outlive the pyramid's use of them) and builds `levels` reduced levels.
  // Returns 0; 1, with the pyramid unchanged, when levels is outside 0 .. 5, a plane is
  // null or the planes' regions differ in size. Reduction stops early at a mask 1 pixel
  // wide or high (`levels` then counts the levels built). Allocation failures throw as
  // the image containers do; the levels made so far stay until the next release.
  int build(GIMG<unsigned char>* const colour[3], GIMG<unsigned char>* auxiliary, GIMG<unsigned char>* mask,
            int levels);

  // Enlarges the mask of level j = min(k, levels) into level j - 1 with the guided 2x
  // upsampler (the three colour planes of level j - 1 as guides, sigma 9); the pixels
  // the upsampler does not write keep their values. Nothing for k < 1 or no levels.
  // Called for k = levels down to 1 after a mask was written into the coarsest level, it
  // leaves the full-size mask in the caller's mask plane.
  void expandLevel(int k);

  // Forgets level 0 (the caller's planes stay as they are), frees levels 1 .. 5 and sets
  // levels to -1. Throws kErrImageGuard once every plane is freed when an owned plane's
  // guard row was overwritten.
  void release();

  int levels = -1;                                         // reduced levels; -1 when empty
  GIMG<unsigned char>* image[5][kMaxLevels + 1] = {};      // image[plane][level]
};

// Halves s into d: d(r, c) = s(2r, 2c) for r < min(d's height, s's height / 2) and c
// likewise, both from their region origins; with smooth, from s after the 3 x 3
// Gaussian (its border unfiltered). Returns 1, or 0 for a null plane.
int CDnsampleVL2X(GIMG<unsigned char>* s, GIMG<unsigned char>* d, bool smooth);
