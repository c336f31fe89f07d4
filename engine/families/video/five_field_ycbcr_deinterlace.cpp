#include "families/video/five_field_ycbcr_deinterlace.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "foundation/parallel.h"
#include "foundation/plane_copy.h"
#include "foundation/plane_masked_update.h"
#include "foundation/thread_count.h"
#include "families/filters/fixed_gauss.h"
#include "families/video/block_arith.h"
#include "families/video/block_motion_search.h"
#include "families/video/candidate_cost_maps.h"
#include "families/video/candidate_lists.h"
#include "families/video/candidate_store.h"
#include "families/video/five_field_candidates.h"
#include "families/video/half_pel_shift.h"
#include "families/video/map_groups.h"
#include "families/video/row_band_views.h"

namespace {

// The W x H block of all three planes of src at (x, y) into dst.
void copyBlock3(const PlaneImage3<uint8_t>* src, int x, int y, PlaneImage3<uint8_t>* dst) {
  for (int c = 0; c < 3; ++c) vblock::copy<uint8_t>(dst->size, vblock::at(src, c, x, y), vblock::at(dst, c));
}

// Rows y0 .. y1 - 1 of the store's working rectangle as a store of its own (the same
// planes, the origin moved down): the insertion, clamping and blend steps work pixel by
// pixel, so a band of the store gives the same bytes as the whole.
CandidateStoreYCbCr storeRows(const CandidateStoreYCbCr& s, int y0, int y1) {
  CandidateStoreYCbCr band = s;
  band.height = y1 - y0;
  band.originY = s.originY + y0;
  band.weightedSum = rowBand(s.weightedSum, y0, y1);
  band.weightSum = rowBand(s.weightSum, y0, y1);
  band.floatWork1 = rowBand(s.floatWork1, y0, y1);
  band.floatWork2 = rowBand(s.floatWork2, y0, y1);
  for (int k = 0; k < kCandidateSlots; ++k) {
    band.slotCost[k] = rowBand(s.slotCost[k], y0, y1);
    band.slotValue[k] = rowBand(s.slotValue[k], y0, y1);
    band.slotAuxCost[k] = rowBand(s.slotAuxCost[k], y0, y1);
  }
  band.mask = rowBand(s.mask, y0, y1);
  band.secondMask = rowBand(s.secondMask, y0, y1);
  band.confidence = rowBand(s.confidence, y0, y1);
  return band;
}

// One candidate: a spatial direction dx, or a temporal trajectory (fields a, b, c at
// their offsets) with its gain.
struct Candidate {
  bool spatial;
  int dx;
  int a, ax, ay, b, bx, by, c, cx, cy, gain;
};

// The cost, secondary cost and value maps of one candidate over the fused region.
struct CandidateMaps {
  PlaneHolder<PlaneImage<uint8_t>> cost, secondary, scratch;
  PlaneHolder<PlaneImage3<uint8_t>> value;
  CandidateMaps(int w, int h) {
    for (auto* p : {cost.get(), secondary.get(), scratch.get()}) allocPlaneImage(p, w, h);
    allocPlaneImage3(value.get(), w, h);
  }
};

}  // namespace

int srDeinterlace5YCbCr(const PlaneImage3<uint8_t>* current, const PlaneImage3<uint8_t>* past1,
                        const PlaneImage3<uint8_t>* past2, const PlaneImage3<uint8_t>* past3,
                        const PlaneImage3<uint8_t>* past4, const PlaneImage3<uint8_t>* next1,
                        const PlaneImage3<uint8_t>* next2, const PlaneImage3<uint8_t>* next3,
                        const PlaneImage3<uint8_t>* next4, PlaneImage3<uint8_t>* ownLines,
                        PlaneImage3<uint8_t>* missingLines, int candidateCount, const float* costSigmas,
                        int showConfidence, float noiseLevel, float selfWeight, float chromaWeight,
                        float temporalBias) {
  const PlaneImage3<uint8_t>* fields[9] = {current, past1, past2, past3, past4, next1, next2, next3, next4};
  const int w = current->size.width, h = current->size.height;
  const int W = w - 2 * kFiveFieldMargin, H = h - 2 * kFiveFieldMargin;
  {
    const CallingThreadOnly oneThread;  // plane copies: a team each would only wait
    if (!startFiveFieldKernel(fields, ownLines, missingLines, candidateCount)) return 0;
    halfPelShift(current, missingLines, 0, 1);
  }
  if (!(noiseLevel >= kFiveFieldLineAverageOnly)) return 1;  // NaN too

  // Luma guides: 0 the current field, 1 the base estimate, 1 + k field k (past1 .. next4).
  PlaneHolder<PlaneImage<uint8_t>> guides[10];
  for (int k = 0; k < 10; ++k) allocPlaneImage(guides[k].get(), w, h);
  vl::parallelFor(10, 1, [&](long k0, long k1) {
    const CallingThreadOnly oneThread;
    for (long k = k0; k < k1; ++k)
      planefilter::filterGauss3x3_8u(k == 1 ? *missingLines : *fields[k == 0 ? 0 : k - 1], *guides[k]);
  });
  auto G = [&](int k) { return guides[k].get(); };
  auto guideOf = [](int field) { return field + 1; };

  CandidateStoreHolder<CandidateStoreYCbCr> store;
  initCandidateStoreYCbCr(store.get(), W, H, kFiveFieldMargin, kFiveFieldMargin, candidateCount, 1,
                          showConfidence != 0 ? 1 : 0);
  PlaneHolder<PlaneImage<uint8_t>> mask;
  PlaneHolder<PlaneImage3<uint8_t>> lower, upper;
  allocPlaneImage(mask.get(), W, H);
  for (auto* p : {lower.get(), upper.get()}) allocPlaneImage3(p, W, H);
  const IppiSize size{W, H};
  const int last = candidateCount - 1;
  const FiveFieldGains gains(temporalBias);
  const uint8_t cw = static_cast<uint8_t>(truncToInt(64.0 * chromaWeight));
  const float spatialSigma = costSigmas[0], temporalSigma = costSigmas[1];

  // The candidates in insertion order: the spatial ones, then the temporal ones along the
  // global motion. The clamp to the bounds comes between the two.
  std::vector<Candidate> candidates;
  if (static_cast<double>(temporalBias) < kSpatialBiasBelow)
    for (int dx = -2; dx <= 2; ++dx) candidates.push_back({true, dx, 0, 0, 0, 0, 0, 0, 0, 0, 0, gains.spatial(dx)});
  const size_t spatialCount = candidates.size();
  {
    const CallingThreadOnly oneThread;
    // Whole-pixel bounds from the field pixels above and below, by luma; on equal luma
    // both bounds are the pixel below.
    copyBlock3(current, kFiveFieldMargin, kFiveFieldMargin + 1, lower.get());
    copyBlock3(current, kFiveFieldMargin, kFiveFieldMargin + 1, upper.get());
    copyWhereLess(current, kFiveFieldMargin, kFiveFieldMargin, lower.get(), mask.get());
    copyWhereGreater(current, kFiveFieldMargin, kFiveFieldMargin, upper.get(), mask.get());
    if (static_cast<double>(temporalBias) > kTemporalBiasAbove) {
      int gx = 0, gy = 0;
      searchMotionFieldsPlane8u(G(0), G(1), G(2), G(3), G(4), G(5), G(6), G(7), G(8), G(9), kFiveFieldMotionInset,
                                kFiveFieldMotionInset,
                                IppiSize{w - 2 * kFiveFieldMotionInset, h - 2 * kFiveFieldMotionInset},
                                kFiveFieldMotionRange, kFiveFieldMotionRange, &gx, &gy);
      forEachTemporalCandidate(
          4, gx, gy, gains, [&](int a, int ax, int ay, int b, int bx, int by, int c, int cx, int cy, int gain) {
            candidates.push_back({false, 0, a, ax, ay, b, bx, by, c, cx, cy, gain});
          });
    }
  }

  const uint8_t offset = static_cast<uint8_t>(truncToInt(noiseLevel));
  auto makeMaps = [&](const Candidate& k, CandidateMaps& m) {
    if (k.spatial)
      guidePairCostGauss8u(current, G(0), G(1), size, cw, static_cast<uint8_t>(k.gain), offset, kFiveFieldMargin,
                           kFiveFieldMargin, kFiveFieldMargin + k.dx, kFiveFieldMargin, kFiveFieldMargin - k.dx,
                           kFiveFieldMargin + 1, m.cost.get(), m.secondary.get(), m.value.get(), m.scratch.get(),
                           spatialSigma);
    else
      linePairCostGauss8u(current, G(0), G(1), kFiveFieldMargin, kFiveFieldMargin, size, cw,
                          static_cast<uint8_t>(k.gain), fields[k.a], G(guideOf(k.a)), kFiveFieldMargin + k.ax,
                          kFiveFieldMargin + k.ay, fields[k.b], G(guideOf(k.b)), kFiveFieldMargin + k.bx,
                          kFiveFieldMargin + k.by, nullptr, G(guideOf(k.c)), kFiveFieldMargin + k.cx,
                          kFiveFieldMargin + k.cy, m.cost.get(), m.secondary.get(), m.value.get(), m.scratch.get(),
                          temporalSigma);
  };

  // Groups of candidates: their maps are made side by side, one candidate a task, then
  // inserted in order in bands of rows of the store, each band through the whole group.
  // Every pixel sees the same steps in the same order whatever the group and the bands,
  // so the bytes do not depend on the thread count.
  const size_t n = candidates.size();
  const size_t group = static_cast<size_t>(mapGroupSize(static_cast<int>(n)));
  std::vector<std::unique_ptr<CandidateMaps>> maps(group);
  for (auto& m : maps) m = std::make_unique<CandidateMaps>(W, H);
  for (size_t g0 = 0; g0 == 0 || g0 < n; g0 += group) {
    const size_t g1 = std::min(n, g0 + group);
    vl::parallelFor(static_cast<long>(g1 - g0), 1, [&](long k0, long k1) {
      const CallingThreadOnly oneThread;
      for (long k = k0; k < k1; ++k) makeMaps(candidates[g0 + k], *maps[k]);
    });
    vl::parallelFor(H, mapBandRows(H), [&](long y0, long y1) {
      const CallingThreadOnly oneThread;
      const int b0 = static_cast<int>(y0), b1 = static_cast<int>(y1);
      CandidateStoreYCbCr band = storeRows(*store.get(), b0, b1);
      auto clamp = [&] {
        const PlaneImage3<uint8_t> lo = rowBand(*lower, b0, b1), hi = rowBand(*upper, b0, b1);
        srCandidateClamp3x8u(&band, &lo, &hi, 0, last);
      };
      for (size_t k = g0; k < g1; ++k) {
        if (k == spatialCount) clamp();
        CandidateMaps& m = *maps[k - g0];
        const PlaneImage<uint8_t> cost = rowBand(*m.cost, b0, b1), secondary = rowBand(*m.secondary, b0, b1);
        const PlaneImage3<uint8_t> value = rowBand(*m.value, b0, b1);
        srCandidateInsert3x8u(&band, &cost, &value, &secondary, 0, last);
      }
      if (g1 < n) return;
      if (spatialCount == n) clamp();
      srCandidateBlend3x8u(&band, missingLines, nullptr, 0, last, noiseLevel, selfWeight);
      if (showConfidence) {
        const IppiSize bandSize{W, b1 - b0};
        vblock::copy<uint8_t>(bandSize, vblock::at(&band.confidence),
                              vblock::at(missingLines, 2, kFiveFieldMargin, kFiveFieldMargin + b0));
        vblock::copy<uint8_t>(bandSize, vblock::at(&band.confidence),
                              vblock::at(ownLines, 2, kFiveFieldMargin, kFiveFieldMargin + b0));
      }
    });
  }
  return 1;
}
