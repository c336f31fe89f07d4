// Nine-tap Gaussian low-pass of 8-bit and 16-bit plane records.
//
// Kernel per direction (sigma s > 0.4): k[d] = trunc(512 exp(-d^2 / (2 s^2))), d = -4 .. 4,
// with s^2 formed in single precision; the divisor is the sum of the taps. Outputs are
// rounded to nearest (ties to even) and saturated.
//
// Passes (w x h plane): the vertical pass (sigmaY) filters the input into a scratch plane
// over rows 4 .. h - 5, the scratch's first and last four rows holding the input rows;
// the horizontal pass (sigmaX) filters the scratch into the output over columns
// 4 .. w - 5 of every row. A skipped pass is a whole-plane copy. So, with both passes,
// the interior is the separable Gaussian, rows 0 .. 3 and h - 4 .. h - 1 are filtered
// horizontally only, and columns 0 .. 3 and w - 4 .. w - 1 keep the output's previous
// values (for the in-place members: the input). A plane of 8 rows (columns) or fewer gets
// no vertical (horizontal) filtering.
//
// Scratch planes: the in-place members allocate their own; a caller's scratch smaller
// than the plane is first reallocated to the plane's size. Allocation failure throws
// MemoryException before anything is written.
#pragma once
#include <cstdint>
#include <functional>

#include "foundation/plane_image.h"
#include "road/filters/plane_filter_namespace.h"

namespace planefilter {

struct Gauss9Kernel {
  int32_t taps[9];
  int32_t divisor;
};

// A direction is filtered only when its sigma exceeds 0.4 (as a float: 0.4f does not).
bool gaussPassRuns(float sigma);
Gauss9Kernel gauss9Kernel(float sigma);

// Members return 0 when both sigmas are at most 0.4 (nothing filtered), else 1.
int guass9Filter(PlaneImage<int16_t>& plane, float sigmaX, float sigmaY);
int guass9Filter(PlaneImage<int16_t>& plane, PlaneImage<int16_t>& scratch, float sigmaX,
                 float sigmaY);
int guass9Filter(PlaneImage<uint8_t>& plane, float sigmaX, float sigmaY);
int guass9Filter(PlaneImage<uint8_t>& plane, PlaneImage<uint8_t>& scratch, float sigmaX,
                 float sigmaY);
// Plane 0 of source into destination (at least source's size; a smaller one is first
// reallocated). With both sigmas at most 0.4 destination becomes a copy of plane 0.
int guass9Filter(const PlaneImage3<uint8_t>& source, PlaneImage<uint8_t>& destination,
                 PlaneImage<uint8_t>& scratch, float sigmaX, float sigmaY);
// Source into destination (made source's size unless it has it) exactly as the in-place
// member filters a copy of source: destination's outer columns are source's. rowsDone,
// when given, gets every band of destination rows [r0, r1) once they are final, bands side
// by side (each in the chunk that finished it, while its rows are warm).
using RowsDone = std::function<void(int r0, int r1)>;
int guass9Filter(const PlaneImage<int16_t>& source, PlaneImage<int16_t>& destination,
                 PlaneImage<int16_t>& scratch, float sigmaX, float sigmaY, const RowsDone& rowsDone = {});
// Rows [r0, r1) of what the member above writes into destination, into out rows 0 ..
// r1 - r0 - 1 (outStep bytes apart), through as many scratch rows, on the calling thread:
// for callers that filter bands of rows side by side, each into rows of its own.
void guass9Rows(const PlaneImage<int16_t>& source, int r0, int r1, int16_t* out, int outStep, int16_t* scratch,
                int scratchStep, float sigmaX, float sigmaY);

// Three planes in place, plane c with sigmaX[c] (horizontal) and sigmaY[c] (vertical);
// a plane whose two sigmas are at most 0.4 passes through the scratch unchanged.
// gauss9Planes16s returns 0 (nothing done) when all six sigmas are at most 0.4, else 1;
// gauss9Planes8u always returns 1.
int gauss9Planes16s(PlaneImage3<int16_t>& img, const float sigmaX[3], const float sigmaY[3],
                    PlaneImage<int16_t>& scratch);
int gauss9Planes16s(PlaneImage3<int16_t>& img, const float sigmaX[3], const float sigmaY[3]);
int gauss9Planes8u(PlaneImage3<uint8_t>& img, const float sigmaX[3], const float sigmaY[3],
                   PlaneImage<uint8_t>& scratch);

}  // namespace planefilter
