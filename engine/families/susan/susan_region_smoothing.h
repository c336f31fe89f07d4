// SUSAN smoothing of a region of plane records from a short list of frames (1..7) of the
// same scene. Every output pixel is a weighted mean over a (2r + 1)^2 window taken from
// every frame; a tap's weight is its frame's weight times a Gaussian of its distance
// (sigma) times the brightness similarity of its value to the centre pixel of the
// reference (threshold). The reference is also the output: its region is replaced in
// place, and may itself stand in the frame list (every tap is read before it is written).
//
// Common rules of the family:
//   - r = snMaskRadius over the member's sigmas (1..6).
//   - Taps: frames in order, dy = -r..r, dx = -r..r innermost. Spatial weight of channel c:
//     w_c = frameWeights[k] exp(-(dx^2 + dy^2) / sigma_c^2); a tap counts when some w_c
//     exceeds 0.05. With includeCentre 0 the centre tap of a frame whose weight is 1.0 or
//     more is left out (the classic mode).
//   - Result 1 when done (a region of zero width or height writes nothing in it); 0, with
//     nothing allocated or written, for a frame count outside 1..7, a region closer than r
//     to an edge of the reference (or of negative size), a missing record, or a frame
//     smaller than the reference. Working planes that cannot be allocated throw
//     MemoryException before the reference is written.
//   - Float brightness weight: 13 breakpoints at 0, .15, .25, .5, 1, 1.25, 1.5, 1.75, 2,
//     2.25, 3, 5 times the threshold and 1e20, with values exp(-(level / t)^2) to five
//     digits (the last 1e-20), linear in between.
//   - 8-bit brightness weight: trunc(250 exp(-(d / t)^2)) for d = 0..255, times
//     q = trunc(128 w) / 128, rounded to nearest (ties to even).
//   - includeCentre nonzero: every region pixel becomes the weighted mean (8-bit members
//     rounded to nearest, ties to even).
//   - includeCentre 0 (classic mode): pixels whose weight sum is too small take a 3 x 3
//     median instead. The float members first replace the whole reference (all of its
//     planes) by its rounded 3 x 3 median (samples rounded to int16, the outermost rows and
//     columns only rounded), then write the mean where the weight sum exceeds 1e-10; the
//     8-bit members write the 3 x 3 median of the region where the weight sum rounds to 0
//     and never touch anything outside the region.
// Thresholds and sigmas should be positive (their absolute values are used) and frame
// weights lie in 0..1. The work runs in bands of rows on the parallel helper; the result
// does not depend on the thread count.
#pragma once
#include <cstdint>

#include "foundation/plane_image.h"

// Region of a plane in pixels.
struct PlaneRect {
  int32_t x, y, width, height;
};

// One float plane. Weighted and weight sums start at 1e-20, so with no counted tap
// (every frame weight 0.05 or less) the plain mean is 1.0.
int snSmoothPlane32f(const PlaneImage<float>* const* frames, int frameCount, PlaneImage<float>* reference,
                     const PlaneRect* roi, float threshold, float sigma, const float* frameWeights,
                     int includeCentre);

// Float Y, U, V planes; thresholds and sigmas {luma, chroma}. Luma is smoothed alone;
// chroma with the joint weight (w L'(|dY|)) (w L(|dU|)) (w L(|dV|)) of w = w_chroma, L' the
// luma curve when the luma sigma is the larger, else the chroma curve. A channel whose
// w_c is 0.05 or less is left out of a tap. Sums start at 0; in the plain-mean mode a
// plane whose weight sum stayed 0 keeps its values.
int snSmoothing_32fYUVFn(const PlaneImage3<float>* const* frames, int frameCount, PlaneImage3<float>* reference,
                         const PlaneRect* roi, const float* thresholds, const float* sigmas,
                         const float* frameWeights, int includeCentre);

// Float R, G, B planes; three thresholds and sigmas. One joint weight
// (w_R L_R(|dR|)) (w_G L_G(|dG|)) (w_B L_B(|dB|)) for all three planes, spatial weights in
// double precision rounded to single; weight sum starts at 1e-11.
int snSmoothing_32fRGBFn(const PlaneImage3<float>* const* frames, int frameCount, PlaneImage3<float>* reference,
                         const PlaneRect* roi, const float* thresholds, const float* sigmas,
                         const float* frameWeights, int includeCentre);

// One 8-bit plane; weight sum starts at 1e-12.
int snSmoothing_8uFn(const PlaneImage<uint8_t>* const* frames, int frameCount, PlaneImage<uint8_t>* reference,
                     const PlaneRect* roi, float threshold, float sigma, const float* frameWeights,
                     int includeCentre);

// 8-bit Y, U, V planes, {luma, chroma}: luma alone, chroma with the smallest of the 8-bit
// weights of |dY| (luma table when the luma sigma is the larger), |dU| and |dV|, all
// with the chroma q. Weight sums start at 1e-7.
int snSmoothing_8uYUVFn(const PlaneImage3<uint8_t>* const* frames, int frameCount, PlaneImage3<uint8_t>* reference,
                        const PlaneRect* roi, const float* thresholds, const float* sigmas,
                        const float* frameWeights, int includeCentre);

// 8-bit R, G, B planes: the smallest of the three channels' 8-bit weights (each with its
// own table and q; spatial weights in double precision), joint for all planes. Weight sum
// starts at 1e-11.
int snSmoothing_8uRGBFn(const PlaneImage3<uint8_t>* const* frames, int frameCount, PlaneImage3<uint8_t>* reference,
                        const PlaneRect* roi, const float* thresholds, const float* sigmas,
                        const float* frameWeights, int includeCentre);
