// Cost-weighted blends of ranked candidate lists (the adaptive weights).
#include <algorithm>
#include <cmath>

#include "prim/arith.h"
#include "prim/convert.h"
#include "prim/copy.h"
#include "prim/fill.h"
#include "prim/lut.h"
#include "prim/threshold.h"
#include "families/video/candidate_lists.h"
#include "families/video/value_planes.h"

namespace {

// The blended area of the caller's plane.
template <class T>
T* areaOf(const PlaneImage<T>& p, int x, int y) {
  // A plane without data gives null here, so no row offset is computed from a null base.
  return p.data ? p.row(y) + x : nullptr;
}

// 8-bit weights: 255 exp(-(t / sigma)^2) truncated, its low byte; entry 255 (the empty
// key) is 0.
void fillWeightTable(int32_t* table, int length, float sigma, uint8_t* bytes) {
  for (int t = 0; t < length; ++t) {
    // With sigma 10, t = 10 gives 255 exp(-1) = 93.8, stored as 93, and t = 20 gives 4.67, stored
    // as 4. A sigma of 0 makes r infinite for t > 0, so those weights become 0.
    const double r = static_cast<double>(t) / static_cast<double>(sigma);
    const double w = t == 0 ? 255.0 : 255.0 * std::exp(-(r * r));  // t = 0 weighs 255 for any sigma
    // A NaN fails the w >= 0 test and becomes 0 before the cast, which would otherwise be
    // undefined.
    table[t] = (w >= 0.0 ? static_cast<int32_t>(w) : 0) & 0xFF;
  }
  // This write and the copy below reach index 255 whatever length is, so table needs room for 256
  // entries.
  table[255] = 0;
  for (int t = 0; t < 256; ++t) bytes[t] = static_cast<uint8_t>(table[t]);
}

// 16-bit weights: exp(-(d / sigma)^2) sampled at 13 levels, linear in between.
constexpr int kCurveLevels = 13;
// These are distances in units of sigma, one fewer than the values; blend16s multiplies them by
// sigma and appends a fixed last level.
constexpr float kCurveSteps[kCurveLevels - 1] = {0.0f, 0.15f, 0.25f, 0.5f,  1.0f, 1.25f,
                                                 1.5f, 1.75f, 2.0f,  2.25f, 3.0f, 5.0f};
// Each value belongs to the step of the same index, for example exp(-0.5^2) = 0.7788 and exp(-1) =
// 0.36788. A cost of 0.75 sigma therefore weighs the midpoint, about 0.573, where the true curve
// gives 0.570.
constexpr float kCurveValues[kCurveLevels] = {1.0f,      0.97775f,   0.93941f,   0.7788f,     0.36788f,
                                              0.20961f,  0.1054f,    0.046771f,  0.018316f,   0.0063297f,
                                              0.00012341f, 1.3888e-11f, 1e-11f};

// Shared tail: optional weight map, then out := accum / weightSum over the area.
template <class Set, class Out, class Sample>
int normalise(Set* set, Out* out, float refTotal, float mapScale) {
  const IppiSize s = set->size();
  const auto& ws = set->weightSum;
  const auto& wt = set->floatWork1;
  // The map is made before the reciprocal below, because both use floatWork1 as their work plane.
  if (set->keepConfidence) {
    const float count = static_cast<float>(set->slotCount);
    // The starting weight is taken out again, so the map shows candidates only. In 8 bits with
    // refTotal 255, two slots weighing 255 and 93 sum to 603 and give (603 - 255) / 2 = 174. The
    // divisor is slotCount even when a shorter range was blended. The second input row is ignored.
    prim::detail::mapRows2<float, 1>(ws.data, ws.step, ws.data, ws.step, wt.data, wt.step, s,
                                     [=](float v, float) { return (v - refTotal) * mapScale / count; });
    prim::convert(wt.data, wt.step, set->confidence.data, set->confidence.step, s);
    // Only signed samples can hold a value below 0, so the 8-bit map needs no such step.
    if constexpr (std::is_same_v<Sample, int16_t>)
      prim::thresholdLT(set->confidence.data, set->confidence.step, set->confidence.data, set->confidence.step, s,
                        int16_t(0));
  }
  // One reciprocal plane serves every colour plane, and weightSum itself stays unchanged.
  prim::detail::mapRows<float, 1>(ws.data, ws.step, wt.data, wt.step, s, [](float v) { return 1.0f / v; });
  int st = 0;
  for (int c = 0; c < planeCount(*out); ++c) {
    const auto acc = planeOf(set->weightedSum, c);
    const auto o = planeOf(*out, c);
    // The product goes to floatWork2, so weightedSum still holds the raw sums afterwards.
    prim::mul(acc.data, acc.step, wt.data, wt.step, set->floatWork2.data, set->floatWork2.step, s);
    st = prim::convert(set->floatWork2.data, set->floatWork2.step, areaOf(o, set->originX, set->originY), o.step, s);
  }
  return st;
}

// accum := refTotal x out over the area; weightSum := refTotal.
template <class Set, class Out>
void startSums(Set* set, const Out* out, float refTotal) {
  const IppiSize s = set->size();
  for (int c = 0; c < planeCount(*out); ++c) {
    const auto acc = planeOf(set->weightedSum, c);
    const auto o = planeOf(*out, c);
    // The caller's plane is both the reference input and the destination. It is read here, before
    // normalise overwrites it.
    prim::convert(areaOf(o, set->originX, set->originY), o.step, acc.data, acc.step, s);
    prim::mulC(acc.data, acc.step, refTotal, acc.data, acc.step, s);
  }
  // Starting the weights at the same total keeps the ratio consistent: where no candidate adds
  // weight, refTotal x out / refTotal returns out.
  prim::set(refTotal, set->weightSum.data, set->weightSum.step, s);
}

// mask := the cost of slot i (its aux cost when those are kept) less the key plane,
// saturated; the cost itself without a key.
template <class Set, class T>
void slotCostOverKey(Set* set, int i, const PlaneImage<T>* key) {
  const IppiSize s = set->size();
  // The result goes to the mask plane because the callers then change it in place; the stored
  // costs must survive for later insertions and blends.
  const auto& K = set->keepAuxCosts ? set->slotAuxCost[i] : set->slotCost[i];
  const auto& w = set->mask;
  if (key)
    prim::subSat(K.data, K.step, key->data, key->step, w.data, w.step, s);
  else
    prim::copy(K.data, K.step, w.data, w.step, s);
}

// Clamps both ends separately: with 4 slots, 2 .. 9 becomes 2 .. 3, and 6 .. 9 becomes 3 .. 3. An
// inverted range still returns true; the blend loops then run zero times and only the reference
// enters the result.
template <class Set>
bool entryRange(const Set* set, int* first, int* last) {
  const int n = std::min(set->slotCount, kCandidateSlots);
  if (n < 1) return false;
  *first = std::clamp(*first, 0, n - 1);
  *last = std::clamp(*last, 0, n - 1);
  return true;
}

// Each slot's cost becomes a weight by table lookup, which is added to weightSum and, times the
// value, to weightedSum; normalise divides at the end. With refWeight 1, out 100 and one slot of
// cost 0 and value 200, the result is (25500 + 51000) / 510 = 150.
template <class Set, class Out>
int blend8u(Set* set, Out* out, const PlaneImage<uint8_t>* key, int first, int last, float sigma, float refWeight) {
  if (!entryRange(set, &first, &last)) return 0;
  uint8_t table[256];
  fillWeightTable(set->weightTable, std::min(set->weightTableLength, 256), sigma, table);
  const IppiSize s = set->size();
  // The table peaks at 255, so this scale makes a refWeight of 1 count as much as one candidate of
  // cost 0.
  const float refTotal = 255.0f * refWeight;
  startSums(set, out, refTotal);
  const auto& w = set->mask;
  for (int i = first; i <= last; ++i) {
    slotCostOverKey(set, i, key);
    // The lookup runs in place: from here on the mask plane holds weights, no longer costs.
    prim::lut8u(w.data, w.step, w.data, w.step, s, table);
    prim::convert(w.data, w.step, set->floatWork1.data, set->floatWork1.step, s);
    prim::add(set->weightSum.data, set->weightSum.step, set->floatWork1.data, set->floatWork1.step,
              set->weightSum.data, set->weightSum.step, s);
    // A pixel has one weight for all its planes, so luma and chroma are mixed in the same
    // proportion.
    for (int c = 0; c < planeCount(*out); ++c) {
      const auto v = planeOf(set->slotValue[i], c);
      const auto acc = planeOf(set->weightedSum, c);
      prim::addProduct(w.data, w.step, v.data, v.step, acc.data, acc.step, s);
    }
  }
  return normalise<Set, Out, uint8_t>(set, out, refTotal, 1.0f);
}

// floor: the lowest cost let through (1 for the one-plane blend; 0 for the three-plane
// blend when a key plane is given, none otherwise).
template <class Set, class Out>
int blend16s(Set* set, Out* out, const PlaneImage<int16_t>* key, int first, int last, float sigma, float refWeight,
             bool onePlane) {
  if (!entryRange(set, &first, &last)) return 0;
  float levels[kCurveLevels];
  for (int k = 0; k + 1 < kCurveLevels; ++k) levels[k] = sigma * kCurveSteps[k];
  // This lies above any 16-bit cost, so each cost falls inside the curve. The levels ascend only
  // for a positive sigma with 5 sigma below 131072.
  levels[kCurveLevels - 1] = 131072.0f;
  const IppiSize s = set->size();
  startSums(set, out, refWeight);
  const auto& w = set->mask;
  const auto& ft = set->floatWork2;
  const auto& wt = set->floatWork1;
  for (int i = first; i <= last; ++i) {
    slotCostOverKey(set, i, key);
    // Signed subtraction can leave a cost below 0 when the key is larger; the floor brings it back
    // onto the curve, whose first level is 0.
    if (onePlane)
      prim::thresholdLT(w.data, w.step, w.data, w.step, s, int16_t(1));
    else if (key)
      prim::thresholdLT(w.data, w.step, w.data, w.step, s, int16_t(0));
    prim::convert(w.data, w.step, ft.data, ft.step, s);
    // The weights must be in floatWork1 before the plane loop, which reuses floatWork2 for the
    // converted values.
    prim::lutLinear32f(ft.data, ft.step, wt.data, wt.step, s, levels, kCurveValues, kCurveLevels);
    prim::add(set->weightSum.data, set->weightSum.step, wt.data, wt.step, set->weightSum.data, set->weightSum.step,
              s);
    for (int c = 0; c < planeCount(*out); ++c) {
      const auto v = planeOf(set->slotValue[i], c);
      const auto acc = planeOf(set->weightedSum, c);
      prim::convert(v.data, v.step, ft.data, ft.step, s);
      prim::addProduct(wt.data, wt.step, ft.data, ft.step, acc.data, acc.step, s);
    }
  }
  // Weights here peak at 1, so 32767 stretches the mean slot weight to the full positive 16-bit
  // range.
  return normalise<Set, Out, int16_t>(set, out, refWeight, 32767.0f);
}

}  // namespace

int srCandidateBlend8u(CandidateStore8u* set, PlaneImage<uint8_t>* out, const PlaneImage<uint8_t>* key,
                       int first, int last, float sigma, float refWeight) {
  return blend8u(set, out, key, first, last, sigma, refWeight);
}
int srCandidateBlend3x8u(CandidateStoreYCbCr* set, PlaneImage3<uint8_t>* out, const PlaneImage<uint8_t>* key,
                         int first, int last, float sigma, float refWeight) {
  return blend8u(set, out, key, first, last, sigma, refWeight);
}
int srCandidateBlend16s(CandidateStore16s* set, PlaneImage<int16_t>* out, const PlaneImage<int16_t>* key,
                        int first, int last, float sigma, float refWeight) {
  // The last argument selects the floor of 1, so costs 0 and 1 weigh the same.
  return blend16s(set, out, key, first, last, sigma, refWeight, true);
}
int srCandidateBlend3x16s(CandidateStoreYCbCr16s* set, PlaneImage3<int16_t>* out, const PlaneImage<int16_t>* key,
                          int first, int last, float sigma, float refWeight) {
  return blend16s(set, out, key, first, last, sigma, refWeight, false);
}
