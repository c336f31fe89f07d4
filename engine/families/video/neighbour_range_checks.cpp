/*
 * Pulls destination pixels back towards the luma range of two adjacent source pixels, in two ways.
 * The clamps go pixel by pixel and copy the whole source pixel that bounds the range, while the
 * replacement works in whole-plane steps, widens the range by t and takes pixels from a third
 * image. In both, luma alone decides and all three planes follow.
 */
#include "families/video/neighbour_range_checks.h"

#include <utility>

#include "prim/arith.h"
#include "prim/compare.h"
#include "families/video/block_arith.h"

namespace {

// Clamps D's luma into the range of S at each pixel and at the pixel (ox, oy) away.
void clampToPair(const PlaneImage3<uint8_t>* S, PlaneImage3<uint8_t>* D, int x, int y, int width, int height, int ox,
                 int oy) {
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c) {
      // Positions are ordered rather than values, so that the chroma can be fetched from the same
      // pixel as the bounding luma.
      int lowX = x + c, lowY = y + r, highX = lowX + ox, highY = lowY + oy;
      if (S->row(0, lowY)[lowX] > S->row(0, highY)[highX]) {
        std::swap(lowX, highX);
        std::swap(lowY, highY);
      }
      uint8_t& d = D->row(0, y + r)[x + c];
      const bool below = d < S->row(0, lowY)[lowX];
      // With source lumas 100 and 120, a destination of 100 to 120 stays, 90 takes the pixel of
      // 100 and 130 the pixel of 120.
      if (!below && d <= S->row(0, highY)[highX]) continue;
      const int fromX = below ? lowX : highX, fromY = below ? lowY : highY;
      for (int p = 0; p < 3; ++p) D->row(p, y + r)[x + c] = S->row(p, fromY)[fromX];
    }
}

}  // namespace

void clampToRowPair8u(const PlaneImage3<uint8_t>* S, PlaneImage3<uint8_t>* D, int x, int y, int width, int height) {
  clampToPair(S, D, x, y, width, height, 0, 1);
}

void clampToColumnPair8u(const PlaneImage3<uint8_t>* S, PlaneImage3<uint8_t>* D, int x, int y, int width,
                         int height) {
  clampToPair(S, D, x, y, width, height, 1, 0);
}

int replaceOutsideRowPairRange8u(uint8_t t, const PlaneImage3<uint8_t>* S, const PlaneImage3<uint8_t>* Alt, int x,
                                 int y, PlaneImage3<uint8_t>* D, PlaneImage<uint8_t>* Lo, PlaneImage<uint8_t>* Hi,
                                 PlaneImage<uint8_t>* K) {
  using namespace vblock;
  const IppiSize s = D->size;
  const auto upper = at(S, 0, x, y), lower = at(S, 0, x, y + 1);
  const auto hi = at(Hi), lo = at(Lo), k = at(K), dy = at(D, 0);
  copy(s, upper, hi);
  maxOf(s, hi, lower, hi);
  // Subtracting the negative int -t raises the upper bound by t.
  prim::subCSat(hi.p, hi.step, -t, hi.p, hi.step, s);
  copy(s, upper, lo);
  minOf(s, lo, lower, lo);
  prim::subCSat(lo.p, lo.step, t, lo.p, lo.step, s);
  int st = 0;
  // The second pass sees luma already replaced by the first, which is harmless: if Alt's value
  // lies below Lo, the same Alt pixel is copied again. Alt itself is not limited to the range. For
  // neighbours 100 and 120 with t = 5, 95 to 125 is kept and 126 is replaced.
  for (const auto& [bound, op] : {std::pair{hi, prim::Cmp::kGreater}, std::pair{lo, prim::Cmp::kLess}}) {
    st = prim::compare(dy.p, dy.step, bound.p, bound.step, k.p, k.step, s, op);
    for (int p = 0; p < 3; ++p) st = copyMasked(s, at(Alt, p, x, y), at(D, p), k);
  }
  return st;
}
