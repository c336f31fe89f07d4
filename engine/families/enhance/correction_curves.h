// Tone curves of the correction filters (luminance, saturation, tone and HLS correction):
// piecewise-linear and piecewise-cubic lookups of a few sampled points, the nine-point
// power curve and the brightness exponent.
//
// A curve is n input levels L0, L1, ... with output values V0, V1, .... A sample v is
// mapped through the first interval k (0 .. n-2) with Lk <= v < Lk+1; a sample in no
// interval (below L0, at or above the last level, NaN, or any sample when the levels
// never rise) passes unchanged.
#pragma once
#include <vector>

#include "foundation/img.h"

class CurveLookup {
 public:
  enum Kind { kLinear, kCubic };

  // kLinear: Vk + (v - Lk) sk with sk = (Vk+1 - Vk) / (Lk+1 - Lk) in float, the rest in
  // double. kCubic (4 points or more; fewer behave as kLinear): the cubic through the
  // points j .. j+3, j = min(max(k - 1, 0), n - 4), evaluated in double around point j+1.
  // An interval whose neighbours repeat a level (no cubic through them) is linear.
  CurveLookup(const float* levels, const float* values, int n, Kind kind);

  float operator()(float v) const {
    const int k = interval(v);
    if (k < 0) return v;
    const Piece& p = pieces_[static_cast<std::size_t>(k)];
    const double t = static_cast<double>(v) - p.origin;
    return static_cast<float>(p.c[0] + t * (p.c[1] + t * (p.c[2] + t * p.c[3])));
  }

  // dst[i] := curve(src[i]) for n samples (src may be dst). Faster than one sample at a
  // time when the levels rise strictly: the interval is then found by branch-free counts.
  void apply(const float* src, float* dst, int n) const;

  // The first interval holding v, or -1.
  int interval(float v) const {
    const int last = static_cast<int>(levels_.size()) - 1;
    for (int k = 0; k < last; ++k)
      if (levels_[static_cast<std::size_t>(k)] <= v && v < levels_[static_cast<std::size_t>(k) + 1]) return k;
    return -1;
  }

 private:
  struct Piece {
    double origin;  // the polynomial is in t = v - origin
    double c[4];
  };
  std::vector<float> levels_;
  std::vector<Piece> pieces_;
  bool rising_ = false;  // levels strictly rising: the first interval is the count of levels passed
};

// Map the plane's region of interest in place through the curve (rows in parallel).
// Return 0, or the primitives' negative status (nothing changed) for a null plane or
// point array, an empty region or fewer than two points; the status is also stored in
// plane->status.
int linearLookup(GIMG<float>* plane, const float* levels, const float* values, int n);
int cubicLookup(GIMG<float>* plane, const float* levels, const float* values, int n);

// The nine points of y = top (x / top)^gamma for cubicLookup: step = top x 0.125 (float),
// Lk = k step, L8 = 8 step; Vk = pow(k / 8, gamma) x top in double, rounded to float. A
// gamma below 0 (or NaN) counts as 0, a flat curve at top: a negative power of 0 would
// be infinite.
struct PowerCurve9 {
  float levels[9];
  float values[9];
  PowerCurve9(float top, float gamma);
};

// Top of the brightness curve: a sample of 1.0 lies inside the last interval.
constexpr float kBrightnessTop = 1.001f;

// Exponent of the brightness curve for a brightness control v: 1 - v for v <= 0 (darker),
// else (4.5 - v) / 4.5 (brighter); 1 at v = 0.
float brightnessExponent(float v);
