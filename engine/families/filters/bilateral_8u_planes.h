// CBLFRGB: windowed joint bilateral filter of up to four 8-bit planes guided by the
// summed absolute differences of separate guide planes (the source planes again for an
// ordinary bilateral filter). Per-offset weights are computed in 8 bits; only the
// accumulation is in float.
#pragma once
#include <cstdint>

// Maximum number of source planes filtered in one call.
constexpr int kBlf8uMaxPlanes = 4;

// src: srcCount planes of width x height (row stride srcStride bytes), filtered in place
// over their inner region (a frame of `radius` pixels keeps its values). guide:
// guideCount planes of the same size (row stride guideStride), only read. rangeSigma
// scales the range table, spatialSigma the spatial Gaussian, centreWeight weighs the
// centre pixel against a neighbour at zero distance and zero difference.
// Returns 1 after filtering; 0 with nothing changed when radius is not 1..3, the inner
// region is below 2 x 2, srcCount is not 1..4, guideCount is below 1, rangeSigma is not
// positive or a plane pointer is null. A pixel whose weights sum to 0 (centreWeight 0 and
// every neighbour excluded) keeps its value. Throws the image codes when a work image
// cannot be allocated.
int CBLFRGB(int width, int height, uint8_t* src[], int srcStride, int srcCount, uint8_t* guide[],
            float rangeSigma, float spatialSigma, float centreWeight, int guideStride, int guideCount,
            int radius);
