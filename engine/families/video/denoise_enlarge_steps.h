// Noise estimate, denoise and 2x-enlarge steps of the video enhancement pipeline, on
// frames of 4-byte pixels whose bytes 0, 1, 2 hold R, G, B (byte 3 is neither read nor
// written); a frame set shares one width, height and row stride in bytes. The output
// frame of a step (dst, row step dstStride) is width x height, or 2 width x 2 height for
// the enlarging steps; only bytes 0, 1, 2 of its pixels are written.
//
// noiseEstYCbCr: the noise of frames[count / 2] as three numbers (Y, Cb, Cr): per
//   channel of the BT.601 studio-range YCbCr frame, the median of the absolute
//   differences of pixels two columns apart between 1 and 254 (the histogram window
//   leaves out 8 columns and rows at each side when that side is above 32 pixels); 254
//   when there are none. Returns 1.
//
// Denoise settings from the caller's strength s and the estimate n: c = n[0] + (n[1] +
// n[2]) / 2, noise level L = max(4, s c), candidates K = 2 (s < 0.5), 3 (s < 1.5) or 4,
// own weight 0.5 / (K + 1) at the input size; when enlarging the noise levels
// (s c, M, M, M) with M = max(c, L).
//
// denoiseAndEnhance_v5 / denoiseAnd2X_v5: the multi-frame denoise (srDenoiseFrontARGB,
//   F = count | 1 frames, centre frames[F / 2]) or denoise-and-2x (srDenoise2XFrontARGB,
//   which takes exactly seven frames and otherwise writes nothing) front ends on blocks of
//   about 96 x 96 (192 x 128 when enlarging) input pixels, in parallel. After each block
//   progress(ctx, P) is called with P growing by one step from startPerMille, one call
//   at a time; a return of 0 cancels: later blocks are skipped, the callback is not
//   called again and the step returns 0 with dst partly written. Returns 1 otherwise.
//   A MemoryException of a front end stops the blocks and is rethrown on the caller.
//
// denoiseAndEnhanceTiled / denoiseAnd2XTiled: the same through 3-byte RGB tiles
//   (srDenoiseFront with F = count | 1 frames, 3..9; srDenoise2XFront, seven frames);
//   dst is none of the frames. denoiseAndEnhanceTiled works on its tiles side by side
//   (progress one call at a time, as above; a return of 0 skips the tiles not yet
//   started), denoiseAnd2XTiled on one tile after another (0 cancels at once). Progress
//   after each tile. Returns 1, or 0 when cancelled, when a tile buffer cannot be
//   allocated, or (same size) when F is outside 1..9 (nothing written).
//
// deinterlace5FramesTiled: one progressive frame into dst (width x height) around the
//   earlier (earlierField != 0) or later field of frames[2] of five frames, through the
//   five-field YCbCr frame driver on overlapping tiles; oddFirst != 0 when the odd-row
//   field is the earlier one. 0 when count is not 5 (dst untouched) or a tile buffer
//   cannot be allocated, else 1.
#pragma once
#include <cstdint>

#include "families/video/deinterlace_steps.h"

int noiseEstYCbCr(uint8_t* const* frames, int count, int stride, int width, int height, float out[3]);

int denoiseAndEnhance_v5(uint8_t* const* frames, int count, int srcStride, int width, int height, uint8_t* dst,
                         int dstStride, const float* noise, VideoProgressFn progress, void* ctx, int startPerMille,
                         int endPerMille, float strength, float enhance);
int denoiseAnd2X_v5(uint8_t* const* frames, int count, int srcStride, int width, int height, uint8_t* dst,
                    int dstStride, const float* noise, VideoProgressFn progress, void* ctx, int startPerMille,
                    int endPerMille, float strength, float enhance);

int denoiseAndEnhanceTiled(uint8_t* const* frames, int count, int srcStride, int width, int height, uint8_t* dst,
                           int dstStride, const float* noise, VideoProgressFn progress, void* ctx, int startPerMille,
                           int endPerMille, float strength, float enhance);
int denoiseAnd2XTiled(uint8_t* const* frames, int count, int srcStride, int width, int height, uint8_t* dst,
                      int dstStride, const float* noise, VideoProgressFn progress, void* ctx, int startPerMille,
                      int endPerMille, float strength, float enhance);

int deinterlace5FramesTiled(uint8_t* const* frames, int count, int srcStride, int width, int height, uint8_t* dst,
                            int dstStride, int oddFirst, int earlierField, float strength);

// The derived settings above.
struct DenoiseSettings {
  float level;      // L
  int candidates;   // K
  float ownWeight;  // 0.5 / (K + 1)
  float noise4[4];  // (s c, M, M, M)
  // Fixed settings of the 2x front ends: own weight, chroma weight, temporal balance.
  float scale4[4] = {1 / 255.0f, 1 / 255.0f, 1 / 255.0f, 1 / 255.0f};
  float gain4[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  float blend4[4] = {0.62f, 0.62f, 0.62f, 0.62f};
};
DenoiseSettings denoiseSettings(float strength, const float* noise);

// Block grid of the parallel steps: bx x by blocks of bw x bh, block i at
// ((i mod bx) bw, (i / bx) bh).
using DenoiseGrid = DeinterlaceGrid;
DenoiseGrid denoiseBlockGrid(int width, int height, bool enlarge);
