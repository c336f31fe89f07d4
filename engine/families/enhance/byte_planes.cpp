/*
 * Converts float regions to bytes and back row by row, each row written independently so that
 * threads can share them, and inverts byte images in one primitive call whose result code is kept
 * in the target's status.
 */
#include "families/enhance/byte_planes.h"

#include "foundation/parallel.h"
#include "prim/arith.h"
#include "prim/convert.h"

void planeToBytes(const GIMG<float>* plane, float scale, GIMG<unsigned char>& bytes) {
  const int w = plane->roiWidth;
  vl::parallelRows(plane->roiHeight, w, 2.0, [&](long y0, long y1) {
    for (long y = y0; y < y1; ++y) {
      const float* __restrict s = plane->roiRow(static_cast<int>(y));
      uint8_t* __restrict d = bytes.row(static_cast<int>(y));
      // With scale 255, 0.5 becomes 127.5 and is stored as 128, while 1.2 becomes 306 and is
      // stored as 255.
      for (int x = 0; x < w; ++x) d[x] = prim::detail::saturateFloat<uint8_t>(s[x] * scale);
    }
  });
}

void bytesToPlane(const GIMG<unsigned char>& bytes, float factor, GIMG<float>* plane) {
  const int w = plane->roiWidth;
  vl::parallelRows(plane->roiHeight, w, 2.0, [&](long y0, long y1) {
    for (long y = y0; y < y1; ++y) {
      const uint8_t* __restrict s = bytes.row(static_cast<int>(y));
      float* __restrict d = plane->roiRow(static_cast<int>(y));
      for (int x = 0; x < w; ++x) d[x] = static_cast<float>(s[x]) * factor;
    }
  });
  plane->status = prim::kOk;
}

void invertBytes(const GIMG<unsigned char>& from, GIMG<unsigned char>& to) {
  // 255 minus a byte stays within 0 .. 255, so the saturation never alters a value.
  to.status = prim::subCRevSat(from.base, from.step, 255, to.base, to.step, from.size());
}
