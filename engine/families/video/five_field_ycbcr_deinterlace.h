// Five-field deinterlacing of 8-bit YCbCr fields (Y, Cb, Cr in planes 0, 1, 2): the
// three-plane form of srDeinterlace5Plane8u (families/video/five_field_plane_deinterlace.h), with
// the same fields, fused region ((w - 64) x (h - 64) at (32, 32)), gains, candidate order
// and refusals. Ranking and the motion search use luma; every candidate carries a whole
// Y, Cb, Cr triple. Differences from the plane kernel:
//   - the base estimate is the vertical half-pixel interpolation of current (halfPelShift
//     phase (0, 1); missingLines' outer three rows and columns keep what they held);
//   - costSigmas[0] and [1]: sigma of the Gaussian smoothing spatial and temporal costs
//     (none at 0.8 or below) in place of the box means;
//   - chroma: cw = trunc(64 chromaWeight) (a byte); above 8, the mean of the Cb and Cr
//     differences, times cw / 64, is added to the difference that weighs a candidate;
//   - nine horizontal offsets of the integer-velocity trajectories (90 of them);
//   - the vertical bounds are whole pixels: the one of the two field pixels above and
//     below with the smaller (larger) luma, the lower one on equal luma;
//   - with showConfidence set, the confidence map replaces the Cr plane of both outputs
//     inside the fused region.
// Returns 1 when done, 0 (both outputs copies of current) when refused; MemoryException
// after everything is released when memory runs out.
#pragma once
#include <cstdint>

#include "foundation/plane_image.h"

int srDeinterlace5YCbCr(const PlaneImage3<uint8_t>* current, const PlaneImage3<uint8_t>* past1,
                        const PlaneImage3<uint8_t>* past2, const PlaneImage3<uint8_t>* past3,
                        const PlaneImage3<uint8_t>* past4, const PlaneImage3<uint8_t>* next1,
                        const PlaneImage3<uint8_t>* next2, const PlaneImage3<uint8_t>* next3,
                        const PlaneImage3<uint8_t>* next4, PlaneImage3<uint8_t>* ownLines,
                        PlaneImage3<uint8_t>* missingLines, int candidateCount, const float* costSigmas,
                        int showConfidence, float noiseLevel, float selfWeight, float chromaWeight,
                        float temporalBias);
