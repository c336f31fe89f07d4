// Signed <-> offset-unsigned 16-bit samples: subtracting 32768 modulo 65536 flips the
// top bit, the same operation both ways.
#include "foundation/base_conversions.h"
#include "foundation/parallel.h"

namespace {
int flipTopBit(uint16_t* data, int step, const prim::Size* size) {
  const int w = size->width;
  vl::parallelRows(size->height, w, 1.0, [&](long y0, long y1) {
    for (int y = static_cast<int>(y0); y < y1; ++y) {
      uint16_t* __restrict row = prim::rowPtr(data, step, y);
      for (int x = 0; x < w; ++x) row[x] ^= 0x8000u;
    }
  });
  return 1;
}
}  // namespace

int vlIppi16sTo16u(uint16_t* data, int step, const prim::Size* size) { return flipTopBit(data, step, size); }
int vlIppi16uTo16s(uint16_t* data, int step, const prim::Size* size) { return flipTopBit(data, step, size); }
