// Four-scale directional wavelet denoise, in place.
//
// The image is split into a coarse Gaussian low-pass L (sigma[0]) and a detail band; the
// detail is filtered with the even and odd kernel of every direction of the directional
// kernel bank, and each direction's responses E, O are divided into scale bands by
// repeated Gaussian splits (sigma[1], sigma[2], ... coarsest first; the last band is
// what remains). The result is L plus, for every direction and band, the band's even
// response times a weight shared by all planes:
//   W = min(max(sum_c (|EL[c]| + |OL[c]| - t[s][c]) x k / max(1e-15, t[s][c] m[s][c]),
//               minWeight), maxWeights[s]),
// k = 1/3 for three planes and 1 for one. Below the noise threshold a band is
// suppressed, above it it passes; a maximum above 1 sharpens.
//
//   scale count (other values: 4)   sigma[0]  sigma[1]  sigma[2]  sigma[3]
//   2                                4.0       1.5
//   3                                5.0       2.2       1.0
//   4                                6.0       3.0       1.5       0.75
//
// Only the interior (8 pixels in from every edge) receives detail; the ring holds L.
// Before the first split L holds the image, so the columns that the three-plane Gaussian
// leaves unwritten come out unchanged. The responses are defined over the interior only;
// their ring is filled with the nearest interior values before each direction's splits,
// and the coarser bands start at 0, so no unwritten sample is ever read.
//
// Arrays are indexed by scale s (0 the coarsest): thresholds and rampScales hold
// 3 s + c for three planes (s for one plane), maxWeights s; they must hold the values of
// the effective scale count. All return 0, the image untouched, when either side is 24
// or less or the direction count is neither 4 nor 8; else 1. They throw MemoryException
// (work images released; the image is untouched when a work image cannot be had). The
// results do not depend on the thread count.
#pragma once
#include <cstdint>

#include "foundation/plane_image.h"

// Three float planes. Every member runs its stages in bands of rows on the engine's pool.
int vdwldn4scale_32fRGB_P3IR(PlaneImage3<float>& image, const float* thresholds, const float* rampScales,
                             const float* maxWeights, int directions, int scales, float minWeight);
// Three int16 planes: the median of medianSelector (1 .. 4) first, then the float scheme
// (the three-plane splits); the result is rounded to
// nearest (ties to even) and saturated to int16.
int vdwldn4scale_16s_P3IR(PlaneImage3<int16_t>& image, int medianSelector, const float* thresholds,
                          const float* rampScales, const float* maxWeights, int directions, int scales,
                          float minWeight);
// One plane: every split is guassLPFHPF_C1 (16-bit Gaussian arithmetic), so L and the
// coarser bands are integer-valued.
int vdwldn4scale_16s_C1IR(PlaneImage<int16_t>& image, int medianSelector, const float* thresholds,
                          const float* rampScales, const float* maxWeights, int directions, int scales,
                          float minWeight);
int vdwldn4scale_32f_C1IR(PlaneImage<float>& image, const float* thresholds, const float* rampScales,
                          const float* maxWeights, int directions, int scales, float minWeight);
