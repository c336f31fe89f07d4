// Copies between planes and interleaved layouts (widths in pixels, steps in bytes).
// Each returns kOk, kNullPtrErr or kSizeErr (nothing written).
#pragma once
#include <cstring>

#include "prim/detail.h"

namespace prim {

// dst := src, C interleaved channels.
template <class T, int C = 1>
Status copy(const T* src, int srcStep, T* dst, int dstStep, Size roi) {
  if (Status st = detail::check(roi, src, dst)) return st;
  for (int y = 0; y < roi.height; ++y)
    std::memcpy(rowPtr(dst, dstStep, y), rowPtr(src, srcStep, y), sizeof(T) * C * roi.width);
  return kOk;
}

// One-channel plane := channel `channel` of a C-channel image.
template <class T, int C>
Status extractChannel(const T* src, int srcStep, int channel, T* dst, int dstStep, Size roi) {
  if (Status st = detail::check(roi, src, dst)) return st;
  for (int y = 0; y < roi.height; ++y) {
    const T* __restrict s = rowPtr(src, srcStep, y) + channel;
    T* __restrict d = rowPtr(dst, dstStep, y);
    for (int x = 0; x < roi.width; ++x) d[x] = s[C * x];
  }
  return kOk;
}

// Channel `channel` of a C-channel image := one-channel plane; the other channels keep
// their values.
template <class T, int C>
Status insertChannel(const T* src, int srcStep, T* dst, int dstStep, int channel, Size roi) {
  if (Status st = detail::check(roi, src, dst)) return st;
  for (int y = 0; y < roi.height; ++y) {
    const T* __restrict s = rowPtr(src, srcStep, y);
    T* __restrict d = rowPtr(dst, dstStep, y) + channel;
    for (int x = 0; x < roi.width; ++x) d[C * x] = s[x];
  }
  return kOk;
}

// Interleaves C planes (one shared step) into channels 0 .. C - 1.
template <class T, int C>
Status interleave(const T* const planes[C], int planeStep, T* dst, int dstStep, Size roi) {
  for (int c = 0; c < C; ++c)
    if (Status st = insertChannel<T, C>(planes[c], planeStep, dst, dstStep, c, roi)) return st;
  return kOk;
}

// Splits channels 0 .. C - 1 into C planes (one shared step).
template <class T, int C>
Status deinterleave(const T* src, int srcStep, T* const planes[C], int planeStep, Size roi) {
  for (int c = 0; c < C; ++c)
    if (Status st = extractChannel<T, C>(src, srcStep, c, planes[c], planeStep, roi)) return st;
  return kOk;
}

// dst := src at every pixel whose mask byte is not 0; other pixels keep their values.
template <class T, int C = 1>
Status copyMasked(const T* src, int srcStep, T* dst, int dstStep, const uint8_t* mask, int maskStep,
                  Size roi) {
  if (Status st = detail::check(roi, src, dst, mask)) return st;
  for (int y = 0; y < roi.height; ++y) {
    const T* __restrict s = rowPtr(src, srcStep, y);
    T* __restrict d = rowPtr(dst, dstStep, y);
    const uint8_t* __restrict m = rowPtr(mask, maskStep, y);
    for (int x = 0; x < roi.width; ++x)
      for (int c = 0; c < C; ++c) d[C * x + c] = m[x] ? s[C * x + c] : d[C * x + c];
  }
  return kOk;
}

// dst := the transpose of src: dst(x, y) = src(y, x) for the srcRoi.width x srcRoi.height
// block of src (dst is srcRoi.height wide and srcRoi.width high). Blocks of 32 x 32 keep
// both sides in cache.
template <class T>
Status transpose(const T* src, int srcStep, T* dst, int dstStep, Size srcRoi) {
  if (Status st = detail::check(srcRoi, src, dst)) return st;
  constexpr int kTile = 32;
  for (int y0 = 0; y0 < srcRoi.height; y0 += kTile)
    for (int x0 = 0; x0 < srcRoi.width; x0 += kTile) {
      const int y1 = y0 + kTile < srcRoi.height ? y0 + kTile : srcRoi.height;
      const int x1 = x0 + kTile < srcRoi.width ? x0 + kTile : srcRoi.width;
      for (int x = x0; x < x1; ++x) {
        T* __restrict d = rowPtr(dst, dstStep, x);
        for (int y = y0; y < y1; ++y) d[y] = rowPtr(src, srcStep, y)[x];
      }
    }
  return kOk;
}

}  // namespace prim
