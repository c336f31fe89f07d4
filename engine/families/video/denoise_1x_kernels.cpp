#include "families/video/denoise_1x_kernels.h"

#include <algorithm>
#include <cmath>

#include "foundation/parallel.h"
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

// What every band of a call shares.
struct Call {
  const Builders& build;
  const Frame* frames;
  int half;
  Frame* out;
  int a, b;      // spatial and temporal list sizes
  int mX, mY;    // the inner rectangle's origin
  int W, H;      // and size
  int vx, vy;    // global motion
  uint8_t cw;    // chroma weight
  float sigma, refWeight, balance;
  int showWeightMap;
};

// Rows [y, y + h) of a plane record, as a record of its own (no block of its own).
Plane rowsOf(const Plane& p, int y, int h) { return Plane{p.row(y), p.step, {p.size.width, h}}; }
Frame rowsOf(const Frame& f, int y, int h) {
  Frame r = f;
  for (int c = 0; c < 3; ++c) r.data[c] = f.row(c, y);
  r.size.height = h;
  return r;
}

// Rows [y0, y1) of the inner rectangle, with a candidate store of their own. Its cost maps
// cover the band widened by the reach of their smoothing (the cross median one row, then
// the Gaussian four or the box mean two), clipped to the rectangle: every row of the band
// then sees the samples it would see in maps over the whole rectangle, and the band's
// bytes are those of one band over the whole rectangle. The bands' blends write `out`, so
// the maps read the reference from the sharpened frame (which `out` copied), never from
// `out`.
void denoiseBand(const Call& c, int y0, int y1) {
  const Frame* ref = &c.frames[c.half];
  const int reach = c.build.box ? 3 : 5;
  const int top = std::max(0, y0 - reach), bottom = std::min(c.H, y1 + reach);
  const int rows = y1 - y0, mapRows = bottom - top, lead = y0 - top;
  const int count = c.a + c.b;

  CandidateStoreHolder<CandidateStoreYCbCr> set;
  initCandidateStoreYCbCr(set.get(), c.W, rows, c.mX, c.mY + y0, count, 1, c.showWeightMap != 0 ? 1 : 0);
  PlaneHolder<Frame> cand;
  PlaneHolder<Plane> cost, key2, scratch;
  allocPlaneImage3(cand.get(), c.W, mapRows);
  allocPlaneImage(cost.get(), c.W, mapRows);
  allocPlaneImage(key2.get(), c.W, mapRows);
  allocPlaneImage(scratch.get(), c.W, mapRows);
  const Plane costRows = rowsOf(*cost, lead, rows), key2Rows = rowsOf(*key2, lead, rows);
  const Frame candRows = rowsOf(*cand, lead, rows);
  const int x = c.mX, y = c.mY + top;

  if (c.balance < 0.95f) {
    const uint8_t p1 = c.balance > 0.5f ? lowByte(128.0f * c.balance) : 64;
    for (const auto& o : kSpatialOffsets) {
      c.build.spatial(ref, ref, c.cw, p1, x, y, x + o[0], y + o[1], x - o[0], y - o[1], cost.get(), cand.get(),
                      key2.get(), scratch.get());
      srCandidateInsert3x8u(set.get(), &costRows, &candRows, &key2Rows, 0, std::min(c.a - 1, count - 1));
    }
  }
  if (c.balance > 0.05f) {
    const uint8_t p2 = c.balance > 0.5f ? 64 : lowByte(128.0f * (1.0f - c.balance));
    const int speed = (c.vx == 0 && c.vy == 0) ? 0 : (c.vx < 2 && c.vy < 2) ? 1 : 2;
    for (int k = 1; k <= c.half; ++k) {
      const int r = kTemporalRadius[speed][k - 1];
      for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx) {
          c.build.temporal(ref, &c.frames[c.half - k], &c.frames[c.half + k], c.cw, p2, x, y, x + dx - k * c.vx,
                           y + dy - k * c.vy, x - dx + k * c.vx, y - dy + k * c.vy, cost.get(), cand.get(),
                           key2.get(), scratch.get());
          srCandidateInsert3x8u(set.get(), &costRows, &candRows, &key2Rows, std::min(c.a, count - 1),
                                std::min(c.a + c.b - 1, count - 1));
        }
    }
  }

  srCandidateBlend3x8u(set.get(), c.out, nullptr, 0, 9999, c.sigma, c.refWeight);
  if (c.showWeightMap) {
    const Plane& map = set->confidence;
    prim::copy(map.data, map.step, c.out->row(2, c.mY + y0) + c.mX, c.out->step, IppiSize{c.W, rows});
  }
}

// Rows a band has at least: below that the halos of its cost maps would cost more than the
// threads gain.
constexpr int kMinBandRows = 8;

int denoise(const Builders& build, Frame* frames, int half, Frame* out, const int listSizes[2],
            const int motionRange[2], float sigma, float sharpen, float refWeight, float chromaWeight, float balance,
            int showWeightMap) {
  const int a = listSizes[0], b = listSizes[1];
  const int rx = motionRange[0], ry = motionRange[1];
  if (half < 0) return 0;  // no reference among the frames
  Frame* ref = &frames[half];
  const int mX = srMargin(rx, half), mY = srMargin(ry, half);
  const int W = ref->size.width - 2 * mX, H = ref->size.height - 2 * mY;
  // The bands of rows run side by side, as many as the threads allowed (one inside a
  // caller's parallel work): they give the same bytes however the rows are cut.
  const int bands = std::clamp(vl::parallelThreads(), 1, std::max(1, H / kMinBandRows));
  Call c{build, frames, half, out, a, b, mX, mY, W, H, 0, 0, lowByte(64.0f * chromaWeight), sigma, refWeight, balance,
         showWeightMap};
  {
    // Its plane steps are small and many: a team each would only wait on the cores.
    const CallingThreadOnly oneThread;
    // Negative motion ranges would shrink the margins below what the candidates read.
    if (W < 2 || H < 2 || a < 1 || b < 1 || a + b > kCandidateSlots || 2 * half + 1 > 9 || rx < 0 || ry < 0) {
      copyToSized(ref, out);
      return 0;
    }
    if (sigma < 0.50001f) {
      copyToSized(ref, out);
      return 1;
    }
    if (balance > 0.05f) searchMotionLinear8u(frames, half, mX, mY, IppiSize{W, H}, rx, ry, &c.vx, &c.vy);
  }
  // The frames are sharpened one a task, then every band reads them.
  vl::parallelFor(2 * half + 1, 1, [&](long k0, long k1) {
    const CallingThreadOnly oneThread;
    planefilter::UnsharpWork<uint8_t> work;
    const float gains[3] = {sharpen, 1.0f, 1.0f};
    for (long k = k0; k < k1; ++k) planefilter::unsharpMask8u(work, frames[k], gains, 0);
  }, bands);
  {
    const CallingThreadOnly oneThread;
    copyToSized(ref, out);
  }
  vl::parallelFor(bands, 1, [&](long i0, long i1) {
    const CallingThreadOnly oneThread;
    for (long i = i0; i < i1; ++i)
      denoiseBand(c, static_cast<int>(i * H / bands), static_cast<int>((i + 1) * H / bands));
  });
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
