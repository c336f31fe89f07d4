/*
 * Copies one field of an interleaved frame to or from a compact buffer of half the height, for
 * packed RGB of 8 or 16 bits. The four entry points pass a row length of 3 * W samples to one
 * shared template, whose flag sets the direction. Rows must be tightly packed, without padding.
 */
#include <cstring>
#include <stdexcept>

#include "families/video/phase_planes.h"

namespace {

// Row k of the field buffer <-> frame row 2 k + field, rows of `rowBytes` bytes.
template <class T>
void moveField(int field, T* frame, int rowSamples, int H, T* buffer, bool toFrame) {
  if (field != 0 && field != 1) throw std::invalid_argument("video fields: the field must be 0 or 1");
  // With an odd H the last frame row is never moved: H = 5 copies rows 0 and 2, or 1 and 3.
  for (int k = 0; k < H / 2; ++k) {
    T* f = frame + static_cast<std::ptrdiff_t>(2 * k + field) * rowSamples;
    T* b = buffer + static_cast<std::ptrdiff_t>(k) * rowSamples;
    if (toFrame)
      std::memcpy(f, b, sizeof(T) * rowSamples);
    else
      std::memcpy(b, f, sizeof(T) * rowSamples);
  }
}

}  // namespace

void extractFieldRGB8(int field, const uint8_t* frame, int W, int H, uint8_t* dst) {
  // Casting const away is harmless here: with toFrame false the frame is only the source of the
  // copy.
  moveField(field, const_cast<uint8_t*>(frame), 3 * W, H, dst, false);
}
void insertFieldRGB8(int field, uint8_t* frame, int W, int H, const uint8_t* src) {
  moveField(field, frame, 3 * W, H, const_cast<uint8_t*>(src), true);
}
void extractFieldRGB16(int field, const uint16_t* frame, int W, int H, uint16_t* dst) {
  moveField(field, const_cast<uint16_t*>(frame), 3 * W, H, dst, false);
}
void insertFieldRGB16(int field, uint16_t* frame, int W, int H, const uint16_t* src) {
  moveField(field, frame, 3 * W, H, const_cast<uint16_t*>(src), true);
}
