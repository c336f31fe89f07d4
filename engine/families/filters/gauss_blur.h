// In-place Gaussian blur of a float image with separate horizontal and vertical sigmas,
// leaving a frame of unfiltered pixels.
#pragma once
#include "foundation/img.h"

// Blurs the region of interest of `image` in place. A pass runs only when its sigma
// exceeds 0.4: vertical with (trunc(4 sigmaY) rounded down to even) + 3 taps, then
// horizontal with trunc(4 sigmaX) rounded up to odd taps, both clamped to 5..17. The
// first and last half-length rows keep the image's values through the vertical pass,
// the first and last half-length columns keep the values after the vertical pass; on an
// image shorter than a kernel the frame covers it all. Returns the larger half-length of
// the passes that ran (0 when none ran: nothing is allocated or changed). Throws the
// image codes (kErrOutOfMemory, kErrWideAlloc, kErrTallAlloc) when its work image cannot
// be had and kErrImageGuard when the work image's guard was overwritten.
int guassFilter(GIMG<float>* image, float sigmaX, float sigmaY);

// The tap counts of the two passes for a sigma above 0.4 (the kernels are
// computeGaussFilter's of that length and sigma).
int guassTapsX(float sigmaX);
int guassTapsY(float sigmaY);
