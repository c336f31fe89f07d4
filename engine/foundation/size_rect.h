// Size and rectangle records and power-of-two helpers.
#pragma once
#include <cstdint>

#include "foundation/plane_image.h"

inline void makeSize(IppiSize* s, int w, int h) { *s = {w, h}; }
inline void copySize(IppiSize* dst, const IppiSize* src) { *dst = *src; }
inline void makeRect(IppiRect* r, int x, int y, int w, int h) { *r = {x, y, w, h}; }
inline void makeRectAtSize(IppiRect* r, int x, int y, const IppiSize* s) { *r = {x, y, s->width, s->height}; }
inline void copyRect(IppiRect* dst, const IppiRect* src) { *dst = *src; }

// Smallest k in 0..31 with 2^k >= n; 31 when there is none; 0 for n <= 1.
inline int ceilLog2(int n) {
  for (int k = 0; k < 31; ++k)
    if ((int64_t{1} << k) >= n) return k;
  return 31;
}

// 2^ceilLog2(n) (2^31 for k = 31).
inline uint32_t ceilPow2(int n) { return uint32_t{1} << ceilLog2(n); }
