// Multi-frame 1x denoise of one 8-bit YCbCr frame: each pixel of the reference
// frames[half] becomes a cost-weighted mean of itself and of ranked candidates, each the
// rounded mean of a symmetric pair of pixels: spatial pairs (both in the reference, 16
// offsets and their opposites) and temporal pairs (frame half - k and frame half + k,
// displaced along the global motion found by the linear block motion search).
//
// Settings: listSizes = {a, b} ranked entries for spatial and temporal candidates (a, b >=
// 1, a + b <= 12); motionRange = {rx, ry} per frame step; sigma the spread of the
// cost-to-weight curve (filtering from 0.50001 up); sharpen the unsharp gain for the luma
// of every frame (above 1.05; the frames are sharpened in place); refWeight the weight of
// the reference pixel relative to a candidate of cost 0; chromaWeight the chroma share of
// the costs (cw = 64 chromaWeight, low 8 bits); balance in 0 .. 1 shares the work (below
// 0.95 spatial candidates, above 0.05 temporal ones); showWeightMap writes the mean
// candidate weight into out's third plane. costSigma = Gaussian smoothing of the spatial
// and temporal pair costs (above 0.8); the V5 kernel smooths them with a 5 x 5 box mean.
//
// Only the inner rectangle inside the margins mX = rx half + 8, mY = ry half + 8 is
// filtered; out (made the reference's size) is the sharpened reference elsewhere.
// Returns 0 (out = the reference) when the inner area is under 2 x 2, a list size is out
// of range, half is above 4 or a motion range is negative (nothing written for a negative
// half); 1 otherwise (sigma below 0.50001: out = the
// reference, nothing sharpened). Allocation failure throws MemoryException after the
// work planes are released.
//
// Threads: the frames are sharpened one a task, then bands of the inner rectangle's rows
// run side by side, as many as the calling thread's thread count allows (one inside a
// caller's parallel work, such as one block or tile a task); the bytes are the same
// however many there are.
#pragma once
#include <cstdint>

#include "foundation/plane_image.h"

int srDenoiseKernel(PlaneImage3<uint8_t>* frames, int half, PlaneImage3<uint8_t>* out, const int listSizes[2],
                    const float costSigma[2], const int motionRange[2], float sigma, float sharpen, float refWeight,
                    float chromaWeight, float balance, int showWeightMap);
int srDenoiseKernelV5(PlaneImage3<uint8_t>* frames, int half, PlaneImage3<uint8_t>* out, const int listSizes[2],
                      const int motionRange[2], int showWeightMap, float sigma, float sharpen, float refWeight,
                      float chromaWeight, float balance);

// Margin of the kernels along one axis: range x half + 8.
int srMargin(int range, int half);
