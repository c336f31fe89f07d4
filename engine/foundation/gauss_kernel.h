// Gaussian kernels of the engine's base filters: a normalised float kernel, an integer
// kernel whose tap sum is its divisor, and two square masks.
//
// Tap i of a kernel of length n sits at offset i - n / 2 (integer division): odd lengths
// are symmetric, even lengths are centred right of the middle.
#pragma once
#include <cstdint>

// Writes `length` taps exp(-x^2 / (2 sigma^2)), normalised to sum 1 (the sum and the
// division in single precision, taken in a fixed order). Nothing for length <= 0.
// A sigma of 0 gives the single centre tap.
void computeGaussFilter(float* kernel, int length, float sigma);

// Writes `length` taps trunc(exp(-x^2 / (2 sigma^2)) * scale) as 16-bit values (the
// centre tap equals the scale) and returns their sum, the divisor, in 32 bits: long
// kernels may sum past 32767 (length 21, sigma 8 at scale 2048 sums to 33292).
int computeGaussFilter(int16_t* kernel, int length, int scale, float sigma);

// size x size masks from the primitives' vector allocator (release with
// prim::freeVector); element (row, column) at index column * size + row, centre at
// size / 2 - 0.5. `spread` divides the squared distance directly (a variance).
// Both throw kErrKernelAlloc when the mask cannot be allocated.
// gaussMask8u: trunc(255 * exp(-d^2 / (2 spread))).
uint8_t* gaussMask8u(int size, float spread);
// gaussMask32s: trunc((exp(-d^2 / (2 spread)) - 1) * scale): 0 at the centre, the
// other elements of the sign opposite to scale's.
int32_t* gaussMask32s(int size, int scale, float spread);
