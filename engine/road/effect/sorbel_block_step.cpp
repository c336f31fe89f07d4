#include "road/effect/sorbel_block_step.h"

#include <algorithm>
#include <utility>

#include "foundation/kernel_clones.h"
#include "foundation/parallel.h"
#include "foundation/plane_image.h"
#include "foundation/stage_times.h"
#include "road/effect/fuse_joint_bilateral.h"
#include "road/filters/wavelet_edge_accent.h"
#include "prim/detail.h"

namespace {

constexpr float kLumaScale = 30000.0f;
constexpr float kLumaUnscale = 3.3333334e-05f;  // the float nearest 1 / 30000

constexpr float kLuma[3] = {0.299f, 0.587f, 0.114f};

inline float lumaOf(float r, float g, float b) { return kLuma[0] * r + kLuma[1] * g + kLuma[2] * b; }

// The two row loops below are built for AVX-512, AVX2 and the baseline processor: the
// same operations, no fused multiply-add in any.

// d := the luma of one row times 30000, rounded and saturated to 16 bits.
VL_KERNEL_CLONES void lumaRow(const float* __restrict r, const float* __restrict g,
                              const float* __restrict b, int16_t* __restrict d,
                              int n) {
  for (int x = 0; x < n; ++x) d[x] = prim::detail::saturateFloat<int16_t>(lumaOf(r[x], g[x], b[x]) * kLumaScale);
}

// R, G and B of one row += the change from their luma to the accented luma s / 30000.
VL_KERNEL_CLONES void addLumaChange(const int16_t* __restrict s, float* __restrict r,
                                    float* __restrict g, float* __restrict b, int n) {
  for (int x = 0; x < n; ++x) {
    const float change = static_cast<float>(s[x]) * kLumaUnscale - lumaOf(r[x], g[x], b[x]);
    r[x] += change;
    g[x] += change;
    b[x] += change;
  }
}

// Accents the luma edges: the luma, scaled by 30000, goes through the accent as a
// signed 16-bit plane, and the change of the luma comes back into R, G and B alike.
// Adding the change to every channel is the inverse colour twist with exact tables:
// chroma stays as it was, so grey stays grey and white stays white pass after pass.
// lumaReady: the caller made the luma plane (SorbelTileWork::startLuma, lumaRows).
void accentLuma(GIMG<float>* const planes[3], int32_t accent, float sigma, float edgeAmount, SorbelTileWork& work,
                bool lumaReady) {
  const vl::StageTimer timer(vl::Stage::kAccent);
  const int w = planes[0]->width, h = planes[0]->height;
  PlaneHolder<PlaneImage<int16_t>>& edge = work.edge;
  if (!lumaReady || edge->size.width != w || edge->size.height != h) {
    work.startLuma(w, h);
    vl::parallelRows(h, w, 4.0, [&](long y0, long y1) {
      work.lumaRows(planes, static_cast<int>(y0), static_cast<int>(y1));
    });
  }

  // The change of rows [y0, y1) of the accented luma back into R, G and B.
  const auto changeRows = [&](const PlaneImage<int16_t>& luma, int y0, int y1) {
    for (int y = y0; y < y1; ++y)
      addLumaChange(luma.row(y), planes[0]->row(y), planes[1]->row(y), planes[2]->row(y), w);
  };
  const float sigmas[2] = {sigma, sigma};
  const float directionWeights[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  // The interior rows go back as the accent finishes them; the outer bands, which the accent
  // leaves as they are, after it.
  PlaneImage<int16_t>& accented = *work.accented;
  if (vdwledgeAccent_16s_C1R(*edge, accented, sigmas, 0.0f, accent, directionWeights, 8, edgeAmount, &work.accent,
                             [&](int y0, int y1) { changeRows(accented, y0, y1); })) {
    changeRows(accented, 0, kDirectionalBorder);
    changeRows(accented, h - kDirectionalBorder, h);
  } else {
    vl::parallelRows(h, w, 6.0, [&](long y0, long y1) { changeRows(*edge, static_cast<int>(y0), static_cast<int>(y1)); });
  }
}

}  // namespace

void SorbelTileWork::startLuma(int w, int h) {
  lumaReady = false;
  ensurePlaneImageSize(edge.get(), w, h);
}

void SorbelTileWork::lumaRows(GIMG<float>* const planes[3], int y0, int y1) {
  const int w = planes[0]->width;
  for (int y = y0; y < y1; ++y) {
    lumaRow(planes[0]->row(y), planes[1]->row(y), planes[2]->row(y), edge->row(y), w);
  }
}

void SorbelTileWork::release() {
  for (PlaneImage<int16_t>* p : {edge.get(), accented.get(), accent.lowPass.get(), accent.scratch.get()})
    freePlaneImage(p);
  freePlaneImage(accent.detail.get());
  accent.bands.reset();
  fusion.release();
}

int32_t sorbelBlockStep(GIMG<float>* const planes[3], bool edgesOn, int32_t accent, bool smoothOn,
                        const float thresholds[3], const float weights[3], float eS, float edgeAmount,
                        float /*reservedFloat*/, float r, SorbelTileWork* work) {
  const bool lumaReady = std::exchange(work->lumaReady, false);
  if (edgesOn) {
    const float sigma = eS < 0.7f ? 0.5f : eS;
    accentLuma(planes, accent, sigma, edgeAmount, *work, lumaReady);
  }
  if (smoothOn) {
    const float radius = std::max(4.0f, r);
    const float radii[3] = {radius, radius, radius};
    float t[3];
    for (int c = 0; c < 3; ++c) t[c] = std::max(0.005f, thresholds[c]);
    ChannelWeights3 cw;
    for (int c = 0; c < 3; ++c) cw.w[c] = weights[c];
    fuseJointBilateral3(&cw, planes, radii, t, &work->fusion);
  }
  return 1;
}

int32_t sorbelBlockStep(GIMG<float>* const planes[3], bool edgesOn, int32_t accent, bool smoothOn,
                        const float thresholds[3], const float weights[3], float eS, float edgeAmount,
                        float reservedFloat, float r) {
  SorbelTileWork work;
  sorbelBlockStep(planes, edgesOn, accent, smoothOn, thresholds, weights, eS, edgeAmount, reservedFloat, r, &work);
  work.release();
  return 1;
}
