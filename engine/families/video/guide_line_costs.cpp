// Cost maps of the deinterlacing kernels: guide members (a guide plane at the two
// candidate positions against a reference plane) and line members (two line planes
// against two displaced planes, with a next-row mean).
#include "families/video/candidate_cost_maps.h"
#include "families/video/cost_map_steps.h"

using namespace vblock;
using costmap::sizeLike;

namespace {
using P1 = PlaneImage<uint8_t>;
using P3 = PlaneImage3<uint8_t>;

// The choice also decides which arguments of smooth() matter: s counts only for kGauss, the line
// flag only for kSeparable.
enum class Smooth { kGauss, kSeparable };

// Callers go on using M as the smoothed map, and T must already have the block's size, which is
// why both 8-bit kernels call sizeLike before anything else.
void smooth(Smooth how, P1* M, P1* T, float s, bool line) {
  if (how == Smooth::kGauss)
    costmap::gaussIf(M, T, s);
  else if (line)
    costmap::separable5x9(M, T);
  else
    costmap::separable3x5(M, T);
}

// Weight (lw != 64) and bias (b != 0) of both maps.
template <class T>
int weightAndBias(IppiSize s, PlaneImage<T>* M1, PlaneImage<T>* M2, int lw, int b) {
  // Only M1's status is kept. When neither step runs, the result is 0.
  int st = 0;
  // A weight of 64 skips the step, so the maps keep their values untouched.
  if (lw != 64) {
    weight(s, at(M2), lw);
    st = weight(s, at(M1), lw);
  }
  // The bias follows the weight, so b itself is not scaled by lw.
  if (b != 0) {
    bias(s, at(M2), b);
    st = bias(s, at(M1), b);
  }
  return st;
}

// Builds both maps for one guide block and two candidate positions. M1 ends as the smoothed mean
// of the two guide differences plus the difference of F's plane 0 between the candidates; M2 ends
// as that plane 0 difference plus an optional chroma term. O receives the mean of the two
// candidates, but lends its planes as work space first.
int guidePair(Smooth how, const P3* F, const P1* L, const P1* R, const IppiSize& size, uint8_t cw, uint8_t lw,
              uint8_t b, int xR, int yR, int x1, int y1, int x2, int y2, P1* M1, P1* M2, P3* O, P1* T, float s) {
  sizeLike(T, size);
  const auto r = at(R, xR, yR);
  // Both candidates are compared with the same block r. Which map takes which candidate does not
  // matter, since the two are averaged next.
  diff(size, r, at(L, x1, y1), at(M2));
  diff(size, r, at(L, x2, y2), at(M1));
  // Merging into M1 frees M2 for the plane 0 difference below.
  mean2(size, at(M1), at(M2), at(M1));
  // Smoothing comes before the next sum, so the plane 0 difference enters M1 unsmoothed.
  smooth(how, M1, T, s, false);
  diff(size, at(F, 0, x1, y1), at(F, 0, x2, y2), at(M2));
  satsum(size, at(M1), at(M2), at(M1));
  // Chroma joins M2 only after M2 was added to M1, so it never reaches M1. A cw of 8 or less skips
  // the term. Planes 0 and 1 of O are work space here.
  if (cw > 8)
    satsum(size, at(M2),
           costmap::chromaTerm(size, at(F, 1, x1, y1), at(F, 1, x2, y2), at(F, 2, x1, y1), at(F, 2, x2, y2),
                               at(O, 0), at(O, 1), cw),
           at(M2));
  // Comes after all sums, so weight and bias act on the complete costs.
  weightAndBias(size, M1, M2, lw, b);
  // Must stay last: chromaTerm has used O, and this call overwrites it with the real output.
  return mean2Planes(size, F, x1, y1, F, x2, y2, O);
}

// Single-plane form of guidePair without chroma. It needs no extra work plane because M1 and M2
// take turns as source and target of the box filter.
template <class T>
int guidePairPlane(const PlaneImage<T>* F, const PlaneImage<T>* L, const PlaneImage<T>* R, const IppiSize& size,
                   int lw, int b, int xR, int yR, int x1, int y1, int x2, int y2, PlaneImage<T>* M1,
                   PlaneImage<T>* M2, PlaneImage<T>* O) {
  const auto r = at(R, xR, yR);
  diff(size, r, at(L, x1, y1), at(M2));
  diff(size, r, at(L, x2, y2), at(M1));
  // The mean goes to M2, not M1 as in guidePair, because boxMean then filters from M2 into M1.
  mean2(size, at(M2), at(M1), at(M2));
  costmap::boxMean(3, size, M2, M1);
  // The mean in M2 has been consumed by the box filter, so the map can be reused.
  diff(size, at(F, x1, y1), at(F, x2, y2), at(M2));
  satsum(size, at(M1), at(M2), at(M1));
  weightAndBias(size, M1, M2, lw, b);
  return mean2(size, at(F, x1, y1), at(F, x2, y2), at(O));
}

// Compares L1 with U and L0 with V. M1 is the smoothed sum of both differences. M2 starts from the
// L0 difference alone, is averaged with the next row, then with the difference of U and W, and may
// gain chroma. O ends as a copy of S at U's position.
int linePair(Smooth how, const P3* G, const P1* L0, const P1* L1, int x, int y, const IppiSize& size, uint8_t cw,
             uint8_t lw, const P3* S, const P1* U, int xU, int yU, const P3* Q, const P1* V, int xV, int yV,
             const P1* W, int xW, int yW, P1* M1, P1* M2, P3* O, P1* T, float s) {
  sizeLike(T, size);
  const auto u = at(U, xU, yU), v = at(V, xV, yV);
  diff(size, at(L1, x, y), u, at(M1));
  diff(size, at(L0, x, y), v, at(M2));
  // The sum goes to M1 so that M2 keeps the bare L0 difference for the next-row mean.
  satsum(size, at(M1), at(M2), at(M1));
  smooth(how, M1, T, s, true);
  costmap::nextRowMean(size, at(M2), at(O, 0));
  // T is free again once the smoothing is done, so it can hold this difference.
  diff(size, u, at(W, xW, yW), at(T));
  mean2(size, at(M2), at(T), at(M2));
  // Planes 1 and 2 of O serve as work space, so this has to run before S is copied into O.
  if (cw > 8)
    satsum(size, at(M2),
           costmap::chromaTerm(size, at(G, 1, x, y), at(Q, 1, xV, yV), at(G, 2, x, y), at(Q, 2, xV, yV), at(O, 1),
                               at(O, 2), cw),
           at(M2));
  if (lw > 64) {
    weight(size, at(M2), lw);
    weight(size, at(M1), lw);
  }
  // The returned status is that of the last plane copied.
  int st = 0;
  for (int c = 0; c < 3; ++c) st = copy(size, at(S, c, xU, yU), at(O, c));
  return st;
}

// Single-plane form of linePair. The box filter needs separate source and target maps, which
// changes the order of the steps and makes one difference be computed twice.
template <class T>
int linePairPlane(const PlaneImage<T>* L0, const PlaneImage<T>* L1, int x, int y, const IppiSize& size, int lw,
                  const PlaneImage<T>* S, const PlaneImage<T>* U, int xU, int yU, const PlaneImage<T>* V, int xV,
                  int yV, const PlaneImage<T>* W, int xW, int yW, PlaneImage<T>* M1, PlaneImage<T>* M2,
                  PlaneImage<T>* O, PlaneImage<T>* Tw) {
  const auto u = at(U, xU, yU), v = at(V, xV, yV);
  diff(size, at(L1, x, y), u, at(M1));
  diff(size, at(L0, x, y), v, at(M2));
  // The sum is built in M2 since boxMean reads M2 and writes M1; this destroys the L0 difference.
  satsum(size, at(M2), at(M1), at(M2));
  costmap::boxMean(5, size, M2, M1);
  if (lw != 64) weight(size, at(M1), lw);
  // Restores the L0 difference that the sum above overwrote.
  diff(size, at(L0, x, y), v, at(M2));
  // O is only work space at this point; the final copy replaces its content.
  costmap::nextRowMean(size, at(M2), at(O));
  sizeLike(Tw, size);
  diff(size, u, at(W, xW, yW), at(Tw));
  mean2(size, at(M2), at(Tw), at(M2));
  if (lw != 64) weight(size, at(M2), lw);
  return copy(size, at(S, xU, yU), at(O));
}
}  // namespace

int guidePairCostGauss8u(const P3* F, const P1* L, const P1* R, const IppiSize& size, uint8_t cw, uint8_t lw,
                         uint8_t b, int xR, int yR, int x1, int y1, int x2, int y2, P1* M1, P1* M2, P3* O, P1* T,
                         float s) {
  return guidePair(Smooth::kGauss, F, L, R, size, cw, lw, b, xR, yR, x1, y1, x2, y2, M1, M2, O, T, s);
}
// Passes 0 for s, which the separable branch never reads.
int guidePairCostSep8u(const P3* F, const P1* L, const P1* R, const IppiSize& size, uint8_t cw, uint8_t lw, uint8_t b,
                       int xR, int yR, int x1, int y1, int x2, int y2, P1* M1, P1* M2, P3* O, P1* T) {
  return guidePair(Smooth::kSeparable, F, L, R, size, cw, lw, b, xR, yR, x1, y1, x2, y2, M1, M2, O, T, 0.0f);
}
// The unnamed last plane is ignored, since the box path works within M1 and M2.
int guidePairCostBoxPlane8u(const P1* F, const P1* L, const P1* R, const IppiSize& size, uint8_t lw, uint8_t b, int xR,
                            int yR, int x1, int y1, int x2, int y2, P1* M1, P1* M2, P1* O, P1*) {
  return guidePairPlane(F, L, R, size, lw, b, xR, yR, x1, y1, x2, y2, M1, M2, O);
}
int guidePairCostBoxPlane16s(const PlaneImage<int16_t>* F, const PlaneImage<int16_t>* L, const PlaneImage<int16_t>* R,
                             const IppiSize& size, int16_t lw, int16_t b, int xR, int yR, int x1, int y1, int x2,
                             int y2, PlaneImage<int16_t>* M1, PlaneImage<int16_t>* M2, PlaneImage<int16_t>* O,
                             PlaneImage<int16_t>*) {
  return guidePairPlane(F, L, R, size, lw, b, xR, yR, x1, y1, x2, y2, M1, M2, O);
}

// The unnamed plane between V's position and W takes no part in the result.
int linePairCostGauss8u(const P3* G, const P1* L0, const P1* L1, int x, int y, const IppiSize& size, uint8_t cw,
                        uint8_t lw, const P3* S, const P1* U, int xU, int yU, const P3* Q, const P1* V, int xV, int yV,
                        const P1*, const P1* W, int xW, int yW, P1* M1, P1* M2, P3* O, P1* T, float s) {
  return linePair(Smooth::kGauss, G, L0, L1, x, y, size, cw, lw, S, U, xU, yU, Q, V, xV, yV, W, xW, yW, M1, M2, O, T,
                  s);
}
int linePairCostSep8u(const P3* G, const P1* L0, const P1* L1, int x, int y, const IppiSize& size, uint8_t cw,
                      uint8_t lw, const P3* S, const P1* U, int xU, int yU, const P3* Q, const P1* V, int xV, int yV,
                      const P1*, const P1* W, int xW, int yW, P1* M1, P1* M2, P3* O, P1* T) {
  return linePair(Smooth::kSeparable, G, L0, L1, x, y, size, cw, lw, S, U, xU, yU, Q, V, xV, yV, W, xW, yW, M1, M2,
                  O, T, 0.0f);
}
// Of the planes, the unnamed ones are ignored; T is used, as the work plane for the difference of
// U and W.
int linePairCostBoxPlane8u(const P1*, const P1* L0, const P1* L1, int x, int y, const IppiSize& size, uint8_t lw,
                           const P1* S, const P1* U, int xU, int yU, const P1*, const P1* V, int xV, int yV, const P1*,
                           const P1* W, int xW, int yW, P1* M1, P1* M2, P1* O, P1* T) {
  return linePairPlane(L0, L1, x, y, size, lw, S, U, xU, yU, V, xV, yV, W, xW, yW, M1, M2, O, T);
}
int linePairCostBoxPlane16s(const PlaneImage<int16_t>*, const PlaneImage<int16_t>* L0, const PlaneImage<int16_t>* L1,
                            int x, int y, const IppiSize& size, int16_t lw, const PlaneImage<int16_t>* S,
                            const PlaneImage<int16_t>* U, int xU, int yU, const PlaneImage<int16_t>*,
                            const PlaneImage<int16_t>* V, int xV, int yV, const PlaneImage<int16_t>*,
                            const PlaneImage<int16_t>* W, int xW, int yW, PlaneImage<int16_t>* M1,
                            PlaneImage<int16_t>* M2, PlaneImage<int16_t>* O, PlaneImage<int16_t>* T) {
  return linePairPlane(L0, L1, x, y, size, lw, S, U, xU, yU, V, xV, yV, W, xW, yW, M1, M2, O, T);
}
