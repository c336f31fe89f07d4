#include "families/video/nine_field_deinterlace.h"

#include <algorithm>

#include "foundation/plane_copy.h"
#include "foundation/thread_count.h"
#include "road/filters/gauss9_filter.h"
#include "road/filters/median_filter.h"
#include "prim/fill.h"
#include "families/video/block_arith.h"
#include "families/video/block_motion_search.h"
#include "families/video/candidate_lists.h"
#include "families/video/field_fusion.h"
#include "families/video/field_velocity_search.h"
#include "families/video/half_pel_shift.h"
#include "families/video/mc_difference_maps.h"

namespace {

constexpr int kMaxSlots = 8;
constexpr int kX0 = 28, kY0 = 18;  // the processing rectangle's origin

// Missing-line hypotheses: step 1 compares F0 with the pair at distance k1 (vertical
// offsets d1 = d1a + d1b v of the earlier field, d2 of the later one), step 2 the
// interpolated lines with the pair at distance k2 (offsets e1, e2), which also gives
// the prediction.
struct MissingHypothesis {
  int k1, d1a, d1b, d2a, d2b;
  int k2, e1a, e1b, e2a, e2b;
};
constexpr MissingHypothesis kMissing[8] = {
    {2, 2, -2, -2, 2, 1, 1, -1, -1, 1},   // v - 1
    {4, 3, -4, -3, 4, 2, 2, -2, -1, 2},   // v - 3/4
    {4, 1, -4, -1, 4, 2, 1, -2, 0, 2},    // v - 1/4
    {2, 0, -2, 0, 2, 1, 0, -1, 0, 1},     // v
    {4, -1, -4, 1, 4, 2, 0, -2, 1, 2},    // v + 1/4
    {4, -3, -4, 3, 4, 2, -1, -2, 2, 2},   // v + 3/4
    {2, -2, -2, 2, 2, 1, -1, -1, 1, 1},   // v + 1
    {4, 0, -4, 0, 4, 3, 0, -3, 0, 3},     // v
};
// Existing-line hypotheses: the pair at distance k, offsets dA = da + db v and dB.
struct ExistingHypothesis {
  int k, da, db, ea, eb;
};
constexpr ExistingHypothesis kExisting[5] = {
    {2, 1, -2, -1, 2},   // v - 1/2
    {1, 0, -1, -1, 1},   // v - 1/2
    {2, 0, -2, 0, 2},    // v
    {1, -1, -1, 0, 1},   // v + 1/2
    {2, -1, -2, 1, 2},   // v + 1/2
};

// The ranked candidates of every pixel: slot costs ascending, 255 for an empty slot.
struct RankedSlots {
  int count;
  PlaneImage<uint8_t> cost[kMaxSlots];
  PlaneImage3<uint8_t> prediction[kMaxSlots];

  RankedSlots(int n, IppiSize s) : count(n) {
    for (int k = 0; k < n; ++k) {
      allocPlaneImage(&cost[k], s.width, s.height);
      allocPlaneImage3(&prediction[k], s.width, s.height);
    }
  }
  ~RankedSlots() {
    for (int k = 0; k < kMaxSlots; ++k) {
      freePlaneImage(&cost[k]);
      freePlaneImage3(&prediction[k]);
    }
  }
  RankedSlots(const RankedSlots&) = delete;
  RankedSlots& operator=(const RankedSlots&) = delete;

  void reset() {
    for (int k = 0; k < count; ++k) prim::set<uint8_t>(255, cost[k].data, cost[k].step, cost[k].size);
  }
};

bool sameSize(const PlaneImage3<uint8_t>* a, const PlaneImage3<uint8_t>* b) {
  return a && b && a->size.width == b->size.width && a->size.height == b->size.height;
}

}  // namespace

int sr_DI9YFieldYCbCr(const PlaneImage3<uint8_t>* F0, const PlaneImage3<uint8_t>* F1, const PlaneImage3<uint8_t>* F2,
                      const PlaneImage3<uint8_t>* F3, const PlaneImage3<uint8_t>* F4, const PlaneImage3<uint8_t>* F5,
                      float noiseExisting, float noiseMissing, float selfWeightExisting, float selfWeightMissing,
                      const PlaneImage3<uint8_t>* F6, const PlaneImage3<uint8_t>* F7, const PlaneImage3<uint8_t>* F8,
                      PlaneImage3<uint8_t>* existingOut, PlaneImage3<uint8_t>* missingOut, int showConfidence,
                      int candidateCount) {
  const CallingThreadOnly oneThread;
  const PlaneImage3<uint8_t>* F[9] = {F0, F1, F2, F3, F4, F5, F6, F7, F8};
  auto before = [&](int k) { return F[k]; };
  auto after = [&](int k) { return F[4 + k]; };
  const int W = F0->size.width, H = F0->size.height;
  bool sizesAgree = sameSize(F0, existingOut) && sameSize(F0, missingOut);
  for (int k = 1; k < 9; ++k) sizesAgree = sizesAgree && sameSize(F0, F[k]);
  if (W - 56 < 2 || H - 36 < 2 || candidateCount < 1 || candidateCount > kMaxSlots || !sizesAgree) {
    copyToSized(F0, existingOut);
    copyToSized(F0, missingOut);
    return 0;
  }
  const float gE = std::max(255.0f * selfWeightExisting, 0.00001f);
  const float gM = std::max(255.0f * selfWeightMissing, 0.00001f);
  PlaneImage3<uint8_t>* O = missingOut;
  halfPelShift(F0, O, 0, 1);
  copyToSized(F0, existingOut);
  if (static_cast<double>(noiseExisting) < 0.51 && static_cast<double>(noiseMissing) < 0.51) return 1;

  const IppiSize rs{W - 56, H - 36};
  PlaneHolder<PlaneImage<uint8_t>> cost, localError, localErrorBlur, scratch, mask, confidence;
  PlaneHolder<PlaneImage3<uint8_t>> prediction;
  for (auto* p : {cost.get(), localError.get(), localErrorBlur.get(), scratch.get(), mask.get(), confidence.get()})
    allocPlaneImage(p, rs.width, rs.height);
  allocPlaneImage3(prediction.get(), rs.width, rs.height);
  RankedSlots slots(candidateCount, rs);
  Fusion<uint8_t> fusion(rs);

  // Global velocity per field time, on luma over the search region.
  const IppiSize searchSize{W - 40, H - 24};
  auto sad = [&](int a, int ax, int ay, int b, int bx, int by) {
    const PlaneImage3<uint8_t>* A = F[a];
    const PlaneImage3<uint8_t>* B = F[b];
    return blockSad8u(A->row(0, 12 + ay) + 20 + ax, A->step, B->row(0, 12 + by) + 20 + bx, B->step, searchSize);
  };
  int u = 0, v = 0;
  searchFieldVelocity(
      [&](int cu, int cv) {
        return sad(0, 0, 0, 2, -2 * cu, -2 * cv) + sad(0, 0, 0, 6, 2 * cu, 2 * cv) + sad(0, 0, 0, 4, -4 * cu, -4 * cv) +
               sad(0, 0, 0, 8, 4 * cu, 4 * cv) + sad(1, -cu, -cv, 5, cu, cv) + sad(1, -cu, -cv, 7, 3 * cu, 3 * cv) +
               sad(3, -3 * cu, -3 * cv, 5, cu, cv);
      },
      &u, &v);

  // Local error of the interpolated lines: D = mean(sat(|F0 - O| + |F0 below - O|),
  // mean(|F0 - right|, |F0 - left|)); Dblur its 9-tap Gaussian (1.25).
  for (int j = 0; j < rs.height; ++j) {
    const uint8_t* f = F0->row(0, kY0 + j) + kX0;
    const uint8_t* fb = F0->row(0, kY0 + j + 1) + kX0;
    const uint8_t* o = O->row(0, kY0 + j) + kX0;
    uint8_t* d = localError->row(j);
    auto mean2 = [](int a, int b) { return (a + b + (((a + b) >> 1) & 1)) >> 1; };
    for (int i = 0; i < rs.width; ++i) {
      const int vertical = std::min(255, std::abs(f[i] - o[i]) + std::abs(fb[i] - o[i]));
      const int horizontal = mean2(std::abs(f[i] - f[i + 1]), std::abs(f[i] - f[i - 1]));
      d[i] = static_cast<uint8_t>(mean2(vertical, horizontal));
    }
  }
  copyToSized(localError.get(), localErrorBlur.get());
  planefilter::guass9Filter(*localErrorBlur, *scratch, 1.25f, 1.25f);

  // Fusion of the ranked slots; a slot still at cost 255 holds no candidate.
  int32_t table[256];
  auto fuse = [&](float sigma, const PlaneImage3<uint8_t>& base, float g) {
    gaussianWeightTable8u(sigma, table);
    table[255] = 0;
    fusion.start(base, kX0, kY0, g);
    for (int k = 0; k < candidateCount; ++k)
      fusion.add(slots.cost[k], slots.prediction[k], [&](uint8_t c) { return static_cast<float>(table[c]); });
  };
  auto rank = [&] {
    planefilter::medianFilter8u(*cost, 2, *scratch);
    insertSortedCandidates8u(cost.get(), slots.cost, prediction.get(), slots.prediction, candidateCount, mask.get());
  };

  // Missing lines.
  slots.reset();
  for (int t = -3; t <= 3; ++t)
    for (const MissingHypothesis& hy : kMissing) {
      const int s = u + t;
      mcPairCostRows8u(F0, before(hy.k1), after(hy.k1), kX0, kY0, -hy.k1 * s, hy.d1a + hy.d1b * v, hy.k1 * s,
                       hy.d2a + hy.d2b * v, cost.get(), scratch.get());
      vblock::sub0<uint8_t>(rs, vblock::at(cost.get()), vblock::at(localErrorBlur.get()), vblock::at(cost.get()));
      mcPairCostAccum8u(O, before(hy.k2), after(hy.k2), kX0, kY0, -hy.k2 * s, hy.e1a + hy.e1b * v, hy.k2 * s,
                        hy.e2a + hy.e2b * v, cost.get(), localError.get(), prediction.get());
      rank();
    }
  fuse(noiseMissing, *O, gM);
  if (showConfidence)
    for (int j = 0; j < rs.height; ++j) {
      const float* s = fusion.sum->row(j);
      uint8_t* c = confidence->row(j);
      for (int i = 0; i < rs.width; ++i) c[i] = prim::detail::saturateFloat<uint8_t>(0.5f * s[i]);
    }
  fusion.finish(O, kX0, kY0);

  // Existing lines.
  if (noiseExisting >= 0.51f) {
    slots.reset();
    for (int t = -3; t <= 3; ++t)
      for (const ExistingHypothesis& hy : kExisting) {
        const int s = u + t;
        mcPairCostSum8u(F0, before(hy.k), after(hy.k), kX0, kY0, -hy.k * s, hy.da + hy.db * v, hy.k * s,
                        hy.ea + hy.eb * v, cost.get(), prediction.get());
        rank();
      }
    fuse(noiseExisting, *F0, gE);
    fusion.finish(existingOut, kX0, kY0);
  }

  if (showConfidence) {
    vblock::copy<uint8_t>(rs, vblock::at(confidence.get()), vblock::at(O, 2, kX0, kY0));
    vblock::copy<uint8_t>(rs, vblock::at(confidence.get()), vblock::at(existingOut, 2, kX0, kY0));
  }
  return 1;
}
