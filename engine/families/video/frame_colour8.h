// 8-bit colour transforms of the video frame code, in 16.16 fixed point as the frame
// conversions have always computed them (results saturated to 0..255):
//   BT.601 studio range  Y  = (16843 R + 33030 G + 6423 B + 1081344) >> 16
//                        Cb = (-9699 R - 19071 G + 28770 B + 8421376) >> 16
//                        Cr = (28770 R - 24117 G - 4653 B + 8421376) >> 16
//     and back, y = 76284 Y - 1220544:  R = (y + 104595 Cr') >> 16,
//     G = (y - 25690 Cb' - 53281 Cr') >> 16, B = (y + 132186 Cb') >> 16 (Cb' = Cb - 128, Cr' = Cr - 128)
//   BT.601 luma only     Y  = ((1053 R + 2064 G + 401 B + 2048) >> 12) + 16
//   analogue YUV         Y  = (19595 R + 38470 G + 7471 B) >> 16,
//                        U  = 128 + (32244 (B - Y) >> 16), V = 128 + (57475 (R - Y) >> 16)
//     and back:          R = (65536 Y + 74711 V') >> 16, G = (65536 Y - 25821 U' - 38076 V') >> 16,
//                        B = (65536 Y + 133169 U') >> 16 (U' = U - 128, V' = V - 128)
// Shifts of negative sums round toward minus infinity.
#pragma once
#include <algorithm>
#include <cstdint>

namespace vcolour {

inline uint8_t sat8(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

inline void rgbToYCbCr601(int r, int g, int b, uint8_t* y, uint8_t* cb, uint8_t* cr) {
  *y = sat8((16843 * r + 33030 * g + 6423 * b + 1081344) >> 16);
  *cb = sat8((-9699 * r - 19071 * g + 28770 * b + 8421376) >> 16);
  *cr = sat8((28770 * r - 24117 * g - 4653 * b + 8421376) >> 16);
}

inline void yCbCr601ToRgb(int y, int cb, int cr, uint8_t* r, uint8_t* g, uint8_t* b) {
  const int l = 76284 * y - 1220544;
  cb -= 128;
  cr -= 128;
  *r = sat8((l + 104595 * cr) >> 16);
  *g = sat8((l - 25690 * cb - 53281 * cr) >> 16);
  *b = sat8((l + 132186 * cb) >> 16);
}

inline uint8_t luma601(int r, int g, int b) { return sat8(((1053 * r + 2064 * g + 401 * b + 2048) >> 12) + 16); }

inline void rgbToYuv(int r, int g, int b, uint8_t* y, uint8_t* u, uint8_t* v) {
  const int l = (19595 * r + 38470 * g + 7471 * b) >> 16;
  *y = sat8(l);
  *u = sat8(128 + ((32244 * (b - l)) >> 16));
  *v = sat8(128 + ((57475 * (r - l)) >> 16));
}

inline void yuvToRgb(int y, int u, int v, uint8_t* r, uint8_t* g, uint8_t* b) {
  u -= 128;
  v -= 128;
  *r = sat8((65536 * y + 74711 * v) >> 16);
  *g = sat8((65536 * y - 25821 * u - 38076 * v) >> 16);
  *b = sat8((65536 * y + 133169 * u) >> 16);
}

}  // namespace vcolour
