// Border utilities: edge replication into the outer bands of an image, band copies
// between images of one size, and extension of an image into a larger one.
//
// Replication (padReplicate and the raw replicateBufferBorder forms), over a region of
// w x h pixels: rows 0 .. top-1 := row top; rows h-bottom .. h-1 := row h-bottom-1
// (whole rows); then in every row columns 0 .. left-1 := column left and columns
// w-right .. w-1 := column w-right-1. Corners so take the nearest inner corner pixel.
// Bands of 0 or less are skipped; bands reaching across the region are clipped to it.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "foundation/img.h"
#include "prim/core.h"

// Raw form over N interleaved samples a pixel (a column is a whole pixel).
template <class T, int N = 1>
void replicateEdges(T* data, int step, prim::Size size, int top, int bottom, int left, int right) {
  const int w = size.width, h = size.height;
  if (w <= 0 || h <= 0) return;
  top = std::min(top, h - 1);
  bottom = std::min(bottom, h - 1);
  left = std::min(left, w - 1);
  right = std::min(right, w - 1);
  const std::size_t rowBytes = sizeof(T) * N * static_cast<std::size_t>(w);
  for (int y = 0; y < top; ++y) std::memcpy(prim::rowPtr(data, step, y), prim::rowPtr(data, step, top), rowBytes);
  for (int y = h - bottom; y < h; ++y)
    std::memcpy(prim::rowPtr(data, step, y), prim::rowPtr(data, step, h - bottom - 1), rowBytes);
  if (left <= 0 && right <= 0) return;
  for (int y = 0; y < h; ++y) {
    T* __restrict r = prim::rowPtr(data, step, y);
    for (int x = 0; x < left; ++x)
      for (int c = 0; c < N; ++c) r[x * N + c] = r[left * N + c];
    const int src = w - right - 1;
    for (int x = w - right; x < w; ++x)
      for (int c = 0; c < N; ++c) r[x * N + c] = r[src * N + c];
  }
}

// Replication over the image's region of interest. Used for GIMG<float>, IMG3<float>,
// GIMG<short>, GIMG<unsigned short> and GIMG<unsigned char>.
template <class T, int N>
void padReplicate(IMG<T, N>* img, int left, int top, int right, int bottom) {
  replicateEdges<T, N>(img->roiOrigin, img->step, img->roiSize(), top, bottom, left, right);
}

// Raw buffers; the size includes the bands.
void replicateBufferBorder32f(float* data, int step, prim::Size size, int top, int bottom, int left,
                              int right);
void replicateBufferBorder8u(uint8_t* data, int step, prim::Size size, int top, int bottom, int left,
                             int right);
void replicateBufferBorder8uC3(uint8_t* data, int step, prim::Size size, int top, int bottom, int left,
                               int right);

// Band copies between two images of one size, from their region-of-interest origins over
// the source's width and height: the top band, the bottom band, the left band, the
// right band. copyBorderBands32f skips a band of 0 or less; the others copy bandHeight
// rows at the top and bottom and bandWidth columns at the left and right. Bands are
// clipped to the image.
void copyBorderBands32f(const GIMG<float>* src, GIMG<float>* dst, int top, int bottom, int left, int right);
void copyBorderBands8u(const GIMG<unsigned char>* src, GIMG<unsigned char>* dst, int bandWidth, int bandHeight);
void copyBorderBands16s(const GIMG<short>* src, GIMG<short>* dst, int bandWidth, int bandHeight);
void copyBorderBands16u(const GIMG<unsigned short>* src, GIMG<unsigned short>* dst, int bandWidth,
                        int bandHeight);
void copyBufferBorderBands16s(const int16_t* src, int srcStep, int16_t* dst, int dstStep, prim::Size size,
                              int bandWidth, int bandHeight);
// Sets the same four bands of the image to value.
void setBorderBands8u(GIMG<unsigned char>* img, uint8_t value, int bandWidth, int bandHeight);

// Copies the overlap of src (w x h) into dst (W x H), then repeats dst's row h-1 into
// rows h .. H-1 and, in every row, column w-1 into columns w .. W-1. Returns 1.
int copyExtend32f(const GIMG<float>* src, GIMG<float>* dst);
