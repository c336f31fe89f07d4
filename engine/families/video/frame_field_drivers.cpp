/*
 * Converts between packed RGB frames and separate Y, Cb, Cr field planes, and makes a first
 * estimate of the missing field by averaging neighbouring rows. The frame driver template extracts
 * the fields, averages the current one, runs its kernel and then inserts the two resulting fields.
 * The functions share no state and work only on buffers the caller provides.
 */
#include "families/video/frame_field_drivers.h"

#include <algorithm>

#include "families/video/field_blocks.h"
#include "families/video/frame_colour8.h"

void extractFieldYCbCr(const uint8_t* frame, int frameWidth, int frameHeight, int rowOffset,
                       PlaneImage3<uint8_t>* field) {
  const std::ptrdiff_t rowBytes = 3 * static_cast<std::ptrdiff_t>(frameWidth);
  const int w = std::min(frameWidth, field->size.width);
  // Walks to the last frame row of this parity: offset 1 in a frame of height 5 ends at row 3.
  // Later field rows are clamped to it, so they never take a row of the other parity.
  int last = rowOffset;
  while (last + 2 < frameHeight) last += 2;
  if (last >= frameHeight) last = frameHeight - 1;  // no row of this field in the frame
  for (int i = 0; i < field->size.height; ++i) {
    const uint8_t* in = frame + std::min(rowOffset + 2 * i, last) * rowBytes;
    uint8_t* y = field->row(0, i);
    uint8_t* cb = field->row(1, i);
    uint8_t* cr = field->row(2, i);
    for (int x = 0; x < w; ++x, in += 3) vcolour::rgbToYCbCr601(in[0], in[1], in[2], y + x, cb + x, cr + x);
  }
}

void insertFieldPairRGB(const PlaneImage3<uint8_t>* kept, const PlaneImage3<uint8_t>* interpolated, uint8_t* frame,
                        int frameWidth, int frameHeight, int rowOffset, int convert) {
  const std::ptrdiff_t rowBytes = 3 * static_cast<std::ptrdiff_t>(frameWidth);
  const int w = std::min(frameWidth, kept->size.width);
  auto put = [&](const PlaneImage3<uint8_t>* rec, int first) {
    // The frame test drops rows past the bottom: with height 6 and offset 1, interpolated rows go
    // to 2 and 4, and the third, row 6, is skipped.
    for (int i = 0; i < rec->size.height && first + 2 * i < frameHeight; ++i)
      storeYCbCrRow(rec, i, 0, frame + (first + 2 * i) * rowBytes, 3, w, convert);
  };
  put(kept, rowOffset);
  put(interpolated, rowOffset + 1);
}

namespace framefield {

void lineAverageYCbCr(const PlaneImage3<uint8_t>* field, PlaneImage3<uint8_t>* missing) {
  const int w = field->size.width, h = field->size.height;
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < h; ++i) {
      const uint8_t* a = field->row(c, i);
      const uint8_t* b = field->row(c, std::min(i + 1, h - 1));
      uint8_t* o = missing->row(c, i);
      for (int x = 0; x < w; ++x) {
        const int s = a[x] + b[x];
        // Ties go to the even value: 10 and 13 give 12, 10 and 11 give 10.
        o[x] = static_cast<uint8_t>((s + ((s >> 1) & 1)) >> 1);
      }
    }
}

}  // namespace framefield
