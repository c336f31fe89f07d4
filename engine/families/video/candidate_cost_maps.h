// Candidate cost maps of the multi-frame kernels: for one block and one candidate pair
// (two blocks C1, C2, displaced symmetrically in one frame or taken from two frames), a
// per-pixel matching cost (one or two maps) and the candidate itself (the rounded mean of
// C1 and C2, or a copy of one block).
//
// Positions: the reference R is read at (x, y) (or (xR, yR)), candidate 1 at p1 = (x1, y1)
// of F (or F1), candidate 2 at p2 = (x2, y2) of F (or F2). The block size is `size` where
// a member takes one, else the size of the (first) cost map. Blocks read must lie inside
// their planes (nothing is tested).
//
// Per-sample arithmetic as in families/video/block_arith.h (16-bit members: the same on signed
// samples with saturation, diff = min(32767, |p - q|)). Settings:
//   cw  chroma weight: the chroma term K enters only when cw > 8, scaled by cw / 64 when
//       cw differs from 64 (rounded, ties to even, saturated);
//   lw  luma weight: scales the cost by lw / 64 when lw > 64, or, in the members marked
//       "lw != 64", whenever it differs from 64;
//   b   bias added (saturating) to the maps when not 0;
//   s   Gaussian sigma: the nine-tap Gaussian smooths the map when s > 0.8.
// Smoothings: cross median (5 samples; the outermost ring keeps its value, work plane T
// becomes the pre-median copy), box3 / box5 (rounded mean; a two-sample frame keeps its
// value), separable 3 x 5 and 5 x 9 Gaussians (families/video/cost_map_steps.h).
// Work planes smaller than the block are made its size, and the cross median and copy
// make T and A M's size when their sizes differ (MemoryException when
// that fails); planes of O serve as scratch before the candidate is written. Each member
// returns the status of its last pixel operation (0 on success).
#pragma once
#include <cstdint>

#include "foundation/plane_image.h"

// Reference pair: M = mean2(mean2(diff(R.Y, C1.Y), diff(R.Y, C2.Y)), diff(C1.Y, C2.Y));
// + K (reference chroma term) when cw > 8; weight lw when lw > 64; cross median; A = copy
// of M; Gaussian with s; O = mean2(C1, C2) on three planes.
int refPairCostMedGauss8u(const PlaneImage3<uint8_t>* R, const PlaneImage3<uint8_t>* F, uint8_t cw, uint8_t lw, int x,
                          int y, int x1, int y1, int x2, int y2, PlaneImage<uint8_t>* M, PlaneImage3<uint8_t>* O,
                          PlaneImage<uint8_t>* A, PlaneImage<uint8_t>* T, float s);
int refPairCostMedGauss2F8u(const PlaneImage3<uint8_t>* R, const PlaneImage3<uint8_t>* F1,
                            const PlaneImage3<uint8_t>* F2, uint8_t cw, uint8_t lw, int x, int y, int x1, int y1,
                            int x2, int y2, PlaneImage<uint8_t>* M, PlaneImage3<uint8_t>* O, PlaneImage<uint8_t>* A,
                            PlaneImage<uint8_t>* T, float s);
// As above with box5 of A into M in place of the Gaussian.
int refPairCostMedBox8u(const PlaneImage3<uint8_t>* R, const PlaneImage3<uint8_t>* F, uint8_t cw, uint8_t lw, int x,
                        int y, int x1, int y1, int x2, int y2, PlaneImage<uint8_t>* M, PlaneImage3<uint8_t>* O,
                        PlaneImage<uint8_t>* A, PlaneImage<uint8_t>* T);
int refPairCostMedBox2F8u(const PlaneImage3<uint8_t>* R, const PlaneImage3<uint8_t>* F1, const PlaneImage3<uint8_t>* F2,
                          uint8_t cw, uint8_t lw, int x, int y, int x1, int y1, int x2, int y2, PlaneImage<uint8_t>* M,
                          PlaneImage3<uint8_t>* O, PlaneImage<uint8_t>* A, PlaneImage<uint8_t>* T);
// Single planes, no chroma: the luma cost, weight, cross median, A, box5 of A into M.
int refPairCostMedBoxPlane8u(const PlaneImage<uint8_t>* R, const PlaneImage<uint8_t>* F, uint8_t lw, int x, int y,
                             int x1, int y1, int x2, int y2, PlaneImage<uint8_t>* M, PlaneImage<uint8_t>* O,
                             PlaneImage<uint8_t>* A, PlaneImage<uint8_t>* T);
int refPairCostMedBoxPlane16s(const PlaneImage<int16_t>* R, const PlaneImage<int16_t>* F, int16_t lw, int x, int y,
                              int x1, int y1, int x2, int y2, PlaneImage<int16_t>* M, PlaneImage<int16_t>* O,
                              PlaneImage<int16_t>* A, PlaneImage<int16_t>* T);
int refPairCostMedBoxPlane2F8u(const PlaneImage<uint8_t>* R, const PlaneImage<uint8_t>* F1,
                               const PlaneImage<uint8_t>* F2, uint8_t lw, int x, int y, int x1, int y1, int x2, int y2,
                               PlaneImage<uint8_t>* M, PlaneImage<uint8_t>* O, PlaneImage<uint8_t>* A,
                               PlaneImage<uint8_t>* T);
int refPairCostMedBoxPlane2F16s(const PlaneImage<int16_t>* R, const PlaneImage<int16_t>* F1,
                                const PlaneImage<int16_t>* F2, int16_t lw, int x, int y, int x1, int y1, int x2, int y2,
                                PlaneImage<int16_t>* M, PlaneImage<int16_t>* O, PlaneImage<int16_t>* A,
                                PlaneImage<int16_t>* T);
// M = mean2(diff(R.Y, C2.Y), diff(R.Y, C1.Y)) + K; cross median; Gaussian; then weight lw
// (lw > 64); no candidates' difference and no copy A.
int refPairCostMedGaussLate2F8u(const PlaneImage3<uint8_t>* R, const IppiSize& size, uint8_t cw, uint8_t lw, int x,
                                int y, const PlaneImage3<uint8_t>* F1, int x1, int y1, const PlaneImage3<uint8_t>* F2,
                                int x2, int y2, PlaneImage<uint8_t>* M, PlaneImage3<uint8_t>* O, PlaneImage<uint8_t>* T,
                                float s);

// Reference sum: M = satsum(diff(R.Y, C1.Y), diff(R.Y, C2.Y)) + K (chroma differences
// summed); weight; Gaussian; T = diff(C1.Y, C2.Y); bias b on M and T; O = mean2 of S's
// blocks at p1 and p2.
int refSumCostGauss8u(const PlaneImage3<uint8_t>* R, const PlaneImage3<uint8_t>* F, const PlaneImage3<uint8_t>* S,
                      uint8_t cw, uint8_t lw, uint8_t b, int x, int y, int x1, int y1, int x2, int y2,
                      PlaneImage<uint8_t>* M, PlaneImage3<uint8_t>* O, PlaneImage<uint8_t>* T, float s);
int refSumCostGauss2F8u(const PlaneImage3<uint8_t>* R, const PlaneImage3<uint8_t>* F1, const PlaneImage3<uint8_t>* F2,
                        const PlaneImage3<uint8_t>* S1, const PlaneImage3<uint8_t>* S2, uint8_t cw, uint8_t lw, int x,
                        int y, int x1, int y1, int x2, int y2, PlaneImage<uint8_t>* M, PlaneImage3<uint8_t>* O,
                        PlaneImage<uint8_t>* T, float s);

// Candidate pair (lw != 64): M = diff(C1.Y, C2.Y) + K(C1, C2); weight; cross median;
// A = copy; Gaussian; O = mean2(C1, C2).
int pairCostMedGauss8u(const PlaneImage3<uint8_t>* F, const IppiSize& size, uint8_t cw, uint8_t lw, int x1, int y1,
                       int x2, int y2, PlaneImage<uint8_t>* M, PlaneImage<uint8_t>* A, PlaneImage3<uint8_t>* O,
                       PlaneImage<uint8_t>* T, float s);

// Field pair: M = max(diff(U, V), mean2(diff(G at g1, C), diff(G at g2, D)) at its own
// row and at the row below); + K(U, V); weight; cross median; A = copy; Gaussian;
// O = mean2(U, V).
int fieldPairCostMedGauss8u(const PlaneImage3<uint8_t>* G, const IppiSize& size, uint8_t cw, uint8_t lw,
                            const PlaneImage3<uint8_t>* U, int xU, int yU, const PlaneImage3<uint8_t>* V, int xV,
                            int yV, int xG1, int yG1, const PlaneImage3<uint8_t>* C, int xC, int yC, int xG2, int yG2,
                            const PlaneImage3<uint8_t>* D, int xD, int yD, PlaneImage<uint8_t>* M,
                            PlaneImage<uint8_t>* A, PlaneImage3<uint8_t>* O, PlaneImage<uint8_t>* T, float s);

// Guide (lw != 64): M1 = smooth(mean2(diff(R, L at p2), diff(R, L at p1))) +
// diff(F.Y at p1, F.Y at p2); M2 = diff(F.Y at p1, F.Y at p2) + K; both weighted and
// biased; O = mean2(F at p1, F at p2). Smoothing: Gaussian (s), separable 3 x 5, or
// box3 (plane members, whose M1 frame keeps diff(R, L at p2)).
int guidePairCostGauss8u(const PlaneImage3<uint8_t>* F, const PlaneImage<uint8_t>* L, const PlaneImage<uint8_t>* R,
                         const IppiSize& size, uint8_t cw, uint8_t lw, uint8_t b, int xR, int yR, int x1, int y1,
                         int x2, int y2, PlaneImage<uint8_t>* M1, PlaneImage<uint8_t>* M2, PlaneImage3<uint8_t>* O,
                         PlaneImage<uint8_t>* T, float s);
int guidePairCostSep8u(const PlaneImage3<uint8_t>* F, const PlaneImage<uint8_t>* L, const PlaneImage<uint8_t>* R,
                       const IppiSize& size, uint8_t cw, uint8_t lw, uint8_t b, int xR, int yR, int x1, int y1, int x2,
                       int y2, PlaneImage<uint8_t>* M1, PlaneImage<uint8_t>* M2, PlaneImage3<uint8_t>* O,
                       PlaneImage<uint8_t>* T);
int guidePairCostBoxPlane8u(const PlaneImage<uint8_t>* F, const PlaneImage<uint8_t>* L, const PlaneImage<uint8_t>* R,
                            const IppiSize& size, uint8_t lw, uint8_t b, int xR, int yR, int x1, int y1, int x2, int y2,
                            PlaneImage<uint8_t>* M1, PlaneImage<uint8_t>* M2, PlaneImage<uint8_t>* O,
                            PlaneImage<uint8_t>* unused);
int guidePairCostBoxPlane16s(const PlaneImage<int16_t>* F, const PlaneImage<int16_t>* L, const PlaneImage<int16_t>* R,
                             const IppiSize& size, int16_t lw, int16_t b, int xR, int yR, int x1, int y1, int x2,
                             int y2, PlaneImage<int16_t>* M1, PlaneImage<int16_t>* M2, PlaneImage<int16_t>* O,
                             PlaneImage<int16_t>* unused);

// Line: M1 = smooth(satsum(diff(L1 at (x, y), U), diff(L0 at (x, y), V))); M2 =
// mean2(next-row mean of diff(L0, V), diff(U, W)) + K(G at (x, y), Q at (xV, yV));
// weight lw (> 64) on both; O = copy of S's block at (xU, yU). Smoothing: Gaussian (s)
// or separable 5 x 9. The plane members (lw != 64, no chroma) smooth with box5, M1's
// frame keeping diff(L1, U).
int linePairCostGauss8u(const PlaneImage3<uint8_t>* G, const PlaneImage<uint8_t>* L0, const PlaneImage<uint8_t>* L1,
                        int x, int y, const IppiSize& size, uint8_t cw, uint8_t lw, const PlaneImage3<uint8_t>* S,
                        const PlaneImage<uint8_t>* U, int xU, int yU, const PlaneImage3<uint8_t>* Q,
                        const PlaneImage<uint8_t>* V, int xV, int yV, const PlaneImage<uint8_t>* unused,
                        const PlaneImage<uint8_t>* W, int xW, int yW, PlaneImage<uint8_t>* M1, PlaneImage<uint8_t>* M2,
                        PlaneImage3<uint8_t>* O, PlaneImage<uint8_t>* T, float s);
int linePairCostSep8u(const PlaneImage3<uint8_t>* G, const PlaneImage<uint8_t>* L0, const PlaneImage<uint8_t>* L1,
                      int x, int y, const IppiSize& size, uint8_t cw, uint8_t lw, const PlaneImage3<uint8_t>* S,
                      const PlaneImage<uint8_t>* U, int xU, int yU, const PlaneImage3<uint8_t>* Q,
                      const PlaneImage<uint8_t>* V, int xV, int yV, const PlaneImage<uint8_t>* unused,
                      const PlaneImage<uint8_t>* W, int xW, int yW, PlaneImage<uint8_t>* M1, PlaneImage<uint8_t>* M2,
                      PlaneImage3<uint8_t>* O, PlaneImage<uint8_t>* T);
int linePairCostBoxPlane8u(const PlaneImage<uint8_t>* G, const PlaneImage<uint8_t>* L0, const PlaneImage<uint8_t>* L1,
                           int x, int y, const IppiSize& size, uint8_t lw, const PlaneImage<uint8_t>* S,
                           const PlaneImage<uint8_t>* U, int xU, int yU, const PlaneImage<uint8_t>* Q,
                           const PlaneImage<uint8_t>* V, int xV, int yV, const PlaneImage<uint8_t>* unused,
                           const PlaneImage<uint8_t>* W, int xW, int yW, PlaneImage<uint8_t>* M1,
                           PlaneImage<uint8_t>* M2, PlaneImage<uint8_t>* O, PlaneImage<uint8_t>* T);
int linePairCostBoxPlane16s(const PlaneImage<int16_t>* G, const PlaneImage<int16_t>* L0, const PlaneImage<int16_t>* L1,
                            int x, int y, const IppiSize& size, int16_t lw, const PlaneImage<int16_t>* S,
                            const PlaneImage<int16_t>* U, int xU, int yU, const PlaneImage<int16_t>* Q,
                            const PlaneImage<int16_t>* V, int xV, int yV, const PlaneImage<int16_t>* unused,
                            const PlaneImage<int16_t>* W, int xW, int yW, PlaneImage<int16_t>* M1,
                            PlaneImage<int16_t>* M2, PlaneImage<int16_t>* O, PlaneImage<int16_t>* T);
