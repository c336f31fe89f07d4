// Noise of a float image measured on its flat parts: the pixels whose gradient (Sobel, of
// a 3 x 3 median-filtered copy) lies within the flattest `percentile` of the image and
// whose value lies in lowValue .. highValue; the noise is the mean absolute response of
// the state's 3 x 3 kernel over them divided by 4.76 (with the default second-difference
// kernel an estimate of the noise's standard deviation).
#pragma once
#include "foundation/img.h"
#include "families/enhance/gradient_percentile_state.h"

// Returns the noise measure and writes into `stats`: histogram[0..255] the running sums
// of the gradient codes (76.5 x (|Sx| + |Sy|), truncated, at most 255) over the pixels
// (1, 1) .. (w - 4, h - 4); binEdges[0..256] the levels 0..256; flatCount the number of
// selected pixels and meanSqrtValue the mean square root of their values. A pixel
// 1 .. w - 2, 1 .. h - 2 is selected when its code is at most the first level k >= 1 at
// which the running sum reaches (int)(total x percentile) and its value lies in
// lowValue .. highValue. The median copy is extended to the image's edge by repeating
// its outermost rows and columns. Images below 3 x 3 select nothing. The image is read
// over its whole size and left unchanged, its region of interest reset to the whole
// image. Working images throw the image codes (kErrOutOfMemory, kErrWideAlloc,
// kErrTallAlloc, kErrImageGuard).
float gradientPercentile(GradientPercentileState* stats, GIMG<float>* image);
