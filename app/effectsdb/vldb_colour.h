// Luma and chroma of a colour as the colour searches compare them, and the searches'
// distance written as a polynomial in a row's red, green and blue.
#pragma once

#include <QColor>
#include <QString>
#include <QVariantList>

namespace vldb {

struct Yuv {
  int y, u, v;
};

// Y = 0.3 r + 0.58 g + 0.11 b, U = -0.147 r - 0.288 g + 0.436 b, V = 0.615 r - 0.51 g - 0.1 b.
inline constexpr double kYuv[3][3] = {{0.3, 0.58, 0.11}, {-0.147, -0.288, 0.436}, {0.615, -0.51, -0.1}};

// The figures of a given colour: in double precision, truncated toward zero.
inline Yuv searchYuv(const QColor& c) {
  const double rgb[3] = {double(c.red()), double(c.green()), double(c.blue())};
  int out[3];
  for (int k = 0; k < 3; ++k) out[k] = int(kYuv[k][0] * rgb[0] + kYuv[k][1] * rgb[1] + kYuv[k][2] * rgb[2]);
  return {out[0], out[1], out[2]};
}

// wY (Y - Yc)^2 + wU (U - Uc)^2 + wV (V - Vc)^2 of a row's dominant colour n (1 or 2), where
// Y, U, V are the row's sums above, as SQL over dominantColorRn, Gn, Bn with its nine
// coefficients appended to `values`. The polynomial's constant is left out: it is the same
// for every row, so the order is that of the distance itself, at about half the arithmetic.
inline QString distanceSql(int n, const Yuv& c, const double (&w)[3], QVariantList& values) {
  const double target[3] = {double(c.y), double(c.u), double(c.v)};
  double q[3][3] = {}, l[3] = {};
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) q[i][j] += w[k] * kYuv[k][i] * kYuv[k][j];
      l[i] -= 2 * w[k] * target[k] * kYuv[k][i];
    }
  values << q[0][0] << 2 * q[0][1] << 2 * q[0][2] << l[0] << q[1][1] << 2 * q[1][2] << l[1] << q[2][2] << l[2];
  return QStringLiteral("((? * dominantColorR%1 + ? * dominantColorG%1 + ? * dominantColorB%1 + ?) * dominantColorR%1"
                        " + (? * dominantColorG%1 + ? * dominantColorB%1 + ?) * dominantColorG%1"
                        " + (? * dominantColorB%1 + ?) * dominantColorB%1)")
      .arg(n);
}

}  // namespace vldb
