// Front ends of the multi-frame kernels on packed frames and planes as the video drivers
// hold them: each takes a list of neighbouring frames (time order), converts the area its
// kernel needs to YCbCr planes (BT.601 studio range) or copies it, runs the kernel, and
// writes the result back into the caller's buffer (packed RGB again, or a plane).
//
//   front end              frames                    kernel               result
//   sr2X7FrameFront        7 RGB8, whole, centre 3   sr_2X_7YFrameYCbCr   RGB8 of 2w x 2h
//   srDenoise2XFront       7 RGB8, whole, centre 3   srDenoise2XKernel    RGB8 of 2w x 2h
//   srDenoise2XFrontARGB   7 ARGB8, one block        srDenoise2XKernelV5  the block, 2x, in ARGB8
//   srZoom2XFront8u/16s    7 planes, one block       srZoom2XKernel8u/16s the block, 2x, in a plane
//   srDenoiseFront         2 radius + 1 RGB8, whole  srDenoiseKernel      in place over the centre
//   srDenoiseFrontARGB     3, 5, 7 or 9 ARGB8, block srDenoiseKernelV5    the block in ARGB8
//
// RGB8 frames have rows exactly 3 w bytes apart (the 2x destination 6 w); ARGB8 frames
// (R, G, B in bytes 1..3, byte 0 never touched) have a row step per frame in frameSteps.
//
// Blocks: the rectangle at (x, y) of blockWidth x blockHeight, clipped to the frame
// (cw = min(blockWidth, width - x), ch likewise), widened by a margin M on every side (the
// window, edge-replicated outside the frame): M = 38 for the 2x block front ends, whose
// window height is rounded up to an even number, and 4 r + 12 for srDenoiseFrontARGB
// (r = frameCount / 2). A 2x block front end writes only the 2 cw x 2 ch pixels of its
// block at (2 x, 2 y), clipped to the destination; srDenoiseFrontARGB the cw x ch pixels
// at (x, y). Calls for different blocks write disjoint pixels and may run side by side.
//
// Kernel settings are passed through unchanged (see the kernels). With showConfidence
// the kernels write diagnostic maps, which go into R, G, B unconverted.
//
// Every front end returns 1 after the write-back, or 0 with nothing allocated or written
// when the frame count, centre, radius or mode is refused, a block lies outside the
// frame, or a frame pointer is null. A kernel's own refusal is not reported: what it left
// in its outputs (copies of the centre frame) is written back. A failed allocation throws
// MemoryException with the destination unchanged. Nothing is kept between calls.
#pragma once
#include <cstdint>

#include "foundation/plane_image.h"

// The whole-frame 2x front ends: the outer 6 pixels of the 2x frame, which the kernels do
// not compute, repeat the centre frame's pixels.
int sr2X7FrameFront(const uint8_t* const* frames, int centre, int width, int height, uint8_t* dst,
                    const float noiseLevel[4], const float selfWeight[4], int candidateCount, int showConfidence);
int srDenoise2XFront(const uint8_t* const* frames, int centre, int width, int height, uint8_t* dst,
                     const float noiseLevel[4], const float selfWeight[4], const float chromaWeight[4],
                     const int candidateCounts[2], const float temporalBias[4], const float spatialCostSigma[4],
                     const float temporalCostSigma[4], int showConfidence, float preSharpen);

int srDenoise2XFrontARGB(const uint8_t* const* frames, const int* frameSteps, int width, int height, int frameCount,
                         int x, int y, int blockWidth, int blockHeight, uint8_t* dst, int dstStep,
                         const float noiseLevel[4], const float selfWeight[4], const float chromaWeight[4],
                         const int candidateCounts[2], const float temporalBias[4], int showConfidence,
                         float preSharpen);

// frames: seven plane records of one size (taken from the first); dst normally twice that
// size (the store clips to dst).
int srZoom2XFront8u(const PlaneImage<uint8_t>* const* frames, int frameCount, int x, int y, int blockWidth,
                    int blockHeight, PlaneImage<uint8_t>* dst, const float noiseLevel[4], const float selfWeight[4],
                    const int candidateCounts[2], const float temporalBias[4], float preSharpen);
int srZoom2XFront16s(const PlaneImage<int16_t>* const* frames, int frameCount, int x, int y, int blockWidth,
                     int blockHeight, PlaneImage<int16_t>* dst, const float noiseLevel[4], const float selfWeight[4],
                     const int candidateCounts[2], const float temporalBias[4], float preSharpen);

// 2 radius + 1 frames (radius 0..4), motion search range (4, 4); the denoised frame
// replaces frame `radius`.
int srDenoiseFront(uint8_t* const* frames, int radius, int width, int height, const int candidateCounts[2],
                   const float costSigmas[2], int showConfidence, float noiseLevel, float preSharpen,
                   float selfWeight, float chromaWeight, float temporalBias);

// mode 0 processes the block; modes 1 and 2 return 1 doing nothing; others return 0.
// dst: an ARGB8 frame of width x height. Motion search range (4, 4).
int srDenoiseFrontARGB(int mode, const uint8_t* const* frames, const int* frameSteps, int width, int height,
                       int frameCount, int x, int y, int blockWidth, int blockHeight, uint8_t* dst, int dstStep,
                       const int candidateCounts[2], int showConfidence, float noiseLevel, float preSharpen,
                       float selfWeight, float chromaWeight, float temporalBias);

// One ARGB8 block enlarged 2x from seven frames (centre 3, block window of margin 38 as
// srDenoise2XFrontARGB): srZoom2XKernel8u on the seven BT.601 luma windows, pre-sharpening
// them with s' = 1 + (s - 1) / 2 (s' = s for s up to 1.0001); when s' exceeds 1.05 the
// enlarged luma window is sharpened again by the edge filter (blur sigma 1.25, detail
// gains of families/filters/edge_detail_gains.h: base gain s', edge gain 3 s'). The chroma is the centre frame's, enlarged by rounded means of the
// right-hand neighbour, the one below, and of those two means. The block's 2 cw x 2 ch
// pixels go to (2 x, 2 y) of dst (2 width x 2 height), converted to RGB unless
// showConfidence is set. A null frame other than the centre switches the temporal
// candidates off for this call (the caller's temporalBias is not changed). Returns 1, or
// 0 with nothing written when frameCount is not 7, the centre frame is null or the block
// lies outside the frame; MemoryException as above.
int srZoom2XFrontARGB(const uint8_t* const* frames, const int* frameSteps, int width, int height, int frameCount,
                      int x, int y, int blockWidth, int blockHeight, uint8_t* dst, int dstStep,
                      const float noiseLevel[4], const float selfWeight[4], const int candidateCounts[2],
                      const float temporalBias[4], int showConfidence, float sharpen);
