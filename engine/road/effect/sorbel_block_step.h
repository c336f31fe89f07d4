// What the effect does to one tile in one pass: accent the luma edges with the wavelet
// edge accent, then smooth the tile with the fused joint bilateral filter.
#pragma once
#include <cstdint>

#include "foundation/img.h"
#include "foundation/plane_image.h"
#include "road/effect/fuse_joint_bilateral.h"
#include "road/filters/directional_kernels.h"

// Working memory of the tile step, kept from tile to tile of a walk.
struct SorbelTileWork {
  PlaneHolder<PlaneImage<int16_t>> edge;      // the luma as signed 16-bit samples
  PlaneHolder<PlaneImage<int16_t>> accented;  // the luma accented
  DirectionalSplit accent;                     // the accent's working memory
  FusionWork fusion;

  // For a caller that makes the luma as it fetches the tile (the edge step's first step):
  // startLuma makes the luma plane w x h, lumaRows(planes, y0, y1) fills rows [y0, y1)
  // of it from the tile's planes, and the next step of this work takes it as it is.
  // Throws MemoryException when the plane cannot be allocated.
  void startLuma(int w, int h);
  void lumaRows(GIMG<float>* const planes[3], int y0, int y1);
  bool lumaReady = false;

  // Checks the guards and frees everything (throws kErrImageGuard or kErrBufferGuard after
  // all was handled).
  void release();
  // True when no guard was overwritten.
  bool guardsIntact() const { return fusion.guardsIntact(); }
};

// planes: the tile's R, G, B as three float planes of one size and step holding
// (15-bit sample + 0.49) / 32768, filtered in place.
// edgesOn: the luma Y = 0.299 R + 0.587 G + 0.114 B, scaled by 30000 into a signed
//   16-bit plane, is accented with `accent`, sigma eS (0.5 below 0.7), eight equal
//   directions and gain edgeAmount; its change (scaled by 1/30000) is added to R, G and
//   B. With accent <= 0 only the luma's quantisation to steps of 1/30000 remains.
// smoothOn: fuseJointBilateral3 with radii max(4, r), thresholds at least 0.005 and
//   `weights`.
// reservedFloat is not read. Returns 1. Throws MemoryException when the 16-bit plane
// cannot be allocated and the fusion's codes (fuse_joint_bilateral.h). The first form
// uses and releases working memory of its own, the second the caller's.
int32_t sorbelBlockStep(GIMG<float>* const planes[3], bool edgesOn, int32_t accent, bool smoothOn,
                        const float thresholds[3], const float weights[3], float eS, float edgeAmount,
                        float reservedFloat, float r);
int32_t sorbelBlockStep(GIMG<float>* const planes[3], bool edgesOn, int32_t accent, bool smoothOn,
                        const float thresholds[3], const float weights[3], float eS, float edgeAmount,
                        float reservedFloat, float r, SorbelTileWork* work);
