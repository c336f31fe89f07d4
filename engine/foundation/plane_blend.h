// Weighted 8-bit blend of three-plane records.
#pragma once
#include "foundation/plane_image.h"

// For each plane c: b_c := round((a_c x alpha + b_c x beta) / 255) (ties to even,
// saturated to 0..255); the 8-bit products are accumulated in the float work plane,
// which is cleared over its own size. Runs over the size of a. Returns the last
// primitive's status.
int blendPlanes8u(const PlaneImage3<uint8_t>* a, const PlaneImage<uint8_t>* alpha, PlaneImage3<uint8_t>* b,
                  const PlaneImage<uint8_t>* beta, PlaneImage<float>* work);
