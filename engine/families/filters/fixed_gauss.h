// Fixed 3 x 3 and 5 x 5 Gaussian masks of 8- and 16-bit plane records (see
// prim::filterGauss3x3 / filterGauss5x5 for the masks). Each filters the region that
// keeps a margin m (1 for 3 x 3, 2 for 5 x 5) of the source into the same place of the
// destination; the destination's frame of m pixels is not written. A destination
// smaller than the source is first reallocated. Return 1.
#pragma once
#include <cstdint>

#include "foundation/plane_image.h"
#include "road/filters/plane_filter_namespace.h"

namespace planefilter {

int filterGauss3x3_8u(const PlaneImage3<uint8_t>& src, PlaneImage<uint8_t>& dst);  // plane 0
int filterGauss3x3_8u(const PlaneImage<uint8_t>& src, PlaneImage<uint8_t>& dst);
int filterGauss3x3_16s(const PlaneImage<int16_t>& src, PlaneImage<int16_t>& dst);
int filterGauss5x5_8u(const PlaneImage3<uint8_t>& src, PlaneImage<uint8_t>& dst);  // plane 0
int filterGauss5x5_8u(const PlaneImage3<uint8_t>& src, PlaneImage3<uint8_t>& dst);

}  // namespace planefilter
