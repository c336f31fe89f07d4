// SUSAN smoothing of interleaved channels, luma-guided YCbCr and stacks of frames.
#include <array>
#include <cstring>
#include <optional>

#include "foundation/parallel.h"
#include "families/susan/susan_mask.h"
#include "families/susan/susan_smoothing.h"
#include "families/susan/susan_tables.h"

namespace {

using susan::Buffer;
using susan::kMaxTaps;

// Mask samples of the common mask with one spatial weight per role (channel, or luma and
// chroma), samples whose weights are all 0 left out.
struct RoleTaps {
  // Distance in samples from the first sample of the centre pixel to that of the mask pixel;
  // entries from count onwards are not set.
  std::ptrdiff_t offset[kMaxTaps];
  // Indexed by role, then by tap. A kept tap can still weigh 0 for one role when another role uses
  // it.
  int weight[4][kMaxTaps];
  int count = 0;
};

// Walks the full square of the common radius and builds one list shared by the roles, so the
// smoothing loops need one offset per tap however many channels there are. Needs roles <= 4, the
// size of the fixed arrays.
void buildRoleTaps(RoleTaps& taps, const float* sigmas, int roles, int radius, std::ptrdiff_t rowStride, int pixel) {
  std::optional<susan::SpatialTable> tables[4];
  for (int c = 0; c < roles; ++c) tables[c].emplace(sigmas[c], radius);
  for (int dy = -radius; dy <= radius; ++dy) {
    for (int dx = -radius; dx <= radius; ++dx) {
      bool any = false;
      for (int c = 0; c < roles; ++c) {
        // The weights go into the slot at count before it is known whether the tap stays. If they
        // are 0 for every role, count does not advance and the next mask position overwrites the
        // slot.
        taps.weight[c][taps.count] = tables[c]->at(dx, dy);
        any = any || taps.weight[c][taps.count] != 0;
      }
      // With width 100, three channels and one frame, rowStride is 300 and pixel 3, so dx = -1, dy
      // = 2 gives 2 * 300 - 3 = 597.
      if (any) taps.offset[taps.count++] = dy * rowStride + static_cast<std::ptrdiff_t>(dx) * pixel;
    }
  }
}

// Independent channels: `frames` frames of `channels` channels interleaved per pixel
// (frame pixels of frames x channels samples); one centre estimate per channel from the
// target (pixels of `channels` samples).
template <class Sum>
void smoothChannels(const uint8_t* data, uint8_t* target, int channels, int frames, int width, int x, int y, int w,
                    int h, const int* thresholds, const float* sigmas, int radius) {
  std::optional<susan::BrightnessTable> bright[4];
  for (int c = 0; c < channels; ++c) bright[c].emplace(thresholds[c], 2);
  // A pixel of data spans the samples of its frames, a pixel of target those of one frame, hence
  // the separate factors for d and centre below.
  const int pixel = channels * frames;
  RoleTaps taps;
  buildRoleTaps(taps, sigmas, channels, radius, static_cast<std::ptrdiff_t>(width) * pixel, pixel);
  // Rows can run in parallel because a row writes its own target pixels and otherwise reads data,
  // taps and tables, which stay unchanged. This needs data and target to be separate buffers.
  vl::parallelRows(h, static_cast<long>(w) * channels * frames, taps.count, [&](long r0, long r1) {
    for (long row = r0; row < r1; ++row) {
      for (int col = 0; col < w; ++col) {
        const std::ptrdiff_t px = (y + row) * width + x + col;
        uint8_t* centre = target + px * channels;
        const uint8_t* d = data + px * pixel;
        for (int c = 0; c < channels; ++c) {
          // The centre brightness comes from target, the current estimate, not from data. sim[-v]
          // reads the table entry for centre - v, so a centre of 100 and a sample of 90 read entry
          // 10.
          const uint8_t* sim = bright[c]->centred() + centre[c];
          const int* sw = taps.weight[c];
          Sum a = 0, t = 0;
          for (int k = 0; k < taps.count; ++k) {
            // The tap is in the list for another channel's sake.
            if (sw[k] == 0) continue;
            const uint8_t* s = d + taps.offset[k] + c;
            for (int f = 0; f < frames; ++f) {
              // The frames of a pixel lie side by side: with three channels, channel 1 of frame 2
              // is 2 * 3 + 1 = 7 samples from the start of the pixel.
              const int v = s[f * channels];
              const int weight = sw[k] * sim[-v];
              a += weight;
              t += static_cast<Sum>(weight) * v;
            }
          }
          // With a weight sum of 0 there is nothing to divide by and the estimate stays as it was.
          // The quotient is truncated: equal weights on 50 and 51 give 50.
          if (a != 0) centre[c] = static_cast<uint8_t>(t / a);
        }
      }
    }
  });
}

// Luma-guided YCbCr over `frames` frames of three channels.
template <class Sum>
void smoothLumaGuided(const uint8_t* data, uint8_t* target, int frames, int width, int x, int y, int w, int h,
                      const int* thresholds, const float* sigmas, int radius, bool lumaOnly) {
  const susan::BrightnessTable brightY(thresholds[0], 2);
  const susan::BrightnessTable brightC(thresholds[1], 2);
  const int pixel = 3 * frames;
  RoleTaps taps;
  buildRoleTaps(taps, sigmas, 2, radius, static_cast<std::ptrdiff_t>(width) * pixel, pixel);
  vl::parallelRows(h, static_cast<long>(w) * pixel, taps.count, [&](long r0, long r1) {
    for (long row = r0; row < r1; ++row) {
      for (int col = 0; col < w; ++col) {
        const std::ptrdiff_t px = (y + row) * width + x + col;
        uint8_t* centre = target + px * 3;
        const uint8_t* d = data + px * pixel;
        // Both tables are placed on the luma estimate, so colour differences have no say in the
        // chroma weights. The pointers are taken before centre[0] is replaced, so the chroma of a
        // pass follows the luma from before that pass.
        const uint8_t* simY = brightY.centred() + centre[0];
        const uint8_t* simC = brightC.centred() + centre[0];
        Sum aY = 0, tY = 0, aC = 0, tCb = 0, tCr = 0;
        for (int k = 0; k < taps.count; ++k) {
          const int sY = taps.weight[0][k], sC = taps.weight[1][k];
          const uint8_t* s = d + taps.offset[k];
          for (int f = 0; f < frames; ++f, s += 3) {
            const int v = s[0];
            const int wY = sY * simY[-v];
            aY += wY;
            tY += static_cast<Sum>(wY) * v;
            // Without the chroma sums, centre[1] and centre[2] keep what target held on entry.
            if (!lumaOnly) {
              const int wC = sC * simC[-v];
              aC += wC;
              tCb += static_cast<Sum>(wC) * s[1];
              tCr += static_cast<Sum>(wC) * s[2];
            }
          }
        }
        if (aY != 0) centre[0] = static_cast<uint8_t>(tY / aY);
        // Cb and Cr share one weight sum. It is tested apart from aY because chroma has its own
        // threshold and spatial weights, so one sum can be 0 while the other is not.
        if (!lumaOnly && aC != 0) {
          centre[1] = static_cast<uint8_t>(tCb / aC);
          centre[2] = static_cast<uint8_t>(tCr / aC);
        }
      }
    }
  });
}

// The first n thresholds copied for the pass schedule, the caller's array untouched.
template <int N>
std::array<int, N> copyThresholds(const int* thresholds, int n = N) {
  // Elements past n stay 0: n = 2 with thresholds 20 and 10 fills a four-element array with 20,
  // 10, 0, 0.
  std::array<int, N> t{};
  for (int c = 0; c < n; ++c) t[static_cast<std::size_t>(c)] = thresholds[c];
  return t;
}

template <std::size_t N>
void decay(std::array<int, N>& t, const susan::PassSchedule& schedule, int n = static_cast<int>(N)) {
  // The filters call this after a pass, so their first pass works with the caller's own
  // thresholds.
  for (int c = 0; c < n; ++c) t[static_cast<std::size_t>(c)] = schedule.next(t[static_cast<std::size_t>(c)]);
}

}  // namespace

// target is input as well as output: its pixels are the centre estimates the samples of data are
// compared with, so it must hold an image before the call. A refusal returns 0 before target is
// written.
int susan_smoothing_8uCn(const uint8_t* data, uint8_t* target, int n, int width, int height, int x, int y,
                         int w, int h, const int* thresholds, const float* sigmas) {
  // The per-channel tables and weight rows have four places, which sets the upper limit of n.
  if (n < 1 || n > 4 || !data || !target || !thresholds || !sigmas) return 0;
  const int r = snMaskRadius(sigmas, n);
  if (!susan::kernelFits(width, height, x, y, w, h, r)) return 0;
  smoothChannels<int>(data, target, n, 1, width, x, y, w, h, thresholds, sigmas, r);
  return 1;
}

int susan_smoothing_8uC3(const uint8_t* data, uint8_t* target, int width, int height, int x, int y, int w,
                         int h, const int* thresholds, const float* sigmas) {
  return susan_smoothing_8uCn(data, target, 3, width, height, x, y, w, h, thresholds, sigmas);
}

int susan_filter_8uCn(uint8_t* image, int n, int width, int height, int x, int y, int w, int h,
                      const int* thresholds, const float* sigmas, int passes, int preFilter) {
  if (n < 1 || n > 4 || !image || !thresholds || !sigmas) return 0;
  const int r = snMaskRadius(sigmas, n);
  if (!susan::regionFits(width, height, x, y, w, h, r)) return 0;
  const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * n;
  Buffer<uint8_t> work(size);
  // The copy must be taken before the first pass writes image, otherwise smoothed values would mix
  // into the samples.
  std::memcpy(work.data(), image, size);
  if (preFilter) susan::crossMedian(work.data(), image, static_cast<std::ptrdiff_t>(width) * n, n, n, x, y, w, h);
  std::array<int, 4> t = copyThresholds<4>(thresholds, n);
  const susan::PassSchedule schedule(passes);
  // The passes draw their samples from the same work buffer, so they do not average averages; what
  // changes from pass to pass is the centre estimate in image and the thresholds.
  for (int pass = 0; pass < schedule.passes(); ++pass) {
    susan_smoothing_8uCn(work.data(), image, n, width, height, x, y, w, h, t.data(), sigmas);
    decay(t, schedule, n);
  }
  return 1;
}

int susan_smoothing_8uYCC(const uint8_t* data, uint8_t* target, int width, int height, int x, int y, int w,
                          int h, const int* thresholds, const float* sigmas, int lumaOnly) {
  if (!data || !target || !thresholds || !sigmas) return 0;
  // Three sigmas go into the radius although the smoother builds spatial weights from the first
  // two, so the array needs three entries.
  const int r = snMaskRadius(sigmas, 3);
  if (!susan::kernelFits(width, height, x, y, w, h, r)) return 0;
  smoothLumaGuided<int>(data, target, 1, width, x, y, w, h, thresholds, sigmas, r, lumaOnly != 0);
  return 1;
}

int susan_filter_8uYCC(uint8_t* image, int width, int height, int x, int y, int w, int h, const int* thresholds,
                       const float* sigmas, int passes, int preFilter) {
  if (!image || !thresholds || !sigmas) return 0;
  const int r = snMaskRadius(sigmas, 3);
  if (!susan::regionFits(width, height, x, y, w, h, r)) return 0;
  const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
  Buffer<uint8_t> work(size);
  std::memcpy(work.data(), image, size);
  if (preFilter) susan::crossMedian(work.data(), image, static_cast<std::ptrdiff_t>(width) * 3, 3, 3, x, y, w, h);
  std::array<int, 3> t = copyThresholds<3>(thresholds);
  const susan::PassSchedule schedule(passes);
  // Starts at 1 because the full pass after the loop completes the schedule: three passes mean two
  // on luma alone and a third that also averages chroma, guided by the refined luma. With one pass
  // the loop is skipped and the caller's thresholds apply unchanged.
  for (int pass = 1; pass < schedule.passes(); ++pass) {
    susan_smoothing_8uYCC(work.data(), image, width, height, x, y, w, h, t.data(), sigmas, 1);
    decay(t, schedule);
  }
  susan_smoothing_8uYCC(work.data(), image, width, height, x, y, w, h, t.data(), sigmas, 0);
  return 1;
}

int susan_smoothing_8uYCCxK(const uint8_t* stack, uint8_t* target, int width, int height, int K, int x, int y,
                            int w, int h, const int* thresholds, const float* sigmas) {
  if (K < 2 || !stack || !target || !thresholds || !sigmas) return 0;
  const int r = snMaskRadius(sigmas, 3);
  if (!susan::kernelFits(width, height, x, y, w, h, r)) return 0;
  // The sums are 64-bit here because the number of samples under the mask grows K-fold.
  smoothLumaGuided<int64_t>(stack, target, K, width, x, y, w, h, thresholds, sigmas, r, false);
  return 1;
}

int susan_smoothing_8uC3xK(const uint8_t* stack, uint8_t* target, int width, int height, int K, int x, int y,
                           int w, int h, const int* thresholds, const float* sigmas) {
  if (K < 2 || !stack || !target || !thresholds || !sigmas) return 0;
  const int r = snMaskRadius(sigmas, 3);
  if (!susan::kernelFits(width, height, x, y, w, h, r)) return 0;
  smoothChannels<int64_t>(stack, target, 3, K, width, x, y, w, h, thresholds, sigmas, r);
  return 1;
}

// Refines the reference frame against itself first and brings in the whole stack in the last pass,
// so the samples of the other frames are compared with an already smoothed centre.
int susan_filter_8uC3xK(uint8_t* out, const uint8_t* stack, int width, int height, int K, int x, int y, int w,
                        int h, int reference, const int* thresholds, const float* sigmas, int passes, int mode) {
  if (!out || !stack || !thresholds || !sigmas) return 0;
  const int r = snMaskRadius(sigmas, 3);
  if (!susan::regionFits(width, height, x, y, w, h, r) || reference < 0 || reference >= K) return 0;
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  Buffer<uint8_t> work(pixels * 3);
  for (std::size_t p = 0; p < pixels; ++p) {
    // With K = 5 and reference = 2, pixel p starts at sample 15p and its reference triple at 15p +
    // 6.
    const uint8_t* s = stack + p * 3 * static_cast<std::size_t>(K) + 3 * static_cast<std::size_t>(reference);
    std::memcpy(work.data() + p * 3, s, 3);
    // out is filled over the full image because the passes write inside the region and take their
    // centre estimates from it.
    std::memcpy(out + p * 3, s, 3);
  }
  if (mode & 0x0f) susan::crossMedian(work.data(), out, static_cast<std::ptrdiff_t>(width) * 3, 3, 3, x, y, w, h);
  // The low four bits of mode switch the median on, the next four choose the smoother: 0x11 means
  // median and luma guidance, 0x20 no median and independent channels.
  const bool lumaGuided = ((mode >> 4) & 0x0f) == 1;
  std::array<int, 3> t = copyThresholds<3>(thresholds);
  const susan::PassSchedule schedule(passes);
  for (int pass = 1; pass < schedule.passes(); ++pass) {
    if (lumaGuided) {
      susan_smoothing_8uYCC(work.data(), out, width, height, x, y, w, h, t.data(), sigmas, 1);
    } else {
      susan_smoothing_8uC3(work.data(), out, width, height, x, y, w, h, t.data(), sigmas);
    }
    decay(t, schedule);
  }
  // The stack pass uses thresholds stepped once for each earlier pass.
  if (lumaGuided) {
    susan_smoothing_8uYCCxK(stack, out, width, height, K, x, y, w, h, t.data(), sigmas);
  } else {
    susan_smoothing_8uC3xK(stack, out, width, height, K, x, y, w, h, t.data(), sigmas);
  }
  return 1;
}
