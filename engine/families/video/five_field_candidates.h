// Candidates of the five-field deinterlacers: their gains and the temporal trajectories.
//
// Gains of the candidates, bytes in 1/64 units (64 = 1.0),
// from the balance b between spatial and temporal candidates (temporalBias):
//   spatial base ts = 64 for b <= 0.5, else trunc(128 b);
//   temporal base tt = 64 for b > 0.5, else trunc(128 (1 - b));
//   spatial direction dx (-2..2): trunc(directionWeight[dx] ts + 0.499), the outer
//   directions 1.1, the others 1.0;
//   temporal offset (a, b): trunc(sqrt(p(|a|)^2 + p(|b|)^2) tt + 0.499) with the
//   distance penalty p = 1.0, 1.0, 1.05, 1.1, 1.15, 1.2 for offsets 0..5.
// So b = 0.62 gives spatial gains 79 (87 for the outer directions) and temporal gains
// from 91 up.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "foundation/plane_copy.h"

// The fused region starts this many pixels in from each side of the fields
// ((w - 2 kFiveFieldMargin) x (h - 2 kFiveFieldMargin)); the store's origin.
constexpr int kFiveFieldMargin = 32;
// The global motion search: its reference region starts this many pixels in, and it
// tries displacements up to kFiveFieldMotionRange in either direction on each axis.
constexpr int kFiveFieldMotionInset = 20;
constexpr int kFiveFieldMotionRange = 4;
// Below this noise level only the line average is made.
constexpr float kFiveFieldLineAverageOnly = 0.50001f;
// Spatial candidates only below kSpatialBiasBelow, temporal ones only above
// kTemporalBiasAbove (temporalBias widened to double).
constexpr double kSpatialBiasBelow = 0.95, kTemporalBiasAbove = 0.05;

// trunc(v) as an int, saturated to the int range (NaN gives 0).
inline int truncToInt(double v) {
  if (!(v == v)) return 0;
  if (v <= static_cast<double>(INT32_MIN)) return INT32_MIN;
  if (v >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  return static_cast<int>(v);
}

struct FiveFieldGains {
  int spatialBase, temporalBase;

  explicit FiveFieldGains(float temporalBias)
      : spatialBase(temporalBias <= 0.5f ? 64 : truncToInt(128.0 * temporalBias)),
        temporalBase(temporalBias > 0.5f ? 64 : truncToInt((1.0 - temporalBias) * 128.0)) {}

  int spatial(int dx) const {
    const double weight = std::abs(dx) == 2 ? 1.1 : 1.0;
    return truncToInt(weight * spatialBase + 0.499);
  }
  int temporal(int a, int b) const {
    static const double kPenalty[6] = {1.0, 1.0, 1.05, 1.1, 1.15, 1.2};
    const double pa = kPenalty[std::abs(a)], pb = kPenalty[std::abs(b)];
    return truncToInt(std::sqrt(pa * pa + pb * pb) * temporalBase + 0.499);
  }
};

// Field numbers of the trajectories: 1..4 the fields one to four field times before the
// current one, 5..8 those one to four after it.
enum FiveFieldIndex { kPast1 = 1, kPast2, kPast3, kPast4, kNext1, kNext2, kNext3, kNext4 };

// Calls fn(A, ax, ay, B, bx, by, C, cx, cy, gain) for every temporal candidate in
// insertion order, for the global motion (gx, gy) per field (a scene point at x in the
// current field is at x + k (gx, gy) k fields later). The candidate's value is field A
// at its offset; its cost compares the guides of A and B, its difference B and C.
//   integer velocities: a = -aReach..aReach (outer), b = -2..2 (inner), the backward
//     trajectory (A = past1 at d = (a - gx, b - gy), B = past2 at 2d, C = next1 at -d)
//     before the forward one (A = next1 at e = (a + gx, b + gy), B = next2 at 2e,
//     C = past1 at -e);
//   half velocities through the same-parity fields: c = -3, -1, 1, 3 (outer), r = 0, 1
//     (inner), r = 0 and 1 standing for -1 - 4gy and 1 - 4gy frame lines per two fields.
template <class Fn>
void forEachTemporalCandidate(int aReach, int gx, int gy, const FiveFieldGains& gains, Fn fn) {
  for (int a = -aReach; a <= aReach; ++a)
    for (int b = -2; b <= 2; ++b) {
      const int gain = gains.temporal(a, b);
      const int dx = a - gx, dy = b - gy, ex = a + gx, ey = b + gy;
      fn(kPast1, dx, dy, kPast2, 2 * dx, 2 * dy, kNext1, -dx, -dy, gain);
      fn(kNext1, ex, ey, kNext2, 2 * ex, 2 * ey, kPast1, -ex, -ey, gain);
    }
  for (int c = -3; c <= 3; c += 2)
    for (int r = 0; r <= 1; ++r) {
      const int gain = gains.temporal(c, 0);
      fn(kPast2, c - 2 * gx, r - 2 * gy, kPast4, 2 * c - 4 * gx, 2 * r - 1 - 4 * gy, kNext2, 2 * gx - c,
         1 - r + 2 * gy, gain);
      fn(kNext2, c + 2 * gx, r + 2 * gy, kNext4, 2 * c + 4 * gx, 2 * r - 1 + 4 * gy, kPast2, -c - 2 * gx,
         1 - r - 2 * gy, gain);
    }
}

// Common start of the five-field kernels on fields[0] = current and fields[1..8]:
// ownLines becomes a copy of current; then the call is refused, with missingLines a copy
// of current too, when the fused region ((w - 64) x (h - 64)) is under 2 x 2,
// candidateCount is outside 1..6, or a field or missingLines is not current's size.
// Returns whether the kernel goes on.
template <class Rec>
bool startFiveFieldKernel(const Rec* const fields[9], Rec* ownLines, Rec* missingLines, int candidateCount) {
  const Rec* current = fields[0];
  auto sameSize = [current](const Rec* r) {
    return r && r->size.width == current->size.width && r->size.height == current->size.height;
  };
  copyToSized(current, ownLines);
  bool sizesAgree = sameSize(missingLines);
  for (int k = 1; k < 9; ++k) sizesAgree = sizesAgree && sameSize(fields[k]);
  if (current->size.width - 64 < 2 || current->size.height - 64 < 2 || candidateCount < 1 || candidateCount > 6 ||
      !sizesAgree) {
    copyToSized(current, missingLines);
    return false;
  }
  return true;
}
