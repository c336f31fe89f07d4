// Denoise-and-2x kernels of 8-bit YCbCr frames: the four phase images of the centre
// frame's 2x enlargement (phase (dx, dy) holds output pixel (2x + dx, 2y + dy); outputs
// in the order (0,0), (1,0), (0,1), (1,1), each the frames' size), denoised in the same
// step, from 2 centre + 1 frames (centre 0 .. 4).
//
// Per phase the single-frame phase estimate (halfPelShift) is blended with the cheapest
// candidates of the phase, each the rounded mean of two samples point-symmetric about
// the output position: two pixels of the centre frame (spatial candidates) or one pixel
// of frame centre - d and one of centre + d along the global motion (temporal, d = 1 ..
// centre). Costs compare luma (and, with chromaWeight above 8/64, chroma) with the
// estimate and between the two samples; weights are 255 exp(-(cost / noiseLevel)^2).
// Only the working rectangle (22, 22) .. (W - 23, H - 23) is blended; around it the
// outputs hold the phase estimate, and their outer 3 rows and columns keep the caller's
// content.
//
// Per-phase settings (arrays of four, in phase order): noiseLevel (phase on from 0.51),
// selfWeight (weight of the estimate, x 255), chromaWeight (chroma share of the costs),
// temporalBias (0 .. 1: temporal candidates above 0.05, spatial below 0.95; below 0.5
// temporal costs are raised by up to 2x, above 0.5 spatial ones), and for
// srDenoise2XKernel the sigmas of the nine-tap Gaussian smoothing the spatial and
// temporal sort costs (above 0.8); srDenoise2XKernelV5 smooths them by a 5 x 5 box mean.
// candidateCounts: spatial and temporal slots, each at least 1, together at most 12.
// preSharpen: unsharp amount applied in place to the luma of every frame (above 1.05);
// the caller's frames are left sharpened. showConfidence: Cb of every output inside the
// rectangle shows the gradient map, Cr of every blended phase (and of phase (1,1)) the
// blend's mean candidate weight.
//
// Returns 1; or 0 when refused (working rectangle under 2 x 2, frames of different
// sizes, bad counts, centre above 4): the outputs are then copies of the centre frame
// and nothing is sharpened. When no phase is on, output (0,0) is a copy of the centre
// frame and the others its phase estimates, the frames unsharpened. Outputs of another
// size than the frames' are reallocated to it. Throws MemoryException when a work plane
// cannot be allocated. Runs on the calling thread; concurrent calls need distinct frames
// and outputs.
#pragma once
#include <cstdint>

#include "foundation/plane_image.h"

int srDenoise2XKernel(PlaneImage3<uint8_t>* frames, int centre, PlaneImage3<uint8_t>* out00,
                      PlaneImage3<uint8_t>* out10, PlaneImage3<uint8_t>* out01, PlaneImage3<uint8_t>* out11,
                      const float noiseLevel[4], const float selfWeight[4], const float chromaWeight[4],
                      const int candidateCounts[2], const float temporalBias[4], const float spatialCostSigma[4],
                      const float temporalCostSigma[4], int showConfidence, float preSharpen);
int srDenoise2XKernelV5(PlaneImage3<uint8_t>* frames, int centre, PlaneImage3<uint8_t>* out00,
                        PlaneImage3<uint8_t>* out10, PlaneImage3<uint8_t>* out01, PlaneImage3<uint8_t>* out11,
                        const float noiseLevel[4], const float selfWeight[4], const float chromaWeight[4],
                        const int candidateCounts[2], const float temporalBias[4], int showConfidence,
                        float preSharpen);
