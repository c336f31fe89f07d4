// Wavelet edge filter and EnhEdge stage on one channel of a rectangle with its margin.
#include <algorithm>
#include <cstdint>

#include "families/video/front_wavelet_stages.h"
#include "families/video/wavelet_front_ends.h"

// Copies the samples into an int16 plane, filters that in place and copies them back over the
// buffer, margin included. The result is that of the edge filter alone; it is 0 as well when the
// buffer is null or the margin does not fit.
int waveletEdgePlane(int is16bit, void* buffer, int width, int height, int x, int y, int roiW, int roiH,
                     int medianSize, const float sigma[2], int directions, int parallel, const float* weights,
                     float noiseLevel, float gain, float mix, float extra, float amount) {
  constexpr int m = 8;
  if (!buffer || !wavefront::marginFits(width, height, x, y, roiW, roiH, m)) return 0;
  const int w = roiW + 2 * m, h = roiH + 2 * m;
  PlaneHolder<PlaneImage<int16_t>> work;
  allocPlaneImage(work.get(), w, h);
  PlaneImage<int16_t>& p = *work;
  for (int i = 0; i < h; ++i) {
    int16_t* d = p.row(i);
    if (is16bit) {
      const int16_t* s = static_cast<const int16_t*>(buffer) + static_cast<std::ptrdiff_t>(i) * width;
      std::copy(s, s + w, d);
    } else {
      const uint8_t* s = static_cast<const uint8_t*>(buffer) + static_cast<std::ptrdiff_t>(i) * width;
      // Bytes are widened without scaling, unlike in gaussEdgePlane, so the filter sees values
      // from 0 to 255.
      std::copy(s, s + w, d);
    }
  }
  const int result =
      wavefront::edgeVariant1(p, parallel, sigma, medianSize, weights, directions, noiseLevel, gain, mix, extra);
  // Works on the output of the edge filter, since both change p in place.
  if (wavefront::wantsEnhEdge(amount)) {
    PlaneImage<int16_t>* planes[1] = {&p};
    wavefront::enhEdgeStage(planes, 1, sigma, amount);
  }
  for (int i = 0; i < h; ++i) {
    const int16_t* s = p.row(i);
    if (is16bit) {
      std::copy(s, s + w, static_cast<int16_t*>(buffer) + static_cast<std::ptrdiff_t>(i) * width);
    } else {
      uint8_t* d = static_cast<uint8_t*>(buffer) + static_cast<std::ptrdiff_t>(i) * width;
      // The filter can leave the byte range; without the clamp 260 would wrap to 4 instead of
      // becoming 255.
      for (int j = 0; j < w; ++j) d[j] = static_cast<uint8_t>(std::clamp<int>(s[j], 0, 255));
    }
  }
  return result;
}
