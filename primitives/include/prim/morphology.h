// Rectangular maximum and minimum filters (dilation and erosion with a flat rectangle) of
// one-channel planes.
//
// As with the medians, `src` and `dst` point at the first output pixel and the caller
// keeps the neighbourhood inside the source plane. Steps are in bytes. Statuses: kOk, kSizeErr
// for an empty region or mask, kNullPtrErr for a null pointer. Large regions run over
// rows in parallel; the result does not depend on the thread count.
#pragma once
#include <cstdint>

#include "prim/core.h"

namespace prim {

// dst(x, y) = max (min) of src(x - anchorX + i, y - anchorY + j) for 0 <= i < mask.width,
// 0 <= j < mask.height. Source and destination must not overlap.
// Instances: uint8_t, int16_t, float.
template <class T>
Status filterMax(const T* src, int srcStep, T* dst, int dstStep, Size roi, Size mask,
                 int anchorX, int anchorY);
template <class T>
Status filterMin(const T* src, int srcStep, T* dst, int dstStep, Size roi, Size mask,
                 int anchorX, int anchorY);

// In place over a region: every pixel of the region becomes the max (min) of its 3 x 3
// neighbourhood as it was before the call. Reads one pixel around the region, which must
// lie inside the plane. Instances: uint8_t, int16_t, float.
template <class T>
Status dilate3x3InPlace(T* srcDst, int step, Size roi);
template <class T>
Status erode3x3InPlace(T* srcDst, int step, Size roi);

}  // namespace prim
