// Copies, fills and channel moves between packed layouts of 1, 3 and 4 channels and
// planes. Every operation works on a region of `roi` pixels; steps are in bytes; an empty
// region returns kSizeErr and touches nothing. Source and destination must not overlap
// unless stated.
#pragma once
#include <cstring>

#include "prim/core.h"
#include "prim/rows.h"

namespace prim {

// dst := src for C-channel pixels, one memory copy a row.
template <class T, int C = 1>
Status copy(const T* src, int srcStep, T* dst, int dstStep, Size roi) {
  if (isEmpty(roi)) return kSizeErr;
  const std::size_t rowBytes = sizeof(T) * C * static_cast<std::size_t>(roi.width);
  forEachRow(roi, C * static_cast<std::size_t>(roi.width), [&](int y) {
    std::memcpy(rowPtr(dst, dstStep, y), rowPtr(src, srcStep, y), rowBytes);
  });
  return kOk;
}

// Every channel of every pixel of dst := value.
template <class T, int C = 1>
Status set(T value, T* dst, int dstStep, Size roi) {
  if (isEmpty(roi)) return kSizeErr;
  const int n = roi.width * C;
  forEachRow(roi, static_cast<std::size_t>(n), [&](int y) {
    T* __restrict d = rowPtr(dst, dstStep, y);
    for (int i = 0; i < n; ++i) d[i] = value;
  });
  return kOk;
}

// The general channel move: for every pixel, channels srcFirst .. srcFirst+NC-1 of an
// SC-channel source go through f into channels dstFirst .. dstFirst+NC-1 of a DC-channel
// destination; the destination's other channels are left as they are.
template <int SC, int DC, int NC, class S, class D, class F>
Status mapChannels(const S* src, int srcStep, int srcFirst, D* dst, int dstStep, int dstFirst,
                   Size roi, F f) {
  static_assert(NC <= SC && NC <= DC, "more channels moved than a pixel holds");
  if (isEmpty(roi)) return kSizeErr;
  forEachRow(roi, static_cast<std::size_t>(roi.width) * NC, [&](int y) {
    const S* __restrict s = rowPtr(src, srcStep, y) + srcFirst;
    D* __restrict d = rowPtr(dst, dstStep, y) + dstFirst;
    for (int x = 0; x < roi.width; ++x)
      for (int c = 0; c < NC; ++c) d[x * DC + c] = f(s[x * SC + c]);
  });
  return kOk;
}

// Copies NC channels between packed layouts: extraction (SC = 3 or 4, DC = 1),
// insertion (SC = 1, DC = 3 or 4), channel to channel (SC, DC > 1).
template <class T, int SC, int DC, int NC = 1>
Status copyChannels(const T* src, int srcStep, int srcFirst, T* dst, int dstStep, int dstFirst,
                    Size roi) {
  return mapChannels<SC, DC, NC>(src, srcStep, srcFirst, dst, dstStep, dstFirst, roi,
                                 [](T v) { return v; });
}

// Planes to packed pixels: channel c of dst := plane c (all planes share srcStep).
template <class T, int C>
Status interleave(const T* const src[C], int srcStep, T* dst, int dstStep, Size roi) {
  if (isEmpty(roi)) return kSizeErr;
  forEachRow(roi, static_cast<std::size_t>(roi.width) * C, [&](int y) {
    T* __restrict d = rowPtr(dst, dstStep, y);
    for (int c = 0; c < C; ++c) {
      const T* __restrict s = rowPtr(src[c], srcStep, y);
      for (int x = 0; x < roi.width; ++x) d[x * C + c] = s[x];
    }
  });
  return kOk;
}

// Packed pixels to planes: plane c := channel c of src (all planes share dstStep).
template <class T, int C>
Status deinterleave(const T* src, int srcStep, T* const dst[C], int dstStep, Size roi) {
  if (isEmpty(roi)) return kSizeErr;
  forEachRow(roi, static_cast<std::size_t>(roi.width) * C, [&](int y) {
    const T* __restrict s = rowPtr(src, srcStep, y);
    for (int c = 0; c < C; ++c) {
      T* __restrict d = rowPtr(dst[c], dstStep, y);
      for (int x = 0; x < roi.width; ++x) d[x] = s[x * C + c];
    }
  });
  return kOk;
}

}  // namespace prim
