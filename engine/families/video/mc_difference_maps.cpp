/*
 * Builds the matching cost of a motion hypothesis by chaining whole-block operations over planes
 * supplied by the caller. Each pair function ends its differences in M; those with an O argument
 * then write the prediction there with mean2Planes as their last step. Three of them differ only
 * in where the reference differences come from and share meanReferenceCost. Intermediate results
 * live in M, T or the planes of O, so the order of steps decides which values are still available.
 */
#include "families/video/mc_difference_maps.h"

#include "families/video/block_arith.h"

using namespace vblock;

namespace {
using P3 = PlaneImage3<uint8_t>;
using P1 = PlaneImage<uint8_t>;

Blk<uint8_t> luma(const P3* f, int x, int y) { return at(f, 0, x, y); }
}  // namespace

int mcPairCostSum8u(const P3* R, const P3* A, const P3* B, int x, int y, int dxA, int dyA, int dxB, int dyB, P1* M,
                    P3* O) {
  const IppiSize s = M->size;
  const auto r = luma(R, x, y), a = luma(A, x + dxA, y + dyA), b = luma(B, x + dxB, y + dyB);
  diff(s, b, r, at(M));
  // O's luma serves as a work plane here, so its old content is lost and O must not share storage
  // with R, A or B. The prediction has to come last, because it overwrites this difference.
  diff(s, a, r, at(O, 0));
  satsum(s, at(M), at(O, 0), at(M));
  return mean2Planes(s, B, x + dxB, y + dyB, A, x + dxA, y + dyA, O);
}

namespace {
// T = mean2(diff(la, ref), diff(lb, ref)); M = diff(B'.Y, A'.Y); O = mean2(B', A').
int meanReferenceCost(IppiSize s, Blk<uint8_t> ref, Blk<uint8_t> la, Blk<uint8_t> lb, const P3* A, int xa, int ya,
                      const P3* B, int xb, int yb, P1* M, P1* T, P3* O) {
  // M holds the second reference difference only until the mean has gone into T; the difference
  // between the two displaced blocks then replaces it. Moving that step ahead of the mean would
  // spoil T.
  diff(s, lb, ref, at(M));
  diff(s, la, ref, at(T));
  mean2(s, at(T), at(M), at(T));
  diff(s, luma(B, xb, yb), luma(A, xa, ya), at(M));
  return mean2Planes(s, B, xb, yb, A, xa, ya, O);
}
}  // namespace

int mcPairCostLuma8u(const P3* A, const P3* B, const P1* L, const P1* LA, const P1* LB, int x, int y, int dxA,
                     int dyA, int dxB, int dyB, P1* M, P1* T, P3* O) {
  return meanReferenceCost(M->size, at(L, x, y), at(LA, x + dxA, y + dyA), at(LB, x + dxB, y + dyB), A, x + dxA,
                           y + dyA, B, x + dxB, y + dyB, M, T, O);
}

int mcPairCostMean8u(const P3* R, const P3* A, const P3* B, int x, int y, int dxA, int dyA, int dxB, int dyB, P1* M,
                     P1* T, P3* O) {
  return meanReferenceCost(M->size, luma(R, x, y), luma(A, x + dxA, y + dyA), luma(B, x + dxB, y + dyB), A, x + dxA,
                           y + dyA, B, x + dxB, y + dyB, M, T, O);
}

int mcPairCostQuad8u(const P3* A, const P3* B, const P3* R, const P1* LA, const P1* LB, int x, int y, int dxA,
                     int dyA, int dxB, int dyB, int dxLA, int dyLA, int dxLB, int dyLB, P1* M, P1* T, P3* O) {
  return meanReferenceCost(M->size, luma(R, x, y), at(LA, x + dxLA, y + dyLA), at(LB, x + dxLB, y + dyLB), A,
                           x + dxA, y + dyA, B, x + dxB, y + dyB, M, T, O);
}

int mcPairCostRows8u(const P3* R, const P3* A, const P3* B, int x, int y, int dxA, int dyA, int dxB, int dyB, P1* M,
                     P1* T) {
  const IppiSize s = M->size;
  const auto r = luma(R, x, y);
  diff(s, luma(B, x + dxB, y + dyB), r, at(M));
  diff(s, luma(A, x + dxA, y + dyA), r, at(T));
  int st = satsum(s, at(M), at(T), at(M));
  // Row r takes the mean with row r + 1 before that row is itself updated.
  for (int row = 0; row + 1 < s.height; ++row)
    st = mean2({s.width, 1}, at(M, 0, row), at(M, 0, row + 1), at(M, 0, row));
  // A block one row high skips the loop, so the status is then that of the saturating sum.
  return st;
}

// M is an input too and must hold a cost on entry. With M = 20, r = 100, a = 110, b = 130 and Th =
// 5, the reference mean is 20, less 5 gives 15, the sum is 35, and the mean with |b - a| = 20 is
// 27.5, rounded to the even 28.
int mcPairCostAccum8u(const P3* R, const P3* A, const P3* B, int x, int y, int dxA, int dyA, int dxB, int dyB, P1* M,
                      const P1* Th, P3* O) {
  const IppiSize s = M->size;
  const auto r = luma(R, x, y), a = luma(A, x + dxA, y + dyA), b = luma(B, x + dxB, y + dyB);
  // O's first two planes are work space until the final call, so its Cb plane must also have room
  // for a block of M's size.
  const auto oy = at(O, 0), ocb = at(O, 1);
  diff(s, b, r, oy);
  diff(s, a, r, ocb);
  mean2(s, ocb, oy, ocb);
  sub0(s, ocb, at(Th), ocb);
  satsum(s, at(M), ocb, at(M));
  diff(s, b, a, oy);
  mean2(s, at(M), oy, at(M));
  return mean2Planes(s, B, x + dxB, y + dyB, A, x + dxA, y + dyA, O);
}

int localActivity8u(const P3* F, int x, int y, P1* M, P1* T1, P1* T2) {
  const IppiSize s = M->size;
  const auto p = luma(F, x, y);
  diff(s, p, luma(F, x - 1, y), at(M));
  diff(s, p, luma(F, x + 1, y), at(T1));
  mean2(s, at(M), at(T1), at(M));
  // T1 can be reused because the horizontal mean is already in M.
  diff(s, p, luma(F, x, y - 1), at(T1));
  diff(s, p, luma(F, x, y + 1), at(T2));
  mean2(s, at(T1), at(T2), at(T1));
  mean2(s, at(M), at(T1), at(M));
  return 1;
}
