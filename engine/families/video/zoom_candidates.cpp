// Candidate tables, settings, gradient map and discount of the multi-frame 2x kernels.
#include "families/video/zoom_candidates.h"

#include <algorithm>
#include <cmath>

#include "road/filters/gauss9_filter.h"
#include "prim/arith.h"
#include "prim/detail.h"
#include "prim/threshold.h"

namespace zoomcand {

const std::vector<Offset>& spatialPairs(int phase) {
  // One offset of each mirrored pair is listed, because its partner would give the same mean
  // again: in phase 1, (1, 0) also stands for (0, 0). An added offset must not be the mirror of
  // one already present.
  static const std::vector<Offset> kPairs[4] = {
      {{0, -1}, {1, -3}, {1, -2}, {1, -1}, {1, 0}, {1, 1}, {1, 2}, {1, 3},
       {2, -3}, {2, -1}, {2, 1}, {2, 3}, {3, -2}, {3, -1}, {3, 1}, {3, 2}},
      {{1, -3}, {1, -2}, {1, -1}, {1, 0}, {1, 1}, {1, 2}, {1, 3}, {2, -3},
       {2, -1}, {2, 1}, {2, 3}, {3, -1}, {3, 1}, {4, -1}, {4, 1}},
      {{0, 0}, {1, -3}, {1, -2}, {1, -1}, {1, 0}, {1, 1}, {1, 2}, {1, 3},
       {1, 4}, {2, -1}, {2, 0}, {2, 1}, {2, 2}, {3, 0}, {3, 1}},
      {{1, -3}, {1, -2}, {1, -1}, {1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}, {2, -2},
       {2, 0}, {2, 1}, {2, 3}, {3, -1}, {3, 0}, {3, 1}, {3, 2}, {4, 0}, {4, 1}}};
  // The index is not checked, so phase must be 0 to 3. The table is static, which keeps the
  // returned reference valid.
  return kPairs[phase];
}

MotionSet motionSet(int vx, int vy) {
  if (vx == 0 && vy == 0) return MotionSet::kStill;
  // (2, 2) is still slow, while (3, 0) is fast.
  return vx > 2 || vy > 2 ? MotionSet::kFast : MotionSet::kSlow;
}

const std::vector<int>& temporalOffsets(MotionSet set, int d, int axisPhase) {
  static const std::vector<int> kNone;
  // [distance - 1][integer, half]; distance 3 and 4 depend on the set.
  static const std::vector<int> kNear[2][2] = {{{-2, -1, 0, 1, 2}, {-2, -1, 0, 1, 2, 3}},
                                               {{-3, -1, 1, 3}, {-2, 0, 1, 3}}};
  static const std::vector<int> kWide[2] = {{-2, -1, 1, 2}, {-1, 0, 1, 2}};
  static const std::vector<int> kNarrow[2] = {{-1, 1}, {0, 1}};
  // A half-phase axis needs its own lists, since there the mirror of v is 1 - v: -2 pairs with 3,
  // and 0 with 1.
  const int a = axisPhase ? 1 : 0;
  if (d == 1 || d == 2) return kNear[d - 1][a];
  if (d == 3) return set == MotionSet::kStill ? kWide[a] : kNarrow[a];
  // Fast motion yields an empty list here, so callers must cope with having no candidates.
  if (d == 4) return set == MotionSet::kFast ? kNone : kNarrow[a];
  return kNone;
}

namespace {
// Truncates first, then limits: 96.9 gives 96 and 300 gives 255.
int byteSetting(double v) { return static_cast<int>(std::clamp(std::trunc(v), 0.0, 255.0)); }
}  // namespace

PhaseSettings phaseSettings(float noiseLevel, float temporalBias, float chromaWeight) {
  PhaseSettings s;
  // Widening matters at the limits: the float nearest 0.95 lies just below the double 0.95, so a
  // bias of 0.95f still turns the spatial candidates on.
  const double bias = temporalBias;
  s.on = noiseLevel >= kPhaseOn;
  s.spatial = bias < 0.95;
  s.temporal = bias > 0.05;
  // At most one gain leaves its default of 64: a bias of 0.75 gives gainS = 96, a bias of 0.25
  // gives gainT = 96, and 0.5 gives 64 for both.
  if (bias > 0.5) s.gainS = byteSetting(128.0f * temporalBias);
  if (bias <= 0.5) s.gainT = byteSetting(128.0f * (1.0f - temporalBias));
  s.chroma = byteSetting(64.0f * chromaWeight);
  return s;
}

float fusionSelfWeight(float selfWeight) { return std::max(selfWeight, 1e-8f); }

template <class T>
T saturatedSetting(double v) {
  // The limit of 1e9 keeps the conversion to int64_t in range before the sample type saturates:
  // 300.7 becomes 300, then 255 for uint8_t.
  return prim::detail::saturateInt<T>(static_cast<int64_t>(std::clamp(std::trunc(v), -1e9, 1e9)));
}
// The template body is visible only in this source, so each sample type used elsewhere needs an
// instantiation here.
template uint8_t saturatedSetting<uint8_t>(double);
template int16_t saturatedSetting<int16_t>(double);

namespace {

template <class T>
void gradient(const PlaneImage<T>* c, int x0, int y0, PlaneImage<T>* g, PlaneImage<T>* scratch) {
  // The differences read one column to the right of the area and one row below it, so the centre
  // plane must extend that far past (x0, y0) plus size.
  const IppiSize size = g->size;
  const T* p = c->row(y0) + x0;
  const T* below = c->row(y0 + 1) + x0;
  prim::absDiff(p, c->step, p + 1, c->step, g->data, g->step, size);
  prim::absDiff(p, c->step, below, c->step, scratch->data, scratch->step, size);
  // Averages in place over g, summing in 32 bits so that nothing overflows. Differences 3 and 4
  // give 3.5 and round to 4; 2 and 3 give 2.5 and round to 2.
  prim::detail::mapRows2<T, 1>(g->data, g->step, scratch->data, scratch->step, g->data, g->step, size, [](T a, T b) {
    return static_cast<T>(prim::detail::shiftRoundHalfEven(int32_t(a) + int32_t(b), 1));
  });
  // The vertical differences are already merged into g, so scratch is free for the filter.
  planefilter::guass9Filter(*g, *scratch, 1.2f, 1.2f);
}

template <class T>
void discount(const PlaneImage<T>* g, float h, PlaneImage<T>* d) {
  const IppiSize size = g->size;
  // With h = 10, t1 is 10 and t2 is 20: a gradient of 50 gives 40 / 4 = 10, and one of 200 gives
  // 47.5, which the last step cuts to 20.
  const T t1 = saturatedSetting<T>(h), t2 = saturatedSetting<T>(2.0 * h);
  prim::subCSat(g->data, g->step, t1, d->data, d->step, size);
  // Signed samples can fall below zero in the subtraction; unsigned ones already stop at 0.
  prim::thresholdLT(d->data, d->step, d->data, d->step, size, T(0));
  // Multiplying by 1 with a scale of 2 divides by 4 with rounding.
  prim::mulCScaled(d->data, d->step, 1, d->data, d->step, size, 2);
  prim::thresholdGT(d->data, d->step, d->data, d->step, size, t2);
}

}  // namespace

void gradientMap(const PlaneImage<uint8_t>* c, int x0, int y0, PlaneImage<uint8_t>* g, PlaneImage<uint8_t>* scratch) {
  gradient(c, x0, y0, g, scratch);
}
void gradientMap(const PlaneImage<int16_t>* c, int x0, int y0, PlaneImage<int16_t>* g, PlaneImage<int16_t>* scratch) {
  gradient(c, x0, y0, g, scratch);
}
void gradientDiscount(const PlaneImage<uint8_t>* g, float h, PlaneImage<uint8_t>* d) { discount(g, h, d); }
void gradientDiscount(const PlaneImage<int16_t>* g, float h, PlaneImage<int16_t>* d) { discount(g, h, d); }

}  // namespace zoomcand
