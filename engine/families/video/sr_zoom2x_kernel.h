// Multi-frame 2x zoom of one video plane (luma or one chroma plane): the four phase
// planes of the centre frame's 2x enlargement (phase (dx, dy) holds output pixel
// (2x + dx, 2y + dy); outputs in the order (0,0), (1,0), (0,1), (1,1)) from seven
// consecutive frames, centre index 3.
//
// Per phase the single-frame phase estimate (halfPelShiftPlane*) is fused with the best
// candidates of the phase: rounded means of point-symmetric sample pairs around the phase
// position in the centre frame (spatial candidates) and in frames 3 - k and 3 + k along
// one global motion (temporal candidates, k = 1 .. 3), ranked per pixel by a smoothed
// matching cost and weighted by a Gaussian of a less smoothed one. Only the working
// rectangle (26, 26) .. (W - 27, H - 27) receives the fusion; around it the outputs hold
// the single-frame estimate, and their outer 3 rows and columns keep the caller's content.
//
// Per-phase settings (arrays of four, in phase order):
//   noiseLevel    the phase is fused when it is at least 0.51; width of the weight curve
//                 (weight 255 exp(-(cost / noiseLevel)^2)) and gradient thresholds
//   selfWeight    weight of the single-frame estimate (x 255 in the 8-bit kernel)
//   temporalBias  0 .. 1: temporal candidates above 0.05, spatial ones below 0.95; below
//                 0.5 temporal costs are raised by up to 2x, above 0.5 spatial ones
// candidateCounts: slots for spatial and for temporal candidates, each at least 1,
// together at most 12. preSharpen: unsharp amount applied in place to all seven frames
// before matching (nothing at or below 1.05) - callers pass private copies.
// showConfidence: the working rectangle of every fused phase shows the fusion's mean
// candidate weight instead.
//
// Returns 1; or 0 when refused (a frame under 54 x 54, frames of different sizes, bad
// counts, centre not 3), the four outputs then being copies of the centre frame. When no
// phase is fused the frames stay unsharpened: output (0,0) is a copy of the centre, the
// others its phase estimates. Outputs of another size than the frames' are reallocated
// to it. Throws MemoryException when a work plane cannot be allocated (work planes
// released; outputs partly written). Runs on the calling thread; concurrent calls need
// distinct frames and outputs.
#pragma once
#include <cstdint>

#include "foundation/plane_image.h"

int srZoom2XKernel8u(PlaneImage<uint8_t>* frames, int centre, PlaneImage<uint8_t>* out00, PlaneImage<uint8_t>* out10,
                     PlaneImage<uint8_t>* out01, PlaneImage<uint8_t>* out11, float preSharpen,
                     const float noiseLevel[4], const float selfWeight[4], const int candidateCounts[2],
                     const float temporalBias[4], int showConfidence);
int srZoom2XKernel16s(PlaneImage<int16_t>* frames, int centre, PlaneImage<int16_t>* out00,
                      PlaneImage<int16_t>* out10, PlaneImage<int16_t>* out01, PlaneImage<int16_t>* out11,
                      float preSharpen, const float noiseLevel[4], const float selfWeight[4],
                      const int candidateCounts[2], const float temporalBias[4], int showConfidence);
