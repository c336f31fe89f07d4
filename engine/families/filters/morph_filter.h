// Rectangular morphology of 8-bit plane records. rx, ry >= 0 are the half-sizes of a
// (2 rx + 1) x (2 ry + 1) window centred on the pixel; the interior of a plane a is
// columns rx .. w - 1 - rx and rows ry .. h - 1 - ry. Work planes smaller than needed
// are reallocated first. (The base library's float toggle is families/filters/toggle_contrast.h.)
#pragma once
#include <cstdint>

#include "foundation/plane_image.h"
#include "road/filters/plane_filter_namespace.h"

namespace planefilter {

// b's frame := a's frame; b's interior := max (min) of a over the window. Returns the
// primitive's status (0, or -6 when the plane is too small for the window).
int maxFilter8u(const PlaneImage<uint8_t>& a, PlaneImage<uint8_t>& b, int rx, int ry);
int minFilter8u(const PlaneImage<uint8_t>& a, PlaneImage<uint8_t>& b, int rx, int ry);

// Closing: b := maxFilter8u(a), then the min of b over the window, read at (rx, ry),
// is written into a at (ox, oy) over the interior's size (ox = rx, oy = ry closes a's
// interior in place). Returns the status of the second step; a target region that does
// not lie inside a is refused with -6 and a is left as it was.
int closeFilter8u(PlaneImage<uint8_t>& a, PlaneImage<uint8_t>& b, int rx, int ry, int ox, int oy);

// Every interior pixel of a moves to its local maximum when it lies above the local
// mid-range round((min + max) / 2) (ties to even), else to its local minimum. lo, hi and
// mask receive the interior's minimum, maximum and the final "at or below" mask (255)
// at their origins. Returns 1.
int toggleContrast8u(PlaneImage<uint8_t>& a, int rx, int ry, PlaneImage<uint8_t>& lo,
                     PlaneImage<uint8_t>& hi, PlaneImage<uint8_t>& mask);

}  // namespace planefilter
