/*
 * Interleaves four half-resolution phase images into one image of twice the width and height, or
 * splits such an image back into them. Phase k supplies the samples at column 2j + kPhaseDx[k] and
 * row 2i + kPhaseDy[k], so the phases never write the same pixel. Plain assembly and splitting
 * check sizes up front, the block stores clip through clippedPhaseStore, and the full-frame RGB
 * exports clip through phaseCount. Each entry point takes its size from p00, so the other three
 * phases must be at least as large.
 */
#include "families/video/phase_planes.h"

#include <algorithm>
#include <cstring>

#include "families/filters/yuv_planes.h"
#include "families/video/frame_colour8.h"

namespace {

// The low bit of the phase index is the column offset and the high bit the row offset. Every p[4]
// array below must therefore be ordered p00, p10, p01, p11.
constexpr int kPhaseDx[4] = {0, 1, 0, 1};
constexpr int kPhaseDy[4] = {0, 0, 1, 1};

// Calls put(phase, phaseX, phaseY, X, Y) for every sample of the clipped phase store.
template <class Put>
int clippedPhaseStore(int srcW, int srcH, int sx, int sy, int W, int H, int outX, int outY, int w, int h, Put put) {
  // outX and outY count phase samples, hence the doubling against the frame size. Only an origin
  // outside the frame yields 0; a negative source origin yields 1 with nothing stored.
  if (outX < 0 || outY < 0 || 2 * outX >= W || 2 * outY >= H) return 0;
  if (sx < 0 || sy < 0) return 1;
  for (int k = 0; k < 4; ++k) {
    const int dx = kPhaseDx[k], dy = kPhaseDy[k];
    // The middle term counts the columns of this phase left in the frame, rounding up so that an
    // odd width keeps its last column. For W = 7 and outX = 2, dx = 0 gives 2 (columns 4 and 6)
    // and dx = 1 gives 1 (column 5). A source origin beyond the phase makes the count zero or
    // negative, and the loops do not run.
    const int cols = std::min({w, (W - dx - 2 * outX + 1) / 2, srcW - sx});
    const int rows = std::min({h, (H - dy - 2 * outY + 1) / 2, srcH - sy});
    for (int i = 0; i < rows; ++i)
      for (int j = 0; j < cols; ++j) put(k, sx + j, sy + i, 2 * (outX + j) + dx, 2 * (outY + i) + dy);
  }
  return 1;
}

template <class T>
int assemble(const PlaneImage<T>* const p[4], PlaneImage<T>* dst) {
  const int w = p[0]->size.width, h = p[0]->size.height;
  // A destination that is too small is refused before anything is written; a larger one is
  // accepted, and its samples beyond 2w x 2h keep their values.
  if (2 * w > dst->size.width || 2 * h > dst->size.height) return 0;
  for (int k = 0; k < 4; ++k)
    for (int i = 0; i < h; ++i) {
      const T* s = p[k]->row(i);
      T* d = dst->row(2 * i + kPhaseDy[k]) + kPhaseDx[k];
      for (int j = 0; j < w; ++j) d[2 * j] = s[j];
    }
  return 1;
}

// Adapts the clipped walk to planes of one sample type: samples are copied unchanged, and the
// result is 0 or 1 as the walk decides.
template <class T>
int storePhases(const PlaneImage<T>* const p[4], int sx, int sy, PlaneImage<T>* dst, int outX, int outY, int w,
                int h) {
  return clippedPhaseStore(p[0]->size.width, p[0]->size.height, sx, sy, dst->size.width, dst->size.height, outX, outY,
                           w, h, [&](int k, int x, int y, int X, int Y) { dst->row(Y)[X] = p[k]->row(y)[x]; });
}

// Writes an 8-bit YCbCr (or RGB) sample triple as RGB.
inline void putRgb(const PlaneImage3<uint8_t>& phase, int x, int y, int convert, uint8_t* d) {
  // The three samples are read before any output byte is written; d receives three consecutive
  // bytes in the order R, G, B.
  const uint8_t a = phase.row(0, y)[x], b = phase.row(1, y)[x], c = phase.row(2, y)[x];
  if (convert)
    vcolour::yCbCr601ToRgb(a, b, c, d, d + 1, d + 2);
  else
    d[0] = a, d[1] = b, d[2] = c;
}

// Phase rows and columns that land inside a width x H frame.
inline int phaseCount(int n, int size, int d) { return std::clamp((size - d + 1) / 2, 0, n); }

}  // namespace

int assemble2x2Planes8u(const PlaneImage<uint8_t>* p00, const PlaneImage<uint8_t>* p10, const PlaneImage<uint8_t>* p01,
                        const PlaneImage<uint8_t>* p11, PlaneImage<uint8_t>* dst) {
  const PlaneImage<uint8_t>* p[4] = {p00, p10, p01, p11};
  return assemble(p, dst);
}

int assemble2x2Planes16s(const PlaneImage<int16_t>* p00, const PlaneImage<int16_t>* p10,
                         const PlaneImage<int16_t>* p01, const PlaneImage<int16_t>* p11, PlaneImage<int16_t>* dst) {
  const PlaneImage<int16_t>* p[4] = {p00, p10, p01, p11};
  return assemble(p, dst);
}

int split2x2Planes8u(const PlaneImage<uint8_t>* src, PlaneImage<uint8_t>* p00, PlaneImage<uint8_t>* p10,
                     PlaneImage<uint8_t>* p01, PlaneImage<uint8_t>* p11) {
  const int w = p00->size.width, h = p00->size.height;
  // The match must be exact, unlike in assembly, so a source of odd width or height is always
  // refused and the outputs stay untouched.
  if (src->size.width != 2 * w || src->size.height != 2 * h) return 0;
  PlaneImage<uint8_t>* p[4] = {p00, p10, p01, p11};
  for (int k = 0; k < 4; ++k)
    for (int i = 0; i < h; ++i) {
      const uint8_t* s = src->row(2 * i + kPhaseDy[k]) + kPhaseDx[k];
      uint8_t* d = p[k]->row(i);
      for (int j = 0; j < w; ++j) d[j] = s[2 * j];
    }
  return 1;
}

int storeSR2XPhases8u(const PlaneImage<uint8_t>* p00, const PlaneImage<uint8_t>* p10, const PlaneImage<uint8_t>* p01,
                      const PlaneImage<uint8_t>* p11, int sx, int sy, PlaneImage<uint8_t>* dst, int outX, int outY,
                      int w, int h) {
  const PlaneImage<uint8_t>* p[4] = {p00, p10, p01, p11};
  return storePhases(p, sx, sy, dst, outX, outY, w, h);
}

int storeSR2XPhases16s(const PlaneImage<int16_t>* p00, const PlaneImage<int16_t>* p10, const PlaneImage<int16_t>* p01,
                       const PlaneImage<int16_t>* p11, int sx, int sy, PlaneImage<int16_t>* dst, int outX, int outY,
                       int w, int h) {
  const PlaneImage<int16_t>* p[4] = {p00, p10, p01, p11};
  return storePhases(p, sx, sy, dst, outX, outY, w, h);
}

int yCbCrPlanesToARGB8(const PlaneImage3<uint8_t>* p00, const PlaneImage3<uint8_t>* p10,
                       const PlaneImage3<uint8_t>* p01, const PlaneImage3<uint8_t>* p11, int sx, int sy, uint8_t* dst,
                       int dstStep, int W, int H, int outX, int outY, int w, int h, int convert,
                       PlaneImage3<uint8_t>*) {
  const PlaneImage3<uint8_t>* p[4] = {p00, p10, p01, p11};
  return clippedPhaseStore(p00->size.width, p00->size.height, sx, sy, W, H, outX, outY, w, h,
                           [&](int k, int x, int y, int X, int Y) {
                             // A pixel takes four bytes and the colour starts at the second, so
                             // the first byte keeps whatever the caller put there. For X = 3,
                             // bytes 13 to 15 are written and byte 12 is left alone.
                             putRgb(*p[k], x, y, convert, prim::rowPtr(dst, dstStep, Y) + 4 * X + 1);
                           });
}

void yCbCrPlanesToRGB8(const PlaneImage3<uint8_t>* p00, const PlaneImage3<uint8_t>* p10,
                       const PlaneImage3<uint8_t>* p01, const PlaneImage3<uint8_t>* p11, uint8_t* dst, int dstStep,
                       int width, int H, int convert, PlaneImage3<uint8_t>*) {
  const PlaneImage3<uint8_t>* p[4] = {p00, p10, p01, p11};
  for (int k = 0; k < 4; ++k) {
    // Clipping is done per phase, because an odd frame size gives the even positions one more: H =
    // 5 takes up to 3 rows from phases with offset 0 and 2 from those with offset 1.
    const int rows = phaseCount(p00->size.height, H, kPhaseDy[k]);
    const int cols = phaseCount(p00->size.width, width, kPhaseDx[k]);
    for (int i = 0; i < rows; ++i) {
      uint8_t* d = prim::rowPtr(dst, dstStep, 2 * i + kPhaseDy[k]) + 3 * kPhaseDx[k];
      // Neighbouring samples of a phase lie two RGB pixels, or 6 bytes, apart. In phase 1, j = 2
      // lands at byte 3 + 12 = 15, the start of pixel 5.
      for (int j = 0; j < cols; ++j) putRgb(*p[k], j, i, convert, d + 6 * j);
    }
  }
}

void exportRGB16Planes(const PlaneImage3<int16_t>* p00, const PlaneImage3<int16_t>* p10,
                       const PlaneImage3<int16_t>* p01, const PlaneImage3<int16_t>* p11, uint16_t* dst, int dstStep,
                       int width, int H, int convert) {
  const PlaneImage3<int16_t>* p[4] = {p00, p10, p01, p11};
  const int w = p00->size.width, h = p00->size.height;
  for (int k = 0; k < 4; ++k) {
    const int rows = phaseCount(h, H, kPhaseDy[k]), cols = phaseCount(w, width, kPhaseDx[k]);
    // Leaves early so that a phase with no visible sample is not converted for nothing.
    if (rows <= 0 || cols <= 0) continue;
    auto target = [&](int i, int j) {
      // dstStep counts 16-bit samples here, not bytes, since it is added to a uint16_t pointer.
      // The row offset is widened before the multiplication so that large frames do not overflow
      // int. For k = 3, i = 1, j = 2 the offset is 3 * dstStep + 15.
      return dst + static_cast<std::ptrdiff_t>(2 * i + kPhaseDy[k]) * dstStep + 3 * (2 * j + kPhaseDx[k]);
    };
    if (!convert) {
      // Without conversion the samples are neither scaled nor clamped: a negative value wraps
      // modulo 65536, so -1 is stored as 65535.
      for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j)
          for (int c = 0; c < 3; ++c) target(i, j)[c] = static_cast<uint16_t>(p[k]->row(c, i)[j]);
      continue;
    }
    PlaneHolder<PlaneImage<Packed3<uint16_t>>> packed;
    // The conversion covers the whole phase even when the frame clips it; the copy below then
    // takes only the rows and columns that fit.
    const IppiRect all{0, 0, w, h};
    yuvToRgbPlanes(p[k], packed.get(), &all);
    for (int i = 0; i < rows; ++i)
      for (int j = 0; j < cols; ++j) std::memcpy(target(i, j), packed->row(i)[j].c, sizeof(Packed3<uint16_t>));
  }
}
