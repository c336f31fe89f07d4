// Levels correction and sharpening of the video pipeline's output frame.
#include <algorithm>
#include <cstdlib>
#include <memory>

#include "families/video/edge_enhance_front_ends.h"
#include "families/video/frame_colour8.h"
#include "families/video/video_finish.h"

// Works on a YCbCr copy and writes the frame only in the last loop, so every return of 0 leaves it
// unchanged. The fourth byte of a frame pixel goes to neither conversion and keeps its value.
int videoZoomSharpen(uint8_t* frame, int stride, int width, int height, float sharpen, float zoomX, float zoomY,
                     float lumaStrength, float chromaStrength) {
  // A NaN fails both comparisons, so it is refused like a value out of range.
  auto within = [](double v, double lo, double hi) { return v >= lo && v <= hi; };
  if (width < 8 || height < 8 || !within(sharpen, 0, 10) || !within(zoomX, 0.01, 10) || !within(zoomY, 0.01, 10) ||
      !within(lumaStrength, 0, 2) || !within(chromaStrength, 0, 2))
    return 0;
  // The copy has the frame's stride, so one row offset serves both buffers.
  const std::size_t bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
  std::unique_ptr<uint8_t, void (*)(void*)> work(static_cast<uint8_t*>(std::malloc(bytes)), std::free);
  if (!work) return 0;
  for (int y = 0; y < height; ++y) {
    const uint8_t* in = frame + static_cast<std::ptrdiff_t>(y) * stride;
    uint8_t* out = work.get() + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x, in += 4, out += 4) vcolour::rgbToYCbCr601(in[0], in[1], in[2], out, out + 1, out + 2);
  }
  // One strength above 0.01 is enough to run the step, which then receives both.
  if (lumaStrength > 0.01f || chromaStrength > 0.01f)
    autoLevelsYCbCr(work.get(), stride, width, height, lumaStrength, chromaStrength);
  // Zooms below 0.8 count as 0.8: zoomX = 0.5 gives sx = 0.8 and 1.5 sx = 1.2. A sharpen of 2
  // passes 1 + 2 * 2 = 5.
  const float sx = std::max(0.8f, zoomX), sy = std::max(0.8f, zoomY);
  enhEdgeFrame8u(work.get(), 4, stride, width, height, 0, 0, sharpen, 0.01f, sx, sy, 1.0f + 2.0f * sharpen, 0.0, 0.0,
                 1.5f * sx, 1.5f * sy, 1.0);
  for (int y = 0; y < height; ++y) {
    const uint8_t* in = work.get() + static_cast<std::ptrdiff_t>(y) * stride;
    uint8_t* out = frame + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x, in += 4, out += 4) vcolour::yCbCr601ToRgb(in[0], in[1], in[2], out, out + 1, out + 2);
  }
  return 1;
}
