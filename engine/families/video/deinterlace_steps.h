// Deinterlacing steps of the video enhancement pipeline, on frames of 4-byte pixels whose
// bytes 0, 1, 2 hold R, G, B (byte 3 is neither read nor written); a frame set shares one
// width, height and row stride in bytes.
//
// detectFieldMode: decides from the first four frames whether a sequence is progressive
//   (1) or interlaced with the odd-row field first (2) or the even-row field first (3):
//   each frame's luma is smoothed field by field with the 5 x 5 Gaussian, the fields are
//   compared with the other field interpolated onto their rows, in the frame itself and
//   in the next frame, and the imbalance between the two orders, over the motion between
//   frames, is held against threshold (the pipeline passes 0.015f). Frames narrower than
//   500 or lower than 400 pixels count as progressive without being read; fewer than four
//   frames, or a buffer that cannot be had, give -1.
// DeinterlaceFrames: eight interlaced frames become seven progressive ones at field rate,
//   in place: the earlier and later fields of frames 2, 3, 4 and the earlier field of
//   frame 5, each rebuilt from the five frames around it (frames 0..6 are rewritten,
//   frame 7 is left as it was). Blocks of about 128 x 128 run in parallel through
//   deinterlaceField8uDriver with the strength noise[0] clamped to 5..8. Progress
//   (per mille, from startPerMille to endPerMille in seven steps) is reported between
//   passes on the calling thread; a callback returning 0 cancels and leaves all frames
//   unchanged. Rows that a pass does not rebuild (row 0 when it keeps the odd field, one
//   or two rows at the bottom) and byte 3 come from the window's middle frame. Returns 1
//   (also when cancelled and for modes 0, 1 and 4, which do nothing), -1 when an output
//   buffer cannot be allocated (nothing written), or any other mode unchanged.
// deinterlace5Frames_Y: one progressive frame into dst from five frames, around the
//   earlier (earlierField != 0) or later field of frames[2]; oddFirst != 0 when the
//   odd-row field is the earlier one. 0 for a count other than 5 (dst untouched), else 1.
#pragma once
#include <cstdint>

using VideoProgressFn = int (*)(void* ctx, int perMille);

int detectFieldMode(uint8_t* const* frames, int count, int stride, int width, int height, double threshold);

// Six L2 norms comparing the luma images A and B (one byte a pixel, row step `step`):
// out[0] |A even - A odd interpolated|, out[1] |B even - that interpolation|,
// out[2] |B even - A even|; out[3..5] the same for the odd rows with the even field
// interpolated. Each over the window of the half-height images that leaves out 4 rows
// at the top and bottom and 8 columns at the sides. Returns 1.
int fieldMatchNorms(const uint8_t* A, const uint8_t* B, int step, int width, int height, double out[6]);

int DeinterlaceFrames(uint8_t* const* frames, int count, int stride, int width, int height, const float* noise,
                      int mode, VideoProgressFn progress, void* ctx, int startPerMille, int endPerMille);

int deinterlace5Frames_Y(uint8_t* const* frames, int count, int srcStride, int width, int height, uint8_t* dst,
                         int dstStride, int oddFirst, int earlierField, float strength);

// Block grid of the deinterlacing steps (extra 1) and of the deinterlacing frame node
// (extra 2): bx = max(2, |w| / 128) columns and by = max(2, |h| / 128) rows of blocks
// bw = min(|w|, |w| / bx + extra) wide, raised to even, and bh = min(|h|, |h| / by +
// extra) high, raised to a multiple of 4; block i lies at ((i mod bx) bw, (i / bx) bh).
struct DeinterlaceGrid {
  int bx, by, bw, bh;
  int count() const { return bx * by; }
};
DeinterlaceGrid deinterlaceBlockGrid(int width, int height, int extra);

// DeinterlaceFrames and deinterlace5Frames_Y with the block deinterlacer passed in:
// block(window, out, blockX, blockY, blockW, blockH, currentIsEven, topFieldFirst,
// strength) rebuilds one block of `out` from the five frames of `window`.
namespace deintsteps {

template <class Block>
int deinterlaceFrames(Block&& block, uint8_t* const* frames, int stride, int width, int height, const float* noise,
                      int mode, VideoProgressFn progress, void* ctx, int startPerMille, int endPerMille);

template <class Block>
int deinterlace5Frames(Block&& block, uint8_t* const* frames, int count, int width, int height, uint8_t* dst,
                       int oddFirst, int earlierField, float strength);

}  // namespace deintsteps

#include "families/video/deinterlace_steps_impl.h"
