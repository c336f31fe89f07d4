// 8-bit working copies of float planes for the area filters.
#pragma once
#include "foundation/img.h"

// bytes := plane's region x scale, rounded to nearest (ties to even) and saturated to
// 0 .. 255. The plane is not changed. bytes covers at least the region.
void planeToBytes(const GIMG<float>* plane, float scale, GIMG<unsigned char>& bytes);

// plane's region := bytes x factor.
void bytesToPlane(const GIMG<unsigned char>& bytes, float factor, GIMG<float>* plane);

// to := 255 - from (images of one size; to may be from).
void invertBytes(const GIMG<unsigned char>& from, GIMG<unsigned char>& to);
