// Rank-order (median) filters of one-channel planes.
//
// Every filter writes a region of `roi` pixels at `dst` and reads the source around the
// same place: the caller positions `src` and `dst` at the first output pixel and keeps the
// neighbourhood inside the source plane (no border handling). The median of N samples is
// the sample of rank N / 2 (0-based) in ascending order: for the odd masks used by the
// engine that is the middle value. Steps are in bytes. Statuses: kOk, kSizeErr for an
// empty region or a mask size the filter does not accept, kNullPtrErr for a null pointer.
// Source and destination must not overlap. Large regions run over rows in parallel; the
// result does not depend on the thread count.
#pragma once
#include <cstdint>

#include "prim/core.h"

namespace prim {

// Rectangular median: dst(x, y) = median of src(x - anchorX + i, y - anchorY + j) for
// 0 <= i < mask.width, 0 <= j < mask.height.
// Instances: uint8_t, int16_t, uint16_t, float.
template <class T>
Status filterMedian(const T* src, int srcStep, T* dst, int dstStep, Size roi, Size mask,
                    int anchorX, int anchorY);

// Cross median centred on the pixel. maskSize 3: the pixel and its four direct neighbours
// (5 samples); maskSize 5: the pixel and two neighbours in each of the four directions
// (9 samples). Any other mask size gives kSizeErr.
template <class T>
Status filterMedianCross(const T* src, int srcStep, T* dst, int dstStep, Size roi,
                         int maskSize);

// One-dimensional centred medians of maskSize (3 or 5) samples along a column
// (vertical) or a row (horizontal).
template <class T>
Status filterMedianVert(const T* src, int srcStep, T* dst, int dstStep, Size roi,
                        int maskSize);
template <class T>
Status filterMedianHoriz(const T* src, int srcStep, T* dst, int dstStep, Size roi,
                         int maskSize);

}  // namespace prim
