// One level of a separable two-dimensional wavelet transform of float planes, with the
// same filter pair (lowpass lo, highpass hi; `length` taps each in their published order,
// h[0] first) along rows and along columns and an anchor.
//
// Analysis (decimating by 2): along one axis out(i) = sum over k of h[k] in(2 i + anchor - k).
// Rows and then columns give four bands of bandSize: ll (lowpass both ways), lh (lowpass
// along rows, highpass along columns), hl (highpass along rows, lowpass along columns) and
// hh (highpass both ways). src points at the first sample of a 2 x bandSize plane; samples
// -(length - 1 - anchor) .. 2 x size - 1 + anchor are read in both directions, so the
// caller supplies that border (periodic for circular filter banks).
//
// Synthesis (interpolating by 2): along one axis out(i) = sum over k with i + anchor - k
// even of g[k] in((i + anchor - k) / 2); dst (2 x bandSize) := the sum of the four bands,
// each interpolated along rows with its row filter and along columns with its column
// filter (ll: lo, lo; lh: lo along rows, hi along columns; hl: hi, lo; hh: hi, hi). Band
// samples ceil((anchor - length + 1) / 2) .. floor((2 x size - 1 + anchor) / 2) are read
// in both directions.
//
// Both compute the output rows [y0, y1) (band rows for analysis, dst rows for synthesis)
// so that callers may spread rows over threads; every sample is computed the same way
// whatever the range. Bands are given in the order ll, lh, hl, hh; steps in bytes.
// kOk, kNullPtrErr, or kSizeErr for an empty size or a length or anchor that does not fit
// (length 1 .. 32, anchor 0 .. length - 1); nothing is written then.
#pragma once
#include "prim/core.h"

namespace prim {

constexpr int kWaveletMaxTaps = 32;

Status waveletAnalysisRows32f(const float* src, int srcStep, float* const bands[4], const int bandSteps[4],
                              Size bandSize, const float* lo, const float* hi, int length, int anchor, int y0, int y1);

Status waveletSynthesisRows32f(const float* const bands[4], const int bandSteps[4], Size bandSize, float* dst,
                               int dstStep, const float* lo, const float* hi, int length, int anchor, int y0, int y1);

}  // namespace prim
