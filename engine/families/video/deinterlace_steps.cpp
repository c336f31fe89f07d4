// The pipeline's deinterlacing steps through the block field deinterlacer.
#include "families/video/deinterlace_steps.h"

#include <algorithm>
#include <cstdlib>

#include "families/video/field_block_drivers.h"
#include "families/video/five_field_plane_deinterlace.h"

namespace {

// One block of `out` from the five frames of `window` (colour in bytes 0..2) with the
// pipeline's settings: two candidates a pixel, line-average weight 0.05, balance 0.62.
struct BlockDriver {
  int srcStride, dstStride, width, height;
  void operator()(uint8_t* const* window, uint8_t* out, int x, int y, int bw, int bh, int currentIsEven,
                  int topFieldFirst, float strength) const {
    // The driver takes one stride per window frame; the frames of a set share a single value.
    const int strides[5] = {srcStride, srcStride, srcStride, srcStride, srcStride};
    auto kernel = [strength](const PlaneImage<uint8_t>* const(&f)[9], PlaneImage<uint8_t>* kept,
                             PlaneImage<uint8_t>* missing) {
      srDeinterlace5Plane8u(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], kept, missing, 2, 0, strength,
                            0.05f, 0.62f);
    };
    fieldblock::deinterlaceARGB(kernel, window, strides, out, dstStride, width, height, x, y, bw, bh, currentIsEven,
                                topFieldFirst, 0, 0);
  }
};

}  // namespace

// The count is ignored: the last pass reads up to frames[7], so the caller must pass eight frames.
int DeinterlaceFrames(uint8_t* const* frames, int /*count*/, int stride, int width, int height, const float* noise,
                      int mode, VideoProgressFn progress, void* ctx, int startPerMille, int endPerMille) {
  // Source and output strides are equal here because the results go into buffers laid out like the
  // frames and are copied back whole.
  return deintsteps::deinterlaceFrames(BlockDriver{stride, stride, width, height}, frames, stride, width, height, noise,
                                       mode, progress, ctx, startPerMille, endPerMille);
}

int deinterlace5Frames_Y(uint8_t* const* frames, int count, int srcStride, int width, int height, uint8_t* dst,
                         int dstStride, int oddFirst, int earlierField, float strength) {
  return deintsteps::deinterlace5Frames(BlockDriver{srcStride, dstStride, width, height}, frames, count, width, height,
                                        dst, oddFirst, earlierField, strength);
}

// For 1920 x 1080 and extra 1 the grid is 15 x 8; the width 128 + 1 is raised to 130, and the
// height 135 + 1 = 136 is already a multiple of 4.
DeinterlaceGrid deinterlaceBlockGrid(int width, int height, int extra) {
  const int w = std::abs(width), h = std::abs(height);
  DeinterlaceGrid g;
  g.bx = std::max(2, w / 128);
  g.by = std::max(2, h / 128);
  // The division drops a remainder, which an extra of at least 1 makes up for: width 1000 in 7
  // columns gives 142, and 7 x 142 = 994 would leave 6 pixels uncovered, while 143 raised to 144
  // reaches 1008.
  g.bw = std::min(w, w / g.bx + extra);
  g.bw += g.bw & 1;
  g.bh = std::min(h, h / g.by + extra);
  g.bh = (g.bh + 3) / 4 * 4;
  return g;
}
