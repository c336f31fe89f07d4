// Weighted fusion of the field deinterlacers: a base image and candidate predictions,
// each weighted per pixel by a weight that falls with its cost as a Gaussian of width
// sigma (the noise setting).
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "foundation/plane_image.h"
#include "prim/detail.h"

// table[i] = trunc(255 exp(-(i / sigma)^2)) in double precision, i = 0..255. A sigma that
// gives no number (0 at i = 0, NaN) weighs 0.
void gaussianWeightTable8u(double sigma, int32_t table[256]);

// 16-bit samples (costs 0..32767): the 13-knot piecewise-linear curve of the same shape,
// sigma in sample units. With s = sigma / 128 (single precision) the knot levels are
// trunc(min(c s, 32767)) for c = 0, 19, 32, 64, 128, 160, 192, 224, 256, 288, 384, 640
// and trunc(min(32767 s, 32767)), the values 32767, 32038, 30782, 25519, 12054, 6868,
// 3454, 1532, 600, 207, 4, 0, 0. A cost between two knots gets their linear
// interpolation rounded to nearest, knots of equal level are passed over, and a cost at
// or above the last level (or any cost when s is not positive) weighs 0. Returns the
// weights of all 32768 costs as floats.
std::vector<float> piecewiseWeightCurve16s(float sigma);

// Weighted sums of one fusion over a rectangle of `size` (three planes), on rows j0 ..
// j1 - 1 of it: startRows() sets acc_c = g x base_c and S = g from the base's rectangle
// at (x0, y0); addRows() adds weight(cost) x prediction_c and weight(cost) for one
// candidate (cost and prediction hold those rows from their row 0); finishRows() writes
// acc_c / S, rounded to nearest (ties to even) and saturated, into the output's rectangle
// at (x0, y0). Float sums, candidates in order: each pixel's sums are the same whatever
// bands of rows they are taken in.
template <class T>
struct Fusion {
  const IppiSize size;
  PlaneHolder<PlaneImage3<float>> acc;
  PlaneHolder<PlaneImage<float>> sum;

  explicit Fusion(IppiSize s) : size(s) {
    allocPlaneImage3(acc.get(), s.width, s.height);
    allocPlaneImage(sum.get(), s.width, s.height);
  }
  void startRows(const PlaneImage3<T>& base, int x0, int y0, float g, int j0, int j1) {
    for (int j = j0; j < j1; ++j) {
      float* s = sum->row(j);
      std::fill(s, s + size.width, g);
      for (int c = 0; c < 3; ++c) {
        const T* b = base.row(c, y0 + j) + x0;
        float* a = acc->row(c, j);
        for (int i = 0; i < size.width; ++i) a[i] = g * static_cast<float>(b[i]);
      }
    }
  }
  // weight(cost) for every pixel of the rows, added with the prediction.
  template <class WeightFn>
  void addRows(const PlaneImage<T>& cost, const PlaneImage3<T>& pred, WeightFn weight, int j0, int j1) {
    std::vector<float> w(size.width);
    for (int j = j0; j < j1; ++j) {
      const T* c = cost.row(j - j0);
      float* s = sum->row(j);
      for (int i = 0; i < size.width; ++i) {
        w[i] = weight(c[i]);
        s[i] += w[i];
      }
      for (int k = 0; k < 3; ++k) {
        const T* p = pred.row(k, j - j0);
        float* a = acc->row(k, j);
        for (int i = 0; i < size.width; ++i) a[i] += w[i] * static_cast<float>(p[i]);
      }
    }
  }
  void finishRows(PlaneImage3<T>* out, int x0, int y0, int j0, int j1) {
    for (int j = j0; j < j1; ++j) {
      const float* s = sum->row(j);
      for (int c = 0; c < 3; ++c) {
        const float* a = acc->row(c, j);
        T* o = out->row(c, y0 + j) + x0;
        for (int i = 0; i < size.width; ++i) o[i] = prim::detail::saturateFloat<T>(a[i] * (1.0f / s[i]));
      }
    }
  }
};

