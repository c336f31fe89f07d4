// 2x enlargement of one YCbCr frame on its own (no neighbouring frames), kept as the four
// phase planes of families/video/half_pel_shift.h: phase (dx, dy) holds output pixel
// (2x + dx, 2y + dy). Phase p = 0, 1, 2, 3 is (dx, dy) = (0, 0), (1, 0), (0, 1), (1, 1).
//
// Each phase starts as the phase filter's estimate and is refined twice by an
// edge-directed weighted average over pairs of source pixels P1 = src(x + a, y + b),
// P2 = src(x + dx - a, y + dy - b) that lie symmetrically about the phase position, along
// 15 to 18 directions (a, b) per phase. A pair weighs w = curve(D), where
//   D = mean(min(max, |P1_Y - E_Y| + |P2_Y - E_Y|), |P1_Y - P2_Y|)
// (E the current estimate, mean rounded with ties to even; for the shifted phases D is
// first replaced by its 5 x 5 median), and each plane c becomes
//   (level x E_c + sum over pairs of w x mean(P1_c, P2_c)) / (level + sum of w).
// The luma decides the weights of all three planes. The second pass uses 0.75 sigma. The
// shifted phases are then clamped into the luma range of their source-grid neighbours in
// the (refined) phase (0, 0) plane, after the first pass and, with clampTwice, again
// after the second.
//
// Refinement and clamp cover the region (6, 6) .. (w - 7, h - 7) of a w x h source; the
// phase filter writes (3, 3) .. (w - 4, h - 4); the outer 3 pixels of a phase plane keep
// what they held. A source of 12 pixels or fewer in either direction is not refined (its
// phases are the phase filter's estimates). Rows run in parallel; the result does not
// depend on the thread count.
#pragma once
#include <cstdint>

#include "foundation/plane_image.h"

// Weight curve, per phase: sigma[p] (sample units) is its width; level[p] is the weight
// the current estimate keeps, in units of a perfectly agreeing pair. 8-bit: weights
// trunc(254.999 exp(-(D / sigma)^2)) from a 256-entry table, level x 255. 16-bit: the
// same curve through 13 knots (linear between them, never 0), level unscaled. A phase
// whose sigma is 0.1 or less keeps the phase filter's estimate.
//
// The four phase planes must have the source's size. Return 1. Throw MemoryException
// when a work plane cannot be allocated (the phase planes may then hold estimates).
int zoom2XKernel8u(const PlaneImage3<uint8_t>* src, PlaneImage3<uint8_t>* p00, PlaneImage3<uint8_t>* p10,
                   PlaneImage3<uint8_t>* p01, PlaneImage3<uint8_t>* p11, const float sigma[4], const float level[4],
                   int clampTwice);
int zoom2XKernel16s(const PlaneImage3<int16_t>* src, PlaneImage3<int16_t>* p00, PlaneImage3<int16_t>* p10,
                    PlaneImage3<int16_t>* p01, PlaneImage3<int16_t>* p11, const float sigma[4],
                    const float level[4], int clampTwice);

// Set-up of one refinement pass, shared by all rows; the kernels build it per phase and
// pass. Work memory is taken per pass.
struct ZoomWork8u {
  int marginX = 6;
  int marginY = 6;
  float level = 0.0f;  // level[p] x 255
  int directionCount = 0;
  const int* dirA = nullptr;  // the pairs (a, b) of the phase's direction table
  const int* dirB = nullptr;
  uint8_t weight[256] = {};
  int medianMode = 0;  // 3: 5 x 5 median of D; 0: none
  IppiSize region = {0, 0};
};

struct ZoomWork16s {
  int marginX = 6;
  int marginY = 6;
  float level = 0.0f;  // level[p]
  int directionCount = 0;
  const int* dirA = nullptr;
  const int* dirB = nullptr;
  int knotCount = 13;
  float knots[13] = {};           // sigma x (0, 0.15, .., 3, 5), then 1e30
  const float* knotValues = nullptr;  // exp(-t^2) at each t, then 1e-30
  int medianMode = 0;
  IppiSize region = {0, 0};
};

// Fills the work record for phase (dx, dy) and weight width s (8-bit: the byte table;
// 16-bit: the knot positions). Returns 0 for a phase other than 0 or 1 in each direction.
int setupZoomWork8u(ZoomWork8u* work, const PlaneImage3<uint8_t>* src, int dx, int dy, double s, float level);
int setupZoomWork16s(ZoomWork16s* work, const PlaneImage3<int16_t>* src, int dx, int dy, double s, float level);

// One refinement pass of the phase plane over work->region at the margins. 0 without
// effect when dx or dy is not 0 or 1, else 1. A zero weight sum (8-bit, level 0, every
// pair weighing 0) keeps the pixel's estimate. Throws MemoryException before anything is
// written when work memory cannot be had.
int refinePhase8u(const ZoomWork8u* work, const PlaneImage3<uint8_t>* src, PlaneImage3<uint8_t>* phase, int dx,
                  int dy);
int refinePhase16s(const ZoomWork16s* work, const PlaneImage3<int16_t>* src, PlaneImage3<int16_t>* phase, int dx,
                   int dy);

// Range clamp of a shifted phase against the phase (0, 0) plane `ref`, over the phase
// plane less the margins: a pixel whose luma lies above (below) the luma of all its
// source-grid neighbours (ref (x, y) and (x + 1, y) for (1, 0); (x, y) and (x, y + 1) for
// (0, 1); those four for (1, 1)) takes Y, Cb and Cr of the neighbour with the largest
// (smallest) luma. Equal lumas: with two neighbours the lower limit comes from the first,
// the upper one from the second; with four, each from the first in the order listed.
// Phase (0, 0) or any other (dx, dy): nothing.
void clampToNeighbours8u(PlaneImage3<uint8_t>* phase, int dx, int dy, int marginX, int marginY,
                         const PlaneImage3<uint8_t>* ref);
void clampToNeighbours16s(PlaneImage3<int16_t>* phase, int dx, int dy, int marginX, int marginY,
                          const PlaneImage3<int16_t>* ref);

// Plain 2x enlargement of the w x h region of src at (x0, y0); every mean is rounded with
// ties to even, and the region needs one more source column and row to its right and
// below. mode 1 (height only; dst at least w x 2h): dst row 2j = region row j, row
// 2j + 1 = mean of region rows j and j + 1. mode 2 (dst at least 2w x 2h): dst (2i, 2j) =
// src, (2i + 1, 2j) = mean with the right neighbour, (2i, 2j + 1) = mean with the one
// below, (2i + 1, 2j + 1) = mean of the horizontal means of rows j and j + 1. Return 1, or
// 0 with nothing written for another mode.
int zoom2XBilinear8u(const PlaneImage<uint8_t>* src, int w, int h, int x0, int y0, PlaneImage<uint8_t>* dst,
                     int mode);
int zoom2XBilinear16s(const PlaneImage<int16_t>* src, int w, int h, int x0, int y0, PlaneImage<int16_t>* dst,
                      int mode);
