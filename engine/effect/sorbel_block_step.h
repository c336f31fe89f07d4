// What the effect does to one tile in one pass: accent the luma edges with the wavelet
// edge accent, then smooth the tile with the fused joint bilateral filter.
#pragma once
#include <cstdint>

#include "core/img.h"

// planes: the tile's R, G, B as three float planes of one size and step holding
// (15-bit sample + 0.49) / 32768, filtered in place.
// edgesOn: the tile goes to luma and chroma (the offset twist), the luma is scaled by
//   30000 into a signed 16-bit plane, accented with `accent`, sigma eS (0.5 below 0.7),
//   eight equal directions and gain edgeAmount, and comes back (scaled by 1/30000);
//   with accent <= 0 only the round trip's quantisation remains.
// smoothOn: fuseJointBilateral3 with radii max(4, r), thresholds at least 0.005 and
//   `weights`.
// reservedFloat is not read. Returns 1. Throws MemoryException when the 16-bit plane
// cannot be allocated and the fusion's codes (fuse_joint_bilateral.h).
int32_t sorbelBlockStep(GIMG<float>* const planes[3], bool edgesOn, int32_t accent, bool smoothOn,
                        const float thresholds[3], const float weights[3], float eS, float edgeAmount,
                        float reservedFloat, float r);
