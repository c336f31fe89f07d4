// The effect's texture stage: the fine texture that the smoothing passes removed is
// high-passed, shaped by a boost curve, scaled and added back.
#pragma once
#include <cstdint>

#include "road/effect/rgb15_image.h"
#include "vlisorbel30.h"

// First half: a := min(source, 32767) - min(b, 32767) (the source in 15-bit form, a and
// b of one size), then every channel of a := a - its blur with the integer Gaussian of
// `sigma` (at least 0.75; length 2 (int)(2 + sigma) + 1, scale 2048, mirrored borders),
// computed band by band in work planes that each thread keeps from call to call. Returns
// the largest magnitude of a (for the boost curve). Throws kErrOutOfMemory when the blur
// finds no memory (std::bad_alloc when the work planes cannot be had).
int highPassTexture(const HostRgb& source, const Rgb16Image& a, const Rgb16Image& b, float sigma);

// Second half: b := min(b, 32768) + scaled(boosted(a)), kept within 0 .. 32768, so that
// full scale stays full scale. boosted follows the 17-knot curve through
// (+-M k / 8, +-M (k / 8)^invBoost), k = 0 .. 8, M = maxMagnitude, linearly between
// knots (samples outside -M .. M - 1 unchanged); it is skipped when invBoost is within
// 0.99 .. 1.01. scaled multiplies by (int16)(int)(amount x 1024) / 1024, rounded to
// nearest, ties to even, saturated to 16 bits.
void addTexture(const Rgb16Image& a, const Rgb16Image& b, int maxMagnitude, float amount, float invBoost);
