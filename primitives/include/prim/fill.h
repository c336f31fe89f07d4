// Fills (widths in pixels, steps in bytes). kOk, kNullPtrErr or kSizeErr.
#pragma once
#include "prim/detail.h"

namespace prim {

// Every sample of a C-channel image := value[c] of its channel.
template <class T, int C>
Status set(const T (&value)[C], T* dst, int dstStep, Size roi) {
  if (Status st = detail::check(roi, dst)) return st;
  for (int y = 0; y < roi.height; ++y) {
    T* __restrict d = rowPtr(dst, dstStep, y);
    for (int x = 0; x < roi.width; ++x)
      for (int c = 0; c < C; ++c) d[C * x + c] = value[c];
  }
  return kOk;
}

// Every sample of a one-channel plane := value.
template <class T>
Status set(T value, T* dst, int dstStep, Size roi) {
  const T v[1] = {value};
  return set<T, 1>(v, dst, dstStep, roi);
}

// Channel `channel` of a C-channel image := value; the other channels are kept.
template <class T, int C>
Status setChannel(T value, T* dst, int dstStep, int channel, Size roi) {
  if (Status st = detail::check(roi, dst)) return st;
  for (int y = 0; y < roi.height; ++y) {
    T* __restrict d = rowPtr(dst, dstStep, y) + channel;
    for (int x = 0; x < roi.width; ++x) d[C * x] = value;
  }
  return kOk;
}

}  // namespace prim
