// Copies the frame of a region from one plane to another: the top and bottom bandHeight
// rows over the full width and the left and right bandWidth columns over the full
// height. Bands wider than half the region overlap and simply cover it; nothing outside
// the region is touched.
#pragma once
#include <algorithm>

#include "prim/copy.h"

template <class T>
void copyFrame(const T* src, int srcStep, T* dst, int dstStep, prim::Size size, int bandWidth,
               int bandHeight) {
  const int w = size.width, h = size.height;
  if (w <= 0 || h <= 0) return;
  const int top = std::clamp(bandHeight, 0, h);
  const int bottom = std::max(h - bandHeight, top);
  const int left = std::clamp(bandWidth, 0, w);
  const int right = std::max(w - bandWidth, left);
  prim::copy(src, srcStep, dst, dstStep, prim::Size{w, top});
  prim::copy(prim::rowPtr(src, srcStep, bottom), srcStep, prim::rowPtr(dst, dstStep, bottom), dstStep,
             prim::Size{w, h - bottom});
  prim::copy(src, srcStep, dst, dstStep, prim::Size{left, h});
  prim::copy(src + right, srcStep, dst + right, dstStep, prim::Size{w - right, h});
}
