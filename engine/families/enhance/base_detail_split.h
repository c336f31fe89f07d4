// Base and detail layers of the correction filters: a float plane in 0 .. 1 is split by
// the bilateral grid filter into a smooth base and a signed detail (input minus base),
// the tone changes act on the base, and the detail is reshaped and added back.
#pragma once
#include "foundation/img.h"

// Range samplings from this one up take two passes (a bilateral filter of the plane, then
// the plane filtered guided by that at a quarter of the range sampling).
constexpr float kTwoPassBaseSigma = 0.05f;

// plane := its base, detail := input - base, over the regions of interest (equal sizes;
// detail may be any plane of that size). The bilateral filter works over the value range
// 0 .. 1 with range sampling baseSigma and spatial sampling baseSpatial pixels. With
// medianPrefilter the plane is first quantised to 16 bits with the 5 x 5 cross median on
// its interior (a frame of 2 pixels keeps the quantised values). A baseSigma that is not
// positive, or a sampling the grid cannot take (baseSpatial below 2, a range sampling too
// fine for the grid), leaves the base at the (pre-filtered) plane. Throws the image codes
// (102, 112, 113, 103) and the grid's (1, 104).
void splitBaseDetail(GIMG<float>* plane, GIMG<float>* detail, float baseSigma, int baseSpatial,
                     bool medianPrefilter);

// Reshapes a detail layer in place: every magnitude a (plus 1e-12) goes through the power
// curve of top m = the largest magnitude (plus 1e-12) and the exponent gamma, so it becomes
// about m (a / m)^gamma with its sign kept; the largest keeps its size, zero stays zero.
void reshapeDetail(GIMG<float>* detail, float gamma);

// base += gain x detail over the regions of interest (equal sizes).
void addDetail(GIMG<float>* base, const GIMG<float>* detail, float gain);
