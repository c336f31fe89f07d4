// Luma and chroma of a colour as the colour searches compare them.
#pragma once

#include <QColor>

namespace vldb {

struct Yuv {
  int y, u, v;
};

// Y = 0.3 r + 0.58 g + 0.11 b, U = -0.147 r - 0.288 g + 0.436 b, V = 0.615 r - 0.51 g - 0.1 b,
// in double precision, truncated toward zero.
inline Yuv searchYuv(const QColor& c) {
  const double r = c.red(), g = c.green(), b = c.blue();
  return {int(0.3 * r + 0.58 * g + 0.11 * b), int(-0.147 * r - 0.288 * g + 0.436 * b),
          int(0.615 * r - 0.51 * g - 0.1 * b)};
}

}  // namespace vldb
