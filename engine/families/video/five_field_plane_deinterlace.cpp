/*
 * Fills in a field's missing lines by averaging vertically, ranking spatial and temporal
 * candidates per pixel in a store, then blending the kept ones into that average. Both entry
 * points pack their nine planes into an array for one template, which takes its sample-specific
 * kernels from PlaneKernel. missingLines is working data as well as output: the average written
 * there is filtered into a guide and later blended. The order is spatial inserts, clamp, temporal
 * inserts, blend, because the clamp covers the whole slot range and would also alter temporal
 * values.
 */
#include "families/video/five_field_plane_deinterlace.h"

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

namespace {

// Left undefined on purpose of type checking: a sample type without a specialisation below fails
// to compile. Both specialisations must offer the same names and call forms, since deinterlace5
// uses them without knowing T.
template <class T>
struct PlaneKernel;

template <>
struct PlaneKernel<uint8_t> {
  using Store = CandidateStore8u;
  using Gain = uint8_t;  // the low byte of a gain or offset
  static void initStore(Store* s, int w, int h, int slots, bool confidence) {
    initCandidateStore8u(s, w, h, kFiveFieldMargin, kFiveFieldMargin, slots, 1, confidence ? 1 : 0);
  }
  static void guide(const PlaneImage<uint8_t>& src, PlaneImage<uint8_t>& dst) { planefilter::filterGauss3x3_8u(src, dst); }
  static constexpr auto search = searchMotionFieldsPlane8u;
  static constexpr auto spatialCost = guidePairCostBoxPlane8u;
  static constexpr auto temporalCost = linePairCostBoxPlane8u;
  static constexpr auto insert = srCandidateInsert8u;
  static constexpr auto clamp = srCandidateClamp8u;
  static constexpr auto blend = srCandidateBlend8u;
};

template <>
struct PlaneKernel<int16_t> {
  using Store = CandidateStore16s;
  using Gain = int16_t;
  static void initStore(Store* s, int w, int h, int slots, bool confidence) {
    initCandidateStore16s(s, w, h, kFiveFieldMargin, kFiveFieldMargin, slots, 1, confidence ? 1 : 0);
  }
  static void guide(const PlaneImage<int16_t>& src, PlaneImage<int16_t>& dst) { planefilter::filterGauss3x3_16s(src, dst); }
  static constexpr auto search = searchMotionFieldsPlane16s;
  static constexpr auto spatialCost = guidePairCostBoxPlane16s;
  static constexpr auto temporalCost = linePairCostBoxPlane16s;
  static constexpr auto insert = srCandidateInsert16s;
  static constexpr auto clamp = srCandidateClamp16s;
  static constexpr auto blend = srCandidateBlend16s;
};

// fields holds current at 0, past1..past4 at 1..4 and next1..next4 at 5..8; the guide indices and
// the temporal candidates depend on this order.
template <class T>
int deinterlace5(const PlaneImage<T>* const fields[9], PlaneImage<T>* ownLines, PlaneImage<T>* missingLines,
                 int candidateCount, int showConfidence, float noiseLevel, float selfWeight, float temporalBias) {
  using K = PlaneKernel<T>;
  const CallingThreadOnly oneThread;
  using Gain = typename K::Gain;
  const PlaneImage<T>* current = fields[0];
  const int w = current->size.width, h = current->size.height;
  // These can be zero or negative for small fields, so nothing may be sized by them until
  // startFiveFieldKernel has accepted the input. With the margin of 32, a 720 x 288 field gives
  // 656 x 224.
  const int W = w - 2 * kFiveFieldMargin, H = h - 2 * kFiveFieldMargin;
  // Must come first: the code below writes ownLines only to show confidence, so its copy of
  // current has to be made in here.
  if (!startFiveFieldKernel(fields, ownLines, missingLines, candidateCount)) return 0;

  // Line average, rows 0 .. h - 2.
  vblock::mean2<T>({w, h - 1}, vblock::at(current, 0, 0), vblock::at(current, 0, 1), vblock::at(missingLines));
  // Leaves before any work plane is allocated; showConfidence has no effect on this path.
  if (!(noiseLevel >= kFiveFieldLineAverageOnly)) return 1;  // NaN too

  // Guides: index 0 the current field, 1 the line average, 2..5 past1..past4, 6..9
  // next1..next4; only their interior inset 1 is filtered (and read).
  const PlaneImage<T>* sources[10] = {current, missingLines, fields[1], fields[2], fields[3], fields[4],
                                      fields[5], fields[6], fields[7], fields[8]};
  PlaneHolder<PlaneImage<T>> guides[10];
  for (int k = 0; k < 10; ++k) {
    allocPlaneImage(guides[k].get(), w, h);
    // Guide 1 reads missingLines, so the line average must already be there. Guides keep the
    // fields' size and coordinates, which lets one offset address both a field and its guide.
    K::guide(*sources[k], *guides[k]);
  }
  auto G = [&](int k) { return guides[k].get(); };
  enum { kG0 = 0, kGL = 1 };
  auto guideOf = [](int field) { return field + 1; };  // field 1..8 (past1 .. next4)

  CandidateStoreHolder<typename K::Store> store;
  K::initStore(store.get(), W, H, candidateCount, showConfidence != 0);
  // These planes cover the fused region only: their pixel (0, 0) stands for field pixel (32, 32).
  PlaneHolder<PlaneImage<T>> cost, difference, value, lower, upper, scratch;
  PlaneHolder<PlaneImage<uint8_t>> mask;
  for (auto* p : {cost.get(), difference.get(), value.get(), lower.get(), upper.get(), scratch.get()})
    allocPlaneImage(p, W, H);
  allocPlaneImage(mask.get(), W, H);
  const IppiSize size{W, H};
  const int last = candidateCount - 1;
  const FiveFieldGains gains(temporalBias);

  if (static_cast<double>(temporalBias) < kSpatialBiasBelow) {
    const Gain offset = static_cast<Gain>(truncToInt(noiseLevel));
    for (int dx = -2; dx <= 2; ++dx) {
      // The two samples lie on opposite sides of the missing pixel, so their midpoint stays on it.
      // For dx = 2 and the first pixel they are column 34 of row 32 and column 30 of row 33,
      // centred on column 32 between the rows.
      K::spatialCost(current, G(kG0), G(kGL), size, static_cast<Gain>(gains.spatial(dx)), offset, kFiveFieldMargin,
                     kFiveFieldMargin, kFiveFieldMargin + dx, kFiveFieldMargin, kFiveFieldMargin - dx,
                     kFiveFieldMargin + 1, cost.get(), difference.get(), value.get(), scratch.get());
      // The cost decides the rank; the raw difference is stored beside the value because the blend
      // derives the weight from it.
      K::insert(store.get(), cost.get(), value.get(), difference.get(), 0, last);
    }
  }

  // Spatial values (and empty slots) clamped into the range of the field pixels above
  // and below the missing line.
  copyPlaneRoi(current, {kFiveFieldMargin, kFiveFieldMargin + 1, W, H}, lower.get());
  // Both bounds start as the row below and are then replaced where the row above is smaller or
  // larger. With 90 above and 120 below, lower becomes 90 and upper stays 120, so a spatial value
  // of 130 is cut to 120.
  copyPlaneRoi(current, {kFiveFieldMargin, kFiveFieldMargin + 1, W, H}, upper.get());
  copyWhereLess(current, kFiveFieldMargin, kFiveFieldMargin, lower.get(), mask.get());
  copyWhereGreater(current, kFiveFieldMargin, kFiveFieldMargin, upper.get(), mask.get());
  K::clamp(store.get(), lower.get(), upper.get(), 0, last);

  // Temporal candidates compete for the same slots as the clamped spatial ones and can push them
  // out. A NaN bias fails both this test and the spatial one, so neither kind is inserted.
  if (static_cast<double>(temporalBias) > kTemporalBiasAbove) {
    int gx = 0, gy = 0;
    // One vector is found for the whole plane, from guides alone; the candidates below are then
    // laid out around it.
    K::search(G(kG0), G(kGL), G(2), G(3), G(4), G(5), G(6), G(7), G(8), G(9), kFiveFieldMotionInset,
              kFiveFieldMotionInset, IppiSize{w - 2 * kFiveFieldMotionInset, h - 2 * kFiveFieldMotionInset},
              kFiveFieldMotionRange, kFiveFieldMotionRange, &gx, &gy);
    forEachTemporalCandidate(
        3, gx, gy, gains, [&](int a, int ax, int ay, int b, int bx, int by, int c, int cx, int cy, int gain) {
          // Only field a is passed with its pixels and so supplies the value; b and c take part
          // through their guides, to test whether the trajectory holds.
          K::temporalCost(nullptr, G(kG0), G(kGL), kFiveFieldMargin, kFiveFieldMargin, size, static_cast<Gain>(gain),
                          fields[a], G(guideOf(a)), kFiveFieldMargin + ax, kFiveFieldMargin + ay, nullptr,
                          G(guideOf(b)), kFiveFieldMargin + bx, kFiveFieldMargin + by, nullptr, G(guideOf(c)),
                          kFiveFieldMargin + cx, kFiveFieldMargin + cy, cost.get(), difference.get(), value.get(),
                          scratch.get());
          K::insert(store.get(), cost.get(), value.get(), difference.get(), 0, last);
        });
  }

  // missingLines still holds the line average here and enters the fusion with selfWeight, so
  // nothing may overwrite it earlier.
  K::blend(store.get(), missingLines, nullptr, 0, last, noiseLevel, selfWeight);
  if (showConfidence) {
    // Has to follow the blend, and replaces its result in the fused region. The store was set up
    // with the same flag, so the map is requested whenever it is read here.
    vblock::copy<T>(size, vblock::at(&store->confidence), vblock::at(missingLines, kFiveFieldMargin, kFiveFieldMargin));
    vblock::copy<T>(size, vblock::at(&store->confidence), vblock::at(ownLines, kFiveFieldMargin, kFiveFieldMargin));
  }
  return 1;
}

}  // namespace

int srDeinterlace5Plane8u(const PlaneImage<uint8_t>* current, const PlaneImage<uint8_t>* past1,
                          const PlaneImage<uint8_t>* past2, const PlaneImage<uint8_t>* past3,
                          const PlaneImage<uint8_t>* past4, const PlaneImage<uint8_t>* next1,
                          const PlaneImage<uint8_t>* next2, const PlaneImage<uint8_t>* next3,
                          const PlaneImage<uint8_t>* next4, PlaneImage<uint8_t>* ownLines,
                          PlaneImage<uint8_t>* missingLines, int candidateCount, int showConfidence, float noiseLevel,
                          float selfWeight, float temporalBias) {
  // The position in this array is the field index used throughout deinterlace5: past k sits at k
  // and next k at 4 + k, so next3 is 7 and its guide 8.
  const PlaneImage<uint8_t>* fields[9] = {current, past1, past2, past3, past4, next1, next2, next3, next4};
  return deinterlace5(fields, ownLines, missingLines, candidateCount, showConfidence, noiseLevel, selfWeight,
                      temporalBias);
}

int srDeinterlace5Plane16s(const PlaneImage<int16_t>* current, const PlaneImage<int16_t>* past1,
                           const PlaneImage<int16_t>* past2, const PlaneImage<int16_t>* past3,
                           const PlaneImage<int16_t>* past4, const PlaneImage<int16_t>* next1,
                           const PlaneImage<int16_t>* next2, const PlaneImage<int16_t>* next3,
                           const PlaneImage<int16_t>* next4, PlaneImage<int16_t>* ownLines,
                           PlaneImage<int16_t>* missingLines, int candidateCount, int showConfidence,
                           float noiseLevel, float selfWeight, float temporalBias) {
  // Same order as in the 8-bit entry point; both must change together if the indexing does.
  const PlaneImage<int16_t>* fields[9] = {current, past1, past2, past3, past4, next1, next2, next3, next4};
  return deinterlace5(fields, ownLines, missingLines, candidateCount, showConfidence, noiseLevel, selfWeight,
                      temporalBias);
}
