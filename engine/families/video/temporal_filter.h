// Temporal filter of one YCbCr frame of a sequence: the reference frames[half] of
// N = 2 half + 1 frames keeps its 9-tap Gaussian low-pass (sigma 5), and its detail layer
// becomes a weighted mean of its own detail and of the matchCount best-matching detail
// candidates per pixel, taken from every other frame at 25 shifts (-2 .. 2 each way)
// around that frame's global displacement (per-frame block motion search over the whole
// picture, ranges 4 and 4). A candidate's cost is the luma plus the mean chroma
// difference, less three quarters of the reference's local activity, smoothed by a
// 9-tap Gaussian of sigma 3; its weight falls as exp(-(2 cost / sigma)^2) (8-bit table;
// the 16-bit filter a 13-point curve); the reference's own detail weighs refWeight times
// a candidate of cost 0.
//
// Frames carry a margin of 8 pixels on every side: the picture is the inner W x H region
// at (8, 8), W = width - 16, H = height - 16; all frames have the reference's size.
// 8-bit samples 0..255, or 16-bit samples 0..32767 (sigma in 16-bit cost units).
//
// Returns 0 with out = a copy of the reference (frames untouched) when W or H is below 2,
// matchCount is outside 1 .. 12 or N exceeds 9 (nothing is written for a negative half);
// 1 with out = a copy of the reference when sigma is below 0.50001 (16-bit: 64.00128);
// else 1 with out's inner region filtered (its margin holds the reference's detail
// layer) and every frame of the set replaced by its detail layer. With showWeightMap the
// inner region of out's Cr plane holds the weight map min(max, round(0.2 x weight sum))
// instead. Slots that no candidate reaches weigh 0. Allocation failure throws
// MemoryException after the work planes are released.
#pragma once
#include <cstdint>

#include "foundation/plane_image.h"

int sr_filt_NFrameYCbCr(PlaneImage3<uint8_t>* frames, int half, PlaneImage3<uint8_t>* out, int matchCount,
                        int showWeightMap, float sigma, float refWeight);
int sr_filt_NFrameYCbCr16s(PlaneImage3<int16_t>* frames, int half, PlaneImage3<int16_t>* out, int matchCount,
                           int showWeightMap, float sigma, float refWeight);

// Replace every frame by its detail layer (the reference last) and leave the reference's
// low-pass (9-tap Gaussian of blurSigma, all planes) in low: 8-bit detail =
// round((frame - low) / 2) + 127 clamped to 0..255; 16-bit detail = sat16(frame - low).
// low is made the frames' size. Return 1.
int splitDetailPlanes8u(PlaneImage3<uint8_t>* frames, int half, PlaneImage3<uint8_t>* low, float blurSigma);
int splitDetailPlanes16s(PlaneImage3<int16_t>* frames, int half, PlaneImage3<int16_t>* low, float blurSigma);

// 16-bit local activity of the Y plane read at (x0, y0) over the activity plane's size:
// mean2(mean2(|left - p|, |right - p|), mean2(|up - p|, |down - p|)), differences
// saturated to 32767. Returns 1.
int localActivity16s(const PlaneImage3<int16_t>* image, int x0, int y0, PlaneImage<int16_t>* activity);
