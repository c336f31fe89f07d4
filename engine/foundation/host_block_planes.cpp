/*
 * Moves blocks of interleaved four-sample host pixels to and from three float planes, one channel
 * at a time through a single integer plane. Import clips the block on each axis, extracts the
 * overlap, pads it in the integer plane and converts the whole plane to float. Export converts
 * each plane to 8 bits first and then inserts it into the host pixels.
 */
#include "foundation/host_block_planes.h"

#include <algorithm>

#include "foundation/plane_border.h"
#include "prim/convert.h"
#include "prim/copy.h"

namespace {

// One axis of the clipped block: `before` padded samples, `count` copied from `from`.
struct Span {
  int before, from, count, after;
};

// The three parts add up to length. With pos -3, length 16 and imageLength 10, before is 3, count
// drops from 13 to 10 and after is 3. A block wholly outside gets a count of 0 or less, which the
// caller must reject before using the span.
Span clip(int pos, int length, int imageLength) {
  Span s{0, pos, length, 0};
  if (pos < 0) {
    s.before = -pos;
    s.from = 0;
    s.count = length + pos;
  }
  if (s.from + s.count > imageLength) s.count = imageLength - s.from;
  s.after = length - s.before - s.count;
  return s;
}

template <class T>
int importHostPlanes(const T* host, int hostStep, int imageWidth, int imageHeight, int x, int y,
                     PlaneImage3<float>* dst, PlaneImage<T>* work) {
  if (!host) return 0;
  const int w = dst->size.width, h = dst->size.height;
  const Span sx = clip(x, w, imageWidth), sy = clip(y, h, imageHeight);
  // A block that misses the image would have nothing to replicate from.
  if (sx.count <= 0 || sy.count <= 0) return 0;
  if (work->size.width != w || work->size.height != h) {
    freePlaneImage(work);
    allocPlaneImage(work, w, h);
  }
  // The factor 4 counts samples of type T, not bytes, so this serves both pixel sizes.
  const T* from = prim::rowPtr(host, hostStep, sy.from) + 4 * sx.from;
  T* into = prim::rowPtr(work->data, work->step, sy.before) + sx.before;
  for (int c = 0; c < 3; ++c) {
    prim::extractChannel<T, 4>(from, hostStep, c + 1, into, work->step, {sx.count, sy.count});
    // The work plane is reused for each channel, so it has to be padded and converted before the
    // next extraction overwrites it.
    replicateBorder(work, sy.before, sy.after, sx.before, sx.after);
    prim::convert<T, float>(work->data, work->step, dst->data[c], dst->step, dst->size);
  }
  return 1;
}

}  // namespace

int importHostPlanes8u(const uint8_t* host, int hostStep, int imageWidth, int imageHeight, int x, int y,
                       PlaneImage3<float>* dst, PlaneImage<uint8_t>* work) {
  return importHostPlanes(host, hostStep, imageWidth, imageHeight, x, y, dst, work);
}

int importHostPlanes16u(const uint16_t* host, int hostStep, int imageWidth, int imageHeight, int x, int y,
                        PlaneImage3<float>* dst, PlaneImage<uint16_t>* work) {
  return importHostPlanes(host, hostStep, imageWidth, imageHeight, x, y, dst, work);
}

int exportHostPlanes8u(const PlaneImage3<float>* src, int sx, int sy, uint8_t* host, int hostStep, int imageWidth,
                       int imageHeight, int x, int y, int w, int h, PlaneImage<uint8_t>* work) {
  if (x < 0 || x >= imageWidth || y < 0 || y >= imageHeight) return 0;
  const int cw = x + w > imageWidth ? imageWidth - x : w;
  const int ch = y + h > imageHeight ? imageHeight - y : h;
  // The clipped size is tested, so a block hanging over the image edge passes when its visible
  // part fits: x 10, w 8 and imageWidth 12 need only 2 columns.
  if (!work->data || sx < 0 || sy < 0 || sx + cw > work->size.width || sy + ch > work->size.height) return 0;
  uint8_t* block = prim::rowPtr(work->data, work->step, sy) + sx;
  uint8_t* out = prim::rowPtr(host, hostStep, y) + 4 * x;
  for (int c = 0; c < 3; ++c) {
    const float* plane = prim::rowPtr(src->data[c], src->step, sy) + sx;
    prim::convert<float, uint8_t>(plane, src->step, block, work->step, {cw, ch});
    prim::insertChannel<uint8_t, 4>(block, work->step, out, hostStep, c + 1, {cw, ch});
  }
  return 1;
}
