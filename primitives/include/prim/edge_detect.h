// Sobel derivatives of 8-bit planes and the Canny edge detector on 16-bit gradients
// (widths in pixels, steps in bytes).
#pragma once
#include <cstdint>

#include "prim/core.h"

namespace prim {

// dx := horizontal and dy := vertical Sobel derivative of src, edges extended by
// replication. `mask` 3 (derivative taps -1 0 1, smoothing 1 2 1) or 5 (-1 -2 0 2 1,
// 1 4 6 4 1). dx grows where the plane brightens to the right, dy where it brightens
// downwards. kOk, kNullPtrErr, or kSizeErr for an empty region or another mask.
Status sobel8u16s(const uint8_t* src, int srcStep, int16_t* dx, int dxStep, int16_t* dy, int dyStep, Size roi,
                  int mask);

// Bytes of working buffer canny16s8u needs for a region (0 for an empty one).
std::size_t cannyBufferSize(Size roi);

// Canny edges from the gradients dx, dy: magnitude |dx| + |dy|; the gradient direction
// quantised to horizontal, vertical or a diagonal at tan 22.5 and tan 67.5 degrees; a
// pixel survives non-maximum suppression when its magnitude is above the neighbour
// behind it and not below the one ahead along that direction (outside the region the
// magnitude is 0); hysteresis: magnitudes above `high` start edges, 8-connected
// magnitudes above `low` continue them. dst := 255 on edges, else 0. `buffer` holds
// cannyBufferSize(roi) bytes. kOk, kNullPtrErr or kSizeErr.
Status canny16s8u(const int16_t* dx, int dxStep, const int16_t* dy, int dyStep, uint8_t* dst, int dstStep,
                  Size roi, float low, float high, uint8_t* buffer);

}  // namespace prim
