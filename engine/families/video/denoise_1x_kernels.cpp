#include "families/video/denoise_1x_kernels.h"

#include <algorithm>
#include <cmath>

#include "foundation/plane_copy.h"
#include "foundation/thread_count.h"
#include "families/filters/unsharp_mask.h"
#include "families/video/block_motion_search.h"
#include "families/video/candidate_cost_maps.h"
#include "families/video/candidate_lists.h"

namespace {

using Frame = PlaneImage3<uint8_t>;
using Plane = PlaneImage<uint8_t>;

// Half the neighbourhood; each offset is used with its opposite.
constexpr int kSpatialOffsets[16][2] = {{0, -1}, {1, -3}, {1, -2}, {1, -1}, {1, 0},  {1, 1},  {1, 2},  {1, 3},
                                        {2, -3}, {2, -1}, {2, 1},  {2, 3},  {3, -2}, {3, -1}, {3, 1}, {3, 2}};
// Offset radius per frame distance k = 1 .. 4 (-1: none) for still, slow and fast motion.
constexpr int kTemporalRadius[3][4] = {{3, 2, 2, 1}, {3, 2, 1, 1}, {3, 2, 1, -1}};

// (int)(v) truncated, kept to its low 8 bits (values beyond int's range saturate first).
uint8_t lowByte(float v) {
  const double t = std::isnan(v) ? 0.0 : std::clamp(static_cast<double>(v), -2147483648.0, 2147483647.0);
  return static_cast<uint8_t>(static_cast<int32_t>(t) & 0xFF);
}

// The pair cost builders of one kernel: Gaussian (with the costSigma entry) or box.
struct Builders {
  bool box;
  float sigma[2];
  void spatial(const Frame* R, const Frame* F, uint8_t cw, uint8_t p, int x, int y, int x1, int y1, int x2, int y2,
               Plane* cost, Frame* cand, Plane* key2, Plane* scratch) const {
    if (box)
      refPairCostMedBox8u(R, F, cw, p, x, y, x1, y1, x2, y2, cost, cand, key2, scratch);
    else
      refPairCostMedGauss8u(R, F, cw, p, x, y, x1, y1, x2, y2, cost, cand, key2, scratch, sigma[0]);
  }
  void temporal(const Frame* R, const Frame* F1, const Frame* F2, uint8_t cw, uint8_t p, int x, int y, int x1, int y1,
                int x2, int y2, Plane* cost, Frame* cand, Plane* key2, Plane* scratch) const {
    if (box)
      refPairCostMedBox2F8u(R, F1, F2, cw, p, x, y, x1, y1, x2, y2, cost, cand, key2, scratch);
    else
      refPairCostMedGauss2F8u(R, F1, F2, cw, p, x, y, x1, y1, x2, y2, cost, cand, key2, scratch, sigma[1]);
  }
};

int denoise(const Builders& build, Frame* frames, int half, Frame* out, const int listSizes[2],
            const int motionRange[2], float sigma, float sharpen, float refWeight, float chromaWeight, float balance,
            int showWeightMap) {
  // Its plane steps are small and many: a team each would only wait on the cores.
  const CallingThreadOnly oneThread;
  const int a = listSizes[0], b = listSizes[1];
  const int rx = motionRange[0], ry = motionRange[1];
  if (half < 0) return 0;  // no reference among the frames
  Frame* ref = &frames[half];
  const int mX = srMargin(rx, half), mY = srMargin(ry, half);
  const int W = ref->size.width - 2 * mX, H = ref->size.height - 2 * mY;
  // Negative motion ranges would shrink the margins below what the candidates read.
  if (W < 2 || H < 2 || a < 1 || b < 1 || a + b > kCandidateSlots || 2 * half + 1 > 9 || rx < 0 || ry < 0) {
    copyToSized(ref, out);
    return 0;
  }
  if (sigma < 0.50001f) {
    copyToSized(ref, out);
    return 1;
  }
  const IppiSize inner{W, H};

  int vx = 0, vy = 0;
  if (balance > 0.05f) searchMotionLinear8u(frames, half, mX, mY, inner, rx, ry, &vx, &vy);

  {
    planefilter::UnsharpWork<uint8_t> work;
    const float gains[3] = {sharpen, 1.0f, 1.0f};
    for (int k = 0; k <= 2 * half; ++k) planefilter::unsharpMask8u(work, frames[k], gains, 0);
  }

  CandidateStoreHolder<CandidateStoreYCbCr> set;
  const int count = a + b;
  initCandidateStoreYCbCr(set.get(), W, H, mX, mY, count, 1, showWeightMap != 0 ? 1 : 0);
  PlaneHolder<Frame> cand;
  PlaneHolder<Plane> cost, key2, scratch;
  allocPlaneImage3(cand.get(), W, H);
  allocPlaneImage(cost.get(), W, H);
  allocPlaneImage(key2.get(), W, H);
  allocPlaneImage(scratch.get(), W, H);

  copyToSized(ref, out);
  const uint8_t cw = lowByte(64.0f * chromaWeight);

  if (balance < 0.95f) {
    const uint8_t p1 = balance > 0.5f ? lowByte(128.0f * balance) : 64;
    for (const auto& o : kSpatialOffsets) {
      build.spatial(out, ref, cw, p1, mX, mY, mX + o[0], mY + o[1], mX - o[0], mY - o[1], cost.get(), cand.get(),
                    key2.get(), scratch.get());
      srCandidateInsert3x8u(set.get(), cost.get(), cand.get(), key2.get(), 0, std::min(a - 1, count - 1));
    }
  }
  if (balance > 0.05f) {
    const uint8_t p2 = balance > 0.5f ? 64 : lowByte(128.0f * (1.0f - balance));
    const int speed = (vx == 0 && vy == 0) ? 0 : (vx < 2 && vy < 2) ? 1 : 2;
    for (int k = 1; k <= half; ++k) {
      const int r = kTemporalRadius[speed][k - 1];
      for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx) {
          build.temporal(out, &frames[half - k], &frames[half + k], cw, p2, mX, mY, mX + dx - k * vx,
                         mY + dy - k * vy, mX - dx + k * vx, mY - dy + k * vy, cost.get(), cand.get(), key2.get(),
                         scratch.get());
          srCandidateInsert3x8u(set.get(), cost.get(), cand.get(), key2.get(), std::min(a, count - 1),
                                std::min(a + b - 1, count - 1));
        }
    }
  }

  srCandidateBlend3x8u(set.get(), out, nullptr, 0, 9999, sigma, refWeight);
  if (showWeightMap) {
    const Plane& map = set->confidence;
    prim::copy(map.data, map.step, out->row(2, mY) + mX, out->step, inner);
  }
  return 1;
}

}  // namespace

int srMargin(int range, int half) { return range * half + 8; }

int srDenoiseKernel(PlaneImage3<uint8_t>* frames, int half, PlaneImage3<uint8_t>* out, const int listSizes[2],
                    const float costSigma[2], const int motionRange[2], float sigma, float sharpen, float refWeight,
                    float chromaWeight, float balance, int showWeightMap) {
  const Builders gauss{false, {costSigma[0], costSigma[1]}};
  return denoise(gauss, frames, half, out, listSizes, motionRange, sigma, sharpen, refWeight, chromaWeight, balance,
                 showWeightMap);
}

int srDenoiseKernelV5(PlaneImage3<uint8_t>* frames, int half, PlaneImage3<uint8_t>* out, const int listSizes[2],
                      const int motionRange[2], int showWeightMap, float sigma, float sharpen, float refWeight,
                      float chromaWeight, float balance) {
  const Builders box{true, {0.0f, 0.0f}};
  return denoise(box, frames, half, out, listSizes, motionRange, sigma, sharpen, refWeight, chromaWeight, balance,
                 showWeightMap);
}
