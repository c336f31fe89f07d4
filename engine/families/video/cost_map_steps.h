// Steps shared by the candidate cost maps (families/video/candidate_cost_maps.h): chroma terms,
// luma weight, cross median, Gaussian, box and separable smoothing and the next-row mean,
// for 8-bit and 16-bit signed maps. Internal to the cost map sources.
#pragma once
#include <cstdint>

#include "foundation/plane_copy.h"
#include "foundation/plane_image.h"
#include "families/video/block_arith.h"

namespace costmap {

using vblock::Blk;

// Makes a work plane the block's size when it is smaller (its contents are lost); a
// larger one is used as it is.
template <class T>
void sizeLike(PlaneImage<T>* plane, IppiSize size) {
  if (plane->data && plane->size.width >= size.width && plane->size.height >= size.height) return;
  planedetail::sizeLike(plane, size);
}

// K := mean2(diff(a1, b1), diff(a2, b2)) (or their saturated sum when `summed`) in k,
// with t as scratch; weighted by cw when cw differs from 64. Returns k.
template <class T>
Blk<T> chromaTerm(IppiSize s, Blk<T> a1, Blk<T> b1, Blk<T> a2, Blk<T> b2, Blk<T> k, Blk<T> t, int cw) {
  vblock::diff(s, a1, b1, k);
  vblock::diff(s, a2, b2, t);
  vblock::mean2(s, k, t, k);
  if (cw != 64) vblock::weight(s, k, cw);
  return k;
}

// The reference chroma term: Kb = pair(diff(R.Cb, C1.Cb), diff(R.Cb, C2.Cb)) in kb, Kr
// likewise on Cr in kr (pair = mean2, or satsum when `summed`), K = mean2(Kb, Kr) in kb,
// weighted by cw when cw differs from 64; t is scratch. Returns kb.
template <class T>
Blk<T> referenceChroma(IppiSize s, const PlaneImage3<T>* R, int x, int y, const PlaneImage3<T>* F1, int x1, int y1,
                       const PlaneImage3<T>* F2, int x2, int y2, Blk<T> kb, Blk<T> kr, Blk<T> t, int cw,
                       bool summed = false) {
  Blk<T> k[2] = {kb, kr};
  for (int c = 1; c <= 2; ++c) {
    vblock::diff(s, vblock::at(R, c, x, y), vblock::at(F1, c, x1, y1), k[c - 1]);
    vblock::diff(s, vblock::at(R, c, x, y), vblock::at(F2, c, x2, y2), t);
    if (summed)
      vblock::satsum(s, k[c - 1], t, k[c - 1]);
    else
      vblock::mean2(s, k[c - 1], t, k[c - 1]);
  }
  vblock::mean2(s, kb, kr, kb);
  if (cw != 64) vblock::weight(s, kb, cw);
  return kb;
}

// T := copy of M (T made M's size); every sample of M but its outermost ring becomes the
// median of the five samples of T at its place and its four direct neighbours.
template <class T>
int crossMedian(PlaneImage<T>* M, PlaneImage<T>* work);

// When s > 0.8: the nine-tap Gaussian of M with sigma s in both directions (work plane T).
int gaussIf(PlaneImage<uint8_t>* M, PlaneImage<uint8_t>* work, float s);

// Every sample of D but a frame of two samples on each side := the rounded mean of the
// n x n samples of S around it (n = 3 or 5), over blocks of `size` at the origins of S
// and D (distinct planes).
template <class T>
int boxMean(int n, IppiSize size, const PlaneImage<T>* S, PlaneImage<T>* D);

// Separable Gaussians of M with the work plane T (single-precision sums, rounded to
// nearest with ties to even, saturated): 3 x 5 writes rows 1 .. h - 2 of T and rows
// 1 .. h - 2, columns 2 .. w - 3 of M; 5 x 9 writes rows 2 .. h - 3 of T and rows
// 2 .. h - 3, columns 4 .. w - 5 of M.
int separable3x5(PlaneImage<uint8_t>* M, PlaneImage<uint8_t>* work);
int separable5x9(PlaneImage<uint8_t>* M, PlaneImage<uint8_t>* work);

// Q := copy of P (both blocks of size s); rows r = 0 .. h - 2 of P := mean2(P[r], Q[r + 1]).
template <class T>
int nextRowMean(IppiSize s, Blk<T> P, Blk<T> Q) {
  int st = vblock::copy(s, P, Q);
  if (s.height > 1)
    st = vblock::mean2({s.width, s.height - 1}, P, Blk<T>{prim::rowPtr(Q.p, Q.step, 1), Q.step}, P);
  return st;
}

}  // namespace costmap
