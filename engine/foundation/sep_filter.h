// Separable convolution of one plane: a horizontal pass into a work plane, then a
// vertical pass whose rows above and below the plane come from a table of row pointers,
// so the source is never copied into a padded image.
//
// Border types (vertical rows outside the plane / horizontal columns outside it):
//   0 constant (borderValue), 1 replicate, 2 mirror with the edge repeated, 3 wrap.
// Reflections and wraps fold again on planes smaller than the kernel, so every row and
// column read lies inside the plane.
// The region size is that of the destination; the source region has the same size.
// Statuses: 0 success, -6 empty region or kernel (or divisor 0), -9 no memory for the
// work plane, -121 border type outside 0..3; on a failure nothing is written.
// Odd kernels are centred; an even kernel of length n has n / 2 - 1 rows above and n / 2
// below.
#pragma once
#include <cstdint>

#include "prim/core.h"

int sepFilter32f(const float* src, int srcStep, float* dst, int dstStep, prim::Size roi,
                 const float* kernelV, int lengthV, const float* kernelH, int lengthH, int border,
                 float borderValue);

// 16-bit form: each pass computes sum(sample * tap / divisor) in single precision, then
// rounds to nearest and saturates to -32768..32767. The divisor is a 32-bit int.
int sepFilter16s(const int16_t* src, int srcStep, int16_t* dst, int dstStep, prim::Size roi,
                 const int16_t* kernelV, int lengthV, const int16_t* kernelH, int lengthH,
                 int border, int16_t borderValue, int divisor);
