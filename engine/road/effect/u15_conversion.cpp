// The exported 8-bit <-> 15-bit single-channel conversions.
#include "road/effect/export.h"
#include "foundation/img.h"
#include "prim/arith.h"
#include "prim/convert.h"
#include "vlisorbel30.h"

// dst = src * 128 (0 .. 32640). Allocates nothing, throws nothing.
VL_EXPORT int psC1U8toU15(const uint8_t* src, int srcStep, int width, int height, uint16_t* dst, int dstStep) {
  const prim::Size size{width, height};
  prim::convert(src, srcStep, dst, dstStep, size);
  prim::mulCScaled(dst, dstStep, 128, dst, dstStep, size, 0);
  return 1;
}

// dst = min(round(max(src - 128, 0) / 128), 255) with ties to even, through a 16-bit
// temporary. A failure inside (the temporary not allocated, or its guard damaged) is
// returned as its code - 1000, never thrown.
VL_EXPORT int psC1U15toU8(const uint16_t* src, int srcStep, int width, int height, uint8_t* dst, int dstStep) {
  if (width <= 0 || height <= 0) return 1;
  try {
    GIMG<unsigned short> t(width, height);
    prim::subCSat(src, srcStep, 128, t.roiOrigin, t.step, t.size());
    prim::mulCScaled(t.roiOrigin, t.step, 1, t.roiOrigin, t.step, t.size(), 7);
    prim::convert(t.roiOrigin, t.step, dst, dstStep, t.size());
    t.release();
    return 1;
  } catch (int code) {
    return code - 1000;
  } catch (...) {
    return -1000;
  }
}
