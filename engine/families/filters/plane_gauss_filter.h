// Variable-length separable Gaussian blurs of float plane records (the older filter
// library's guassFilter; the base library's guassFilter on IMG images is
// families/filters/gauss_blur.h). A pass runs only when its sigma exceeds 0.4. Each blur filters
// the columns into a scratch plane (its first and last half rows holding the input rows)
// and the scratch's rows into the output over the columns a half kernel from either
// side; no border handling, the output's outer columns are left as they were.
// Work planes are allocated before anything is written (MemoryException). A caller's
// destination or scratch is never reallocated (records may share their planes): one
// smaller than the source is refused.
#pragma once
#include "foundation/plane_image.h"
#include "road/filters/plane_filter_namespace.h"

namespace planefilter {

// dst := src blurred with one sigma in both directions, float kernel of
// floatGaussLength(sigma) taps; the three planes run in parallel. Returns 0 (dst
// untouched) when sigma <= 0.4 or dst is smaller than src, else 1. dst's first and last
// half columns are not written.
int guassFilter(const PlaneImage3<float>& src, PlaneImage3<float>& dst, float sigma);
// The same, the planes one after another through the caller's one-plane scratch (0 when
// it is smaller than src).
int guassFilter(const PlaneImage3<float>& src, PlaneImage3<float>& dst, PlaneImage<float>& scratch,
                float sigma);

// One float plane in place with 16-bit integer arithmetic: the plane is rounded to int16
// (ties to even, saturated), filtered vertically with an integer kernel of
// verticalGaussLength16s(sigmaY) taps and horizontally with horizontalGaussLength16s(sigmaX)
// taps (centre 512, divided by the tap sum, rounded to nearest), and converted back, so
// the whole plane comes back as integers. Returns 0 (plane untouched) when both sigmas are
// at most 0.4, else the larger half-length of the passes that ran.
int guassFilter(PlaneImage<float>& plane, float sigmaX, float sigmaY);

}  // namespace planefilter
