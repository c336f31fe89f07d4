#include "families/video/nine_field_deinterlace.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "foundation/parallel.h"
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
#include "families/video/map_groups.h"
#include "families/video/mc_difference_maps.h"
#include "families/video/row_band_views.h"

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

// The median-filtered cost and the prediction of one hypothesis over the processing
// rectangle, with the scratch plane its steps share.
struct HypothesisMaps {
  PlaneHolder<PlaneImage<uint8_t>> cost, scratch;
  PlaneHolder<PlaneImage3<uint8_t>> prediction;
  explicit HypothesisMaps(IppiSize s) {
    allocPlaneImage(cost.get(), s.width, s.height);
    allocPlaneImage(scratch.get(), s.width, s.height);
    allocPlaneImage3(prediction.get(), s.width, s.height);
  }
};

}  // namespace

int sr_DI9YFieldYCbCr(const PlaneImage3<uint8_t>* F0, const PlaneImage3<uint8_t>* F1, const PlaneImage3<uint8_t>* F2,
                      const PlaneImage3<uint8_t>* F3, const PlaneImage3<uint8_t>* F4, const PlaneImage3<uint8_t>* F5,
                      float noiseExisting, float noiseMissing, float selfWeightExisting, float selfWeightMissing,
                      const PlaneImage3<uint8_t>* F6, const PlaneImage3<uint8_t>* F7, const PlaneImage3<uint8_t>* F8,
                      PlaneImage3<uint8_t>* existingOut, PlaneImage3<uint8_t>* missingOut, int showConfidence,
                      int candidateCount) {
  const PlaneImage3<uint8_t>* F[9] = {F0, F1, F2, F3, F4, F5, F6, F7, F8};
  auto before = [&](int k) { return F[k]; };
  auto after = [&](int k) { return F[4 + k]; };
  const int W = F0->size.width, H = F0->size.height;
  bool sizesAgree = sameSize(F0, existingOut) && sameSize(F0, missingOut);
  for (int k = 1; k < 9; ++k) sizesAgree = sizesAgree && sameSize(F0, F[k]);
  const float gE = std::max(255.0f * selfWeightExisting, 0.00001f);
  const float gM = std::max(255.0f * selfWeightMissing, 0.00001f);
  PlaneImage3<uint8_t>* O = missingOut;
  const IppiSize rs{W - 56, H - 36};
  PlaneHolder<PlaneImage<uint8_t>> localError, localErrorBlur, scratch, mask, confidence;
  int u = 0, v = 0;
  {
    const CallingThreadOnly oneThread;  // small plane steps: a team each would only wait
    if (W - 56 < 2 || H - 36 < 2 || candidateCount < 1 || candidateCount > kMaxSlots || !sizesAgree) {
      copyToSized(F0, existingOut);
      copyToSized(F0, missingOut);
      return 0;
    }
    halfPelShift(F0, O, 0, 1);
    copyToSized(F0, existingOut);
    if (static_cast<double>(noiseExisting) < 0.51 && static_cast<double>(noiseMissing) < 0.51) return 1;

    for (auto* p : {localError.get(), localErrorBlur.get(), scratch.get(), mask.get(), confidence.get()})
      allocPlaneImage(p, rs.width, rs.height);
  }

  // Global velocity per field time, on luma over the search region.
  const IppiSize searchSize{W - 40, H - 24};
  auto sad = [&](int a, int ax, int ay, int b, int bx, int by) {
    const PlaneImage3<uint8_t>* A = F[a];
    const PlaneImage3<uint8_t>* B = F[b];
    return blockSad8u(A->row(0, 12 + ay) + 20 + ax, A->step, B->row(0, 12 + by) + 20 + bx, B->step, searchSize);
  };
  searchFieldVelocity(
      [&](int cu, int cv) {
        return sad(0, 0, 0, 2, -2 * cu, -2 * cv) + sad(0, 0, 0, 6, 2 * cu, 2 * cv) + sad(0, 0, 0, 4, -4 * cu, -4 * cv) +
               sad(0, 0, 0, 8, 4 * cu, 4 * cv) + sad(1, -cu, -cv, 5, cu, cv) + sad(1, -cu, -cv, 7, 3 * cu, 3 * cv) +
               sad(3, -3 * cu, -3 * cv, 5, cu, cv);
      },
      &u, &v);

  {
    const CallingThreadOnly oneThread;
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
  }
  RankedSlots slots(candidateCount, rs);
  Fusion<uint8_t> fusion(rs);

  // Hypotheses in groups: their maps are made side by side, one hypothesis a task, then
  // ranked in order in bands of rows, each band through the whole group; the last group's
  // bands go on to fuse their rows (done(j0, j1)). Every pixel sees the same steps in the
  // same order whatever the group and the bands, so the bytes do not depend on the
  // thread count.
  std::vector<std::unique_ptr<HypothesisMaps>> maps;
  auto rankAll = [&](int count, auto makeMaps, auto done) {
    const int group = mapGroupSize(count);
    while (static_cast<int>(maps.size()) < group) maps.push_back(std::make_unique<HypothesisMaps>(rs));
    slots.reset();
    for (int g0 = 0; g0 < count; g0 += group) {
      const int g1 = std::min(count, g0 + group);
      vl::parallelFor(g1 - g0, 1, [&](long k0, long k1) {
        const CallingThreadOnly oneThread;
        for (long k = k0; k < k1; ++k) {
          HypothesisMaps& m = *maps[k];
          makeMaps(g0 + static_cast<int>(k), m);
          planefilter::medianFilter8u(*m.cost, 2, *m.scratch);
        }
      });
      vl::parallelFor(rs.height, mapBandRows(rs.height), [&](long y0, long y1) {
        const CallingThreadOnly oneThread;
        const int j0 = static_cast<int>(y0), j1 = static_cast<int>(y1);
        PlaneImage<uint8_t> costs[kMaxSlots];
        PlaneImage3<uint8_t> predictions[kMaxSlots];
        for (int k = 0; k < candidateCount; ++k) {
          costs[k] = rowBand(slots.cost[k], j0, j1);
          predictions[k] = rowBand(slots.prediction[k], j0, j1);
        }
        PlaneImage<uint8_t> bandMask = rowBand(*mask, j0, j1);
        for (int k = g0; k < g1; ++k) {
          const HypothesisMaps& m = *maps[k - g0];
          const PlaneImage<uint8_t> cost = rowBand(m.cost.rec, j0, j1);
          const PlaneImage3<uint8_t> prediction = rowBand(m.prediction.rec, j0, j1);
          insertSortedCandidates8u(&cost, costs, &prediction, predictions, candidateCount, &bandMask);
        }
        if (g1 == count) done(j0, j1);
      });
    }
  };
  // Fusion of the ranked slots of rows j0 .. j1 - 1; a slot still at cost 255 holds no
  // candidate.
  auto fuseRows = [&](const int32_t* table, const PlaneImage3<uint8_t>& base, float g, int j0, int j1) {
    fusion.startRows(base, kX0, kY0, g, j0, j1);
    for (int k = 0; k < candidateCount; ++k)
      fusion.addRows(rowBand(slots.cost[k], j0, j1), rowBand(slots.prediction[k], j0, j1),
                     [&](uint8_t c) { return static_cast<float>(table[c]); }, j0, j1);
  };
  auto weights = [](float sigma, int32_t table[256]) {
    gaussianWeightTable8u(sigma, table);
    table[255] = 0;
  };

  // Missing lines.
  int32_t missingTable[256];
  weights(noiseMissing, missingTable);
  rankAll(
      7 * 8,
      [&](int h, HypothesisMaps& m) {
        const MissingHypothesis& hy = kMissing[h % 8];
        const int s = u + h / 8 - 3;
        mcPairCostRows8u(F0, before(hy.k1), after(hy.k1), kX0, kY0, -hy.k1 * s, hy.d1a + hy.d1b * v, hy.k1 * s,
                         hy.d2a + hy.d2b * v, m.cost.get(), m.scratch.get());
        vblock::sub0<uint8_t>(rs, vblock::at(m.cost.get()), vblock::at(localErrorBlur.get()),
                              vblock::at(m.cost.get()));
        mcPairCostAccum8u(O, before(hy.k2), after(hy.k2), kX0, kY0, -hy.k2 * s, hy.e1a + hy.e1b * v, hy.k2 * s,
                          hy.e2a + hy.e2b * v, m.cost.get(), localError.get(), m.prediction.get());
      },
      [&](int j0, int j1) {
        fuseRows(missingTable, *O, gM, j0, j1);
        if (showConfidence)
          for (int j = j0; j < j1; ++j) {
            const float* s = fusion.sum->row(j);
            uint8_t* c = confidence->row(j);
            for (int i = 0; i < rs.width; ++i) c[i] = prim::detail::saturateFloat<uint8_t>(0.5f * s[i]);
          }
        fusion.finishRows(O, kX0, kY0, j0, j1);
      });

  // Existing lines.
  if (noiseExisting >= 0.51f) {
    int32_t existingTable[256];
    weights(noiseExisting, existingTable);
    rankAll(
        7 * 5,
        [&](int h, HypothesisMaps& m) {
          const ExistingHypothesis& hy = kExisting[h % 5];
          const int s = u + h / 5 - 3;
          mcPairCostSum8u(F0, before(hy.k), after(hy.k), kX0, kY0, -hy.k * s, hy.da + hy.db * v, hy.k * s,
                          hy.ea + hy.eb * v, m.cost.get(), m.prediction.get());
        },
        [&](int j0, int j1) {
          fuseRows(existingTable, *F0, gE, j0, j1);
          fusion.finishRows(existingOut, kX0, kY0, j0, j1);
        });
  }

  if (showConfidence) {
    vblock::copy<uint8_t>(rs, vblock::at(confidence.get()), vblock::at(O, 2, kX0, kY0));
    vblock::copy<uint8_t>(rs, vblock::at(confidence.get()), vblock::at(existingOut, 2, kX0, kY0));
  }
  return 1;
}
