/*
 * Bends tone and chroma planes in place through sampled curves. A curve method first returns or
 * fills the plane with a constant for special control values; otherwise it writes levels and
 * values, clamps the plane and calls lookUp, which reads whatever table was written last. The
 * table is therefore shared state: fill and look-up must not be interleaved with another curve on
 * the same object. Chroma is handled as magnitude and angle, or as hue and saturation, so that the
 * same saturation curve serves both forms.
 */
#include "families/enhance/curve_table.h"

#include <cmath>

#include "families/filters/colour_twist.h"
#include "foundation/parallel.h"
#include "prim/lut.h"

namespace {

constexpr float kPi = 3.14159265358979323846f;

// Per row band of the plane's region: f(row, width).
template <class F>
void forRows(GIMG<float>* plane, double cost, F&& f) {
  // Bands run on several threads, so f must write only to its own row; the row number it also
  // receives lets it reach the same row of companion planes.
  const int w = plane->roiWidth;
  vl::parallelRows(plane->roiHeight, w, cost, [&](long y0, long y1) {
    for (long y = y0; y < y1; ++y) f(plane->roiRow(static_cast<int>(y)), w, static_cast<int>(y));
  });
}

void setPlane(GIMG<float>* plane, float v) {
  forRows(plane, 1.0, [v](float* r, int w, int) {
    for (int i = 0; i < w; ++i) r[i] = v;
  });
}

void clampPlane(GIMG<float>* plane, float lo, float hi) {
  forRows(plane, 1.0, [lo, hi](float* r, int w, int) {
    // NaN fails both comparisons and stays NaN.
    for (int i = 0; i < w; ++i) r[i] = r[i] < lo ? lo : (r[i] > hi ? hi : r[i]);
  });
}

// The exponent rule: true with the exponent in *e when the control bends the curve.
bool exponentFor(float g, float f, float fNeg, float* e) {
  // With f = 2, g = 0.5 gives 1 / 2 = 0.5; with fNeg = 1, g = -0.5 gives 1.5. Inside the dead zone
  // *e is left as the caller set it.
  if (g > 0.01f) {
    *e = 1.0f / (f * g + 1.0f);
    return true;
  }
  if (g < -0.01f) {
    *e = 1.0f - fNeg * g;
    return true;
  }
  return false;
}

}  // namespace

void CurveTable::lookUp(GIMG<float>* plane) const {
  const int w = plane->roiWidth;
  vl::parallelRows(plane->roiHeight, w, 40.0, [&](long y0, long y1) {
    // Each band is passed as one image starting at its first row, with source and destination the
    // same.
    float* r = plane->roiRow(static_cast<int>(y0));
    prim::lutCubic32f(r, plane->step, r, plane->step, prim::Size{w, static_cast<int>(y1 - y0)}, levels, values,
                      count - 1);
  });
}

void CurveTable::applyBaseTone(GIMG<float>* plane, float a, float b, float c, float d) {
  if (std::fabs(a) <= 0.001f && std::fabs(b) <= 0.001f) return;
  if (b <= -0.99f) {
    setPlane(plane, 0.5f);
    return;
  }
  const float p = a >= 0.0f ? 1.0f / (1.0f + c * a) : 1.0f - c * a;
  const float t = d * b;
  if (b >= 0.0f) {
    // Slope of the line from 0 to the power curve's value at 0.01, for example 0.1 / 0.01 = 10 for
    // p = 0.5. It continues the curve below t, where the power would have a negative base.
    const float below = std::pow(0.01f, p) / 0.01f;
    for (int i = 0; i < kPoints; ++i) {
      const float x = static_cast<float>(i) * 1.12f / 31.0f;
      levels[i] = x;
      // Stretches the input range t .. 1 - t to 0 .. 1; both branches give 0 at x = t.
      values[i] = x >= t ? std::pow((x - t) / (1.0f - 2.0f * t), p) : (x - t) * below;
    }
  } else {
    // A negative b compresses the output instead: x = 0 gives u and x = 1 gives 1 - u, so u = 0.1
    // yields 0.1 .. 0.9.
    const double u = -t;
    for (int i = 0; i < kPoints; ++i) {
      const float x = static_cast<float>(i) * 1.1f / 31.0f;
      levels[i] = x;
      values[i] = static_cast<float>(std::pow(static_cast<double>(x), static_cast<double>(p)) * (1.0 - 2.0 * u) + u);
    }
  }
  clampPlane(plane, 1e-9f, 1.1f);
  lookUp(plane);
}

void CurveTable::applyShadowsHighlights(GIMG<float>* plane, float a, float b) {
  const bool shadows = std::fabs(a) > 0.001f, highlights = std::fabs(b) > 0.001f;
  if (!shadows && !highlights) return;
  for (int i = 0; i < kPoints; ++i) {
    const float x = -1.0f + static_cast<float>(i) * 3.1f / 31.0f;
    levels[i] = x;
    // Both power branches have base 1 at their threshold, so they join the identity there at 0.25
    // and 0.75 whatever the exponent. With a = 0.5, x = 0 becomes 1.25 - sqrt(1.25), about 0.13;
    // with b = 0.5, x = 1 becomes about 0.87.
    if (x < 0.25f && shadows)
      values[i] = 1.25f - std::pow(1.25f - x, 1.0f / (2.0f * a + 1.0f));
    else if (x > 0.75f && highlights)
      values[i] = std::pow(x - 0.75f + 1.0f, 1.0f / (2.0f * b + 1.0f)) - 0.25f;
    else
      values[i] = x;
  }
  clampPlane(plane, -1.0f, 2.0f);
  lookUp(plane);
  // The table spans negative inputs and inputs above 1, so its results are cut to the unit range
  // only afterwards.
  clampPlane(plane, 0.0f, 1.0f);
}

void CurveTable::applyDetailGain(GIMG<float>* plane, float g, float k, float s, float lo, float hi, float m) {
  if (std::fabs(g) < 0.001f && std::fabs(k) < 0.001f) return;
  if (k < -0.99f) {
    setPlane(plane, 0.0f);
    return;
  }
  const float gain = k > 0.0f ? m * k + 1.0f : k + 1.0f;
  // The bent curve meets the straight line gain x at 0 and at +-amp. With gain 1, s = 0.2 and e =
  // 0.5, x = 0.05 gives 0.2 sqrt(0.25) = 0.1; negative x is mirrored to keep the base of the power
  // non-negative.
  const float amp = s * gain;
  float e = 1.0f;
  const bool bent = exponentFor(g, 2.0f, 1.0f, &e);
  const float step = (hi - lo) / 31.0f;
  float x = lo;
  for (int i = 0; i < kPoints; ++i, x += step) {
    levels[i] = x;
    if (!bent)
      values[i] = gain * x;
    else if (x >= 0.0f)
      values[i] = gain * amp * std::pow(x / amp, e);
    else
      values[i] = -gain * amp * std::pow(-x / amp, e);
  }
  clampPlane(plane, lo, hi);
  lookUp(plane);
}

void CurveTable::saturationCurve(GIMG<float>* magnitude, float a, float b) {
  if (a < -0.99f) {
    setPlane(magnitude, 0.0f);
    return;
  }
  const float gain = a > 0.0f ? 2.0f * a + 1.0f : a + 1.0f;
  float e = 1.0f;
  const bool bent = exponentFor(b, 2.0f, 1.0f, &e);
  for (int i = 0; i < kPoints; ++i) {
    const float x = static_cast<float>(i) * 1.2f / 31.0f;
    levels[i] = x;
    // The bent form equals the line gain x at x = gain. For a = b = 0.5 (gain 2, e = 0.5), x = 0.5
    // gives 4 sqrt(0.25) = 2 instead of 1.
    values[i] = bent ? gain * gain * std::pow(x / gain, e) : gain * x;
  }
  clampPlane(magnitude, 0.0f, 1.2f);
  lookUp(magnitude);
}

void CurveTable::applyChroma(GIMG<float>* c1, GIMG<float>* c2, float a, float b, float c, float d, float e) {
  const int w = c1->roiWidth, h = c1->roiHeight;
  GIMG<float> mag(w, h), angle(w, h);
  // Magnitude and angle are taken for the whole region before c1 and c2 are overwritten below.
  forRows(&mag, 30.0, [&](float* m, int n, int y) {
    const float* x1 = c1->roiRow(y);
    const float* x2 = c2->roiRow(y);
    float* p = angle.roiRow(y);
    for (int i = 0; i < n; ++i) {
      m[i] = std::sqrt(x1[i] * x1[i] + x2[i] * x2[i]);
      p[i] = std::atan2(x2[i], x1[i]);
    }
  });
  if (std::fabs(a) > 0.001f || std::fabs(b) > 0.001f) saturationCurve(&mag, a, b);
  const bool turn = std::fabs(c) > 0.001f;
  const float shift = 0.785f * c;
  const bool tint = d > 0.001f;
  // The tint is a vector of length d / 2 at angle pi e; being added after the turn, it does not
  // rotate with it and also colours grey pixels.
  const float t1 = 0.5f * d * std::cos(kPi * e), t2 = 0.5f * d * std::sin(kPi * e);
  forRows(&mag, 30.0, [&](float* m, int n, int y) {
    float* p = angle.roiRow(y);
    float* x1 = c1->roiRow(y);
    float* x2 = c2->roiRow(y);
    for (int i = 0; i < n; ++i) {
      float phi = p[i];
      if (turn) {
        phi += shift;
        // atan2 lies within -pi .. pi, so only the side the shift moves towards can overflow.
        if (shift > 0.0f && phi > kPi) phi -= 2.0f * kPi;
        if (shift < 0.0f && phi < -kPi) phi += 2.0f * kPi;
      }
      x1[i] = m[i] * std::cos(phi);
      x2[i] = m[i] * std::sin(phi);
      if (tint) {
        x1[i] += t1;
        x2[i] += t2;
      }
    }
  });
  mag.release();
  angle.release();
}

void CurveTable::applyChromaHls(GIMG<float>* const rgb[3], float a, float b, float c) {
  rgbToHls(rgb);
  if (std::fabs(a) > 0.001f || std::fabs(b) > 0.001f) saturationCurve(rgb[2], a, b);
  if (std::fabs(c) > 0.001f) {
    const float shift = 0.5f * c;
    forRows(rgb[0], 2.0, [shift](float* r, int w, int) {
      for (int i = 0; i < w; ++i) {
        float v = r[i] + shift;
        // Hue is a fraction of a turn here: 0.9 + 0.25 = 1.15 wraps to 0.15.
        if (v < 0.0f) v += 1.0f;
        if (v > 1.0f) v -= 1.0f;
        r[i] = v;
      }
    });
  }
  hlsToRgb(rgb);
}

void CurveTable::applyLevelsContrast(GIMG<float>* plane, float a, float b, float c, float d) {
  auto small = [](float v) { return v > -0.001f && v < 0.001f; };
  if (small(a) && small(b) && small(c) && small(d)) return;
  if (b < -0.99f) {
    setPlane(plane, 0.5f);
    return;
  }
  // (lo, hi) is the knee where the two line segments meet: a = 0.2 maps input 0.41 to 0.59, and a
  // = 0 leaves it at (0.5, 0.5).
  const float lo = 0.5f - 0.45f * a, hi = 0.5f + 0.45f * a;
  float x0 = -0.25f * c, y0 = 0.25f * c, x1 = 1.0f - 0.25f * d, y1 = 1.0f + 0.25f * d;
  // Keeps the end points about 0.01 or more away from the knee, so x0 < lo < x1 and y0 < hi < y1:
  // the divisors below stay positive and both segments rise.
  if (x0 + 0.01f > lo) x0 = lo - 0.01f;
  if (y0 + 0.01f > hi) y0 = hi - 0.01f;
  if (lo > x1 - 0.01f) x1 = lo + 0.01f;
  if (hi > y1 - 0.01f) y1 = hi + 0.01f;
  float e = 1.0f;
  const bool bent = exponentFor(b, 3.0f, 3.0f, &e);
  for (int i = 0; i < kPoints; ++i) {
    const float x = -1.0f + static_cast<float>(i) * 3.0f / 31.0f;
    levels[i] = x;
    float y = x < lo ? y0 + (x - x0) * (hi - y0) / (lo - x0) : hi + (x - lo) * (y1 - hi) / (x1 - lo);
    // Bends symmetrically about 0.5, leaving 0, 0.5 and 1 fixed; e = 2 takes 0.75 to 0.625.
    // Splitting at 0.5 keeps the base non-negative.
    if (bent) y = y >= 0.5f ? 0.5f + 0.5f * std::pow(2.0f * (y - 0.5f), e) : 0.5f - 0.5f * std::pow(2.0f * (0.5f - y), e);
    values[i] = y;
  }
  clampPlane(plane, -0.9999f, 1.9999f);
  lookUp(plane);
}
