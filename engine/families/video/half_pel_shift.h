// Sub-pixel phase filters: phase (dx, dy), dx and dy in {0, 1}, of a plane is the plane
// interpolated at (x + dx/2, y + dy/2), kept at the source's size (output pixel
// (2x + dx, 2y + dy) of a 2x enlargement).
//
// Integer-kernel family (halfPelShift*): one 7- or 6-tap kernel per direction (7 taps
// centred on the pixel for a 0 offset, 6 taps centred half a pixel right or below for a
// 1 offset), divisor 1024 (1028 for phase (1, 1), whose taps sum to 1028); phase (0, 0)
// is a mild 7 x 7 smoothing, not a copy. Only the inner rectangle (3, 3) .. (w - 4, h - 4)
// of the destination is written (rounded to nearest with ties to even, saturated); its
// 3-pixel frame keeps what it held. The destination is not resized: it must be at least
// the source's size. A source under 7 x 7 writes nothing and still gives 1.
//
// Bilinear family (bilinearHalfPelShift*): the rounded mean (ties to even) of two or, for
// (1, 1), four neighbours (mean of the two horizontal means of rows y and y + 1) over
// the (w - 1) x (h - 1) rectangle at the origin (last row and column not written);
// (0, 0) makes the destination a copy of the source, resized to it. Throws
// MemoryException when that copy or the (1, 1) temporary cannot be allocated.
//
// Every member returns 1, or 0 with nothing read or written when dx or dy is not 0 or 1.
// Three-plane members filter each plane alike.
#pragma once
#include <cstdint>

#include "foundation/plane_image.h"

int halfPelShift(const PlaneImage3<uint8_t>* src, PlaneImage3<uint8_t>* dst, int dx, int dy);
int halfPelShift16s(const PlaneImage3<int16_t>* src, PlaneImage3<int16_t>* dst, int dx, int dy);
int halfPelShiftPlane8u(const PlaneImage<uint8_t>* src, PlaneImage<uint8_t>* dst, int dx, int dy);
int halfPelShiftPlane16s(const PlaneImage<int16_t>* src, PlaneImage<int16_t>* dst, int dx, int dy);

int bilinearHalfPelShift(const PlaneImage3<uint8_t>* src, PlaneImage3<uint8_t>* dst, int dx, int dy);
int bilinearHalfPelShift16s(const PlaneImage3<int16_t>* src, PlaneImage3<int16_t>* dst, int dx, int dy);
int bilinearHalfPelShiftPlane8u(const PlaneImage<uint8_t>* src, PlaneImage<uint8_t>* dst, int dx, int dy);
int bilinearHalfPelShiftPlane16s(const PlaneImage<int16_t>* src, PlaneImage<int16_t>* dst, int dx, int dy);
