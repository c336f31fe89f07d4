// Sampled curves of the correction filters, applied to float planes.
#include "families/enhance/correction_curves.h"

#include <algorithm>
#include <cmath>

#include "foundation/parallel.h"

// Copies the levels and builds one polynomial per interval, so evaluation later needs no division.
// With fewer than two points no piece exists, rising_ stays false and interval() returns -1, so
// samples pass unchanged.
CurveLookup::CurveLookup(const float* levels, const float* values, int n, Kind kind)
    : levels_(levels, levels + (n > 0 ? n : 0)) {
  if (n < 2) return;
  rising_ = true;
  for (int k = 0; k + 1 < n; ++k) rising_ = rising_ && levels[k] < levels[k + 1];
  pieces_.resize(static_cast<std::size_t>(n) - 1);
  for (int k = 0; k + 1 < n; ++k) {
    Piece& p = pieces_[static_cast<std::size_t>(k)];
    // Linear form: Vk + (v - Lk) sk, sk in float.
    const float s = (values[k + 1] - values[k]) / (levels[k + 1] - levels[k]);
    // A repeated level divides by zero here, but its interval Lk <= v < Lk+1 is empty, so the
    // piece is never selected.
    p = {levels[k], {values[k], s, 0.0, 0.0}};
    if (kind != kCubic || n < 4) continue;
    // Cubic through points j .. j+3 around x1 = L(j+1), from the divided differences
    // over the nodes in the order x1, x0, x2, x3 (t = x - x1).
    const int j = std::min(std::max(k - 1, 0), n - 4);
    const double x1 = levels[j + 1], y1 = values[j + 1];
    const double t0 = levels[j] - x1, t2 = levels[j + 2] - x1, t3 = levels[j + 3] - x1;
    const double f10 = (values[j] - y1) / t0;
    const double f12 = (values[j + 2] - y1) / t2;
    const double f13 = (values[j + 3] - y1) / t3;
    const double f102 = (f12 - f10) / (t2 - t0);
    const double f103 = (f13 - f10) / (t3 - t0);
    const double d3 = (f103 - f102) / (t3 - t2);
    // The Newton form y1 + t f10 + t (t - t0) f102 + t (t - t0)(t - t2) d3, multiplied out into
    // powers of t for Horner evaluation.
    const Piece cubic{x1, {y1, f10 - f102 * t0 + d3 * t0 * t2, f102 - d3 * (t0 + t2), d3}};
    // Repeated levels among the four nodes give infinite or NaN coefficients; the linear piece set
    // above then stays.
    if (std::isfinite(cubic.c[1]) && std::isfinite(cubic.c[2]) && std::isfinite(cubic.c[3])) p = cubic;
  }
}

void CurveLookup::apply(const float* src, float* dst, int n) const {
  const int count = static_cast<int>(levels_.size());
  if (!rising_) {
    for (int i = 0; i < n; ++i) dst[i] = (*this)(src[i]);
    return;
  }
  const float first = levels_.front(), last = levels_.back();
  const float* const inner = levels_.data();
  constexpr int kBlock = 256;
  int k[kBlock];
  for (int i0 = 0; i0 < n; i0 += kBlock) {
    const int m = std::min(kBlock, n - i0);
    const float* __restrict s = src + i0;
    for (int i = 0; i < m; ++i) k[i] = 0;
    // Counts the inner levels passed: with levels 0, 0.25, 0.5, 0.75, 1 a sample of 0.6 gets k =
    // 2. The two end levels are left out, so k stays within 0 .. count - 2 and indexes a valid
    // piece even for NaN or samples out of range, whose result is dropped below.
    for (int j = 1; j + 1 < count; ++j) {
      const float level = inner[j];
      for (int i = 0; i < m; ++i) k[i] += s[i] >= level ? 1 : 0;
    }
    for (int i = 0; i < m; ++i) {
      const float v = s[i];
      const Piece& p = pieces_[static_cast<std::size_t>(k[i])];
      const double t = static_cast<double>(v) - p.origin;
      const float mapped = static_cast<float>(p.c[0] + t * (p.c[1] + t * (p.c[2] + t * p.c[3])));
      dst[i0 + i] = v >= first && v < last ? mapped : v;
    }
  }
}

namespace {

int applyCurve(GIMG<float>* plane, const float* levels, const float* values, int n, CurveLookup::Kind kind) {
  int status = prim::kOk;
  if (!plane || !levels || !values || !plane->roiOrigin)
    status = prim::kNullPtrErr;
  else if (plane->roiWidth <= 0 || plane->roiHeight <= 0 || n < 2)
    status = prim::kSizeErr;
  if (plane) plane->status = status;
  if (status != prim::kOk) return status;
  const CurveLookup curve(levels, values, n, kind);
  const int w = plane->roiWidth;
  vl::parallelRows(plane->roiHeight, w, 12.0, [&](long y0, long y1) {
    for (long y = y0; y < y1; ++y) {
      float* p = plane->roiRow(static_cast<int>(y));
      curve.apply(p, p, w);
    }
  });
  return status;
}

}  // namespace

int linearLookup(GIMG<float>* plane, const float* levels, const float* values, int n) {
  return applyCurve(plane, levels, values, n, CurveLookup::kLinear);
}

int cubicLookup(GIMG<float>* plane, const float* levels, const float* values, int n) {
  return applyCurve(plane, levels, values, n, CurveLookup::kCubic);
}

PowerCurve9::PowerCurve9(float top, float gamma) {
  const double g = gamma > 0.0f ? gamma : 0.0;  // below 0 (or NaN): flat
  const float step = top * 0.125f;
  for (int k = 0; k < 8; ++k) levels[k] = static_cast<float>(k) * step;
  levels[8] = step * 8.0f;
  // pow(0, 0) is 1, so an exponent of 0 gives top at the first point too. With top 1 and gamma 2,
  // point 4 gets 0.25.
  for (int k = 0; k < 9; ++k) values[k] = static_cast<float>(std::pow(k * 0.125, g) * top);
}

// v = -1 gives 2 and v = 1 about 0.78; the result reaches 0 at v = 4.5 and is negative beyond.
float brightnessExponent(float v) { return v <= 0.0f ? 1.0f - v : (4.5f - v) / 4.5f; }
