// Moving video frames between packed pixels and plane records.
//
// Packed layouts: RGB8 (3 bytes R, G, B), ARGB8 (4 bytes, R, G, B in bytes 1..3, byte 0
// never read or written), RGB16 (three 16-bit samples), ARGB16 (four 16-bit samples,
// R, G, B in samples 1..3, sample 0 never read or written). Steps are in bytes unless a
// routine says otherwise. 8-bit colour transforms: families/video/frame_colour8.h; 16-bit ones go
// through float planes (BT.601 over the range 0..32767) or the engine's YUV planes.
//
// Window fetch (the routines taking a frame of W x H and a signed origin (x, y)): the
// destination's w x h pixels are frame pixels (x + j, y + i), where a position outside
// the frame takes the nearest frame pixel (edge replication, corners included). A window
// wholly outside the frame repeats the nearest edge pixel.
//
// The luma window and the plane windows follow the same rule as the colour windows at
// the bottom edge too. Stopping them one row short where they run past the frame (and
// repeating the row before the last) would drop the frame's last row from every block
// that reaches it: the 2x zooms would enlarge row H - 2 in its place, and the ARGB zoom,
// whose chroma window keeps that row, would pair one row's luma with the next row's
// chroma.
//
// Store rule (routines taking a frame of W x H, an origin (outX, outY) and a size w x h):
// nothing is written and the result is 0 unless 0 <= outX < W and 0 <= outY < H; else the
// w' x h' block with w' = min(w, W - outX), h' = min(h, H - outY) (also kept inside the
// source planes) is written and the result is 1.
//
// Caller-owned temporaries (`tmp`) of the older interface are accepted and not needed:
// the routines convert straight into their destinations. Temporaries they do need are
// allocated and released inside; failure throws MemoryException.
#pragma once
#include <cstdint>

#include "foundation/plane_image.h"

// Window fetches ----------------------------------------------------------------------

// RGB8 frame of width x height into BT.601 YCbCr planes of dst's size, from (0, 0); rows
// and columns beyond the frame repeat its last row and column. Returns 0 when done,
// prim::kNullPtrErr for a null frame or destination.
int rgb8ToYCbCrPlanes(const uint8_t* src, int srcStep, int width, int height, PlaneImage3<uint8_t>* dst,
                      PlaneImage3<uint8_t>* tmp);
// ARGB8 window into BT.601 YCbCr planes (dst's size). 0 when src is null, else 1.
int argb8ToYCbCrPlanes(const uint8_t* src, int srcStep, int W, int H, int x, int y, PlaneImage3<uint8_t>* dst,
                       PlaneImage3<uint8_t>* tmp);
// The same into three plane records of dstY's size (each with its own step).
int argb8ToYCbCrSeparatePlanes(const uint8_t* src, int srcStep, int W, int H, int x, int y, PlaneImage<uint8_t>* dstY,
                               PlaneImage<uint8_t>* dstCb, PlaneImage<uint8_t>* dstCr, PlaneImage3<uint8_t>* tmp);
// ARGB16 window (samples 0..32768) through float BT.601 (range 0..32767) into 16-bit
// planes of dstY's size, truncated toward zero. 0 when src is null, else 1.
int argb16ToYCbCrPlanes16s(const uint16_t* src, int srcStep, int W, int H, int x, int y, PlaneImage<int16_t>* dstY,
                           PlaneImage<int16_t>* dstCb, PlaneImage<int16_t>* dstCr, PlaneImage3<int16_t>* tmp);
// BT.601 luma of an ARGB8 window. 0 when src is null, else 1.
int argb8ToLumaPlane(const uint8_t* src, int srcStep, int W, int H, int x, int y, PlaneImage<uint8_t>* dst);
// A plane's window into dst (the source plane is the frame). 1.
int copyPlaneShifted8u(const PlaneImage<uint8_t>* src, int x, int y, PlaneImage<uint8_t>* dst);
int copyPlaneShifted16s(const PlaneImage<int16_t>* src, int x, int y, PlaneImage<int16_t>* dst);

// Signed RGB16 frame (step in 16-bit elements), negative samples read as 0, into YUV
// planes of dst's size from (0, 0); rows and columns beyond the frame repeat its last
// row and column.
void importRGB16Plane(const int16_t* src, int srcStep, int W, int H, PlaneImage3<int16_t>* dst);

// Stores --------------------------------------------------------------------------------

// Float planes (values 0..32768) at (x, y) into samples 1..3 of an ARGB16 frame: each
// value clamped to at most 32768, rounded to nearest (ties to even), negative values 0.
// The source is not changed. Store rule.
int storePlanesToARGB16(const PlaneImage3<float>* src, int x, int y, uint16_t* dst, int dstStep, int W, int H,
                        int outX, int outY, int w, int h, PlaneImage<int16_t>* tmp);
// Whole YCbCr planes (convert != 0: BT.601 to RGB; 0: already RGB) into an RGB8 frame
// whose step is in pixels: rows below min(src height, dstH), every source column.
void yCbCrPlanesToRGB8b(const PlaneImage3<uint8_t>* src, uint8_t* dst, int dstStep, int dstH, int convert,
                        PlaneImage3<uint8_t>* tmp);
// YCbCr planes from (sx, sy) into bytes 1..3 of an ARGB8 frame. Store rule.
int yCbCrPlanesToARGB8b(const PlaneImage3<uint8_t>* src, int sx, int sy, uint8_t* dst, int dstStep, int W, int H,
                        int outX, int outY, int w, int h, int convert, PlaneImage3<uint8_t>* tmp);
// The same from three plane records (each read with its own step).
int yCbCrPlanesToARGBFrame(const PlaneImage<uint8_t>* srcY, const PlaneImage<uint8_t>* srcCb,
                           const PlaneImage<uint8_t>* srcCr, int sx, int sy, uint8_t* dst, int dstStep, int W, int H,
                           int outX, int outY, int w, int h, int convert, PlaneImage3<uint8_t>* tmp);
// 16-bit planes (convert != 0: YCbCr through float BT.601, range 0..32767, truncated
// toward zero) into samples 1..3 of an ARGB16 frame; negative values are written as 0.
// Store rule.
int planes16sToARGB16Frame(const PlaneImage<int16_t>* srcY, const PlaneImage<int16_t>* srcCb,
                           const PlaneImage<int16_t>* srcCr, int sx, int sy, uint16_t* dst, int dstStep, int W, int H,
                           int outX, int outY, int w, int h, int convert, PlaneImage3<int16_t>* tmp);
// 16-bit YUV planes (convert != 0, else already RGB) into an RGB16 frame whose step is
// in pixels: rows below min(src height, dstH), every source column.
void exportRGB16PlanesB(const PlaneImage3<int16_t>* src, uint16_t* dst, int dstStep, int dstH, int convert);

// Whole frames in place ---------------------------------------------------------------

// depth 0: ARGB8 bytes 1..3, depth 1: ARGB16 samples 1..3 (0..32768), depth 2: nothing.
// 1, or 0 (frame unchanged) for any other depth.
int frameRgbToYCbCr601(int depth, void* buf, int step, int W, int H);
int frameYCbCr601ToRgb(int depth, void* buf, int step, int W, int H);
// BT.601 YCbCr to RGB of 3-byte pixels. 1.
int yCbCr601ToRgbInPlace8u(uint8_t* buf, int step, int W, int H);
// Exchanges bytes 0 and 2 of every 4-byte pixel. 1.
int swapRedBlue32(uint8_t* buf, int step, int W, int H);
// RGB8 <-> analogue YUV of 3-byte pixels. 1.
int rgbToYuvInPlace8u(uint8_t* buf, int step, int W, int H);
int yuvToRgbInPlace8u(uint8_t* buf, int step, int W, int H);
// Chroma gains about the neutral 128 on a YUV 3-byte frame, in 1/32 steps:
// U' = sat((sat16(U g) + 128 (32 - g)) / 32, rounded to nearest, ties to even) with
// g = (int)(32 gainU), V likewise; Y unchanged. 1.
int scaleYuvChroma8u(uint8_t* buf, int step, int W, int H, float gainU, float gainV);
