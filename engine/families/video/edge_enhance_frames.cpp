// The frame members of the edge-enhancement front ends.
#include <cmath>
#include <cstdint>
#include <limits>

#include "foundation/borders.h"
#include "foundation/parallel.h"
#include "families/filters/yuv_planes.h"
#include "prim/detail.h"
#include "families/video/edge_enhance_front_ends.h"
#include "families/video/edge_frame_settings.h"

namespace {

// Three float planes of the frame with `margin` replicated pixels on every side:
// read(x, y, in[3]) gives the plane values of frame pixel (x, y); the planes go through
// enhEdgeYUVPlanes; write(x, y, out[3]) receives them back.
template <class Read, class Write>
int filterFrame(int width, int height, int margin, const EdgeFrameSettings& args, Read read, Write write) {
  const int pw = width + 2 * margin, ph = height + 2 * margin;
  PlaneHolder<PlaneImage<float>> planes[3];
  for (auto& p : planes) allocPlaneImage(p.get(), pw, ph);
  if (width <= 0 || height <= 0) return 1;
  vl::parallelRows(height, width, 3.0, [&](long y0, long y1) {
    for (int y = static_cast<int>(y0); y < y1; ++y)
      for (int x = 0; x < width; ++x) {
        float v[3];
        read(x, y, v);
        for (int c = 0; c < 3; ++c) planes[c]->row(y + margin)[x + margin] = v[c];
      }
  });
  if (margin > 0)
    for (auto& p : planes) replicateEdges<float>(p->data, p->step, p->size, margin, margin, margin, margin);
  FrontEndSettings settings(args);
  enhEdgeYUVPlanes(&settings, planes[0].get(), planes[1].get(), planes[2].get());
  vl::parallelRows(height, width, 3.0, [&](long y0, long y1) {
    for (int y = static_cast<int>(y0); y < y1; ++y)
      for (int x = 0; x < width; ++x) {
        const float v[3] = {planes[0]->row(y + margin)[x + margin], planes[1]->row(y + margin)[x + margin],
                            planes[2]->row(y + margin)[x + margin]};
        write(x, y, v);
      }
  });
  return 1;
}

template <class T>
T* pixelAt(void* frame, std::ptrdiff_t rowBytes, int x, int y, int pixelBytes) {
  return reinterpret_cast<T*>(static_cast<uint8_t*>(frame) + y * rowBytes +
                              static_cast<std::ptrdiff_t>(x) * pixelBytes);
}

// v rounded to nearest (ties to even) into lo..hi (below lo -> lo, above hi -> hi).
// Rounding, not truncation: a sample the filter leaves alone comes back unchanged
// although its trip through the plane scale is off by a rounding error either way, and a
// flat area keeps one value where the blur's base is a hair off the input inside the
// frame but exact on its 3-pixel border.
template <class T>
T roundInto(float v, float lo, float hi) {
  v = v >= lo ? v : lo;  // NaN too
  v = v <= hi ? v : hi;
  return static_cast<T>(static_cast<int32_t>(prim::detail::roundHalfEven(v)));
}

// A packed frame of pixels `pixelBytes` apart whose first three samples of T become the
// planes (sample x toPlane); store(value, sample) writes each result back.
template <class T, class Store>
int filterPacked(void* frame, int rowBytes, int pixelBytes, int width, int height, int margin, float toPlane,
                 const EdgeFrameSettings& args, Store store) {
  return filterFrame(
      width, height, margin, args,
      [&](int x, int y, float* v) {
        const T* p = pixelAt<T>(frame, rowBytes, x, y, pixelBytes);
        for (int c = 0; c < 3; ++c) v[c] = static_cast<float>(p[c]) * toPlane;
      },
      [&](int x, int y, const float* v) {
        T* p = pixelAt<T>(frame, rowBytes, x, y, pixelBytes);
        for (int c = 0; c < 3; ++c) p[c] = store(v[c]);
      });
}

}  // namespace

int enhEdgeFrame8u(uint8_t* frame, int bytesPerPixel, int rowBytes, int width, int height, int chromaShiftX,
                   int chromaShiftY, double baseGain, double gainEpsilon, double blurSigmaX, double blurSigmaY,
                   double edgeGain, double chromaBlurSigmaX, double chromaBlurSigmaY, double chromaGuideSigmaX,
                   double chromaGuideSigmaY, double chromaMatchLimit) {
  const EdgeFrameSettings args{chromaShiftX,     chromaShiftY,      baseGain,          gainEpsilon,
                               blurSigmaX,       blurSigmaY,        edgeGain,          chromaBlurSigmaX,
                               chromaBlurSigmaY, chromaGuideSigmaX, chromaGuideSigmaY, chromaMatchLimit};
  return filterPacked<uint8_t>(frame, rowBytes, bytesPerPixel, width, height, 0, static_cast<float>(1.0 / 255.1), args,
                               [](float v) { return roundInto<uint8_t>(v * 255.1f, 0.0f, 255.0f); });
}

int enhEdgeFrame16u(int16_t* frame, int rowBytes, int width, int height, int chromaShiftX, int chromaShiftY,
                    double baseGain, double gainEpsilon, double blurSigmaX, double blurSigmaY, double edgeGain,
                    double chromaBlurSigmaX, double chromaBlurSigmaY, double chromaGuideSigmaX,
                    double chromaGuideSigmaY, double chromaMatchLimit) {
  const EdgeFrameSettings args{chromaShiftX,     chromaShiftY,      baseGain,          gainEpsilon,
                               blurSigmaX,       blurSigmaY,        edgeGain,          chromaBlurSigmaX,
                               chromaBlurSigmaY, chromaGuideSigmaX, chromaGuideSigmaY, chromaMatchLimit};
  return filterPacked<int16_t>(frame, rowBytes, 6, width, height, 0, 1.0f / 65536.0f, args,
                               [](float v) { return roundInto<int16_t>(v * 65536.0f, -32767.0f, 32767.0f); });
}

int enhEdgeFrame64s(int64_t* frame, int rowBytes, int width, int height, int chromaShiftX, int chromaShiftY,
                    double baseGain, double gainEpsilon, double blurSigmaX, double blurSigmaY, double edgeGain,
                    double chromaBlurSigmaX, double chromaBlurSigmaY, double chromaGuideSigmaX,
                    double chromaGuideSigmaY, double chromaMatchLimit) {
  const EdgeFrameSettings args{chromaShiftX,     chromaShiftY,      baseGain,          gainEpsilon,
                               blurSigmaX,       blurSigmaY,        edgeGain,          chromaBlurSigmaX,
                               chromaBlurSigmaY, chromaGuideSigmaX, chromaGuideSigmaY, chromaMatchLimit};
  constexpr float kLimit = 9.2233720e18f;  // 2^63
  return filterPacked<int64_t>(frame, rowBytes, 24, width, height, 8, 1.0f / 65536.0f, args, [](float v) -> int64_t {
    // Truncated without clamping; only what no 64-bit integer holds saturates.
    const float s = v * 65536.0f;
    if (std::isnan(s)) return 0;
    if (s >= kLimit) return std::numeric_limits<int64_t>::max();
    if (s < -kLimit) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(s);
  });
}

int enhEdgeFrameRGB(int sixteenBit, void* frame, int rowStride, int width, int height, int chromaShiftX,
                    int chromaShiftY, double baseGain, double gainEpsilon, double blurSigmaX, double blurSigmaY,
                    double edgeGain, double chromaBlurSigmaX, double chromaBlurSigmaY, double chromaGuideSigmaX,
                    double chromaGuideSigmaY, double chromaMatchLimit) {
  const EdgeFrameSettings args{chromaShiftX,     chromaShiftY,      baseGain,          gainEpsilon,
                               blurSigmaX,       blurSigmaY,        edgeGain,          chromaBlurSigmaX,
                               chromaBlurSigmaY, chromaGuideSigmaX, chromaGuideSigmaY, chromaMatchLimit};
  const int sampleBytes = sixteenBit ? 2 : 1;
  const std::ptrdiff_t rowBytes = static_cast<std::ptrdiff_t>(rowStride) * sampleBytes;
  const float scale = sixteenBit ? 32768.0f : 256.0f, top = sixteenBit ? 32767.0f : 255.0f;
  // R, G, B <-> Y, U, V of one pixel, through the engine's analogue YUV conversion.
  PlaneHolder<PlaneImage<Packed3<float>>> rgb;
  PlaneHolder<PlaneImage3<float>> yuv;
  allocPlaneImage(rgb.get(), width, height);
  allocPlaneImage3(yuv.get(), width, height);
  const IppiRect all{0, 0, width, height};
  if (width <= 0 || height <= 0) return 1;
  vl::parallelRows(height, width, 3.0, [&](long y0, long y1) {
    for (int y = static_cast<int>(y0); y < y1; ++y)
      for (int x = 0; x < width; ++x)
        for (int c = 0; c < 3; ++c)
          rgb->row(y)[x].c[c] = (sixteenBit ? static_cast<float>(pixelAt<uint16_t>(frame, rowBytes, x, y, 6)[c])
                                            : static_cast<float>(pixelAt<uint8_t>(frame, rowBytes, x, y, 3)[c])) /
                                scale;
  });
  rgbToYuvPlanes32f(rgb.get(), yuv.get(), &all);
  // The YUV planes go through the common path as a frame without margin.
  filterFrame(
      width, height, 0, args,
      [&](int x, int y, float* v) {
        for (int c = 0; c < 3; ++c) v[c] = yuv->row(c, y)[x];
      },
      [&](int x, int y, const float* v) {
        for (int c = 0; c < 3; ++c) yuv->row(c, y)[x] = v[c];
      });
  yuvToRgbPlanes32f(yuv.get(), rgb.get(), &all);
  vl::parallelRows(height, width, 3.0, [&](long y0, long y1) {
    for (int y = static_cast<int>(y0); y < y1; ++y)
      for (int x = 0; x < width; ++x)
        for (int c = 0; c < 3; ++c) {
          const float v = rgb->row(y)[x].c[c] * scale;
          if (sixteenBit)
            pixelAt<uint16_t>(frame, rowBytes, x, y, 6)[c] = roundInto<uint16_t>(v, 0.0f, top);
          else
            pixelAt<uint8_t>(frame, rowBytes, x, y, 3)[c] = roundInto<uint8_t>(v, 0.0f, top);
        }
  });
  return 1;
}
