// In-place 2x zoom of RGB8 and RGB16 buffers: small image in the top-left quarter in,
// enlarged image over the buffer out.
#include <algorithm>
#include <cstddef>
#include <type_traits>

#include "foundation/plane_border.h"
#include "foundation/plane_copy.h"
#include "families/filters/yuv_planes.h"
#include "families/video/edge_enhance_front_ends.h"
#include "families/video/frame_layout.h"
#include "families/video/phase_planes.h"
#include "families/video/single_frame_zoom.h"
#include "families/video/single_frame_zoom_rgb_front.h"

namespace {

constexpr int kUncomputed = 3;  // outer pixels of a phase plane the zoom leaves alone
constexpr int kPhaseFilterSpan = 7;

// The four phases of src (hw x hh). Every phase starts as a copy of the source, so an
// image too small for the phase filter comes out pixel-replicated; otherwise the
// uncomputed border repeats the nearest computed pixels.
template <class T, class Kernel>
void zoomPhases(const PlaneImage3<T>& src, PlaneHolder<PlaneImage3<T>> (&ph)[4], Kernel kernel) {
  const IppiSize s = src.size;
  for (auto& p : ph) copyToSized(&src, p.get());
  kernel(ph[0].get(), ph[1].get(), ph[2].get(), ph[3].get());
  if (s.width >= kPhaseFilterSpan && s.height >= kPhaseFilterSpan)
    for (auto& p : ph) replicateBorder(p.get(), kUncomputed, kUncomputed, kUncomputed, kUncomputed);
}

bool enhances(float enhance) { return static_cast<double>(enhance) > 1.01; }

// The edge settings of the enhancement after the zoom: luma gain `enhance` (epsilon
// 0.0001), blur sigma edgeB both ways, adaptive gain edgeC; chroma blur 1.0, luma-guided
// chroma with sigma 1.5 and flat threshold 0.5, no chroma shift.
struct EdgeSettings {
  double enhance, edgeB, edgeC;
};
constexpr double kEpsilon = 0.0001, kChromaBlur = 1.0, kGuideSigma = 1.5, kFlat = 0.5;

void enhanceYCbCr8(uint8_t* buf, int step, int w, int h, EdgeSettings e) {
  enhEdgeFrame8u(buf, 3, step, w, h, 0, 0, e.enhance, kEpsilon, e.edgeB, e.edgeB, e.edgeC, kChromaBlur, kChromaBlur,
                 kGuideSigma, kGuideSigma, kFlat);
  yCbCr601ToRgbInPlace8u(buf, step, w, h);
}

void enhanceYuv16(uint16_t* buf, int step, int w, int h, EdgeSettings e) {
  int16_t* samples = reinterpret_cast<int16_t*>(buf);
  enhEdgeFrame16u(samples, step, w, h, 0, 0, e.enhance, kEpsilon, e.edgeB, e.edgeB, e.edgeC, kChromaBlur, kChromaBlur,
                  kGuideSigma, kGuideSigma, kFlat);
  yuvToRgbPlanes(samples, step, w, h);
  // The conversion keeps negative values, which the unsigned RGB16 buffer cannot hold.
  for (int y = 0; y < h; ++y) {
    int16_t* row = reinterpret_cast<int16_t*>(reinterpret_cast<uint8_t*>(buf) + static_cast<std::ptrdiff_t>(y) * step);
    for (int i = 0; i < 3 * w; ++i) row[i] = std::max<int16_t>(row[i], 0);
  }
}

}  // namespace

int zoom2XFrontRGB8(uint8_t* buf, int w, int h, const float sigma[4], const float level[4], int clampTwice,
                    float enhance, float edgeB, float edgeC, int keepYCbCr) {
  const int hw = w / 2, hh = h / 2;
  PlaneHolder<PlaneImage3<uint8_t>> src, ph[4];
  allocPlaneImage3(src.get(), hw, hh);
  rgb8ToYCbCrPlanes(buf, 3 * w, hw, hh, src.get(), nullptr);
  zoomPhases(*src, ph, [&](auto* p00, auto* p10, auto* p01, auto* p11) {
    zoom2XKernel8u(src.get(), p00, p10, p01, p11, sigma, level, clampTwice);
  });
  const bool enhance2x = enhances(enhance);
  yCbCrPlanesToRGB8(ph[0].get(), ph[1].get(), ph[2].get(), ph[3].get(), buf, 3 * w, 2 * hw, 2 * hh,
                    !enhance2x && keepYCbCr == 0, nullptr);
  if (enhance2x) enhanceYCbCr8(buf, 3 * w, 2 * hw, 2 * hh, {enhance, edgeB, edgeC});
  return 1;
}

int zoom2XFrontRGB16(uint16_t* buf, int w, int h, const float sigma[4], const float level[4], int clampTwice,
                     float enhance, float edgeB, float edgeC, int keepYuv) {
  const int hw = w / 2, hh = h / 2;
  PlaneHolder<PlaneImage3<int16_t>> src, ph[4];
  allocPlaneImage3(src.get(), hw, hh);
  importRGB16Plane(reinterpret_cast<const int16_t*>(buf), 3 * w, hw, hh, src.get());
  zoomPhases(*src, ph, [&](auto* p00, auto* p10, auto* p01, auto* p11) {
    zoom2XKernel16s(src.get(), p00, p10, p01, p11, sigma, level, clampTwice);
  });
  const bool enhance2x = enhances(enhance);
  exportRGB16Planes(ph[0].get(), ph[1].get(), ph[2].get(), ph[3].get(), buf, 3 * w, 2 * hw, 2 * hh,
                    !enhance2x && keepYuv == 0);
  if (enhance2x) enhanceYuv16(buf, 6 * w, 2 * hw, 2 * hh, {enhance, edgeB, edgeC});
  return 1;
}
