// Band copies and band fills between images of one size.
#include <algorithm>

#include "foundation/borders.h"
#include "prim/copy.h"
#include "prim/fill.h"

namespace {

template <class T>
const T* at(const T* base, int step, int x, int y) {
  return prim::rowPtr(base, step, y) + x;
}
template <class T>
T* at(T* base, int step, int x, int y) {
  return prim::rowPtr(base, step, y) + x;
}

// One band copy per side whose size is above 0, clipped to the image: top, bottom,
// left, right.
template <class T>
void copyBands(const T* src, int srcStep, T* dst, int dstStep, prim::Size size, int top, int bottom,
               int left, int right) {
  // Clipping keeps the far bands' start at 0 or above: a bottom band of 10 on 6 rows becomes 6 and
  // starts at row 0. Negative sizes pass through min unchanged and are skipped by the tests below.
  const int w = size.width, h = size.height;
  top = std::min(top, h);
  bottom = std::min(bottom, h);
  left = std::min(left, w);
  right = std::min(right, w);
  if (top > 0) prim::copy(src, srcStep, dst, dstStep, {w, top});
  if (bottom > 0) prim::copy(at(src, srcStep, 0, h - bottom), srcStep, at(dst, dstStep, 0, h - bottom), dstStep, {w, bottom});
  // The side bands span the full height, so corners are copied a second time from the same source
  // pixels.
  if (left > 0) prim::copy(src, srcStep, dst, dstStep, {left, h});
  if (right > 0) prim::copy(at(src, srcStep, w - right, 0), srcStep, at(dst, dstStep, w - right, 0), dstStep, {right, h});
}

template <class T>
void copyImageBands(const GIMG<T>* src, GIMG<T>* dst, int top, int bottom, int left, int right) {
  // Only the source's size limits the bands, so the destination must hold at least as many rows
  // and columns from its origin.
  copyBands<T>(src->roiOrigin, src->step, dst->roiOrigin, dst->step, src->size(), top, bottom, left, right);
}

}  // namespace

void copyBorderBands32f(const GIMG<float>* src, GIMG<float>* dst, int top, int bottom, int left, int right) {
  copyImageBands(src, dst, top, bottom, left, right);
}

void copyBorderBands8u(const GIMG<unsigned char>* src, GIMG<unsigned char>* dst, int bandWidth, int bandHeight) {
  // The public order is width then height, but the helper takes top and bottom first, so the
  // height is passed before the width.
  copyImageBands(src, dst, bandHeight, bandHeight, bandWidth, bandWidth);
}

void copyBorderBands16s(const GIMG<short>* src, GIMG<short>* dst, int bandWidth, int bandHeight) {
  copyImageBands(src, dst, bandHeight, bandHeight, bandWidth, bandWidth);
}

void copyBorderBands16u(const GIMG<unsigned short>* src, GIMG<unsigned short>* dst, int bandWidth,
                        int bandHeight) {
  copyImageBands(src, dst, bandHeight, bandHeight, bandWidth, bandWidth);
}

void copyBufferBorderBands16s(const int16_t* src, int srcStep, int16_t* dst, int dstStep, prim::Size size,
                              int bandWidth, int bandHeight) {
  copyBands(src, srcStep, dst, dstStep, size, bandHeight, bandHeight, bandWidth, bandWidth);
}

void setBorderBands8u(GIMG<unsigned char>* img, uint8_t value, int bandWidth, int bandHeight) {
  const int w = img->width, h = img->height, step = img->step;
  // A band wider than the image shrinks to it: bandWidth 8 on 5 columns gives 5, and both side
  // bands then cover the whole image.
  const int bh = std::min(bandHeight, h), bw = std::min(bandWidth, w);
  uint8_t* o = img->roiOrigin;
  if (bh > 0) {
    prim::set(value, o, step, {w, bh});
    prim::set(value, at(o, step, 0, h - bh), step, {w, bh});
  }
  // Tested apart from bh, so a zero band height still leaves the side bands set.
  if (bw > 0) {
    prim::set(value, o, step, {bw, h});
    prim::set(value, at(o, step, w - bw, 0), step, {bw, h});
  }
}
