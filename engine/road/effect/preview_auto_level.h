// Preview auto-level: brightens 8-bit interleaved R, G, B previews in place and shows
// single components as gray or neutralised previews with a contrast stretch of their own.
// The exports vlPreviewAutoLevel and vlRGB2YCbCrAutoLevel are declared in vlisorbel30.h.
#pragma once
#include <cstdint>

// Scales all samples by k / 8 with k = min(250, (int)(8 x ratio)) when ratio = target /
// (brightest channel mean + 0.0001) exceeds 1 (rounded to nearest, ties to even,
// saturated).
void rgbAutoLevel(uint8_t* rgb, int step, int width, int height, float target);

// Mode 1, 2 or 3 copies channel 0, 1 or 2 into the other two; mode 0 keeps the colours;
// then, when target >= 2, the RGB auto-level. Returns 1, or 0 for another mode, a null
// image or an empty size.
int vlRGBAutoLevel(uint8_t* rgb, int step, int width, int height, int mode, int target);

// The component views of vlRGB2YCbCrAutoLevel on G, Db = (B - G) / 2 + 128 and
// Dr = (R - G) / 2 + 128 (halved toward zero, clamped to 0..255); view 2 goes back
// through R = G + 2 (Dr - 128), B = G + 2 (Db - 128) with G = 128. Results as
// vlRGB2YCbCrAutoLevel.
int vlRGB2GDbDrAutoLevel(uint8_t* rgb, int step, int width, int height, int view, int target);

// Contrast stretch of chroma around 128 (t >= 1; returns 0 when t < 1, else 1): d is the
// larger of the mean deviations above and below 128 (two planes: the mean deviations
// above 128 of each); when t / (d + 1) exceeds 1.12, k = min(120, (int)(8 t / (d + 1)))
// and every sample becomes max(0, P - (128 - 1024 div k)) x k / 8, rounded and saturated.
int stretchChroma(uint8_t* plane, int step, int width, int height, int target);
int stretchChroma2(uint8_t* a, uint8_t* b, int step, int width, int height, int target);
