/*
 * Blends each plane in float in the caller's work plane and overwrites b's plane last, once its
 * old samples have gone into the sum.
 */
#include "foundation/plane_blend.h"

#include "prim/arith.h"
#include "prim/convert.h"
#include "prim/fill.h"

int blendPlanes8u(const PlaneImage3<uint8_t>* a, const PlaneImage<uint8_t>* alpha, PlaneImage3<uint8_t>* b,
                  const PlaneImage<uint8_t>* beta, PlaneImage<float>* work) {
  const IppiSize size = a->size;
  int st = 0;
  for (int c = 0; c < 3; ++c) {
    // addProduct accumulates, so the sums left by the previous plane must be cleared first.
    st = prim::set(0.0f, work->data, work->step, work->size);
    if (st == 0) st = prim::addProduct(a->data[c], a->step, alpha->data, alpha->step, work->data, work->step, size);
    if (st == 0) st = prim::addProduct(b->data[c], b->step, beta->data, beta->step, work->data, work->step, size);
    if (st == 0) st = prim::mulC(work->data, work->step, 1.0f / 255.0f, work->data, work->step, size);
    if (st == 0) st = prim::convert<float, uint8_t>(work->data, work->step, b->data[c], b->step, size);
    // A failure on plane 1 leaves plane 0 of b already blended.
    if (st != 0) break;
  }
  return st;
}
