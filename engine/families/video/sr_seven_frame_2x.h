// Seven-frame 2x super-resolution of 8-bit YCbCr frames: the four phase images of the
// centre frame's 2x enlargement (phase (dx, dy) holds output pixel (2x + dx, 2y + dy);
// outputs in the order (0,0), (1,0), (0,1), (1,1), each the frames' size).
//
// Each phase starts as the single-frame phase estimate (halfPelShift) and, inside the
// rectangle (22, 18) .. (W - 23, H - 19), is replaced by a weighted fusion of the
// estimate with the candidateCount best motion-compensated candidates of the phase: the
// mean of frames centre - j and centre + j read along one global motion (searched over
// +-4 columns and +-3 rows a frame) plus a small correction. Phase (0,0) rates a
// candidate by its agreement with the estimate; the half-pixel phases first test the
// motion against the centre frame at whole pixels, less a blurred local error of the
// estimate, then against the estimate itself. Costs are 3 x 3 median filtered; the
// weight of a cost e is trunc(255 exp(-(e / noiseLevel)^2)), the estimate's weight
// max(255 selfWeight, 1e-6).
//
// noiseLevel[p] (phase p fused when above 0.51), selfWeight[p]; candidateCount 1 .. 8;
// showConfidence: Cr of every output inside the rectangle shows half the total weight of
// phase (1,1)'s fusion (0 when that phase is not fused). frames: seven frames, centre 3.
//
// Returns 1; or 0 when refused (frame under 46 x 38, frames of different sizes,
// candidateCount outside 1 .. 8, centre not 3), the outputs then being copies of the
// centre frame. When no phase is fused the outputs are the phase estimates. Outputs of
// another size than the frames' are reallocated to it; the outer 3 rows and columns of
// the outputs keep the caller's content. Throws MemoryException when a work plane cannot
// be allocated. Runs on the calling thread; the frames are only read.
#pragma once
#include <cstdint>

#include "foundation/plane_image.h"

int sr_2X_7YFrameYCbCr(const PlaneImage3<uint8_t>* frames, int centre, PlaneImage3<uint8_t>* out00,
                       PlaneImage3<uint8_t>* out10, PlaneImage3<uint8_t>* out01, PlaneImage3<uint8_t>* out11,
                       const float noiseLevel[4], const float selfWeight[4], int candidateCount, int showConfidence);
