/*
 * Cuts a window out of a packed RGB or ARGB frame, or out of a single plane, and writes it to
 * planes whose own size sets the window size. The routines share one path: windowSpan works out
 * the overlap of window and frame on each axis, forWindowRows hands the overlapping runs to a
 * lambda that converts or copies them, and a replicate step then fills what the frame did not
 * cover. That step must come last, as it takes its values from pixels already fetched. The two
 * 16-bit colour routines go through a temporary image and replicate there, before the colour
 * conversion.
 */
#include <cmath>
#include <cstring>

#include "foundation/plane_image.h"
#include "foundation/plane_border.h"
#include "families/filters/ycbcr601_planes.h"
#include "families/filters/yuv_planes.h"
#include "families/video/frame_colour8.h"
#include "families/video/frame_layout.h"
#include "families/video/window_span.h"

namespace {

template <class T>
T* frameRow(T* frame, int stepBytes, int y) {
  return prim::rowPtr(frame, stepBytes, y);
}

// Views three 8-bit planes without owning them. Each plane has its own step, so a PlaneImage3 with
// one shared step and three separate PlaneImage records can use the same fetch. The size is not
// held here and has to be passed alongside.
struct PlaneRows {
  uint8_t* data[3];
  int step[3];
  // The row index is widened before the product: row 50000 at step 50000 is 2,500,000,000 bytes,
  // which an int cannot hold.
  uint8_t* row(int c, int y) const { return data[c] + static_cast<std::ptrdiff_t>(y) * step[c]; }
};

// An 8-bit frame window of 3 (RGB8) or 4 (ARGB8) bytes a pixel, colour starting at byte
// `first`, as BT.601 YCbCr planes of w x h.
void fetchYCbCr8(const uint8_t* src, int srcStep, int W, int H, int x, int y, int pixelBytes, int first,
                 const PlaneRows& dst, int w, int h) {
  // An empty window or frame leaves dst untouched, so windowSpan is not asked about zero sizes.
  if (w <= 0 || h <= 0 || W <= 0 || H <= 0) return;
  const WindowSpan xs = windowSpan(x, w, W), ys = windowSpan(y, h, H);
  forWindowRows(xs, ys, [&](int wy, int wx, int fy, int fx, int n) {
    // In ARGB8, frame column 5 has its first colour byte at 5 * 4 + 1 = 21; byte 20, the alpha, is
    // skipped.
    const uint8_t* s = frameRow(src, srcStep, fy) + static_cast<std::ptrdiff_t>(fx) * pixelBytes + first;
    uint8_t *py = dst.row(0, wy) + wx, *pcb = dst.row(1, wy) + wx, *pcr = dst.row(2, wy) + wx;
    for (int j = 0; j < n; ++j, s += pixelBytes) vcolour::rgbToYCbCr601(s[0], s[1], s[2], py + j, pcb + j, pcr + j);
  });
  // Gets only the destination, not the frame, so the rows above must already be written.
  for (int c = 0; c < 3; ++c) replicateWindowBands(dst.data[c], dst.step[c], w, h, xs, ys);
}

}  // namespace

// Fetches the window at (0, 0) in the size of dst. Returns prim status codes, where the ARGB
// routines return 1 or 0.
int rgb8ToYCbCrPlanes(const uint8_t* src, int srcStep, int width, int height, PlaneImage3<uint8_t>* dst,
                      PlaneImage3<uint8_t>*) {
  if (!src || !dst || !dst->data[0]) return prim::kNullPtrErr;
  const PlaneRows rows{{dst->data[0], dst->data[1], dst->data[2]}, {dst->step, dst->step, dst->step}};
  fetchYCbCr8(src, srcStep, width, height, 0, 0, 3, 0, rows, dst->size.width, dst->size.height);
  return prim::kOk;
}

// Returns 0 only for a null src; an empty window still gives 1. dst must be valid and its planes
// already allocated, as nothing is sized here.
int argb8ToYCbCrPlanes(const uint8_t* src, int srcStep, int W, int H, int x, int y, PlaneImage3<uint8_t>* dst,
                       PlaneImage3<uint8_t>*) {
  if (!src) return 0;
  const PlaneRows rows{{dst->data[0], dst->data[1], dst->data[2]}, {dst->step, dst->step, dst->step}};
  fetchYCbCr8(src, srcStep, W, H, x, y, 4, 1, rows, dst->size.width, dst->size.height);
  return 1;
}

int argb8ToYCbCrSeparatePlanes(const uint8_t* src, int srcStep, int W, int H, int x, int y, PlaneImage<uint8_t>* dstY,
                               PlaneImage<uint8_t>* dstCb, PlaneImage<uint8_t>* dstCr, PlaneImage3<uint8_t>*) {
  if (!src) return 0;
  // The size passed on is that of dstY, so the Cb and Cr planes must be at least as large.
  const PlaneRows rows{{dstY->data, dstCb->data, dstCr->data}, {dstY->step, dstCb->step, dstCr->step}};
  fetchYCbCr8(src, srcStep, W, H, x, y, 4, 1, rows, dstY->size.width, dstY->size.height);
  return 1;
}

int argb16ToYCbCrPlanes16s(const uint16_t* src, int srcStep, int W, int H, int x, int y, PlaneImage<int16_t>* dstY,
                           PlaneImage<int16_t>* dstCb, PlaneImage<int16_t>* dstCr, PlaneImage3<int16_t>*) {
  if (!src) return 0;
  const int w = dstY->size.width, h = dstY->size.height;
  if (w <= 0 || h <= 0 || W <= 0 || H <= 0) return 1;
  // Float planes hold the full unsigned range up to 65535 exactly, which int16_t planes could not
  // do before the conversion.
  PlaneHolder<PlaneImage3<float>> holder;
  PlaneImage3<float>& f = holder.rec;
  allocPlaneImage3(&f, w, h);
  const WindowSpan xs = windowSpan(x, w, W), ys = windowSpan(y, h, H);
  forWindowRows(xs, ys, [&](int wy, int wx, int fy, int fx, int n) {
    // The pointer counts 16-bit samples, not bytes: column 5 starts its colour at sample 4 * 5 + 1
    // = 21, and s[4 * j + c] then picks channel c of the j-th pixel.
    const uint16_t* s = frameRow(src, srcStep, fy) + 4 * static_cast<std::ptrdiff_t>(fx) + 1;
    for (int c = 0; c < 3; ++c) {
      float* d = f.row(c, wy) + wx;
      for (int j = 0; j < n; ++j) d[j] = s[4 * j + c];
    }
  });
  // Done on the RGB values, so replicated pixels go through the same conversion as fetched ones.
  replicateBorder(&f, ys.off, ys.after, xs.off, xs.after);
  rgbToYCbCr601Planes32f(&f, 0.0f, 32767.0f);
  PlaneImage<int16_t>* out[3] = {dstY, dstCb, dstCr};
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < h; ++i) {
      const float* s = f.row(c, i);
      int16_t* d = out[c]->row(i);
      // Truncation is towards zero: 100.9 gives 100 and -100.9 gives -100. The clamp has to
      // precede the cast, because converting an out-of-range float to int16_t is undefined.
      for (int j = 0; j < w; ++j) d[j] = static_cast<int16_t>(std::clamp(std::trunc(s[j]), -32768.0f, 32767.0f));
    }
  return 1;
}

// The window rule of frame_layout.h, last frame row included (also for the plane windows
// below): the luma must line up with the chroma that argb8ToYCbCrPlanes fetches.
int argb8ToLumaPlane(const uint8_t* src, int srcStep, int W, int H, int x, int y, PlaneImage<uint8_t>* dst) {
  if (!src) return 0;
  const int w = dst->size.width, h = dst->size.height;
  if (w <= 0 || h <= 0 || W <= 0 || H <= 0) return 1;
  const WindowSpan xs = windowSpan(x, w, W), ys = windowSpan(y, h, H);
  forWindowRows(xs, ys, [&](int wy, int wx, int fy, int fx, int n) {
    const uint8_t* s = frameRow(src, srcStep, fy) + 4 * static_cast<std::ptrdiff_t>(fx) + 1;
    uint8_t* d = dst->row(wy) + wx;
    for (int j = 0; j < n; ++j, s += 4) d[j] = vcolour::luma601(s[0], s[1], s[2]);
  });
  replicateWindowBands(dst->data, dst->step, w, h, xs, ys);
  return 1;
}

namespace {
// (x, y) is the position in src of the top left sample of dst. Both records carry their own size,
// and src and dst must not share memory, since the rows are moved with memcpy.
template <class T>
int copyPlaneShifted(const PlaneImage<T>* src, int x, int y, PlaneImage<T>* dst) {
  const int w = dst->size.width, h = dst->size.height;
  if (w <= 0 || h <= 0 || src->size.width <= 0 || src->size.height <= 0) return 1;
  const WindowSpan xs = windowSpan(x, w, src->size.width), ys = windowSpan(y, h, src->size.height);
  forWindowRows(xs, ys, [&](int wy, int wx, int fy, int fx, int n) {
    std::memcpy(dst->row(wy) + wx, src->row(fy) + fx, sizeof(T) * static_cast<std::size_t>(n));
  });
  replicateWindowBands(dst->data, dst->step, w, h, xs, ys);
  return 1;
}
}  // namespace

int copyPlaneShifted8u(const PlaneImage<uint8_t>* src, int x, int y, PlaneImage<uint8_t>* dst) {
  return copyPlaneShifted(src, x, y, dst);
}
int copyPlaneShifted16s(const PlaneImage<int16_t>* src, int x, int y, PlaneImage<int16_t>* dst) {
  return copyPlaneShifted(src, x, y, dst);
}

// srcStep counts 16-bit samples here, not bytes as in the other fetches: frameWindowFrontRGB16
// passes 3 * w for rows without padding.
void importRGB16Plane(const int16_t* src, int srcStep, int W, int H, PlaneImage3<int16_t>* dst) {
  const int w = dst->size.width, h = dst->size.height;
  if (!src || w <= 0 || h <= 0 || W <= 0 || H <= 0) return;
  PlaneHolder<PlaneImage<Packed3<uint16_t>>> holder;
  PlaneImage<Packed3<uint16_t>>& packed = holder.rec;
  allocPlaneImage(&packed, w, h);
  const WindowSpan xs = windowSpan(0, w, W), ys = windowSpan(0, h, H);
  forWindowRows(xs, ys, [&](int wy, int wx, int fy, int fx, int n) {
    const int16_t* s = src + static_cast<std::ptrdiff_t>(fy) * srcStep + 3 * static_cast<std::ptrdiff_t>(fx);
    uint16_t* d = packed.row(wy)[wx].c;
    // Negative samples become 0 before the change to unsigned; a plain cast would turn -5 into
    // 65531.
    for (int k = 0; k < 3 * n; ++k) d[k] = static_cast<uint16_t>(std::max<int16_t>(s[k], 0));
  });
  // The pointer is to single samples while w still counts pixels; the template argument 3 gives
  // the samples in each pixel.
  replicateWindowBands<uint16_t, 3>(packed.data->c, packed.step, w, h, xs, ys);
  const IppiRect all{0, 0, w, h};
  rgbToYuvPlanes(&packed, dst, &all);
}
