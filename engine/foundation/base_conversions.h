// Plain sample conversions between packed three-sample buffers and three GIMG<short>
// planes, in RGB or in the engine's YUV form (BT.601, single precision):
//   Y = 0.299 R + 0.587 G + 0.114 B;  U = 0.492 (B - Y);  V = 0.877 (R - Y)
//   R = Y + 1.14 V;  G = Y - 0.394 U - 0.581 V;  B = Y + 2.032 U
// Results are truncated toward zero (and saturated to the sample type).
//
// Plane triple: planes 0, 1, 2 (R, G, B or Y, U, V), each from its region-of-interest
// origin, with the step and region size of plane 0. The packed-buffer forms work on
// w' = min(roiWidth, width) by h' = min(roiHeight, height) pixels, placed in the middle
// of the planes at ((roiWidth - w') / 2, (roiHeight - h') / 2); the packed buffer is
// read or written from its first pixel. Rows run as an OpenMP loop. All return 1.
#pragma once
#include <cstdint>

#include "foundation/img.h"

// In place, samples - 32768 modulo 65536: signed -32768..32767 <-> unsigned 0..65535.
int vlIppi16sTo16u(uint16_t* data, int step, const prim::Size* size);
int vlIppi16uTo16s(uint16_t* data, int step, const prim::Size* size);

// 8-bit RGB into Y, U, V times 128; the margins around the block repeat its edges.
int vlRGBToYUV(const uint8_t* rgb, int step, int width, int height, GIMG<short>* const planes[3]);
// Signed 16-bit RGB into unscaled Y, U, V; the margins are left as they are.
int vlRGBToYUV(const int16_t* rgb, int step, int width, int height, GIMG<short>* const planes[3]);
// Y, U, V times 128 into 8-bit RGB clamped to 0..255.
int vlYUVToRGB(GIMG<short>* const planes[3], uint8_t* rgb, int step, int width, int height);
// Unscaled Y, U, V into 16-bit RGB clamped to 0..32767.
int vlYUVToRGB(GIMG<short>* const planes[3], uint16_t* rgb, int step, int width, int height);
// In place over plane 0's region: R, G, B -> unscaled Y, U, V, and back (clamped to 0..32767).
int vlP3RGB2YUV(GIMG<short>* const planes[3]);
int vlP3YUV2RGB(GIMG<short>* const planes[3]);

// Host RGB into planes: 16-bit samples min(s, 32767), 8-bit samples s * 128.
int vlRGBPSToP3(int sixteenBit, const void* src, int step, int width, int height, GIMG<short>* const planes[3]);
// Planes into host RGB: 16-bit max(p, 0), 8-bit max(p, 0) / 128.
int vlRGBP3ToPS(GIMG<short>* const planes[3], int sixteenBit, void* dst, int step, int width, int height);
