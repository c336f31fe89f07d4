// 2x super-resolution frame node: enlarges the centre frame of a window of seven input
// frames to twice its width and height. The luma (plane 0) goes through the seven-frame
// 2x zoom kernel block by block (about 128 x 128 input pixels, never fewer than 4 x 4
// blocks, in parallel), then optionally through the edge enhancement; with the node's
// chromaEnabled set, planes 1 and 2 are enlarged by half-pixel averaging of the centre
// frame's chroma or of a per-pixel median over three or five frames.
//
// The client allocates the node's planes at twice the inputs' size (plane 0 always,
// planes 1 and 2 for chroma); the node writes but never allocates them.
//
// computeFrame returns 0; FRAME_ERR_2X_WINDOW when the window does not hold seven
// indices (nothing written); FRAME_ERR_PLANE when the node or the centre input has no
// plane 0; FRAME_ERR_CHROMA_MODE for a chroma mode outside 0..2 (after the luma); or the
// nonzero value of the progress callback, called once per block one call at a time,
// that stopped the blocks (later blocks and everything after them are skipped). A
// missing centre input (negative index) empties the node (index FRAME_NONE) and returns
// 0; another missing input sets the temporal weights to 0 and its planes are replaced by
// the centre's. Work-plane allocation failure throws MemoryException.
#pragma once
#include <cstdint>

#include "families/video/deinterlace_steps.h"
#include "families/video/frame_planes.h"

struct SR2XParams {
  float strength = 6.0f;         // kernel strengths 2, 3 and 4 (the 16-bit node multiplies by 128)
  float leadStrength = 6.0f;     // kernel strength 1
  float temporalWeight = 0.62f;  // all four temporal weights (0 when an input is missing)
  float kernelThreshold = 0.0f;  // the kernel's scalar setting
  float edgeStrength = 1.0f;     // edge enhancement runs above 1.05
  int searchRange = 2;           // both elements of the kernel's range pair
  int chromaMode = 0;            // 0 centre frame, 1 median of inputs 2..4, 2 median of inputs 1..5
};

template <class T>
class CFrame2XP : public CFrameP<T> {
 protected:
  int computeFrame() override;
};

extern template class CFrame2XP<uint8_t>;
extern template class CFrame2XP<int16_t>;

// Block grid of the node over an input of w x h: bx = max(w / 128, 4), by = max(h / 128,
// 4), bw = min(w, w / bx + 2) and bh = min(h, h / by + 2), each raised to even.
DeinterlaceGrid frame2xBlockGrid(int width, int height);
