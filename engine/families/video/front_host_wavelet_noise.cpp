// Four-scale wavelet denoise of a rectangle of host pixels, with a context margin.
#include <cstdint>

#include "foundation/host_block_planes.h"
#include "families/filters/four_scale_denoise.h"
#include "families/video/frame_layout.h"
#include "families/video/wavelet_front_ends.h"

// Imports the rectangle and its context into float planes, denoises them in place and exports only
// the rectangle. sampleMode 1 means 16-bit pixels and 0 means 8-bit; other values return 0.
int hostWaveletNoiseFilter(int sampleMode, const void* src, int srcRowBytes, int width, int height, int x, int y,
                           int roiW, int roiH, void* dst, int dstRowBytes, const float* settingsA,
                           const float* settingsB, const float* settingsC, int directions, int scaleCount,
                           float floor) {
  // Context on each side: a 640 x 480 rectangle is worked on as 680 x 520.
  constexpr int m = 20;
  if (x > width || y > height) return 0;
  if (sampleMode != 0 && sampleMode != 1) return 0;
  if (!src || !dst || roiW < 0 || roiH < 0) return 0;
  PlaneHolder<PlaneImage3<float>> work;
  allocPlaneImage3(work.get(), roiW + 2 * m, roiH + 2 * m);
  if (sampleMode == 1) {
    PlaneHolder<PlaneImage<uint16_t>> scratch;
    PlaneHolder<PlaneImage<int16_t>> store;
    // The origin may lie outside the image: x = 5 asks for column -15. The importer therefore gets
    // the image size as well.
    if (!importHostPlanes16u(static_cast<const uint16_t*>(src), srcRowBytes, width, height, x - m, y - m, work.get(),
                             scratch.get()))
      return 1;  // the grown rectangle misses the image: nothing to filter or write
    vdwldn4scale_32fRGB_P3IR(*work, settingsA, settingsB, settingsC, directions, scaleCount, floor);
    // (m, m) is where the rectangle starts inside work, past the context; (x, y) is its place in
    // the image.
    storePlanesToARGB16(work.get(), m, m, static_cast<uint16_t*>(dst), dstRowBytes, width, height, x, y, roiW, roiH,
                        store.get());
  } else {
    // One byte record serves both the import and the export, while the 16-bit branch needs an
    // unsigned and a signed one.
    PlaneHolder<PlaneImage<uint8_t>> scratch;
    if (!importHostPlanes8u(static_cast<const uint8_t*>(src), srcRowBytes, width, height, x - m, y - m, work.get(),
                            scratch.get()))
      return 1;
    vdwldn4scale_32fRGB_P3IR(*work, settingsA, settingsB, settingsC, directions, scaleCount, floor);
    exportHostPlanes8u(work.get(), m, m, static_cast<uint8_t*>(dst), dstRowBytes, width, height, x, y, roiW, roiH,
                       scratch.get());
  }
  return 1;
}
