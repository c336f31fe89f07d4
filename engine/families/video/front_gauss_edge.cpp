// Multi-scale wavelet edge front ends of one channel and of packed RGB, margin 12; 8-bit
// samples work at 64 times their value.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "families/video/front_wavelet_stages.h"
#include "families/video/wavelet_front_ends.h"
#include "families/video/wavelet_gauss_edge.h"

namespace {

// Context pixels on each side of the rectangle: a 100 x 50 rectangle is filtered as a 124 x 74
// area.
constexpr int kMargin = 12;
// A factor, not a bit count. The largest 8-bit sample becomes 255 * 64 = 16320, which leaves the
// filter room to overshoot within int16_t.
constexpr int kShift = 64;

int16_t fromSample(uint8_t v) { return static_cast<int16_t>(v * kShift); }
int16_t fromSample(int16_t v) { return v; }
// Overshoot is clamped after rounding: 16384 / 64 = 256 is stored as 255, and -64 as 0. The
// halfway value 32 / 64 = 0.5 goes to 0, while 96 / 64 = 1.5 goes to 2.
void toSample(int16_t v, uint8_t* d) {
  *d = static_cast<uint8_t>(std::clamp<long>(std::lrint(v / static_cast<double>(kShift)), 0, 255));  // ties to even
}
void toSample(int16_t v, int16_t* d) { *d = v; }

// Samples of `count` interleaved channels from base (rows `rowLen` samples apart) into
// the planes, and back.
template <class S>
void load(const S* base, long rowLen, int count, PlaneImage<int16_t>* const* planes) {
  // The size of planes[0] is used for each channel, so the planes must agree in size.
  const int w = planes[0]->size.width, h = planes[0]->size.height;
  for (int c = 0; c < count; ++c)
    for (int i = 0; i < h; ++i) {
      // rowLen counts samples. Adding c moves to the channel within the first pixel, and steps of
      // count then stay on that channel.
      const S* s = base + i * rowLen + c;
      int16_t* d = planes[c]->row(i);
      for (int j = 0; j < w; ++j) d[j] = fromSample(s[static_cast<long>(j) * count]);
    }
}
template <class S>
void store(PlaneImage<int16_t>* const* planes, int count, S* base, long rowLen) {
  const int w = planes[0]->size.width, h = planes[0]->size.height;
  for (int c = 0; c < count; ++c)
    for (int i = 0; i < h; ++i) {
      const int16_t* s = planes[c]->row(i);
      S* d = base + i * rowLen + c;
      for (int j = 0; j < w; ++j) toSample(s[j], &d[static_cast<long>(j) * count]);
    }
}

// Loads, filters with `run` and stores the work area of `count` channels.
template <class Run>
void roundTrip(int is16bit, void* area, long rowLen, int count, PlaneImage<int16_t>* const* planes, Run run) {
  // run must filter the same planes in place, as it receives no arguments. The store follows
  // whatever run reports; a result has to leave through a captured variable.
  if (is16bit) {
    load(static_cast<const int16_t*>(area), rowLen, count, planes);
    run();
    store(planes, count, static_cast<int16_t*>(area), rowLen);
  } else {
    load(static_cast<const uint8_t*>(area), rowLen, count, planes);
    run();
    store(planes, count, static_cast<uint8_t*>(area), rowLen);
  }
}

}  // namespace

int gaussEdgePlane(int is16bit, void* buffer, int width, int height, int x, int y, int roiW, int roiH,
                   int medianSize, const float thresholds[4], const float* factors, const float* limits,
                   int directions, int scaleCount, float floor) {
  if (!buffer || !wavefront::marginFits(width, height, x, y, roiW, roiH, kMargin)) return 0;
  float t[4];
  // Thresholds must follow the samples: with 8-bit input held at 64 times its value, a threshold
  // of 2.5 becomes 160. The 64 here has to match kShift.
  for (int k = 0; k < 4; ++k) t[k] = is16bit ? thresholds[k] : thresholds[k] * 64.0f;
  PlaneHolder<PlaneImage<int16_t>> work;
  allocPlaneImage(work.get(), roiW + 2 * kMargin, roiH + 2 * kMargin);
  PlaneImage<int16_t>* planes[1] = {work.get()};
  int result = 0;
  roundTrip(is16bit, buffer, width, 1, planes, [&] {
    result = vdwledgeGauss_C1(*work, medianSize, t, factors, limits, directions, scaleCount, floor);
  });
  return result;
}

int gaussEdgeRGB(int is16bit, void* buffer, int width, int height, int x, int y, int roiW, int roiH, int medianSize,
                 const float thresholds[12], const float* factors, const float* limits, int directions,
                 int scaleCount, float floor) {
  if (!buffer || !wavefront::marginFits(width, height, x, y, roiW, roiH, kMargin)) return 0;
  float t[12];
  for (int k = 0; k < 12; ++k) t[k] = is16bit ? thresholds[k] : thresholds[k] * 64.0f;
  PlaneHolder<PlaneImage3<int16_t>> work;
  allocPlaneImage3(work.get(), roiW + 2 * kMargin, roiH + 2 * kMargin);
  // These records view the memory of work, so load fills what the filter reads and store picks up
  // what it wrote.
  PlaneImage<int16_t> p[3] = {work->plane(0), work->plane(1), work->plane(2)};
  PlaneImage<int16_t>* planes[3] = {&p[0], &p[1], &p[2]};
  // Counted in samples to the first pixel of the margin: width 100, x 20 and y 15 give 3 * (3 *
  // 100 + 8) = 924. The margin check above keeps it from going negative.
  const long offset = 3L * ((static_cast<long>(y) - kMargin) * width + (x - kMargin));
  // The offset is added after the cast to the sample type, so the same count moves two bytes a
  // sample for 16-bit data and one for 8-bit.
  void* area = is16bit ? static_cast<void*>(static_cast<int16_t*>(buffer) + offset)
                       : static_cast<void*>(static_cast<uint8_t*>(buffer) + offset);
  int result = 0;
  roundTrip(is16bit, area, 3L * width, 3, planes, [&] {
    result = vdwledgeGauss_P3(*work, medianSize, t, factors, limits, directions, scaleCount, floor);
  });
  return result;
}
