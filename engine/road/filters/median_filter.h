// Median pre-filters of plane records. Selector: 1 the 5-pixel cross (margin 1),
// 2 square 3 x 3 (margin 1), 3 square 5 x 5 (margin 2), 4 square 7 x 7 (margin 3); any
// other value: no median. Each median reads a full copy of the plane (in a scratch plane)
// and writes the interior of the plane; the margin keeps its values. A plane too small
// for the mask keeps its values. All members return 1 and run on the calling thread;
// own scratch planes are allocated before anything is written (MemoryException).
// (The base library's medians on IMG planes are families/filters/base_median_filter.h.)
#pragma once
#include <cstdint>

#include "foundation/plane_image.h"
#include "road/filters/plane_filter_namespace.h"

namespace planefilter {

// Margin of a selector (0 for a selector without a median).
int medianMargin(int selector);

int medianFilter16s(PlaneImage<int16_t>& plane, int selector);
// The caller's scratch is given the plane's size when the copy is made.
int medianFilter16s(PlaneImage<int16_t>& plane, int selector, PlaneImage<int16_t>& scratch);
// Float plane: rounded to nearest (ties to even) and saturated to int16, filtered and
// converted back, so the whole plane is quantised even without a median.
int medianFilter16s(PlaneImage<float>& plane, int selector);
// Three float planes through one shared int16 plane, plane c with selector[c].
int medianFilter16s(PlaneImage3<float>& planes, const int selector[3]);
// Three int16 planes, one selector for all.
int medianFilter16s(PlaneImage3<int16_t>& planes, int selector);

int medianFilter8u(PlaneImage<uint8_t>& plane, int selector);
int medianFilter8u(PlaneImage<uint8_t>& plane, int selector, PlaneImage<uint8_t>& scratch);

// Separable medians: a one-dimensional median of a into b's interior, then of b back
// into a's interior, with b's frame first set to a's frame so both passes read defined
// samples. b is the caller's work plane (a smaller one is reallocated). Return 1.
//   name              first pass    second pass    margin
//   medianSepV5H5_*   vertical 5    horizontal 5   2
//   medianSepV3H5_*   vertical 3    horizontal 5   2
//   medianSepV3H3_8u  vertical 3    horizontal 3   1
//   medianSepH5V5_16s horizontal 5  vertical 5     2
int medianSepV5H5_8u(PlaneImage<uint8_t>& a, PlaneImage<uint8_t>& b);
int medianSepV3H5_8u(PlaneImage<uint8_t>& a, PlaneImage<uint8_t>& b);
int medianSepV3H3_8u(PlaneImage<uint8_t>& a, PlaneImage<uint8_t>& b);
int medianSepV5H5_16s(PlaneImage<int16_t>& a, PlaneImage<int16_t>& b);
int medianSepV3H5_16s(PlaneImage<int16_t>& a, PlaneImage<int16_t>& b);
int medianSepH5V5_16s(PlaneImage<int16_t>& a, PlaneImage<int16_t>& b);

}  // namespace planefilter
