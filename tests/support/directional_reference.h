// Plain reference pieces for the directional wavelet filters' tests: the detail of an
// int16 plane and the even and odd responses of one interior pixel, each kernel applied
// through its point symmetry in the fixed tap order of the one-direction filtering
// (centre first, then the tap pairs in ascending order), so references match those
// filters bit for bit; the filters that take all directions at once through the mirror
// symmetry sum in another order and match them to float rounding.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <vector>

#include "foundation/plane_image.h"
#include "road/filters/directional_kernels.h"
#include "road/filters/gauss9_filter.h"

namespace dirref {

// int16 samples of a filter against a reference that sums the same float terms in
// another order, which may round a sample near a half the other way: every sample within
// 1, and at most one in a hundred off at all.
inline ::testing::AssertionResult matchesToFloatRounding(const std::vector<int>& got, const std::vector<int>& want) {
  if (got.size() != want.size()) return ::testing::AssertionFailure() << "sizes differ";
  std::size_t off = 0;
  int worst = 0;
  for (std::size_t i = 0; i < got.size(); ++i) {
    const int d = std::abs(got[i] - want[i]);
    off += d != 0;
    worst = std::max(worst, d);
  }
  if (worst <= 1 && off * 100 <= got.size()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << off << " of " << got.size() << " samples differ, by up to " << worst;
}

// Row-major float image of w x h.
struct Image {
  int w = 0, h = 0;
  std::vector<float> v;
  float at(int x, int y) const { return v[static_cast<size_t>(y) * w + x]; }
};

inline int sat16(int v) { return std::max(-32768, std::min(32767, v)); }

// Copies an int16 plane into a vector, row-major.
inline std::vector<int> samples(const PlaneImage<int16_t>& p) {
  std::vector<int> out;
  for (int y = 0; y < p.size.height; ++y) out.insert(out.end(), p.row(y), p.row(y) + p.size.width);
  return out;
}

// Low-pass (the nine-tap Gaussian of a copy, or the plane itself without the split) and
// the detail sat(plane - low-pass) (the plane itself without the split).
inline void split(const PlaneImage<int16_t>& plane, bool doSplit, float sx, float sy, std::vector<int>* low,
                  Image* detail) {
  const int w = plane.size.width, h = plane.size.height;
  PlaneHolder<PlaneImage<int16_t>> copy;
  allocPlaneImage(copy.get(), w, h);
  for (int y = 0; y < h; ++y) std::copy(plane.row(y), plane.row(y) + w, copy->row(y));
  if (doSplit) planefilter::guass9Filter(*copy, sx, sy);
  *low = samples(*copy);
  const std::vector<int> in = samples(plane);
  detail->w = w;
  detail->h = h;
  detail->v.resize(in.size());
  for (size_t i = 0; i < in.size(); ++i) detail->v[i] = static_cast<float>(doSplit ? sat16(in[i] - (*low)[i]) : in[i]);
}

// The three-plane form: the split runs when either sigma is at least 0.2, through the
// three-plane nine-tap Gaussian (sx horizontal, sy vertical for every plane).
inline bool split3(const PlaneImage3<int16_t>& in, float sx, float sy, std::vector<int> low[3], Image detail[3]) {
  const bool doSplit = sx >= 0.2f || sy >= 0.2f;
  const int w = in.size.width, h = in.size.height;
  PlaneHolder<PlaneImage3<int16_t>> copy;
  allocPlaneImage3(copy.get(), w, h);
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < h; ++y) std::copy(in.row(c, y), in.row(c, y) + w, copy->row(c, y));
  const float sxs[3] = {sx, sx, sx}, sys[3] = {sy, sy, sy};
  if (doSplit) planefilter::gauss9Planes16s(*copy, sxs, sys);
  for (int c = 0; c < 3; ++c) {
    low[c] = samples(copy->plane(c));
    const std::vector<int> v = samples(in.plane(c));
    detail[c] = {w, h, std::vector<float>(v.size())};
    for (size_t i = 0; i < v.size(); ++i) detail[c].v[i] = static_cast<float>(doSplit ? sat16(v[i] - low[c][i]) : v[i]);
  }
  return doSplit;
}

// Even and odd response of direction d at (x, y).
inline void responses(const DirectionalBank& bank, int d, const Image& img, int x, int y, float* e, float* o) {
  const int k = bank.size, r = bank.anchor, half = (k * k - 1) / 2;
  auto at = [&](int t) { return img.at(x - r + t % k, y - r + t / k); };
  float ev = bank.even(d)[half] * at(half), od = 0.0f;
  for (int t = 0; t < half; ++t) {
    ev += bank.even(d)[t] * (at(t) + at(k * k - 1 - t));
    od += bank.odd(d)[t] * (at(t) - at(k * k - 1 - t));
  }
  *e = ev;
  *o = od;
}

// Round to nearest (ties to even) and saturate to int16.
inline int round16(float v) { return static_cast<int>(std::nearbyint(std::max(-32768.0f, std::min(32767.0f, v)))); }


// A plane texture with edges in several directions, shared by the directional filter tests.
inline int texture(int x, int y) {
  return static_cast<int>(9000 * std::sin(0.21 * x) * std::cos(0.13 * y) + 4000 * std::sin(0.05 * (x + 2 * y)) +
                          3000 * ((x / 7 + y / 5) % 2));
}

inline const float kOnes[8] = {1, 1, 1, 1, 1, 1, 1, 1};
inline const float kZeros[8] = {};
inline const float kSplit[2] = {1.0f, 1.0f};
inline const float kNoSplit[2] = {0.1f, 1.0f};  // only sigma[0] decides

}  // namespace dirref
