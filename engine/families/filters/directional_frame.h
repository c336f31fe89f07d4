// Pieces of the directional filters' frame beyond the one-plane split of
// directional_kernels.h: the three-plane split, whole-interior response planes of one
// direction, and the ramp weight and mixed rebuild that several filters share.
#pragma once
#include <cstdint>

#include "road/filters/directional_kernels.h"

// ---- the three-plane frame ----

// Low-pass and detail of a three-plane filter. With the split (sigma[0] or sigma[1],
// widened to double, at least 0.2) lowPass is a copy of the image smoothed by the
// three-plane nine-tap Gaussian (sigma[0] horizontal, sigma[1] vertical for every plane)
// and detail the int16 difference image - lowPass, saturated, as float; without it
// detail is the image as float. Whole planes.
struct DirectionalSplit3 {
  PlaneHolder<PlaneImage3<int16_t>> lowPass;
  PlaneHolder<PlaneImage3<float>> detail;
  PlaneHolder<PlaneImage<int16_t>> gaussScratch;  // the low-pass Gaussian's, with the split
  PlaneImage<float> detailPlanes[3];  // views of detail, for forEachDirectionalSegment
  bool split = false;

  // Low-pass row of plane c at (x0, y), or null without the split.
  const int16_t* lowRow(int c, int x0, int y) const {
    return split ? lowPass.rec.row(c, y) + x0 : nullptr;
  }
};

// Allocates the low-pass, detail and Gaussian scratch images, runs the three-plane median
// of `medianSelector` (1 .. 4) on the image, then splits it. Throws MemoryException
// (planes released; the median runs only after every allocation, so the image is then
// untouched). Callers reserve their own working memory before they call it.
void splitDetail3(PlaneImage3<int16_t>& image, const float sigma[2], int medianSelector, DirectionalSplit3* out);

// ---- response planes ----

// even[p], odd[p] := the responses of direction d to planes[p] over the interior (their
// 8-pixel ring is not written), p < count; rows in parallel for large interiors, same
// result on any thread count. Its working memory comes from `reserved` (blocks of at
// least directionalResponseFloats(bank) floats) when given; otherwise it is allocated
// first (MemoryException before writing).
void directionalResponsePlanes(const DirectionalBank& bank, int d, const PlaneImage<float>* planes, int count,
                               PlaneImage<float>* even, PlaneImage<float>* odd, vl::ChunkScratch* reserved = nullptr);
inline std::size_t directionalResponseFloats(const DirectionalBank& bank) {
  return static_cast<std::size_t>(bank.taps2() - 1) * kDirectionalSegment;
}

// ---- shared weight and rebuild arithmetic ----

// The ramp weight shared by the three planes of a pixel and direction:
//   R = min(max(sum_c (M[c] - threshold[c]) x factor[c], floor), ceiling),
//   factor[c] = (1/3) / max(1e-15, threshold[c] x rampScale[c]) (in float),
// the planes' terms added in order 0, 1, 2; so R reaches 1 where every plane's energy
// lies rampScale[c] x threshold[c] above its threshold.
struct PlaneRamp3 {
  float threshold[3];
  float factor[3];
  float floor, ceiling;

  PlaneRamp3(const float thresholds[3], const float rampScales[3], float floor_, float ceiling_)
      : floor(floor_), ceiling(ceiling_) {
    for (int c = 0; c < 3; ++c) {
      threshold[c] = thresholds[c];
      const float width = thresholds[c] * rampScales[c];
      factor[c] = (1.0f / 3.0f) / (width > 1e-15f ? width : 1e-15f);
    }
  }

  __attribute__((always_inline)) float weight(float m0, float m1, float m2) const {
    float r = 0.0f;
    r += (m0 - threshold[0]) * factor[0];
    r += (m1 - threshold[1]) * factor[1];
    r += (m2 - threshold[2]) * factor[2];
    r = r < floor ? floor : r;
    return r > ceiling ? ceiling : r;
  }
};

// The mixed rebuild of the soft-threshold edge filters, per pixel of a segment, with
// A = sum V R E, the ratio (sum V R) / (1e-20 + sum V^2) and P = sum R E:
//   A := A x ratio x (gain x mix); then, when mix < 0.99, A := A + P x ((1 - mix) x gain).
inline void mixRebuild(float* __restrict a, const float* __restrict ratio, float* __restrict p, int n, float gain,
                       float mix) {
  const float energyGain = gain * mix;
  for (int x = 0; x < n; ++x) {
    a[x] = a[x] * ratio[x];
    a[x] = a[x] * energyGain;
  }
  if (mix < 0.99f) {
    const float plainGain = (1.0f - mix) * gain;
    for (int x = 0; x < n; ++x) {
      p[x] = p[x] * plainGain;
      a[x] = a[x] + p[x];
    }
  }
}

// b := b / c.
inline void divideRow(float* __restrict b, const float* __restrict c, int n) {
  for (int x = 0; x < n; ++x) b[x] = b[x] / c[x];
}
