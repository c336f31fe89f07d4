/*
 * Converts between real planes and interleaved (re, im) planes and weights complex rows by real
 * factors, one row at a time on the calling thread. The in-place scaling and the two part
 * extractors only forward to shared loops. A complex row spans 2 x width floats.
 */
#include "families/filters/complex_planes.h"

using prim::rowPtr;

void realToComplex32f(const float* src, int srcStep, float* dst, int dstStep, const IppiSize* size) {
  for (int y = 0; y < size->height; ++y) {
    const float* __restrict s = rowPtr(src, srcStep, y);
    float* __restrict d = rowPtr(dst, dstStep, y);
    for (int x = 0; x < size->width; ++x) {
      d[2 * x] = s[x];
      d[2 * x + 1] = 0.0f;
    }
  }
}

void scaleComplexByReal32f(const float* src, int srcStep, float* dst, int dstStep, const IppiSize* size) {
  // Makes src2 and dst the same rows, so the row pointers in complexMultiply32f must stay without
  // __restrict.
  complexMultiply32f(src, srcStep, dst, dstStep, dst, dstStep, size);
}

void complexMultiply32f(const float* src1, int step1, const float* src2, int step2, float* dst, int dstStep,
                        const IppiSize* size) {
  for (int y = 0; y < size->height; ++y) {
    const float* r = rowPtr(src1, step1, y);
    const float* c = rowPtr(src2, step2, y);
    float* d = rowPtr(dst, dstStep, y);
    for (int x = 0; x < size->width; ++x) {
      d[2 * x] = c[2 * x] * r[x];
      d[2 * x + 1] = c[2 * x + 1] * r[x];
    }
  }
}

namespace {
// part shifts the start by 0 or 1 floats and the stride of 2 keeps to that component: part 1 at x
// = 3 reads float 7.
void complexPart(const float* src, int srcStep, float* dst, int dstStep, const IppiSize* size, int part) {
  for (int y = 0; y < size->height; ++y) {
    const float* __restrict s = rowPtr(src, srcStep, y) + part;
    float* __restrict d = rowPtr(dst, dstStep, y);
    for (int x = 0; x < size->width; ++x) d[x] = s[2 * x];
  }
}
}  // namespace

void complexRealPart32f(const float* src, int srcStep, float* dst, int dstStep, const IppiSize* size) {
  complexPart(src, srcStep, dst, dstStep, size, 0);
}

void complexImagPart32f(const float* src, int srcStep, float* dst, int dstStep, const IppiSize* size) {
  complexPart(src, srcStep, dst, dstStep, size, 1);
}
