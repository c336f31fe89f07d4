// The interleaved-image members of the edge-enhancement front ends: planes with a margin
// of replicated edge pixels, results rounded to nearest.
#include <cmath>
#include <cstdint>

#include "foundation/borders.h"
#include "foundation/parallel.h"
#include "families/filters/edge_detail_gains.h"
#include "families/video/edge_enhance_front_ends.h"
#include "families/video/edge_frame_settings.h"

namespace {

// Every plane is 16 samples wider and taller than the frame, and frame sample (0, 0) sits at plane
// position (8, 8). Readers and writers must both add this offset, or the result lands shifted in
// the image.
constexpr int kMargin = 8;

// Sample (x, y) of a channel whose samples are `stride` samples apart.
template <class T>
T* sampleAt(void* image, int rowBytes, int stride, int x, int y) {
  // Rows are stepped in bytes before the cast and pixels in samples after it. For 16-bit samples
  // with stride 3, x = 2 moves 6 samples, which is 12 bytes. Widening y first keeps y x rowBytes
  // from overflowing an int on large images.
  return reinterpret_cast<T*>(static_cast<uint8_t*>(image) + static_cast<std::ptrdiff_t>(y) * rowBytes) +
         static_cast<std::ptrdiff_t>(x) * stride;
}

// Margined plane := channel x factor, margins replicated.
template <class T>
void readChannel(void* image, int rowBytes, int stride, int width, int height, float factor,
                 PlaneImage<float>& plane) {
  vl::parallelRows(height, width, 1.0, [&](long y0, long y1) {
    for (int y = static_cast<int>(y0); y < y1; ++y) {
      float* d = plane.row(y + kMargin) + kMargin;
      for (int x = 0; x < width; ++x) d[x] = static_cast<float>(*sampleAt<T>(image, rowBytes, stride, x, y)) * factor;
    }
  });
  // Runs after the parallel loop has finished, because the margin is copied from frame rows that
  // the loop fills in no fixed order.
  replicateEdges<float>(plane.data, plane.step, plane.size, kMargin, kMargin, kMargin, kMargin);
}

// Channel := the plane's frame area x factor, rounded to nearest (ties to even) and
// saturated to 0..maximum.
template <class T>
void writeChannel(const PlaneImage<float>& plane, float factor, float maximum, void* image, int rowBytes, int stride,
                  int width, int height) {
  vl::parallelRows(height, width, 2.0, [&](long y0, long y1) {
    for (int y = static_cast<int>(y0); y < y1; ++y) {
      const float* s = plane.row(y + kMargin) + kMargin;
      for (int x = 0; x < width; ++x) {
        // Clamping comes before the cast, since converting an out-of-range float to an integer
        // type is undefined. fmax returns its other operand when one is NaN, so a NaN sample is
        // stored as 0. With maximum 255, a scaled 300 becomes 255, and 254.5 rounds to the even
        // 254.
        const float v = std::nearbyint(std::fmin(std::fmax(s[x] * factor, 0.0f), maximum));
        *sampleAt<T>(image, rowBytes, stride, x, y) = static_cast<T>(v);
      }
    }
  });
}

}  // namespace

int enhEdgePlane(int depth, void* image, int channels, int rowBytes, int width, int height, double baseGain,
                 double gainEpsilon, double blurSigmaX, double blurSigmaY, double edgeGain) {
  // Tested before anything is allocated or read, so a rejected call has no effect on the image.
  if ((depth != 0 && depth != 1) || (channels != 1 && channels != 3 && channels != 4)) return 0;
  PlaneHolder<PlaneImage<float>> in, out;
  allocPlaneImage(in.get(), width + 2 * kMargin, height + 2 * kMargin);
  allocPlaneImage(out.get(), width + 2 * kMargin, height + 2 * kMargin);
  // An empty image counts as success. Leaving here keeps the margin replication from running
  // without an edge pixel to copy.
  if (width <= 0 || height <= 0) return 1;
  if (depth == 0)
    readChannel<uint8_t>(image, rowBytes, channels, width, height, 1.0f / 255.0f, *in);
  else
    readChannel<uint16_t>(image, rowBytes, channels, width, height, 1.0f / 32768.0f, *in);
  EnhEdge filter(static_cast<float>(blurSigmaX), static_cast<float>(blurSigmaY), static_cast<float>(gainEpsilon),
                 1.0, 1.0);
  applyDetailGains(filter, *in, *out, static_cast<float>(baseGain), static_cast<float>(edgeGain));
  if (depth == 0)
    writeChannel<uint8_t>(*out, 255.0f, 255.0f, image, rowBytes, channels, width, height);
  else
    writeChannel<uint16_t>(*out, 32768.0f, 32768.0f, image, rowBytes, channels, width, height);
  return 1;
}

int enhEdgeFrameAYUV(int depth, void* frame, int rowBytes, int width, int height, int chromaShiftX,
                     int chromaShiftY, double baseGain, double gainEpsilon, double blurSigmaX, double blurSigmaY,
                     double edgeGain, double chromaBlurSigmaX, double chromaBlurSigmaY, double chromaGuideSigmaX,
                     double chromaGuideSigmaY, double chromaMatchLimit) {
  if (depth != 0 && depth != 1) return 0;
  PlaneHolder<PlaneImage<float>> planes[3];
  for (auto& p : planes) allocPlaneImage(p.get(), width + 2 * kMargin, height + 2 * kMargin);
  if (width <= 0 || height <= 0) return 1;
  const float factor = depth == 0 ? 1.0f / 255.0f : 1.0f / 32768.0f;
  // The channel offset is added to a byte pointer, so it needs the sample size: plane 0 starts at
  // byte 1 of an 8-bit pixel and at byte 2 of a 16-bit one.
  const int sampleBytes = depth == 0 ? 1 : 2;
  // Channel c + 1 of every four-sample pixel is plane c.
  auto channel = [&](int c) { return static_cast<uint8_t*>(frame) + (c + 1) * sampleBytes; };
  for (int c = 0; c < 3; ++c) {
    if (depth == 0)
      readChannel<uint8_t>(channel(c), rowBytes, 4, width, height, factor, *planes[c]);
    else
      readChannel<uint16_t>(channel(c), rowBytes, 4, width, height, factor, *planes[c]);
  }
  // The braces fill EdgeFrameSettings by position. Most members are doubles, so two swapped
  // arguments would still compile; keep this order equal to the struct's.
  FrontEndSettings settings(EdgeFrameSettings{chromaShiftX, chromaShiftY, baseGain, gainEpsilon, blurSigmaX,
                                              blurSigmaY, edgeGain, chromaBlurSigmaX, chromaBlurSigmaY,
                                              chromaGuideSigmaX, chromaGuideSigmaY, chromaMatchLimit});
  // The three planes are both input and output, so the write-back below reads the same records. Up
  // to this call the frame has only been read.
  enhEdgeYUVPlanes(&settings, planes[0].get(), planes[1].get(), planes[2].get());
  // Rounding in writeChannel absorbs the small error of this reciprocal: a white 8-bit sample
  // comes back as about 254.99998 and is stored as 255.
  const float back = 1.0f / factor;  // 254.99998 for 8-bit frames, 32768 for 16-bit ones
  for (int c = 0; c < 3; ++c) {
    if (depth == 0)
      writeChannel<uint8_t>(*planes[c], back, 255.0f, channel(c), rowBytes, 4, width, height);
    else
      writeChannel<uint16_t>(*planes[c], back, 32768.0f, channel(c), rowBytes, 4, width, height);
  }
  return 1;
}
