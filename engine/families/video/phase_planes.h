// A 2x enlargement held as four phase planes of the source's size, always passed in the
// order p00, p10, p01, p11: phase (dx, dy) holds output pixel (2x + dx, 2y + dy). These
// routines interleave the phases into a plane or a packed frame of twice the size, split
// a plane into its phases, and move one field (the even rows, field 0, or the odd rows,
// field 1) of a packed frame to a half-height buffer and back. All four phases are taken
// to have the size of p00.
//
// Clipped phase store (storeSR2XPhases8u/16s, yCbCrPlanesToARGB8): phase sample
// (sx + j, sy + i) of phase (dx, dy) goes to destination pixel (2 (outX + j) + dx,
// 2 (outY + i) + dy) for j < w, i < h. Nothing is written and the result is 0 unless
// outX >= 0, outY >= 0, 2 outX < W and 2 outY < H; otherwise every such pixel that lies
// inside the W x H destination (and whose phase sample lies inside the phase) is written,
// edge column and row included, and the result is 1.
#pragma once
#include <cstdint>

#include "foundation/plane_image.h"

// 0 when 2 w > dst width or 2 h > dst height; else all four phases into dst (the rest of
// dst untouched) and 1.
int assemble2x2Planes8u(const PlaneImage<uint8_t>* p00, const PlaneImage<uint8_t>* p10, const PlaneImage<uint8_t>* p01,
                        const PlaneImage<uint8_t>* p11, PlaneImage<uint8_t>* dst);
int assemble2x2Planes16s(const PlaneImage<int16_t>* p00, const PlaneImage<int16_t>* p10,
                         const PlaneImage<int16_t>* p01, const PlaneImage<int16_t>* p11, PlaneImage<int16_t>* dst);
// The inverse: 0 unless src is exactly 2 w x 2 h; else 1.
int split2x2Planes8u(const PlaneImage<uint8_t>* src, PlaneImage<uint8_t>* p00, PlaneImage<uint8_t>* p10,
                     PlaneImage<uint8_t>* p01, PlaneImage<uint8_t>* p11);

// Clipped phase stores into one plane.
int storeSR2XPhases8u(const PlaneImage<uint8_t>* p00, const PlaneImage<uint8_t>* p10, const PlaneImage<uint8_t>* p01,
                      const PlaneImage<uint8_t>* p11, int sx, int sy, PlaneImage<uint8_t>* dst, int outX, int outY,
                      int w, int h);
int storeSR2XPhases16s(const PlaneImage<int16_t>* p00, const PlaneImage<int16_t>* p10, const PlaneImage<int16_t>* p01,
                       const PlaneImage<int16_t>* p11, int sx, int sy, PlaneImage<int16_t>* dst, int outX, int outY,
                       int w, int h);
// Clipped phase store of YCbCr phases (convert != 0: BT.601 to RGB; 0: already RGB) into
// bytes 1..3 of an ARGB8 frame (byte 0 untouched). tmp is not needed.
int yCbCrPlanesToARGB8(const PlaneImage3<uint8_t>* p00, const PlaneImage3<uint8_t>* p10,
                       const PlaneImage3<uint8_t>* p01, const PlaneImage3<uint8_t>* p11, int sx, int sy, uint8_t* dst,
                       int dstStep, int W, int H, int outX, int outY, int w, int h, int convert,
                       PlaneImage3<uint8_t>* tmp);
// Whole phases into an RGB8 frame (step in bytes) of width x H pixels: rows and columns
// beyond the frame are left out. tmp is not needed.
void yCbCrPlanesToRGB8(const PlaneImage3<uint8_t>* p00, const PlaneImage3<uint8_t>* p10,
                       const PlaneImage3<uint8_t>* p01, const PlaneImage3<uint8_t>* p11, uint8_t* dst, int dstStep,
                       int width, int H, int convert, PlaneImage3<uint8_t>* tmp);
// 16-bit YUV phases (convert != 0: through the engine's YUV to RGB, else already RGB)
// into an RGB16 frame (step in 16-bit elements) of width x H pixels, clipped likewise.
// Throws MemoryException when a temporary cannot be had.
void exportRGB16Planes(const PlaneImage3<int16_t>* p00, const PlaneImage3<int16_t>* p10,
                       const PlaneImage3<int16_t>* p01, const PlaneImage3<int16_t>* p11, uint16_t* dst, int dstStep,
                       int width, int H, int convert);

// Fields of packed frames whose rows are exactly W pixels apart (3 bytes a pixel for
// RGB8, three 16-bit samples for RGB16): row k of the half-height buffer (k < H / 2) is
// frame row 2 k + field. Throws std::invalid_argument for a field other than 0 or 1.
void extractFieldRGB8(int field, const uint8_t* frame, int W, int H, uint8_t* dst);
void insertFieldRGB8(int field, uint8_t* frame, int W, int H, const uint8_t* src);
void extractFieldRGB16(int field, const uint16_t* frame, int W, int H, uint16_t* dst);
void insertFieldRGB16(int field, uint16_t* frame, int W, int H, const uint16_t* src);
