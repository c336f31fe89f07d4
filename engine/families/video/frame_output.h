// Renders a frame held as three float planes Y, U, V (0..255 scale, colour differences
// centred on 128) into a packed 8-bit RGB image, with a luma gain and offset, a chroma
// gain, a balance of the U plane, a crop rectangle and a pixel-aspect correction.
#pragma once
#include <cstdint>

#include "foundation/plane_image.h"

class FrameOutput {
 public:
  FrameOutput() = default;

  // roi := cropRect when its width and height are nonzero, else the whole Y plane.
  //   P0 = Y lumaGain + lumaOffset
  //   P1 = U chromaGain + (1 - chromaGain uBalance) 128
  //   P2 = V chromaGain + (1 - chromaGain) 128
  // rounded to nearest (ties to even), saturated to 0..255 and converted to RGB (analogue
  // YUV, families/filters/yuv_planes.h). With |pixelAspect - 1| > 0.0001 the RGB image is resampled
  // (Catmull-Rom): an aspect s < 1 gives roi.width x trunc(roi.height / s), s > 1 gives
  // trunc(roi.width s) x roi.height; otherwise dst is roi-sized. dst is reallocated when
  // its size differs. 1; 0 with nothing written when a plane is missing or smaller than
  // the roi, or the roi is empty. A non-positive aspect counts as 1. Throws
  // MemoryException (temporaries released; dst may already be reallocated).
  int render(const PlaneImage<float>* y, const PlaneImage<float>* u, const PlaneImage<float>* v,
             PlaneImage<Packed3<uint8_t>>* dst) const;

  float lumaOffset = 0.0f;
  float lumaGain = 1.0f;
  float chromaGain = 1.0f;
  float uBalance = 1.0f;
  float pixelAspect = 1.0f;  // below 1 stretches vertically, above 1 horizontally
  IppiRect cropRect = {0, 0, 0, 0};
};
