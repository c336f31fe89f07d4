/*
 * Moves single fields between whole interlaced frames and padded per-block records.
 * fieldBlockGeometry fixes the block's clipped size and padded origin, and fieldWindowSlots says
 * which frame and row offset each record comes from. The extract functions all go through
 * gatherRows, which works out row and column clamping once and hands each record row to a
 * pixel-specific callback. The insert functions take their row count from fieldBlockRowPairs and
 * interleave a kept and an interpolated record into the destination. No state is held between
 * calls.
 */
#include "families/video/field_blocks.h"

#include <algorithm>
#include <cstring>

#include "families/video/frame_colour8.h"

void fieldWindowSlots(int currentIsEven, int topFieldFirst, FieldSlot slots[9]) {
  // Field times: frame f shows its earlier field at 2 f and its later one at 2 f + 1.
  const bool keptEarlier = (currentIsEven != 0) == (topFieldFirst != 0);
  // The kept field sits at time 4 or 5, so the window spans times 0..8 or 1..9 and time / 2 stays
  // within frames 0..4. With the even field kept and coming first, slots[1] is time 3: frame 1,
  // offset 1.
  const int keptTime = 4 + (keptEarlier ? 0 : 1);
  const int keptOffset = currentIsEven ? 0 : 1;
  const int otherOffset = currentIsEven ? 1 : 2;  // E2 lies just below the odd rows
  auto at = [&](int time) {
    const bool sameParity = ((time - keptTime) % 2) == 0;
    return FieldSlot{time / 2, sameParity ? keptOffset : otherOffset};
  };
  slots[0] = at(keptTime);
  for (int k = 1; k <= 4; ++k) {
    slots[k] = at(keptTime - k);
    slots[4 + k] = at(keptTime + k);
  }
}

FieldBlock fieldBlockGeometry(int frameWidth, int frameHeight, int blockX, int blockY, int blockWidth,
                              int blockHeight) {
  FieldBlock b;
  b.x = blockX;
  b.y = blockY;
  // Only the right and bottom overhang is cut, so the block origin must lie inside the frame or
  // the size turns negative.
  b.w = blockX + blockWidth > frameWidth ? frameWidth - blockX : blockWidth;
  b.h = blockY + blockHeight > frameHeight ? frameHeight - blockY : blockHeight;
  b.halfH = b.h / 2;
  b.padW = b.w + 2 * kFieldBlockMargin;
  b.padH = b.halfH + 2 * kFieldBlockMargin;
  // An odd height gains one row at the bottom, leaving the origin alone: h = 270 gives halfH 135,
  // then 211, then 212.
  b.padH += b.padH & 1;
  b.x0 = blockX - kFieldBlockMargin;
  // One field row spans two frame rows, hence twice the margin vertically.
  b.y0 = blockY - 2 * kFieldBlockMargin;
  return b;
}

namespace {

// Frame row of record row r of field p, kept inside the frame on the field's own rows.
struct FieldRows {
  int first, last, start;  // first and last frame row of the field inside the frame; row of record row 0
  FieldRows(int frameHeight, int y0, int p) : start(y0 + p) {
    // start is negative near the frame top, where % yields -1 for odd rows; adding 2 brings the
    // parity back to 0 or 1.
    const int parity = ((start % 2) + 2) % 2;
    first = parity;
    last = frameHeight - 1 - ((frameHeight - 1 - parity) % 2 + 2) % 2;
    // Without this a one-row frame would give the odd field first = 1 and last = -1, and
    // std::clamp is undefined when its bounds are reversed.
    if (first > frameHeight - 1) first = last = frameHeight - 1;  // no row of this field in the frame
  }
  int row(int r) const { return std::clamp(start + 2 * r, first, last); }
};

// Calls put(dstRow, srcRow, n, srcCol, dstCol) for the copied span of each record row and
// replicates the column edges with fill(dstRow, dstCol, srcDstCol).
template <class Row>
void gatherRows(int padW, int padH, int frameWidth, int frameHeight, int x0, int y0, int p, Row&& row) {
  const FieldRows rows(frameHeight, y0, p);
  const int left = std::clamp(-x0, 0, padW);
  // Limiting right to padW - left keeps the copied span from going negative. For a 100-wide frame,
  // x0 = 26 and padW = 112 give left 0, right 38 and a span of 74 columns starting at frame column
  // 26.
  const int right = std::clamp(x0 + padW - frameWidth, 0, padW - left);
  for (int r = 0; r < padH; ++r) row(r, rows.row(r), left, padW - left - right, x0 + left);
}

// Edge columns of one record row: the first `left` take column left, the last `right`
// take column padW - right - 1.
template <class T>
void fillColumns(T* rec, int padW, int left, int n) {
  // With no copied column there is no edge sample to replicate, so the record row is left as it
  // was.
  if (n <= 0) return;
  std::fill(rec, rec + left, rec[left]);
  std::fill(rec + left + n, rec + padW, rec[left + n - 1]);
}

template <class T>
void extractPlaneField(const T* data, int step, int frameWidth, int frameHeight, int x0, int y0, int p,
                       PlaneImage<T>* field) {
  const int padW = field->size.width;
  gatherRows(padW, field->size.height, frameWidth, frameHeight, x0, y0, p, [&](int r, int fr, int left, int n, int sx) {
    T* out = field->row(r);
    std::memcpy(out + left, prim::rowPtr(data, step, fr) + sx, sizeof(T) * std::max(n, 0));
    fillColumns(out, padW, left, n);
  });
}

template <class T>
void insertPlanePairs(const PlaneImage<T>* kept, const PlaneImage<T>* interpolated, int mx, int my, T* data, int step,
                      int frameHeight, int blockX, int blockY, int bw, int bh, int parity) {
  // bh / 2 drops the last row of an odd block height, matching halfH in fieldBlockGeometry.
  const int pairs = fieldBlockRowPairs(frameHeight, blockY, bh / 2, parity);
  for (int i = 0; i < pairs; ++i) {
    const int y = blockY + parity + 2 * i;
    std::memcpy(prim::rowPtr(data, step, y) + blockX, kept->row(my + i) + mx, sizeof(T) * bw);
    std::memcpy(prim::rowPtr(data, step, y + 1) + blockX, interpolated->row(my + i) + mx, sizeof(T) * bw);
  }
}

}  // namespace

void extractBlockFieldLumaARGB(const uint8_t* frame, int stride, int frameWidth, int frameHeight, int x0, int y0,
                               int parity, PlaneImage<uint8_t>* field, int colourByte) {
  const int padW = field->size.width;
  gatherRows(padW, field->size.height, frameWidth, frameHeight, x0, y0, parity,
             [&](int r, int fr, int left, int n, int sx) {
               const uint8_t* in = frame + static_cast<std::ptrdiff_t>(fr) * stride + 4 * sx + colourByte;
               // The output pointer skips the left edge, whereas fillColumns below needs the start
               // of the whole record row.
               uint8_t* out = field->row(r) + left;
               for (int x = 0; x < n; ++x, in += 4) out[x] = vcolour::luma601(in[0], in[1], in[2]);
               fillColumns(field->row(r), padW, left, n);
             });
}

void extractBlockFieldYCbCrARGB(const uint8_t* frame, int stride, int frameWidth, int frameHeight, int x0, int y0,
                                int parity, PlaneImage3<uint8_t>* field, int colourByte) {
  const int padW = field->size.width;
  gatherRows(padW, field->size.height, frameWidth, frameHeight, x0, y0, parity,
             [&](int r, int fr, int left, int n, int sx) {
               const uint8_t* in = frame + static_cast<std::ptrdiff_t>(fr) * stride + 4 * sx + colourByte;
               uint8_t* y = field->row(0, r);
               uint8_t* cb = field->row(1, r);
               uint8_t* cr = field->row(2, r);
               for (int x = left; x < left + n; ++x, in += 4) vcolour::rgbToYCbCr601(in[0], in[1], in[2], y + x, cb + x, cr + x);
               fillColumns(y, padW, left, n);
               fillColumns(cb, padW, left, n);
               fillColumns(cr, padW, left, n);
             });
}

void extractBlockField8u(const uint8_t* data, int step, int frameWidth, int frameHeight, int x0, int y0, int parity,
                         PlaneImage<uint8_t>* field) {
  extractPlaneField(data, step, frameWidth, frameHeight, x0, y0, parity, field);
}

void extractBlockField16s(const int16_t* data, int step, int frameWidth, int frameHeight, int x0, int y0, int parity,
                          PlaneImage<int16_t>* field) {
  extractPlaneField(data, step, frameWidth, frameHeight, x0, y0, parity, field);
}

int fieldBlockRowPairs(int frameHeight, int blockY, int halfH, int parity) {
  const int d = frameHeight - blockY - parity;
  // d counts the frame rows from the first kept row down. The full halfH is used only if at least
  // one row remains below the block. For frameHeight 1080, blockY 1024, halfH 28 and parity 0, d
  // is 56, so 56 > 55 gives 53 / 2 + 1 = 27 pairs, the last on rows 1076 and 1077.
  return 2 * halfH > d - 1 ? (d - 3) / 2 + 1 : halfH;
}

void storeYCbCrRow(const PlaneImage3<uint8_t>* rec, int row, int x0, uint8_t* out, int pixelBytes, int n,
                   int convert) {
  const uint8_t* a = rec->row(0, row) + x0;
  const uint8_t* b = rec->row(1, row) + x0;
  const uint8_t* c = rec->row(2, row) + x0;
  for (int x = 0; x < n; ++x, out += pixelBytes) {
    if (convert) {
      vcolour::yCbCr601ToRgb(a[x], b[x], c[x], out, out + 1, out + 2);
    } else {
      // Y, Cb and Cr land in the bytes that R, G and B would take, so the consumer must know which
      // convert value was used.
      out[0] = a[x];
      out[1] = b[x];
      out[2] = c[x];
    }
  }
}

// The frame width is not consulted, so bw must already be clipped, as FieldBlock::w is. With
// parity 1, row blockY itself is not written here.
void insertBlockFieldsARGB(const PlaneImage3<uint8_t>* kept, const PlaneImage3<uint8_t>* interpolated, int mx, int my,
                           uint8_t* dst, int dstStride, int /*frameWidth*/, int frameHeight, int blockX, int blockY,
                           int bw, int bh, int parity, int convert, int colourByte) {
  const int pairs = fieldBlockRowPairs(frameHeight, blockY, bh / 2, parity);
  auto put = [&](const PlaneImage3<uint8_t>* rec, int r, int y) {
    storeYCbCrRow(rec, r, mx, dst + static_cast<std::ptrdiff_t>(y) * dstStride + 4 * blockX + colourByte, 4, bw,
                  convert);
  };
  // Kept and interpolated rows never coincide, so the order of the two passes does not affect the
  // result.
  for (int i = 0; i < pairs; ++i) put(kept, my + i, blockY + parity + 2 * i);
  for (int i = 0; i < pairs; ++i) put(interpolated, my + i, blockY + parity + 1 + 2 * i);
}

void insertBlockFields8u(const PlaneImage<uint8_t>* kept, const PlaneImage<uint8_t>* interpolated, int mx, int my,
                         uint8_t* data, int step, int /*frameWidth*/, int frameHeight, int blockX, int blockY, int bw,
                         int bh, int parity) {
  insertPlanePairs(kept, interpolated, mx, my, data, step, frameHeight, blockX, blockY, bw, bh, parity);
}

void insertBlockFields16s(const PlaneImage<int16_t>* kept, const PlaneImage<int16_t>* interpolated, int mx, int my,
                          int16_t* data, int step, int /*frameWidth*/, int frameHeight, int blockX, int blockY, int bw,
                          int bh, int parity) {
  insertPlanePairs(kept, interpolated, mx, my, data, step, frameHeight, blockX, blockY, bw, bh, parity);
}
