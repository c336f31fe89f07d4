/*
 * Turns smoothing parameters into data that pixel loops can use without calling exp. Frame weights
 * and sigmas become a list of window taps, and a threshold becomes either a piecewise linear float
 * curve or a 256-entry byte table. For bytes, a tap's spatial weight is scaled to an integer and
 * multiplied into the table, and the cache keeps one product table for each pair of curve id and
 * scale.
 */
#include "families/susan/susan_frame_taps.h"

#include <algorithm>

#include "prim/detail.h"

namespace susan {

std::vector<FrameTap> frameTaps(int frameCount, int r, const float* sigmas, int channels, const float* frameWeights,
                                bool includeCentre, bool doubleSpatial) {
  std::vector<FrameTap> taps;
  for (int k = 0; k < frameCount; ++k) {
    for (int dy = -r; dy <= r; ++dy) {
      for (int dx = -r; dx <= r; ++dx) {
        // A frame weighted below 1, say 0.9, keeps its centre tap even in the mode without
        // centres.
        if (dx == 0 && dy == 0 && !includeCentre && frameWeights[k] >= 1.0f) continue;
        FrameTap tap{k, dx, dy, {0, 0, 0}, {false, false, false}};
        bool any = false;
        for (int c = 0; c < channels; ++c) {
          const int d2 = dx * dx + dy * dy;
          if (doubleSpatial) {
            const double s = sigmas[c];
            tap.w[c] = static_cast<float>(frameWeights[k] * std::exp(-d2 / (s * s)));
          } else {
            tap.w[c] = frameWeights[k] * std::exp(-static_cast<float>(d2) / (sigmas[c] * sigmas[c]));
          }
          // With sigma 2 and frame weight 1, d2 = 8 gives 0.135 and is taken, d2 = 13 gives 0.039
          // and is not.
          tap.take[c] = tap.w[c] > kTapCut;
          any = any || tap.take[c];
        }
        if (any) taps.push_back(tap);
      }
    }
  }
  return taps;
}

namespace {
// Breakpoints in units of the threshold and exp(-(level / t)^2) to five digits; the last
// level is absolute.
constexpr float kFactors[FloatCurve::kPoints - 1] = {0.0f, 0.15f, 0.25f, 0.5f, 1.0f,  1.25f,
                                                     1.5f, 1.75f, 2.0f,  2.25f, 3.0f, 5.0f};
constexpr float kLastLevel = 1e20f;
constexpr float kValues[FloatCurve::kPoints] = {1.0f,     0.97775f,   0.93941f,    0.7788f,     0.36788f,
                                                0.20961f, 0.1054f,    0.046771f,   0.018316f,   0.0063297f,
                                                0.00012341f, 1.3888e-11f, 1e-20f};
}  // namespace

FloatCurve::FloatCurve(float threshold) {
  const float t = std::fabs(threshold);
  for (int i = 0; i < kPoints - 1; ++i) level[i] = kFactors[i] * t;
  level[kPoints - 1] = kLastLevel;
  for (int i = 0; i < kPoints; ++i) value[i] = kValues[i];
  // A zero threshold collapses every level but the last onto 0: only the last segment is
  // ever selected, and the empty ones get no slope.
  for (int i = 0; i < kPoints - 1; ++i) {
    const float span = level[i + 1] - level[i];
    // For t = 10 the segment 5..10 has slope (0.36788 - 0.7788) / 5 = -0.0822.
    slope[i] = span > 0 ? (value[i + 1] - value[i]) / span : 0.0f;
  }
}

ByteCurve::ByteCurve(float threshold) {
  const double t = std::fabs(static_cast<double>(threshold));
  for (int d = 0; d < 256; ++d) {
    // With t = 0 only equal samples weigh: entry[0] is 250 and the rest are 0.
    const double q = t > 0 ? d / t : (d == 0 ? 0.0 : HUGE_VAL);
    entry[d] = static_cast<int32_t>(250.0 * std::exp(-q * q));
  }
}

int byteTapScale(float w) {
  const float q = 128.0f * w;
  return q >= 255.0f ? 255 : (q > 0 ? static_cast<int>(q) : 0);
}

ByteWeights::ByteWeights(const ByteCurve& curve, int q) {
  // Entry 194 with q = 99 gives 19206 / 128, rounded to 150.
  for (int d = 0; d < 256; ++d)
    at[d] = prim::detail::saturateInt<uint8_t>(prim::detail::shiftRoundHalfEven(curve.entry[d] * q, 7));
}

const int32_t* ByteWeightCache::get(const ByteCurve& curve, int curveId, int q) {
  // The search compares curveId, not the curve's contents, so one id must stand for one curve as
  // long as the cache lives.
  for (const Entry& e : entries_)
    if (e.curveId == curveId && e.q == q) return e.weights.at;
  entries_.push_back(Entry{curveId, q, ByteWeights(curve, q)});
  return entries_.back().weights.at;
}

}  // namespace susan
