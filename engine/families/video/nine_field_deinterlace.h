// Nine-field deinterlacing of 8-bit YCbCr fields: one field F0 of an interlaced sequence
// becomes the two halves of a progressive frame, the missing lines (between F0's lines)
// and the existing lines (F0's own, re-estimated), both fused from the field and from
// motion-compensated pairs of the eight fields around it.
//
// Fields, all W x H: F0 the current field, F1..F4 the fields one to four field times
// before it, F5..F8 one to four after it. Even distances (F2, F4, F6, F8) have F0's
// parity; odd ones have the other, their line y lying half a line below F0's line y.
// Costs and motion use luma; predictions carry Y, Cb, Cr.
//
// Inside the rectangle R = (28, 18) .. (W - 29, H - 19):
//   - missing lines: the vertical half-pixel interpolation O of F0 (halfPelShift phase
//     (0, 1), written everywhere but the outer three rows and columns) fused with the
//     candidateCount best of 56 pair candidates per pixel, each weighted by
//     trunc(255 exp(-(cost / noiseMissing)^2)), O by 255 x selfWeightMissing;
//   - existing lines: F0 fused likewise with the best of 35 pair candidates (width
//     noiseExisting, F0's weight 255 x selfWeightExisting), or F0 itself when
//     noiseExisting is below 0.51; outside R the existing-line output is F0.
// One global velocity per field time (u in -4..4, v in -2..2) is searched on the luma.
// With both noise settings below 0.51 the outputs are O and F0. With showConfidence set,
// plane 2 (Cr) of both outputs inside R shows half the missing lines' weight sum.
//
// Returns 1 when the outputs were computed; 0 after copying F0 into both outputs (each
// resized to F0) when W < 58, H < 38, candidateCount is outside 1..8 or a field or an
// output is not F0's size. MemoryException after the work planes are released when
// memory runs out. Runs on the calling thread.
#pragma once
#include <cstdint>

#include "foundation/plane_image.h"

int sr_DI9YFieldYCbCr(const PlaneImage3<uint8_t>* F0, const PlaneImage3<uint8_t>* F1, const PlaneImage3<uint8_t>* F2,
                      const PlaneImage3<uint8_t>* F3, const PlaneImage3<uint8_t>* F4, const PlaneImage3<uint8_t>* F5,
                      float noiseExisting, float noiseMissing, float selfWeightExisting, float selfWeightMissing,
                      const PlaneImage3<uint8_t>* F6, const PlaneImage3<uint8_t>* F7, const PlaneImage3<uint8_t>* F8,
                      PlaneImage3<uint8_t>* existingOut, PlaneImage3<uint8_t>* missingOut, int showConfidence,
                      int candidateCount);
