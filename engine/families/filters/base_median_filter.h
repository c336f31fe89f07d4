// Median filters of the base library on IMG planes: a quantised median of float planes
// with one neighbourhood mode per plane, and a 5-pixel cross median of a 16-bit plane.
// (The older filter library's medians on plane records are a separate family, see
// road/filters/median_filter.h.)
#pragma once
#include "foundation/img.h"

// Median modes: 0 or less leaves a plane unchanged; 1 the 5-pixel cross (3 x 3);
// 2 the 9-pixel cross (5 x 5); 3 square 7 x 7; 4 square 9 x 9; 5 or more square 11 x 11.
// A mode's radius r (1, 2, 3, 4, 5) is the frame of the plane that keeps its values.
int medianRadius(int mode);

// Filters `count` planes (each over its region of interest; all are expected to share
// plane 0's size) in parallel, plane k with modes[k]. Values are mapped from
// minValue .. maxValue onto the 16-bit range with scale 65435 / (maxValue - minValue)
// about the midpoint, rounded, median-filtered and mapped back, so results are
// quantised to steps of (maxValue - minValue) / 65435 and saturate a little beyond the
// range. Returns 1; returns 0 and changes nothing when the range maps to no finite,
// non-zero scale (maxValue equal to minValue, or not finite).
// Throws the image codes (kErrOutOfMemory, kErrWideAlloc, kErrTallAlloc, kErrImageGuard)
// of the work images.
int medianFilter(GIMG<float>** planes, int count, const int* modes, float maxValue,
                 float minValue);

// 5-pixel cross median of the image's region in place: mode 0 or less does nothing;
// mode 1 keeps a frame of 1 pixel, mode 2 or more a frame of 2 pixels (still the
// 5-pixel cross). Returns 1. Throws the image codes of its work image.
int medianCross16s(GIMG<short>* img, int mode);
