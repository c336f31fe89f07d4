// Video enhancement pipeline: field mode, noise, deinterlacing, denoise (1x or 2x), crop
// and resample, levels and sharpening, grain.
#include "families/video/video_enhance_pipeline.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "foundation/errors.h"
#include "families/video/denoise_enlarge_steps.h"
#include "families/video/gauss_noise.h"
#include "families/video/video_finish.h"

namespace {

constexpr int kFrames = 8;

// The working frame comes from malloc, so it has to go back through free and not delete.
struct FreeDeleter {
  void operator()(uint8_t* p) const { std::free(p); }
};

// Arguments of one call, borrowed and not owned. Both entry points fill it by position, so a field
// added or moved here must be matched in both lists.
struct Request {
  uint8_t* const* frames;
  int srcStride, width, height;
  uint8_t* dst;
  int dstStride, outWidth, outHeight, top, bottom, left, right, mode;
  float denoiseStrength, sharpen, lumaStrength, chromaStrength;
  int grain;
  VideoProgressFn progress;
  void* ctx;
};

// The chain: 1 when done, 0 when cancelled or a step failed.
int runChain(Request r) {
  // Without a callback the answer is always to go on; with one, a return of 0 makes runChain leave
  // with 0.
  auto report = [&](int v) { return !r.progress || r.progress(r.ctx, v) != 0; };
  // The crop must lie inside the frame.
  if (std::min({r.top, r.bottom, r.left, r.right}) < 0 || r.width - r.left - r.right <= 0 ||
      r.height - r.top - r.bottom <= 0)
    return 0;
  int mode = r.mode;
  if (mode == 0) {
    mode = detectFieldMode(r.frames, kFrames, r.srcStride, r.width, r.height, static_cast<double>(0.015f));
    if (!report(20)) return 0;
  }
  // Starting values that the estimate may replace; the same array then steers deinterlacing and
  // denoising.
  float noise[3] = {3.0f, 3.0f, 3.0f};
  // Must run before deinterlacing, which overwrites the frames and would change the noise being
  // measured.
  noiseEstYCbCr(r.frames, kFrames, r.srcStride, r.width, r.height, noise);
  if (!report(50)) return 0;
  // Progress value at which the denoise step begins: 50 if deinterlacing is skipped, otherwise
  // 500.
  int start = 50;
  if (mode != 1) {
    // A negative result ends the chain, and the frames may already have been changed by then.
    if (DeinterlaceFrames(r.frames, kFrames, r.srcStride, r.width, r.height, noise, mode, r.progress, r.ctx, 50, 500) <
        0)
      return 0;
    start = 500;
  }

  const int cropWidth = r.width - r.left - r.right, cropHeight = r.height - r.top - r.bottom;
  // Factors relate the output to the crop in source pixels, not to the enlarged working frame;
  // sharpening uses them in this form as well.
  const float fx = static_cast<float>(r.outWidth) / static_cast<float>(cropWidth);
  const float fy = static_cast<float>(r.outHeight) / static_cast<float>(cropHeight);
  // One direction is enough: a crop of 640 shown at 800 gives 1.25 and doubles both. The final
  // resampling then covers the remaining factor.
  const int scale = fx >= 1.25f || fy >= 1.25f ? 2 : 1;
  const int ww = scale * r.width, wh = scale * r.height, wstep = 4 * ww;
  // The product is formed in size_t because wstep x wh can exceed int for large enlarged frames.
  std::unique_ptr<uint8_t, FreeDeleter> work(
      static_cast<uint8_t*>(std::malloc(static_cast<std::size_t>(wstep) * static_cast<std::size_t>(wh))));
  // Thrown outside the try below, so it reaches the caller instead of turning into a result of 0.
  if (!work) throw 405;
  // Byte 3, which the denoise step leaves alone, comes from the middle frame.
  const uint8_t* mid = r.frames[3];
  // Each source pixel's byte 3 is repeated scale times in both directions: at scale 2, x = 5 reads
  // source pixel 2.
  for (int y = 0; y < wh; ++y) {
    const uint8_t* s = mid + static_cast<std::ptrdiff_t>(y / scale) * r.srcStride;
    uint8_t* d = work.get() + static_cast<std::ptrdiff_t>(y) * wstep;
    for (int x = 0; x < ww; ++x) d[4 * x + 3] = s[4 * (x / scale) + 3];
  }
  int done;
  try {
    // Seven frames are passed, which makes frames[3] the middle one; the eighth serves the earlier
    // steps only.
    done = scale == 2 ? denoiseAnd2X_v5(r.frames, 7, r.srcStride, r.width, r.height, work.get(), wstep, noise,
                                        r.progress, r.ctx, start, 900, r.denoiseStrength, 1.2f)
                      : denoiseAndEnhance_v5(r.frames, 7, r.srcStride, r.width, r.height, work.get(), wstep, noise,
                                             r.progress, r.ctx, start, 900, r.denoiseStrength, 1.1f);
  } catch (const MemoryException&) {
    // Running out of memory counts as a failed step. Other exceptions pass through, and the
    // unique_ptr still frees the working frame.
    done = 0;
  }
  if (!done || !report(905)) return 0;
  // The whole frame was denoised, so the crop happens only now and the margins grow with it: a top
  // of 10 becomes 20 at scale 2. The check at the start guarantees that pixels remain.
  cropResizeARGB(work.get(), wstep, ww, wh, scale * r.top, scale * r.bottom, scale * r.left, scale * r.right, r.dst,
                 r.dstStride, r.outWidth, r.outHeight);
  if (!report(950)) return 0;
  videoZoomSharpen(r.dst, r.dstStride, r.outWidth, r.outHeight, r.sharpen, fx, fy, r.lumaStrength, r.chromaStrength);
  // Grain comes last so that sharpening cannot amplify it; a value of 0 or less adds none.
  const int g = std::min(r.grain, 25);
  if (g > 0) vnoise::addNoise(r.dst, r.dstStride, r.outWidth, r.outHeight, 3, 4, g, 1234u, 0, 255);
  // A cancel at this point still yields 0, although dst already holds the finished picture.
  return report(1000) ? 1 : 0;
}

}  // namespace

int videoEnhanceFrames(uint8_t* const* frames, int count, int srcStride, int width, int height, uint8_t* dst,
                       int dstStride, int outWidth, int outHeight, int top, int bottom, int left, int right, int mode,
                       float denoiseStrength, float sharpen, float lumaStrength, float chromaStrength, int grain,
                       VideoProgressFn progress, void* ctx) {
  // Tested first, because the loop below reads kFrames pointers.
  if (count != kFrames) return -1;
  for (int k = 0; k < kFrames; ++k)
    if (!frames || !frames[k]) return -2;
  if (width < 4 || height < 4) return -3;
  if (srcStride < 4 * width) return -4;
  if (!dst) return -5;
  if (outWidth < 4 || outHeight < 4) return -6;
  if (dstStride < 4 * outWidth) return -7;
  // At least 4 pixels must remain each way: a width of 100 with left 60 and right 37 leaves 3 and
  // is refused.
  if (width < left + 4 + right || height < top + 4 + bottom || std::min({top, bottom, left, right}) < 0) return -8;
  if (mode < 0 || mode > 3) return -9;
  const Request r{frames, srcStride, width, height, dst, dstStride, outWidth, outHeight, top, bottom, left, right,
                  mode, denoiseStrength, sharpen, lumaStrength, chromaStrength, grain, progress, ctx};
  // The chain's 0 becomes 2, which keeps a cancelled or failed run apart from the negative
  // argument codes.
  return runChain(r) ? 1 : 2;
}

// The caller must vouch for pointers, strides and sizes; apart from the count, only runChain's own
// crop test stands in front of the work.
int videoEnhanceFramesNoCheck(uint8_t* const* frames, int count, int srcStride, int width, int height, uint8_t* dst,
                              int dstStride, int outWidth, int outHeight, int top, int bottom, int left, int right,
                              int mode, float denoiseStrength, float sharpen, float lumaStrength,
                              float chromaStrength, VideoProgressFn progress, void* ctx) {
  if (count != kFrames) return 0;
  // The 0 before progress is the grain, which this entry does not offer as a parameter.
  const Request r{frames, srcStride, width, height, dst, dstStride, outWidth, outHeight, top, bottom, left, right,
                  mode, denoiseStrength, sharpen, lumaStrength, chromaStrength, 0, progress, ctx};
  return runChain(r);
}
