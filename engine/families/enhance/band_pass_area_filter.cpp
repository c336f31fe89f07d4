// Band-pass area filter: the bright structures of a float plane whose area lies between
// two thresholds minus the dark ones, as a signed plane around 0.
#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/parallel.h"
#include "families/enhance/area_opening.h"
#include "families/enhance/byte_planes.h"
#include "families/enhance/morphology_filter.h"
#include "prim/arith.h"
#include "prim/copy.h"
#include "prim/fill.h"
#include "prim/lut.h"
#include "prim/stats.h"

namespace {

using Bytes = GIMG<unsigned char>;

void copyBytes(const Bytes& from, Bytes& to) { to.status = prim::copy(from.base, from.step, to.base, to.step, from.size()); }

// The band held in z: contrast above 0.01 first removes (int)(c x 128) from it, then
// amplifies it by k / 16 with k = (int)min(255, 16 / (1.0001 - c)).
void applyContrast(Bytes& z, float c) {
  if (!(c > 0.01f)) return;
  z.status = prim::subCSat(z.base, z.step, static_cast<int>(c * 128.0f), z.base, z.step, z.size());
  const int k = static_cast<int>(std::min(255.0, 16.0 / (1.0001 - c)));
  z.status = prim::mulCScaled(z.base, z.step, k, z.base, z.step, z.size(), 4);
}

// The opened image of `work` at the two thresholds leaves in `band` the structures of
// area in [lambda1, lambda2): band := open(work, lambda1) - open(work, lambda2).
void band(Bytes& work, Bytes& band, bool lower, int lambda1, int lambda2) {
  if (lower && lambda1 > 1) areaOpenOrThrow(&work, lambda1);
  copyBytes(work, band);
  if (lambda2 >= 2) areaOpenOrThrow(&work, lambda2);
  band.status = prim::subSat(band.base, band.step, work.base, work.step, band.base, band.step, band.size());
}

// Magnitudes through the power curve M (v / M)^gamma, sampled at nine points and
// interpolated by cubics; signs kept.
void powerCurve(GIMG<float>* plane, float gamma) {
  const int w = plane->roiWidth, h = plane->roiHeight;
  float top = 0.0f;
  for (int y = 0; y < h; ++y) {
    const float* r = plane->roiRow(y);
    for (int x = 0; x < w; ++x) top = std::max(top, std::fabs(r[x]));
  }
  const float m = std::min(1.0f, top);
  float levels[9], values[9];
  for (int k = 0; k < 9; ++k) {
    levels[k] = static_cast<float>(k) * 0.125f * m;
    values[k] = static_cast<float>(m * std::pow(k * 0.125, static_cast<double>(gamma)));
  }
  vl::parallelRows(h, w, 20.0, [&](long y0, long y1) {
    std::vector<float> magnitude(static_cast<std::size_t>(w));
    for (long y = y0; y < y1; ++y) {
      float* r = plane->roiRow(static_cast<int>(y));
      for (int x = 0; x < w; ++x) magnitude[x] = std::fabs(r[x]);
      prim::lutCubic32f(magnitude.data(), 0, magnitude.data(), 0, prim::Size{w, 1}, levels, values, 9);
      for (int x = 0; x < w; ++x) r[x] = r[x] < 0.0f ? -magnitude[x] : magnitude[x];
    }
  });
}

}  // namespace

int MorphologyFilter::Bandpass(GIMG<float>* plane, int lowArea, int highArea, float contrast, float gain,
                               float gamma) {
  const int w = plane->roiWidth, h = plane->roiHeight;
  if (w <= 0 || h <= 0) return 0;
  if (lowArea >= highArea) {
    plane->status = prim::set(0.0f, plane->roiOrigin, plane->step, plane->roiSize());
    return 0;
  }
  const float c = std::min(1.0f, contrast);
  Bytes x(w, h), y(w, h), z(w, h);
  planeToBytes(plane, 255.5f, x);
  copyBytes(x, y);
  const bool lower = lowArea > 0;
  const int lambda1 = lower ? static_cast<int>(static_cast<float>(lowArea) + 0.49f) : 0;
  const int lambda2 = static_cast<int>(static_cast<float>(highArea) + 0.49f);

  // Bright band, floored and amplified, around 128.
  band(x, z, lower, lambda1, lambda2);
  applyContrast(z, c);
  z.status = prim::subCSat(z.base, z.step, -128, z.base, z.step, z.size());  // + 128, saturated
  copyBytes(z, x);
  // Dark band: the same on the negative.
  invertBytes(y, y);
  band(y, z, lower, lambda1, lambda2);
  applyContrast(z, c);
  x.status = prim::subSat(x.base, x.step, z.base, z.step, x.base, x.step, x.size());

  // plane := (x - 128) x gain / 255.5
  const float scale = gain / 255.5f;
  vl::parallelRows(h, w, 2.0, [&](long y0, long y1) {
    for (long r = y0; r < y1; ++r) {
      const uint8_t* __restrict s = x.row(static_cast<int>(r));
      float* __restrict d = plane->roiRow(static_cast<int>(r));
      for (int i = 0; i < w; ++i) d[i] = (static_cast<float>(s[i]) - 128.0f) * scale;
    }
  });
  // A power of 0 or below has no finite curve at 0: such a gamma leaves the band as it is.
  if (std::fabs(gamma - 1.0f) > 0.0001f && gamma > 0.0f) powerCurve(plane, gamma);
  z.release();
  y.release();
  x.release();
  return 0;
}
