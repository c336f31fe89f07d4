/*
 * Stores three-plane frames of 8-bit, signed 16-bit or float samples as packed pixels, either four
 * samples wide with sample 0 left untouched or three samples wide. The four-sample stores first
 * ask storeBlock, which refuses a start outside the frame and trims the block to what frame and
 * source both hold; the two 8-bit ones then share storeArgb8. The three-sample exports take no
 * offsets and write the source width over the smaller of the two heights. Where there is a convert
 * flag, zero copies the planes in order and nonzero converts to RGB, pixel by pixel for 8-bit and
 * through a temporary image for 16-bit.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/plane_image.h"
#include "families/filters/ycbcr601_planes.h"
#include "families/filters/yuv_planes.h"
#include "families/video/frame_colour8.h"
#include "families/video/frame_layout.h"

namespace {

// The step counts bytes whatever T is, unlike the steps of the three-sample exports below.
template <class T>
T* frameRow(T* frame, int stepBytes, int y) {
  return prim::rowPtr(frame, stepBytes, y);
}

// The store rule: false when (outX, outY) lies outside the W x H frame; else the block
// size, also kept inside the source planes (srcW x srcH from (sx, sy)).
bool storeBlock(int W, int H, int outX, int outY, int w, int h, int srcW, int srcH, int sx, int sy, int* bw,
                int* bh) {
  // Only a start outside the frame is refused. With W 100, outX 90, w 20, srcW 50 and sx 45 the
  // width is min(20, 10, 5) = 5. A negative sx or sy gives an empty block but still true, so the
  // stores return 1 with nothing written.
  if (outX < 0 || outY < 0 || outX >= W || outY >= H) return false;
  *bw = std::max(0, std::min({w, W - outX, sx >= 0 ? srcW - sx : 0}));
  *bh = std::max(0, std::min({h, H - outY, sy >= 0 ? srcH - sy : 0}));
  return true;
}

// Keeps a pointer and a step for each plane, so one loop serves both a three-plane image with a
// common step and three separately allocated planes.
template <class T>
struct Rows3 {
  const T* data[3];
  int step[3];
  const T* row(int c, int y) const { return frameRow(data[c], step[c], y); }
};

// 8-bit planes (YCbCr, or RGB with convert == 0) from (sx, sy) into bytes 1..3 of ARGB8.
int storeArgb8(const Rows3<uint8_t>& src, int srcW, int srcH, int sx, int sy, uint8_t* dst, int dstStep, int W,
               int H, int outX, int outY, int w, int h, int convert) {
  int bw = 0, bh = 0;
  if (!storeBlock(W, H, outX, outY, w, h, srcW, srcH, sx, sy, &bw, &bh)) return 0;
  for (int i = 0; i < bh; ++i) {
    const uint8_t *a = src.row(0, sy + i) + sx, *b = src.row(1, sy + i) + sx, *c = src.row(2, sy + i) + sx;
    // The + 1 skips the alpha byte; d then moves 4 bytes a pixel and alpha is never touched.
    uint8_t* d = frameRow(dst, dstStep, outY + i) + 4 * static_cast<std::ptrdiff_t>(outX) + 1;
    for (int j = 0; j < bw; ++j, d += 4) {
      if (convert)
        vcolour::yCbCr601ToRgb(a[j], b[j], c[j], d, d + 1, d + 2);
      else
        d[0] = a[j], d[1] = b[j], d[2] = c[j];
    }
  }
  return 1;
}

}  // namespace

int storePlanesToARGB16(const PlaneImage3<float>* src, int x, int y, uint16_t* dst, int dstStep, int W, int H,
                        int outX, int outY, int w, int h, PlaneImage<int16_t>*) {
  int bw = 0, bh = 0;
  if (!storeBlock(W, H, outX, outY, w, h, src->size.width, src->size.height, x, y, &bw, &bh)) return 0;
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < bh; ++i) {
      // Works plane by plane; 1 + c below picks the colour sample that plane c fills.
      const float* s = src->row(c, y + i) + x;
      uint16_t* d = frameRow(dst, dstStep, outY + i) + 4 * static_cast<std::ptrdiff_t>(outX) + 1 + c;
      for (int j = 0; j < bw; ++j) {
        const float v = s[j];  // NaN and negative values give 0
        // The test v > 0 is false for NaN, and the cap comes before the cast because converting a
        // float outside the uint16_t range is undefined. The largest value stored is 32768. In the
        // default rounding mode ties go to even: 2.5 gives 2.
        d[4 * j] = static_cast<uint16_t>(v > 0.0f ? std::nearbyint(std::min(v, 32768.0f)) : 0.0f);
      }
    }
  return 1;
}

void yCbCrPlanesToRGB8b(const PlaneImage3<uint8_t>* src, uint8_t* dst, int dstStep, int dstH, int convert,
                        PlaneImage3<uint8_t>*) {
  const int rows = std::min(src->size.height, dstH), w = src->size.width;
  for (int i = 0; i < rows; ++i) {
    const uint8_t *a = src->row(0, i), *b = src->row(1, i), *c = src->row(2, i);
    // dstStep counts pixels, hence the factor 3: with a step of 640, row 2 starts at byte 3840.
    // The width is the source's, so a destination row must have room for it.
    uint8_t* d = dst + static_cast<std::ptrdiff_t>(i) * dstStep * 3;
    for (int j = 0; j < w; ++j, d += 3) {
      if (convert)
        vcolour::yCbCr601ToRgb(a[j], b[j], c[j], d, d + 1, d + 2);
      else
        d[0] = a[j], d[1] = b[j], d[2] = c[j];
    }
  }
}

int yCbCrPlanesToARGB8b(const PlaneImage3<uint8_t>* src, int sx, int sy, uint8_t* dst, int dstStep, int W, int H,
                        int outX, int outY, int w, int h, int convert, PlaneImage3<uint8_t>*) {
  // The image has one step for all planes, repeated here for the shared loop.
  const Rows3<uint8_t> rows{{src->data[0], src->data[1], src->data[2]}, {src->step, src->step, src->step}};
  return storeArgb8(rows, src->size.width, src->size.height, sx, sy, dst, dstStep, W, H, outX, outY, w, h, convert);
}

int yCbCrPlanesToARGBFrame(const PlaneImage<uint8_t>* srcY, const PlaneImage<uint8_t>* srcCb,
                           const PlaneImage<uint8_t>* srcCr, int sx, int sy, uint8_t* dst, int dstStep, int W, int H,
                           int outX, int outY, int w, int h, int convert, PlaneImage3<uint8_t>*) {
  // Each plane keeps its own step, but the block is trimmed by the Y plane's size alone, so Cb and
  // Cr must be at least as large.
  const Rows3<uint8_t> rows{{srcY->data, srcCb->data, srcCr->data}, {srcY->step, srcCb->step, srcCr->step}};
  return storeArgb8(rows, srcY->size.width, srcY->size.height, sx, sy, dst, dstStep, W, H, outX, outY, w, h, convert);
}

int planes16sToARGB16Frame(const PlaneImage<int16_t>* srcY, const PlaneImage<int16_t>* srcCb,
                           const PlaneImage<int16_t>* srcCr, int sx, int sy, uint16_t* dst, int dstStep, int W, int H,
                           int outX, int outY, int w, int h, int convert, PlaneImage3<int16_t>*) {
  int bw = 0, bh = 0;
  if (!storeBlock(W, H, outX, outY, w, h, srcY->size.width, srcY->size.height, sx, sy, &bw, &bh)) return 0;
  // An empty block is a success, and leaving here avoids allocating empty temporary planes below.
  if (bw == 0 || bh == 0) return 1;
  const PlaneImage<int16_t>* in[3] = {srcY, srcCb, srcCr};
  // Both paths write through this: i and j are block positions, c picks colour sample 1 + c, and
  // negative values are stored as 0.
  auto put = [&](int c, int i, int j, int v) {
    frameRow(dst, dstStep, outY + i)[4 * static_cast<std::ptrdiff_t>(outX + j) + 1 + c] =
        static_cast<uint16_t>(std::max(v, 0));
  };
  if (!convert) {
    for (int c = 0; c < 3; ++c)
      for (int i = 0; i < bh; ++i) {
        const int16_t* s = in[c]->row(sy + i) + sx;
        for (int j = 0; j < bw; ++j) put(c, i, j, s[j]);
      }
    return 1;
  }
  PlaneHolder<PlaneImage3<float>> holder;
  PlaneImage3<float>& f = holder.rec;
  // Only the trimmed block is converted, so the temporary planes are bw x bh and are addressed
  // from (0, 0), without sx and sy.
  allocPlaneImage3(&f, bw, bh);
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < bh; ++i) {
      const int16_t* s = in[c]->row(sy + i) + sx;
      std::copy(s, s + bw, f.row(c, i));
    }
  yCbCr601ToRgbPlanes32f(&f, 0.0f, 32767.0f);
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < bh; ++i) {
      // Results are cut toward zero, not rounded as in storePlanesToARGB16: 99.9 gives 99. The
      // clamp precedes the conversion to int, and put then raises negatives to 0.
      const float* s = f.row(c, i);
      for (int j = 0; j < bw; ++j)
        put(c, i, j, static_cast<int>(std::clamp(std::trunc(s[j]), -32768.0f, 32767.0f)));
    }
  return 1;
}

void exportRGB16PlanesB(const PlaneImage3<int16_t>* src, uint16_t* dst, int dstStep, int dstH, int convert) {
  const int rows = std::min(src->size.height, dstH), w = src->size.width;
  if (rows <= 0 || w <= 0) return;
  if (!convert) {
    for (int i = 0; i < rows; ++i) {
      // As in the 8-bit export the step counts pixels, here of three 16-bit samples.
      uint16_t* d = dst + static_cast<std::ptrdiff_t>(i) * dstStep * 3;
      for (int c = 0; c < 3; ++c) {
        const int16_t* s = src->row(c, i);
        for (int j = 0; j < w; ++j) d[3 * j + c] = static_cast<uint16_t>(s[j]);
      }
    }
    return;
  }
  // The conversion fills an image with its own size and row step, so it goes to a temporary first;
  // then only the rows that fit the destination are copied, each at the caller's step.
  PlaneHolder<PlaneImage<Packed3<uint16_t>>> holder;
  PlaneImage<Packed3<uint16_t>>& packed = holder.rec;
  const IppiRect all{0, 0, w, src->size.height};
  yuvToRgbPlanes(src, &packed, &all);
  for (int i = 0; i < rows; ++i)
    std::memcpy(dst + static_cast<std::ptrdiff_t>(i) * dstStep * 3, packed.row(i), sizeof(Packed3<uint16_t>) * w);
}
