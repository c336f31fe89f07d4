// Motion-compensated difference maps of one block: for a reference frame R and two frames
// A and B read at their own displacements from the common block position (x, y), an 8-bit
// per-pixel matching cost on the luma plane and, in most members, the prediction: the
// rounded mean of the two displaced blocks on all three planes. The block size is the
// size of the cost map M. A' is A's block at (x + dxA, y + dyA), B' likewise; R is read
// at (x, y). Every block read must lie inside its plane (nothing is tested).
//
// Per-sample arithmetic (families/video/block_arith.h): diff = |p - q|, mean2 = rounded mean
// (ties to even), satsum = min(255, a + b), sub0 = max(0, a - b). Each member returns the
// status of its last block operation: 0, -8 for a null plane, -6 for an empty block (a
// failing step writes nothing and the later steps still run). Planes named scratch hold
// no meaningful result afterwards.
#pragma once
#include <cstdint>

#include "foundation/plane_image.h"

// M = satsum(diff(B'.Y, R.Y), diff(A'.Y, R.Y)); O = mean2(B', A') on Y, Cb, Cr.
int mcPairCostSum8u(const PlaneImage3<uint8_t>* R, const PlaneImage3<uint8_t>* A, const PlaneImage3<uint8_t>* B,
                    int x, int y, int dxA, int dyA, int dxB, int dyB, PlaneImage<uint8_t>* M,
                    PlaneImage3<uint8_t>* O);

// Luma planes L (at (x, y)), LA (at A's displacement), LB (at B's):
// T = mean2(diff(LA', L), diff(LB', L)); M = diff(B'.Y, A'.Y); O = mean2(B', A').
int mcPairCostLuma8u(const PlaneImage3<uint8_t>* A, const PlaneImage3<uint8_t>* B, const PlaneImage<uint8_t>* L,
                     const PlaneImage<uint8_t>* LA, const PlaneImage<uint8_t>* LB, int x, int y, int dxA, int dyA,
                     int dxB, int dyB, PlaneImage<uint8_t>* M, PlaneImage<uint8_t>* T, PlaneImage3<uint8_t>* O);

// T = mean2(diff(A'.Y, R.Y), diff(B'.Y, R.Y)); M = diff(B'.Y, A'.Y); O = mean2(B', A').
int mcPairCostMean8u(const PlaneImage3<uint8_t>* R, const PlaneImage3<uint8_t>* A, const PlaneImage3<uint8_t>* B,
                     int x, int y, int dxA, int dyA, int dxB, int dyB, PlaneImage<uint8_t>* M,
                     PlaneImage<uint8_t>* T, PlaneImage3<uint8_t>* O);

// As mcPairCostMean8u with the reference differences taken from the luma planes LA and
// LB at their own displacements (dxLA, dyLA), (dxLB, dyLB).
int mcPairCostQuad8u(const PlaneImage3<uint8_t>* A, const PlaneImage3<uint8_t>* B, const PlaneImage3<uint8_t>* R,
                     const PlaneImage<uint8_t>* LA, const PlaneImage<uint8_t>* LB, int x, int y, int dxA, int dyA,
                     int dxB, int dyB, int dxLA, int dyLA, int dxLB, int dyLB, PlaneImage<uint8_t>* M,
                     PlaneImage<uint8_t>* T, PlaneImage3<uint8_t>* O);

// M = satsum(diff(B'.Y, R.Y), diff(A'.Y, R.Y)), then row r (top to bottom, r < h - 1)
// becomes mean2(row r, row r + 1 as it was before); the last row keeps the sum. T is
// scratch; no prediction.
int mcPairCostRows8u(const PlaneImage3<uint8_t>* R, const PlaneImage3<uint8_t>* A, const PlaneImage3<uint8_t>* B,
                     int x, int y, int dxA, int dyA, int dxB, int dyB, PlaneImage<uint8_t>* M,
                     PlaneImage<uint8_t>* T);

// Running cost: M = mean2(satsum(M, sub0(mean2(diff(A'.Y, R.Y), diff(B'.Y, R.Y)), Th)),
// diff(B'.Y, A'.Y)), Th read at its origin; then O = mean2(B', A').
int mcPairCostAccum8u(const PlaneImage3<uint8_t>* R, const PlaneImage3<uint8_t>* A, const PlaneImage3<uint8_t>* B,
                      int x, int y, int dxA, int dyA, int dxB, int dyB, PlaneImage<uint8_t>* M,
                      const PlaneImage<uint8_t>* Th, PlaneImage3<uint8_t>* O);

// Local luma activity of F's block at (x, y) (reads one sample around it):
// M = mean2(mean2(diff(p, left), diff(p, right)), mean2(diff(p, up), diff(p, down))).
// T1, T2 are scratch of M's size. Returns 1.
int localActivity8u(const PlaneImage3<uint8_t>* F, int x, int y, PlaneImage<uint8_t>* M, PlaneImage<uint8_t>* T1,
                    PlaneImage<uint8_t>* T2);
