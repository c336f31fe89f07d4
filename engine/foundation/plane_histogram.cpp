/*
 * Quantises a float plane to 8 bits while counting the resulting values, and maps 8-bit planes
 * through a table.
 */
#include "foundation/plane_histogram.h"

#include "prim/arith.h"
#include "prim/convert.h"
#include "prim/lut.h"

void scaleToHistogram8u(float* src, int srcStep, const IppiSize* size, uint32_t hist[256], uint8_t* dst,
                        int dstStep, float factor) {
  prim::mulC(src, srcStep, factor, src, srcStep, *size);
  // Truncation counts 3.9 in bin 3. A failed conversion returns before counting, so hist keeps its
  // values.
  if (prim::convert<float, uint8_t>(src, srcStep, dst, dstStep, *size, prim::Round::kZero) != prim::kOk) return;
  for (int y = 0; y < size->height; ++y) {
    const uint8_t* d = prim::rowPtr(dst, dstStep, y);
    for (int x = 0; x < size->width; ++x) ++hist[d[x]];
  }
}

void applyLut8u(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, const IppiSize* size,
                const uint8_t table[256]) {
  prim::lut8u(src, srcStep, dst, dstStep, *size, table);
}
