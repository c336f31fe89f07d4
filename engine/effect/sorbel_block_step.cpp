/*
 * Filters one tile in place with up to two independent steps, edge accent first, so the smoothing
 * works on accented pixels. The accent runs on a 16-bit copy of the luma between a forward and an
 * inverse colour twist, and the smoothing clamps its settings before the fusion.
 */
#include "effect/sorbel_block_step.h"

#include <algorithm>

#include "core/colour_twist.h"
#include "core/plane_image.h"
#include "effect/fuse_joint_bilateral.h"
#include "filters/wavelet_edge_accent.h"
#include "prim/detail.h"

namespace {

constexpr float kLumaScale = 30000.0f;
constexpr float kLumaUnscale = 3.3333334e-05f;  // the float nearest 1 / 30000

// Tiles from 32768 pixels up use threads: 256 x 128 does, 181 x 181 (32761) does not.
bool parallel(int w, int h) { return static_cast<long>(w) * h >= (1L << 15); }

// Accents the edges of the luma plane (plane 0 after the forward twist).
void accentLuma(GIMG<float>* luma, int32_t accent, float sigma, float edgeAmount) {
  const int w = luma->width, h = luma->height;
  PlaneHolder<PlaneImage<int16_t>> edge;
  allocPlaneImage(edge.get(), w, h);
#pragma omp parallel for schedule(static) if (parallel(w, h))
  for (int y = 0; y < h; ++y) {
    const float* __restrict s = luma->row(y);
    int16_t* __restrict d = edge->row(y);
    // Luma above about 1.092 (32767 / 30000) saturates.
    for (int x = 0; x < w; ++x) d[x] = prim::detail::saturateFloat<int16_t>(s[x] * kLumaScale);
  }

  const float sigmas[2] = {sigma, sigma};
  const float directionWeights[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  vdwledgeAccent_16s_C1IR(*edge, sigmas, 0, 0.0f, accent, directionWeights, 8, edgeAmount);

#pragma omp parallel for schedule(static) if (parallel(w, h))
  for (int y = 0; y < h; ++y) {
    const int16_t* __restrict s = edge->row(y);
    float* __restrict d = luma->row(y);
    for (int x = 0; x < w; ++x) d[x] = static_cast<float>(s[x]) * kLumaUnscale;
  }
}

}  // namespace

int32_t sorbelBlockStep(GIMG<float>* const planes[3], bool edgesOn, int32_t accent, bool smoothOn,
                        const float thresholds[3], const float weights[3], float eS, float edgeAmount,
                        float /*reservedFloat*/, float r) {
  if (edgesOn) {
    const float sigma = eS < 0.7f ? 0.5f : eS;
    colorTwistRgbToYuv(planes, false);
    accentLuma(planes[0], accent, sigma, edgeAmount);
    // Must undo the twist before the smoothing, which expects R, G, B again.
    colorTwistYuvToRgb(planes, false);
  }
  if (smoothOn) {
    // The floor of 4 gives the fusion a detail sigma of 0.55 x 4 = 2.2 and a kernel of 7 taps.
    const float radius = std::max(4.0f, r);
    const float radii[3] = {radius, radius, radius};
    float t[3];
    for (int c = 0; c < 3; ++c) t[c] = std::max(0.005f, thresholds[c]);
    ChannelWeights3 cw;
    for (int c = 0; c < 3; ++c) cw.w[c] = weights[c];
    // This overload allocates and releases its own working memory on every call.
    fuseJointBilateral3(&cw, planes, radii, t);
  }
  return 1;
}
