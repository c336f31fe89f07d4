// Linear colour operations on float planes: the in-place three-plane colour twist and
// the weighted sum of three planes. Widths in pixels, steps in bytes; kOk, kNullPtrErr
// or kSizeErr (nothing written).
#pragma once
#include "prim/detail.h"

namespace prim {

// A colour twist: output channel c = m[c][0] * in0 + m[c][1] * in1 + m[c][2] * in2 + m[c][3].
using Twist = float[3][4];

// Applies `m` in place to the `roi` of three float planes that share one row step. Each
// output is formed in single precision, left to right: ((m0 * in0 + m1 * in1) + m2 * in2) + m3.
// Rows run in parallel when the region is large. kSizeErr for an empty region.
inline Status colorTwist32fP3I(float* const planes[3], int step, Size roi, const Twist& m) {
  if (Status st = detail::check(roi, planes[0], planes[1], planes[2])) return st;
  const int team = detail::teamFor(static_cast<long long>(roi.width) * roi.height, 1 << 16);
#pragma omp parallel for schedule(static) num_threads(team) if (team > 1)
  for (int y = 0; y < roi.height; ++y) {
    float* __restrict p0 = rowPtr(planes[0], step, y);
    float* __restrict p1 = rowPtr(planes[1], step, y);
    float* __restrict p2 = rowPtr(planes[2], step, y);
    for (int x = 0; x < roi.width; ++x) {
      const float a = p0[x], b = p1[x], c = p2[x];
      p0[x] = m[0][0] * a + m[0][1] * b + m[0][2] * c + m[0][3];
      p1[x] = m[1][0] * a + m[1][1] * b + m[1][2] * c + m[1][3];
      p2[x] = m[2][0] * a + m[2][1] * b + m[2][2] * c + m[2][3];
    }
  }
  return kOk;
}

// dst = (w[0] * src0 + w[1] * src1) + w[2] * src2 over `roi`, in single precision and in
// that order (the luma of RGB planes with the luma weights). Each plane has its own step.
inline Status weightedSum32fP3(const float* const src[3], const int srcStep[3], float* dst, int dstStep,
                               Size roi, const float w[3]) {
  if (Status st = detail::check(roi, src[0], src[1], src[2], dst)) return st;
  const int team = detail::teamFor(static_cast<long long>(roi.width) * roi.height, 1 << 16);
#pragma omp parallel for schedule(static) num_threads(team) if (team > 1)
  for (int y = 0; y < roi.height; ++y) {
    const float* a = rowPtr(src[0], srcStep[0], y);
    const float* b = rowPtr(src[1], srcStep[1], y);
    const float* c = rowPtr(src[2], srcStep[2], y);
    float* d = rowPtr(dst, dstStep, y);
    for (int x = 0; x < roi.width; ++x) d[x] = w[0] * a[x] + w[1] * b[x] + w[2] * c[x];
  }
  return kOk;
}

}  // namespace prim
