// Channel moves with conversion between packed layouts of 1, 3 and 4 channels (widths
// in pixels, steps in bytes): for every pixel, channels srcFirst .. srcFirst + NC - 1 of
// an SC-channel source go through op into channels dstFirst .. dstFirst + NC - 1 of a
// DC-channel destination; the destination's other channels keep their values. One pass,
// so a conversion from a 4-channel layout needs no temporary.
// Regions of at least kParallelSamples samples run their rows as an OpenMP loop (rows
// are independent, so results do not depend on the thread count).
// kOk, kNullPtrErr or kSizeErr (nothing written).
#pragma once
#include "prim/detail.h"

namespace prim {

constexpr long kParallelSamples = 1L << 18;  // samples worth a thread

template <int SC, int DC, int NC, class S, class D, class Op>
Status mapChannels(const S* src, int srcStep, int srcFirst, D* dst, int dstStep, int dstFirst, Size roi, Op op) {
  static_assert(NC <= SC && NC <= DC, "more channels moved than a pixel holds");
  if (Status st = detail::check(roi, src, dst)) return st;
  const int w = roi.width, h = roi.height;  // locals: 8-bit stores may alias anything
  const int team = detail::teamFor(static_cast<long long>(w) * h * NC, kParallelSamples);
  const auto row = [&](int y) {
    const S* __restrict s = rowPtr(src, srcStep, y) + srcFirst;
    D* __restrict d = rowPtr(dst, dstStep, y) + dstFirst;
    if constexpr (SC == NC && DC == NC) {  // whole pixels: one flat run of samples
      for (int i = 0; i < w * NC; ++i) d[i] = op(s[i]);
    } else {
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < NC; ++c) d[DC * x + c] = op(s[SC * x + c]);
    }
  };
  if (detail::startsTeam(team > 1)) {
#pragma omp parallel for schedule(static) num_threads(team) if (team > 1)
    for (int y = 0; y < h; ++y) row(y);
  } else {
    for (int y = 0; y < h; ++y) row(y);
  }
  return kOk;
}

// The sample conversion of prim/convert.h (integer -> float exact; float -> integer
// rounded to nearest, ties to even, saturated, NaN to the low end; integer -> integer
// saturated) as a channel move.
template <class D, class S>
inline D convertSample(S v) {
  if constexpr (std::is_same_v<S, D> || std::is_floating_point_v<D>)
    return static_cast<D>(v);
  else if constexpr (std::is_floating_point_v<S>)
    return detail::saturateFloat<D>(v);
  else
    return detail::saturateInt<D>(v);
}

template <class S, class D, int SC, int DC, int NC = 1>
Status convertChannels(const S* src, int srcStep, int srcFirst, D* dst, int dstStep, int dstFirst, Size roi) {
  return mapChannels<SC, DC, NC>(src, srcStep, srcFirst, dst, dstStep, dstFirst, roi,
                                 [](S v) { return convertSample<D>(v); });
}

}  // namespace prim
