#include "prim/pipeline_filter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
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

constexpr long long kParallelWork = 1 << 18;  // samples x taps worth a thread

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

// Outputs are combined in blocks held in registers: acc := k[0] p[0], then acc += k[j] p[j]
// for each further tap j, in that order per output (so a block gives the bits of the plain
// sum), and the block is stored once. A vector holds L lanes: 8 (one AVX register, two SSE
// ones in the baseline clone) or 16 (one AVX-512 register); a block of kWide vectors
// covers 4 L outputs, then single vectors, then a scalar tail.
template <int L>
struct LanesOf {
  typedef float type __attribute__((vector_size(4 * L)));
};
template <int L>
using Lanes = typename LanesOf<L>::type;
constexpr int kWide = 4;

// s[0 .. N) := the N L samples at p, as floats. 16-bit samples are converted by a plain
// loop, which the compiler turns into whole-register sign extensions and conversions.
template <int N, int L, class T>
__attribute__((always_inline)) inline void loadLanes(const T* p, Lanes<L>* s) {
  if constexpr (std::is_same_v<T, float>) {
#pragma GCC unroll 4
    for (int v = 0; v < N; ++v) std::memcpy(&s[v], p + v * L, sizeof(Lanes<L>));
  } else {
    float f[N * L];
    for (int i = 0; i < N * L; ++i) f[i] = static_cast<float>(p[i]);
    std::memcpy(s, f, sizeof f);
  }
}

template <class T>
__attribute__((always_inline)) inline void storeOutputs(const float* acc, T* out, int n) {
  if constexpr (std::is_same_v<T, float>) {
    std::memcpy(out, acc, sizeof(float) * static_cast<std::size_t>(n));
  } else {
    for (int i = 0; i < n; ++i) out[i] = detail::saturateFloat<T>(acc[i]);
  }
}

// out[x .. x + N L) from the taps' rows p[0 .. len - 1] at x.
template <int N, int L, class In, class Out>
__attribute__((always_inline)) inline void combineBlock(const In* const* p, const float* k, int len, int x,
                                                        Out* out) {
  Lanes<L> acc[N];
  Lanes<L> s[N];
  loadLanes<N, L>(p[0] + x, s);
#pragma GCC unroll 4
  for (int v = 0; v < N; ++v) acc[v] = k[0] * s[v];
  for (int j = 1; j < len; ++j) {
    loadLanes<N, L>(p[j] + x, s);
    const float kj = k[j];
#pragma GCC unroll 4
    for (int v = 0; v < N; ++v) acc[v] += kj * s[v];
  }
  if constexpr (std::is_same_v<Out, float>) {
#pragma GCC unroll 4
    for (int v = 0; v < N; ++v) std::memcpy(out + x + v * L, &acc[v], sizeof(Lanes<L>));
  } else {
    float a[N * L];
    std::memcpy(a, acc, sizeof a);
    storeOutputs(a, out + x, N * L);
  }
}

// out[x] = k[0] p[0][x] + k[1] p[1][x] + ... + k[len - 1] p[len - 1][x], summed in that
// order, for x in [0, n): the taps of the row and the column pass.
template <int L, class In, class Out>
__attribute__((always_inline)) inline void combineRowsOf(const In* const* p, const float* k, int len,
                                                         Out* __restrict out, int n) {
  int x = 0;
  for (; x + kWide * L <= n; x += kWide * L) combineBlock<kWide, L>(p, k, len, x, out);
  for (; x + L <= n; x += L) combineBlock<1, L>(p, k, len, x, out);
  for (; x < n; ++x) {
    float acc = k[0] * static_cast<float>(p[0][x]);
    for (int j = 1; j < len; ++j) acc += k[j] * static_cast<float>(p[j][x]);
    storeOutputs(&acc, out + x, 1);
  }
}

template <class In, class Out>
PRIM_DISPATCH void combineRowsNarrow(const In* const* p, const float* k, int len, Out* __restrict out, int n) {
  combineRowsOf<8>(p, k, len, out, n);
}

template <class In, class Out>
PRIM_WIDE void combineRowsWide(const In* const* p, const float* k, int len, Out* __restrict out, int n) {
  combineRowsOf<16>(p, k, len, out, n);
}

template <class In, class Out>
void combineRows(const In* const* p, const float* k, int len, Out* __restrict out, int n) {
  if (primWideVectors())
    combineRowsWide(p, k, len, out, n);
  else
    combineRowsNarrow(p, k, len, out, n);
}

// buf[i] := sample from + i of the row for i in [0, n), samples outside the row by `border`.
template <class T>
void widen(const T* in, int w, int from, int n, BorderType border, float borderValue, float* buf) {
  const int lo = std::clamp(-from, 0, n);            // first i inside the row
  const int hi = std::clamp(w - from, lo, n);         // first i past it
  const auto outside = [&](int i) {
    const int idx = borderIndex(from + i, w, border);
    buf[i] = idx < 0 ? borderValue : static_cast<float>(in[idx]);
  };
  for (int i = 0; i < lo; ++i) outside(i);
  for (int i = lo; i < hi; ++i) buf[i] = static_cast<float>(in[from + i]);
  for (int i = hi; i < n; ++i) outside(i);
}

// Row pass: dst(x) = sum_j rev[j] s(x - before + j) with rev the reversed kernel and
// before = len - 1 - anchor, which is the convolution about the anchor. Float rows are read
// in place where all taps fall inside the row; outputs whose taps reach past an end (and
// every output of a 16-bit row, whose samples are converted once) read a widened copy of
// the row with its border samples.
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
    float* buf = new (std::nothrow) float[bufLen];
    const float** bufTaps = new (std::nothrow) const float*[static_cast<std::size_t>(len)];
    const T** inTaps = new (std::nothrow) const T*[static_cast<std::size_t>(len)];
    const bool held = buf && bufTaps && inTaps;
    if (!held) {
#pragma omp atomic write
      failed = true;
    }
    if (held)
      for (int j = 0; j < len; ++j) bufTaps[j] = buf + j;
    const auto fromBuffer = [&](const T* in, T* out, int x0, int x1) {
      widen(in, w, x0 - before, x1 - x0 + len - 1, border, borderValue, buf);
      combineRows(bufTaps, rev.data(), len, out + x0, x1 - x0);
    };
#pragma omp for schedule(static)
    for (int y = 0; y < roi.height; ++y) {
      if (!held) continue;
      const T* in = rowPtr(src, srcStep, y);
      T* out = dstRows[y];
      if constexpr (std::is_same_v<T, float>) {
        const int left = std::min(before, w);              // outputs [0, left) reach left of the row
        const int right = std::max(w - after, left);       // outputs [right, w) reach right of it
        if (left > 0) fromBuffer(in, out, 0, left);
        if (right > left) {
          for (int j = 0; j < len; ++j) inTaps[j] = in + left - before + j;
          combineRows(inTaps, rev.data(), len, out + left, right - left);
        }
        if (w > right) fromBuffer(in, out, right, w);
      } else {
        fromBuffer(in, out, 0, w);
      }
    }
    delete[] inTaps;
    delete[] bufTaps;
    delete[] buf;
  };
  const int team = detail::teamFor(work, kParallelWork);
  if (detail::startsTeam(team > 1)) {
#pragma omp parallel num_threads(team) if (team > 1)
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
    const T** p = new (std::nothrow) const T*[static_cast<std::size_t>(len)];
    if (!p) {
#pragma omp atomic write
      failed = true;
    }
#pragma omp for schedule(static)
    for (int y = 0; y < roi.height; ++y) {
      if (!p) continue;
      for (int i = 0; i < len; ++i) p[i] = rows[y + len - 1 - i];
      combineRows(p, taps, len, rowPtr(dst, dstStep, y), w);
    }
    delete[] p;
  };
  const int team = detail::teamFor(work, kParallelWork);
  if (detail::startsTeam(team > 1)) {
#pragma omp parallel num_threads(team) if (team > 1)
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
