// Weight curves of the field deinterlacers' fusions: the weight of a candidate falls with
// its cost as a Gaussian of width sigma (the noise setting).
#pragma once
#include <cstdint>
#include <vector>

// table[i] = trunc(255 exp(-(i / sigma)^2)) in double precision, i = 0..255. A sigma that
// gives no number (0 at i = 0, NaN) weighs 0.
void gaussianWeightTable8u(double sigma, int32_t table[256]);

// 16-bit samples (costs 0..32767): the 13-knot piecewise-linear curve of the same shape,
// sigma in sample units. With s = sigma / 128 (single precision) the knot levels are
// trunc(min(c s, 32767)) for c = 0, 19, 32, 64, 128, 160, 192, 224, 256, 288, 384, 640
// and trunc(min(32767 s, 32767)), the values 32767, 32038, 30782, 25519, 12054, 6868,
// 3454, 1532, 600, 207, 4, 0, 0. A cost between two knots gets their linear
// interpolation rounded to nearest, knots of equal level are passed over, and a cost at
// or above the last level (or any cost when s is not positive) weighs 0. Returns the
// weights of all 32768 costs as floats.
std::vector<float> piecewiseWeightCurve16s(float sigma);
