// Float Y, U, V planes to a packed RGB image with gains, crop and pixel aspect.
#include "families/video/frame_output.h"

#include <cmath>

#include "families/filters/yuv_planes.h"
#include "families/video/plane_resample.h"

namespace {

bool covers(const PlaneImage<float>* p, const IppiRect& r) {
  return p && p->data && r.x >= 0 && r.y >= 0 && r.x + r.width <= p->size.width && r.y + r.height <= p->size.height;
}

uint8_t roundSat8(float v) {
  // The negated test also sends NaN to 0, so the cast below only sees values between 0 and 255.
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<uint8_t>(std::nearbyint(v));
}

}  // namespace

// Returns 1 once dst is filled, or 0 with dst untouched when a plane is absent or does not cover
// the crop.
int FrameOutput::render(const PlaneImage<float>* y, const PlaneImage<float>* u, const PlaneImage<float>* v,
                        PlaneImage<Packed3<uint8_t>>* dst) const {
  if (!y || !dst) return 0;
  // A crop with zero width or height selects the whole luma plane. U and V must cover the same
  // rectangle, so they are expected at luma resolution.
  const IppiRect roi = cropRect.width != 0 && cropRect.height != 0
                           ? cropRect
                           : IppiRect{0, 0, y->size.width, y->size.height};
  if (roi.width <= 0 || roi.height <= 0 || !covers(y, roi) || !covers(u, roi) || !covers(v, roi)) return 0;

  // Gains in float, as multiply then add, then rounded into 8-bit planes.
  PlaneHolder<PlaneImage3<uint8_t>> q;
  allocPlaneImage3(q.get(), roi.width, roi.height);
  const PlaneImage<float>* in[3] = {y, u, v};
  const float mul[3] = {lumaGain, chromaGain, chromaGain};
  // The chroma offset keeps neutral 128 in place: gain 1.5 gives -64, and 128 * 1.5 - 64 = 128.
  // uBalance shifts U only: gain 1 with balance 1.1 adds -12.8, so a neutral U becomes 115.
  const float add[3] = {lumaOffset, (1.0f - chromaGain * uBalance) * 128.0f, (1.0f - chromaGain) * 128.0f};
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < roi.height; ++i) {
      const float* s = in[c]->row(roi.y + i) + roi.x;
      uint8_t* d = q->row(c, i);
      for (int j = 0; j < roi.width; ++j) {
        const float p = s[j] * mul[c];
        d[j] = roundSat8(p + add[c]);
      }
    }

  // Zero, negative, infinite or NaN aspects fall back to 1, which also keeps the division below
  // valid.
  const float s = pixelAspect > 0.0f && std::isfinite(pixelAspect) ? pixelAspect : 1.0f;
  if (std::fabs(static_cast<double>(s) - 1.0) > 0.0001) {
    int outW = roi.width, outH = roi.height;
    double fx = 1.0, fy = 1.0;
    // One dimension is enlarged and neither is shrunk: aspect 0.5 turns height 480 into 960,
    // aspect 1.5 turns width 640 into 960. Fractions are cut off.
    if (s < 1.0f) {
      outH = static_cast<int>(static_cast<float>(roi.height) / s);
      fy = 1.0 / s;
    } else {
      outW = static_cast<int>(static_cast<float>(roi.width) * s);
      fx = s;
    }
    ensurePlaneImageSize(dst, outW, outH);
    // Conversion to RGB happens at crop size in a temporary image, because the resampler needs a
    // source separate from dst.
    PlaneHolder<PlaneImage<Packed3<uint8_t>>> rgb;
    allocPlaneImage(rgb.get(), roi.width, roi.height);
    yuvToRgbPlanes8u(q.get(), rgb.get());
    resamplePlane(reinterpret_cast<const uint8_t*>(rgb->data), rgb->step, rgb->size,
                  reinterpret_cast<uint8_t*>(dst->data), dst->step, dst->size, 3, fx, fy, ResampleKind::Cubic);
  } else {
    ensurePlaneImageSize(dst, roi.width, roi.height);
    yuvToRgbPlanes8u(q.get(), dst);
  }
  return 1;
}
