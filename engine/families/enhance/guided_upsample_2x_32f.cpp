// Guided 2x upsampling of float planes, weighted by a piecewise-linear curve.
#include <limits>

#include "families/enhance/guided_upsample_2x.h"
#include "families/enhance/guided_upsample_2x_impl.h"

namespace guidedup {

namespace {
// X_k = 8 sqrt(2) (k / 10)^1.75 and exp(-X_k), k = 0 .. 11.
constexpr float kX[12] = {0.0f,       0.20118935f, 0.67671758f, 1.3758376f, 2.2761977f, 3.3635857f,
                          4.6277475f, 6.0607524f,  7.6561856f,  9.4086943f, 11.313708f, 13.367253f};
constexpr float kV[12] = {1.0f,          0.81775755f,    0.50828266f,     0.25262791f,
                          0.10267387f,   0.034610935f,   0.0097767543f,   0.0023326448f,
                          0.00047310852f, 8.2007922e-05f, 1.2204468e-05f, 1.5655811e-06f};
constexpr float kLastLevel = 131072.0f;
constexpr float kLastValue = 1.7371918e-12f;
}  // namespace

// Scales the knots by 2 sigma and precomputes slopes, so a lookup is one multiply and add. With
// sigma 0.5 the levels equal kX: d = 1 falls in segment 2, whose slope is about -0.366, and weighs
// about 0.390.
WeightCurve::WeightCurve(float sigma) {
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  for (int k = 0; k < 12; ++k) {
    level_[k] = 2.0f * sigma * kX[k];
    value_[k] = kV[k];
  }
  const bool endsAt11 = !(level_[11] < kLastLevel);
  level_[12] = endsAt11 ? kInfinity : kLastLevel;
  value_[12] = endsAt11 ? kV[11] : kLastValue;
  // Gives the last segment an upper end, so a lookup can read level_[k + 1] for k = 12.
  level_[13] = kInfinity;
  for (int k = 0; k < 11; ++k) slope_[k] = (value_[k + 1] - value_[k]) / (level_[k + 1] - level_[k]);
  slope_[11] = endsAt11 ? 0.0f : (value_[12] - value_[11]) / (level_[12] - level_[11]);
  slope_[12] = 0.0f;
  binsPerLevel_ = kBins / level_[11];
  // Has to follow the level assignments, since segmentOf searches level_.
  for (int b = 0; b < kBins; ++b) binSegment_[b] = static_cast<uint8_t>(segmentOf(b / binsPerLevel_));
}

// The segment k with level_[k] <= d < level_[k + 1], searched; segment 0 below the first
// level (or for NaN).
int WeightCurve::segmentOf(float d) const {
  // The bound k < 12 stops an infinite d in the last segment, keeping the index valid for value_
  // and slope_.
  int k = 0;
  while (k < 12 && d >= level_[k + 1]) ++k;
  return k;
}

}  // namespace guidedup

namespace {

struct Samples32f {
  using Sample = float;
  using Value = float;

  explicit Samples32f(float sigma) : curve(sigma) {}
  static Value in(Sample s) { return s; }
  static Sample out(Value v) { return v; }
  static Value finish(float v) { return v; }
  float weight(float d) const { return curve(d); }

  guidedup::WeightCurve curve;
};

}  // namespace

int CUpSampleVL2X(GIMG<float>** low, GIMG<float>** high, int planeCount, GIMG<float>** guides, int guideCount,
                  float sigma) {
  // The sigma check in upsample comes before the curve is built, so the divisions by level
  // differences here start from a finite sigma above 0.
  return guidedup::upsample<Samples32f>(low, high, planeCount, guides, guideCount, sigma);
}
