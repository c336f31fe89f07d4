#include "families/video/five_field_ycbcr_deinterlace.h"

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

namespace {

// The W x H block of all three planes of src at (x, y) into dst.
void copyBlock3(const PlaneImage3<uint8_t>* src, int x, int y, PlaneImage3<uint8_t>* dst) {
  for (int c = 0; c < 3; ++c) vblock::copy<uint8_t>(dst->size, vblock::at(src, c, x, y), vblock::at(dst, c));
}

}  // namespace

int srDeinterlace5YCbCr(const PlaneImage3<uint8_t>* current, const PlaneImage3<uint8_t>* past1,
                        const PlaneImage3<uint8_t>* past2, const PlaneImage3<uint8_t>* past3,
                        const PlaneImage3<uint8_t>* past4, const PlaneImage3<uint8_t>* next1,
                        const PlaneImage3<uint8_t>* next2, const PlaneImage3<uint8_t>* next3,
                        const PlaneImage3<uint8_t>* next4, PlaneImage3<uint8_t>* ownLines,
                        PlaneImage3<uint8_t>* missingLines, int candidateCount, const float* costSigmas,
                        int showConfidence, float noiseLevel, float selfWeight, float chromaWeight,
                        float temporalBias) {
  const CallingThreadOnly oneThread;
  const PlaneImage3<uint8_t>* fields[9] = {current, past1, past2, past3, past4, next1, next2, next3, next4};
  const int w = current->size.width, h = current->size.height;
  const int W = w - 2 * kFiveFieldMargin, H = h - 2 * kFiveFieldMargin;
  if (!startFiveFieldKernel(fields, ownLines, missingLines, candidateCount)) return 0;

  halfPelShift(current, missingLines, 0, 1);
  if (!(noiseLevel >= kFiveFieldLineAverageOnly)) return 1;  // NaN too

  // Luma guides: 0 the current field, 1 the base estimate, 1 + k field k (past1 .. next4).
  PlaneHolder<PlaneImage<uint8_t>> guides[10];
  for (int k = 0; k < 10; ++k) {
    allocPlaneImage(guides[k].get(), w, h);
    planefilter::filterGauss3x3_8u(k == 1 ? *missingLines : *fields[k == 0 ? 0 : k - 1], *guides[k]);
  }
  auto G = [&](int k) { return guides[k].get(); };
  auto guideOf = [](int field) { return field + 1; };

  CandidateStoreHolder<CandidateStoreYCbCr> store;
  initCandidateStoreYCbCr(store.get(), W, H, kFiveFieldMargin, kFiveFieldMargin, candidateCount, 1,
                          showConfidence != 0 ? 1 : 0);
  PlaneHolder<PlaneImage<uint8_t>> cost, secondary, scratch, mask;
  PlaneHolder<PlaneImage3<uint8_t>> value, lower, upper;
  for (auto* p : {cost.get(), secondary.get(), scratch.get(), mask.get()}) allocPlaneImage(p, W, H);
  for (auto* p : {value.get(), lower.get(), upper.get()}) allocPlaneImage3(p, W, H);
  const IppiSize size{W, H};
  const int last = candidateCount - 1;
  const FiveFieldGains gains(temporalBias);
  const uint8_t cw = static_cast<uint8_t>(truncToInt(64.0 * chromaWeight));
  const float spatialSigma = costSigmas[0], temporalSigma = costSigmas[1];

  if (static_cast<double>(temporalBias) < kSpatialBiasBelow) {
    const uint8_t offset = static_cast<uint8_t>(truncToInt(noiseLevel));
    for (int dx = -2; dx <= 2; ++dx) {
      guidePairCostGauss8u(current, G(0), G(1), size, cw, static_cast<uint8_t>(gains.spatial(dx)), offset,
                           kFiveFieldMargin, kFiveFieldMargin, kFiveFieldMargin + dx, kFiveFieldMargin,
                           kFiveFieldMargin - dx, kFiveFieldMargin + 1, cost.get(), secondary.get(), value.get(),
                           scratch.get(), spatialSigma);
      srCandidateInsert3x8u(store.get(), cost.get(), value.get(), secondary.get(), 0, last);
    }
  }

  // Whole-pixel bounds from the field pixels above and below, by luma; on equal luma
  // both bounds are the pixel below.
  copyBlock3(current, kFiveFieldMargin, kFiveFieldMargin + 1, lower.get());
  copyBlock3(current, kFiveFieldMargin, kFiveFieldMargin + 1, upper.get());
  copyWhereLess(current, kFiveFieldMargin, kFiveFieldMargin, lower.get(), mask.get());
  copyWhereGreater(current, kFiveFieldMargin, kFiveFieldMargin, upper.get(), mask.get());
  srCandidateClamp3x8u(store.get(), lower.get(), upper.get(), 0, last);

  if (static_cast<double>(temporalBias) > kTemporalBiasAbove) {
    int gx = 0, gy = 0;
    searchMotionFieldsPlane8u(G(0), G(1), G(2), G(3), G(4), G(5), G(6), G(7), G(8), G(9), kFiveFieldMotionInset,
                              kFiveFieldMotionInset,
                              IppiSize{w - 2 * kFiveFieldMotionInset, h - 2 * kFiveFieldMotionInset},
                              kFiveFieldMotionRange, kFiveFieldMotionRange, &gx, &gy);
    forEachTemporalCandidate(
        4, gx, gy, gains, [&](int a, int ax, int ay, int b, int bx, int by, int c, int cx, int cy, int gain) {
          linePairCostGauss8u(
              current, G(0), G(1), kFiveFieldMargin, kFiveFieldMargin, size, cw, static_cast<uint8_t>(gain), fields[a],
              G(guideOf(a)), kFiveFieldMargin + ax, kFiveFieldMargin + ay, fields[b], G(guideOf(b)),
              kFiveFieldMargin + bx, kFiveFieldMargin + by, nullptr, G(guideOf(c)), kFiveFieldMargin + cx,
              kFiveFieldMargin + cy, cost.get(), secondary.get(), value.get(), scratch.get(), temporalSigma);
          srCandidateInsert3x8u(store.get(), cost.get(), value.get(), secondary.get(), 0, last);
        });
  }

  srCandidateBlend3x8u(store.get(), missingLines, nullptr, 0, last, noiseLevel, selfWeight);
  if (showConfidence) {
    vblock::copy<uint8_t>(size, vblock::at(&store->confidence),
                          vblock::at(missingLines, 2, kFiveFieldMargin, kFiveFieldMargin));
    vblock::copy<uint8_t>(size, vblock::at(&store->confidence),
                          vblock::at(ownLines, 2, kFiveFieldMargin, kFiveFieldMargin));
  }
  return 1;
}
