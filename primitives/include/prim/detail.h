// Shared helpers of the primitives: argument checks and the rounding rules.
#pragma once
#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "prim/core.h"

namespace prim {
namespace detail {

inline Status check(Size s) { return isEmpty(s) ? kSizeErr : kOk; }

// Whether a row loop of a primitive enters the OpenMP runtime: when its work is `large`
// and the calling thread may use more than one thread, or inside an OpenMP parallel
// region (where the loop's own region, with the loop's `if (large)`, binds as before).
// Otherwise the loop runs on the calling thread without entering the runtime at all:
// inside the engine's parallel chunks, where many primitive calls run side by side on
// one thread each, a team of one would only cost the runtime's bookkeeping and locks.
// A loop's `omp for` then runs alone, outside any region, and covers every row.
inline bool startsTeam(bool large) { return omp_in_parallel() || (large && omp_get_max_threads() > 1); }

// Threads for a row loop of `work` samples (or samples x taps): one for each `perThread`
// of it, at most the calling thread's count. A team costs its start and a wait for its
// slowest member at the loop's end; a team of every core for a small plane is slower than
// one thread, and on a busy machine, where members wait to be scheduled, many times
// slower. The rows are cut the same way for any team, so the result does not change.
inline int teamFor(long long work, long long perThread) {
  const long long n = work / std::max(1LL, perThread);
  return static_cast<int>(std::clamp<long long>(n, 1, std::max(1, omp_get_max_threads())));
}

// An empty size is reported before a null pointer (an empty record has null data).
template <class... P>
inline Status check(Size s, const P*... ptrs) {
  if (isEmpty(s)) return kSizeErr;
  return ((ptrs == nullptr) || ...) ? kNullPtrErr : kOk;
}

// Saturating limits of an integer sample type, as float.
template <class T>
constexpr float lowest() { return static_cast<float>(std::numeric_limits<T>::lowest()); }
template <class T>
constexpr float highest() { return static_cast<float>(std::numeric_limits<T>::max()); }

// Rounds to nearest, ties to even, for |v| < 2^22, under the default rounding mode:
// adding and removing 1.5 x 2^23 leaves the integer the FPU rounded to. Branch-free so
// that row loops vectorise.
inline float roundHalfEven(float v) {
  constexpr float kMagic = 12582912.0f;
  return (v + kMagic) - kMagic;
}

// Float to integer sample: clamp to the target range (NaN goes to the low end), then
// round to nearest with ties to even, or toward zero.
template <class D, bool kTruncate = false>
inline D saturateFloat(float v) {
  const float lo = lowest<D>(), hi = highest<D>();
  // Rounding before the clamp gives the same result (the bounds are integers, and the
  // rounding keeps huge values huge) and lets the row loops vectorise.
  if constexpr (!kTruncate) v = roundHalfEven(v);
  v = v > lo ? v : lo;
  v = v < hi ? v : hi;
  return static_cast<D>(static_cast<int32_t>(v));  // through int32: vectorises for 8 and 16 bits
}

// Integer to integer sample, saturating (computed in the wider of int32 and the input
// type, so that 8- and 16-bit loops stay in 32-bit lanes).
template <class D, class V = int64_t>
inline D saturateInt(V v) {
  using W = std::conditional_t<(sizeof(V) < 4 || std::is_same_v<V, int32_t>), int32_t, int64_t>;
  const W w = static_cast<W>(v);
  constexpr W lo = std::numeric_limits<D>::lowest(), hi = std::numeric_limits<D>::max();
  return static_cast<D>(w < lo ? lo : (w > hi ? hi : w));
}

// v / 2^sf rounded to nearest with ties to even (sf >= 0), floor-based so that it holds
// for negative v too.
inline int32_t shiftRoundHalfEven(int32_t v, int sf) {
  if (sf <= 0) return v;
  return (v + (1 << (sf - 1)) - 1 + ((v >> sf) & 1)) >> sf;
}

// Applies op to every sample of C-channel rows: dst := op(src) (mapRows) or
// dst := op(a, b) (mapRows2).
template <class T, int C, class Op>
Status mapRows(const T* src, int srcStep, T* dst, int dstStep, Size roi, Op op) {
  if (Status st = check(roi, src, dst)) return st;
  for (int y = 0; y < roi.height; ++y) {
    const T* s = rowPtr(src, srcStep, y);
    T* d = rowPtr(dst, dstStep, y);
    for (int i = 0; i < roi.width * C; ++i) d[i] = op(s[i]);
  }
  return kOk;
}
template <class T, int C, class Op>
Status mapRows2(const T* a, int aStep, const T* b, int bStep, T* dst, int dstStep, Size roi, Op op) {
  if (Status st = check(roi, a, b, dst)) return st;
  for (int y = 0; y < roi.height; ++y) {
    const T* pa = rowPtr(a, aStep, y);
    const T* pb = rowPtr(b, bStep, y);
    T* d = rowPtr(dst, dstStep, y);
    for (int i = 0; i < roi.width * C; ++i) d[i] = op(pa[i], pb[i]);
  }
  return kOk;
}
}  // namespace detail
}  // namespace prim
