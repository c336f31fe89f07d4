// Image statistics.
#pragma once
#include "prim/detail.h"

namespace prim {

// mean[c] := mean of channel c over the region, for 8- and 16-bit samples. The sum is
// exact (64-bit integers), so the result does not depend on the thread count.
// kOk, kNullPtrErr or kSizeErr (mean untouched).
template <class T, int C>
Status mean(const T* src, int srcStep, Size roi, double (&out)[C]) {
  static_assert(std::is_integral_v<T> && sizeof(T) <= 2, "8- and 16-bit samples");
  if (Status st = detail::check(roi, src)) return st;
  int64_t sum[C] = {};
#pragma omp parallel if (int64_t(roi.width) * roi.height > 65536)
  {
    int64_t local[C] = {};
#pragma omp for schedule(static) nowait
    for (int y = 0; y < roi.height; ++y) {
      const T* __restrict s = rowPtr(src, srcStep, y);
      int64_t rowSum[C] = {};
      for (int x = 0; x < roi.width; ++x)
        for (int c = 0; c < C; ++c) rowSum[c] += s[C * x + c];
      for (int c = 0; c < C; ++c) local[c] += rowSum[c];
    }
#pragma omp critical(prim_mean)
    for (int c = 0; c < C; ++c) sum[c] += local[c];
  }
  const double n = static_cast<double>(roi.width) * roi.height;
  for (int c = 0; c < C; ++c) out[c] = static_cast<double>(sum[c]) / n;
  return kOk;
}

// One-channel convenience form.
template <class T>
Status mean(const T* src, int srcStep, Size roi, double* out) {
  double m[1];
  Status st = mean<T, 1>(src, srcStep, roi, m);
  if (st == kOk) *out = m[0];
  return st;
}

}  // namespace prim
