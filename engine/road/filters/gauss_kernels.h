// Gaussian kernels of the older filter library (plane-record filters): integer kernels
// scaled to a centre tap of 512 with their sum as divisor, normalised float kernels, the
// kernel-length rules of the variable-length blurs and the seven-tap kernel table.
// (The base library's kernel builders are foundation/gauss_kernel.h's computeGaussFilter.)
#pragma once
#include "road/filters/plane_filter_namespace.h"

namespace planefilter {

// Integer kernel of n taps: k[i] = trunc(512 exp(-(i - n/2)^2 / (2 sigma^2))) (for even
// n the centre sits at n / 2). Returns the divisor, the sum of the taps; n <= 0 writes
// nothing and returns 0.
int computeGauss(int* kernel, int n, float sigma);
// Float kernel of n taps exp(-(i - n/2)^2 / (2 sigma^2)) normalised to sum 1.
void computeGauss(float* kernel, int n, float sigma);

// Kernel lengths of the variable-length blurs, from t = trunc(c x sigma), clamped to
// 5 .. 17: float forms (c = 3) and the vertical pass of the 16-bit form (c = 4) take t
// with its lowest bit cleared plus 3; the horizontal pass of the 16-bit form (c = 4)
// takes t with its lowest bit set.
int floatGaussLength(float sigma);
int verticalGaussLength16s(float sigma);
int horizontalGaussLength16s(float sigma);

// Row i = trunc((sigma - 0.54) x 10) clamped to 0 .. 19 of the table of normalised
// seven-tap Gaussians for s = 0.5 + 0.1 i (taps rounded to four decimals). Constant data.
const float* gauss7Kernel(float sigma);

}  // namespace planefilter
