#include "prim/pipeline_filter.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <vector>

#include "prim/detail.h"
#include "dispatch.h"

namespace prim {

int borderIndex(int i, int n, BorderType b) {
  if (i >= 0 && i < n) return i;
  switch (b) {
    case kBorderConst:
      return -1;
    case kBorderRepl:
      return i < 0 ? 0 : n - 1;
    case kBorderWrap: {
      const int m = i % n;
      return m < 0 ? m + n : m;
    }
    case kBorderMirror: {
      if (n == 1) return 0;
      const int period = 2 * n - 2;
      int m = i % period;
      if (m < 0) m += period;
      return m < n ? m : period - m;
    }
    case kBorderMirrorR: {
      const int period = 2 * n;
      int m = i % period;
      if (m < 0) m += period;
      return m < n ? m : period - 1 - m;
    }
  }
  return -1;
}

namespace {

constexpr long long kParallelWork = 1 << 18;  // samples x taps below which one thread runs

bool validBorder(BorderType b) { return b >= kBorderConst && b <= kBorderMirrorR; }

Status checkArgs(Size roi, int len, int anchor, const void* a, const void* b, const void* k) {
  if (isEmpty(roi) || len <= 0 || anchor < 0 || anchor >= len) return kSizeErr;
  return a && b && k ? kOk : kNullPtrErr;
}

// Float taps of an integer kernel: tap / divisor in single precision.
std::vector<float> scaledTaps(const int16_t* kernel, int len, int divisor) {
  std::vector<float> t(static_cast<std::size_t>(len));
  for (int i = 0; i < len; ++i) t[i] = static_cast<float>(kernel[i]) / static_cast<float>(divisor);
  return t;
}

template <class T>
inline void storeRow(const float* __restrict acc, T* __restrict out, int w) {
  if constexpr (std::is_same_v<T, float>) {
    std::copy(acc, acc + w, out);
  } else {
    for (int x = 0; x < w; ++x) out[x] = detail::saturateFloat<T>(acc[x]);
  }
}

// acc[x] := k in[x], and acc[x] += k in[x]: the taps of the row and column passes.
template <class T>
PRIM_DISPATCH void scaleRow(float* __restrict acc, const T* __restrict in, float k, int w) {
  for (int x = 0; x < w; ++x) acc[x] = k * static_cast<float>(in[x]);
}
template <class T>
PRIM_DISPATCH void addScaledRow(float* __restrict acc, const T* __restrict in, float k, int w) {
  for (int x = 0; x < w; ++x) acc[x] += k * static_cast<float>(in[x]);
}

// Row pass. Each input row is widened into a buffer with len - 1 - anchor samples of
// border on the left and anchor on the right; then acc[x] = sum_j rev[j] * buf[x + j]
// with rev the reversed kernel, which is the convolution about the anchor.
template <class T>
Status rowPass(const T* src, int srcStep, T* const* dstRows, Size roi, const float* taps, int len,
               int anchor, BorderType border, float borderValue) {
  const int w = roi.width;
  const int before = len - 1 - anchor;
  const int after = anchor;
  std::vector<float> rev(taps, taps + len);
  std::reverse(rev.begin(), rev.end());
  const long long work = static_cast<long long>(w) * roi.height * len;
  bool failed = false;
  const auto rows = [&] {
    const std::size_t bufLen = static_cast<std::size_t>(w) + len - 1;
    float* buf = new (std::nothrow) float[bufLen + static_cast<std::size_t>(w)];
    if (!buf) {
#pragma omp atomic write
      failed = true;
    }
#pragma omp for schedule(static)
    for (int y = 0; y < roi.height; ++y) {
      if (!buf) continue;
      const T* __restrict in = rowPtr(src, srcStep, y);
      float* __restrict acc = buf + bufLen;
      for (int j = 0; j < before; ++j) {
        const int idx = borderIndex(j - before, w, border);
        buf[j] = idx < 0 ? borderValue : static_cast<float>(in[idx]);
      }
      float* __restrict mid = buf + before;
      for (int x = 0; x < w; ++x) mid[x] = static_cast<float>(in[x]);
      for (int j = 0; j < after; ++j) {
        const int idx = borderIndex(w + j, w, border);
        mid[w + j] = idx < 0 ? borderValue : static_cast<float>(in[idx]);
      }
      scaleRow(acc, buf, rev[0], w);
      for (int j = 1; j < len; ++j) addScaledRow(acc, buf + j, rev[j], w);
      storeRow(acc, dstRows[y], w);
    }
    delete[] buf;
  };
  if (detail::startsTeam(work > kParallelWork)) {
#pragma omp parallel if (work > kParallelWork)
    rows();
  } else {
    rows();
  }
  return failed ? kMemErr : kOk;
}

// Column pass over a table of input rows (table entry y + len - 1 - i meets tap i).
template <class T>
Status columnPass(const T* const* rows, T* dst, int dstStep, Size roi, const float* taps, int len) {
  const int w = roi.width;
  const long long work = static_cast<long long>(w) * roi.height * len;
  bool failed = false;
  const auto pass = [&] {
    float* acc = new (std::nothrow) float[static_cast<std::size_t>(w)];
    if (!acc) {
#pragma omp atomic write
      failed = true;
    }
#pragma omp for schedule(static)
    for (int y = 0; y < roi.height; ++y) {
      if (!acc) continue;
      const T* const* r = rows + y + len - 1;
      scaleRow(acc, r[0], taps[0], w);
      for (int i = 1; i < len; ++i) addScaledRow(acc, r[-i], taps[i], w);
      storeRow(acc, rowPtr(dst, dstStep, y), w);
    }
    delete[] acc;
  };
  if (detail::startsTeam(work > kParallelWork)) {
#pragma omp parallel if (work > kParallelWork)
    pass();
  } else {
    pass();
  }
  return failed ? kMemErr : kOk;
}

}  // namespace

Status filterRowBorder(const float* src, int srcStep, float* const* dstRows, Size roi,
                       const float* kernel, int len, int anchor, BorderType border,
                       float borderValue) {
  if (Status s = checkArgs(roi, len, anchor, src, dstRows, kernel)) return s;
  if (!validBorder(border)) return kBorderErr;
  return rowPass(src, srcStep, dstRows, roi, kernel, len, anchor, border, borderValue);
}

Status filterRowBorder(const int16_t* src, int srcStep, int16_t* const* dstRows, Size roi,
                       const int16_t* kernel, int len, int anchor, BorderType border,
                       int16_t borderValue, int divisor) {
  if (Status s = checkArgs(roi, len, anchor, src, dstRows, kernel)) return s;
  if (divisor == 0) return kSizeErr;
  if (!validBorder(border)) return kBorderErr;
  const std::vector<float> taps = scaledTaps(kernel, len, divisor);
  return rowPass(src, srcStep, dstRows, roi, taps.data(), len, anchor, border,
                 static_cast<float>(borderValue));
}

Status filterColumnRows(const float* const* srcRows, float* dst, int dstStep, Size roi,
                        const float* kernel, int len) {
  if (Status s = checkArgs(roi, len, 0, srcRows, dst, kernel)) return s;
  return columnPass(srcRows, dst, dstStep, roi, kernel, len);
}

Status filterColumnRows(const int16_t* const* srcRows, int16_t* dst, int dstStep, Size roi,
                        const int16_t* kernel, int len, int divisor) {
  if (Status s = checkArgs(roi, len, 0, srcRows, dst, kernel)) return s;
  if (divisor == 0) return kSizeErr;
  const std::vector<float> taps = scaledTaps(kernel, len, divisor);
  return columnPass(srcRows, dst, dstStep, roi, taps.data(), len);
}

}  // namespace prim
