// 8-bit quantisation with a histogram, and table look-up of 8-bit planes.
#pragma once
#include <cstdint>

#include "foundation/plane_image.h"

// src := src x factor in place; dst := src truncated toward zero and saturated to
// 0..255; hist[v] += 1 for every dst pixel v (the histogram is not cleared first).
void scaleToHistogram8u(float* src, int srcStep, const IppiSize* size, uint32_t hist[256], uint8_t* dst,
                        int dstStep, float factor);

// dst := table[src].
void applyLut8u(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, const IppiSize* size,
                const uint8_t table[256]);
