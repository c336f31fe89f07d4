// Combined correction drivers: the HLS enhancer of an interleaved image and the three-plane
// bilateral smoothing.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "families/enhance/bilateral_planes3.h"
#include "families/enhance/correction_curves.h"
#include "families/enhance/gauss_unsharpen.h"
#include "families/enhance/hls_enhance.h"
#include "families/filters/bilateral_smoothing.h"
#include "float_planes.h"
#include "prim/hls.h"

namespace {

// The sum is at least 0.06, since the sine takes away no more than 0.05, so fmod returns a value
// from 0 up to 1. Where it wraps, the smooth ramp drops sharply and gives the filters real edges.
float colours(int x, int y, int c) {
  return std::fmod(0.11f + 0.023f * x * (c + 1) + 0.031f * y + 0.2f * c + 0.05f * std::sin(0.9f * x * y), 1.0f);
}

std::unique_ptr<IMG3<float>> image(int w, int h) {
  auto img = std::make_unique<IMG3<float>>(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) img->row(y)[3 * x + c] = colours(x, y, c);
  return img;
}

// H, L, S of pixel (x, y).
std::vector<float> hlsAt(const IMG3<float>& img, int x, int y) {
  std::vector<float> v(3);
  const float* p = img.row(y) + 3 * x;
  prim::rgbToHls(p[0], p[1], p[2], v[0], v[1], v[2]);
  return v;
}

TEST(CHlsEnhance, DefaultsBrightenTheLightnessOnly) {
  CHlsEnhance enhance;
  EXPECT_EQ(enhance.saturation.mode, 0);
  auto img = image(24, 16);
  EXPECT_EQ(enhance.proc(img.get()), 0);
  // The expected lightness uses the same curve classes, built for a brightness of 1, so the test
  // pins down the default brightness and that hue and saturation pass through unchanged.
  const PowerCurve9 curve(kBrightnessTop, brightnessExponent(1.0f));
  const CurveLookup brighter(curve.levels, curve.values, 9, CurveLookup::kCubic);
  for (int y = 0; y < 16; y += 3)
    for (int x = 0; x < 24; x += 5) {
      float h, l, s;
      prim::rgbToHls(colours(x, y, 0), colours(x, y, 1), colours(x, y, 2), h, l, s);
      float r, g, b;
      // The curve can return more than 1, so the expected lightness is limited before it is turned
      // back into RGB.
      prim::hlsToRgb(h, std::min(1.0f, brighter(l)), s, r, g, b);
      EXPECT_NEAR(img->row(y)[3 * x], r, 1e-5f);
      EXPECT_NEAR(img->row(y)[3 * x + 1], g, 1e-5f);
      EXPECT_NEAR(img->row(y)[3 * x + 2], b, 1e-5f);
    }
}

// A shifted hue is brought back into 0 to 1 by one turn: 0.9 + 0.25 = 1.15 becomes 0.15, and 0.1 -
// 0.25 = -0.15 becomes 0.85. The colours are built with lightness 0.5 and saturation 0.8, so their
// hue is well defined.
TEST(CHlsEnhance, HueShiftWrapsOnce) {
  struct Case {
    float hue, shift, expected;
  } cases[] = {{0.9f, 0.25f, 0.15f}, {0.1f, -0.25f, 0.85f}, {0.4f, 1e-8f, 0.4f}, {0.3f, 0.2f, 0.5f}};
  for (const Case& c : cases) {
    IMG3<float> img(1, 1);
    prim::hlsToRgb(c.hue, 0.5f, 0.8f, img.row(0)[0], img.row(0)[1], img.row(0)[2]);
    CHlsEnhance enhance;
    // Brightness is on by default, so it is set to 0 here to leave the hue shift as the only
    // change.
    enhance.lightness.brightness = 0.0f;
    enhance.hueShift = c.shift;
    enhance.proc(&img);
    EXPECT_NEAR(hlsAt(img, 0, 0)[0], c.expected, 2e-5f) << c.hue << " " << c.shift;
  }
}

TEST(CHlsEnhance, SharpensTheLightnessAboveHalfAPixel) {
  auto reference = image(24, 16);
  // The reference also goes through the enhancer, so it carries the same conversion rounding and
  // the comparison with the narrow radius can demand equal floats.
  CHlsEnhance plain;
  plain.lightness.brightness = 0.0f;
  plain.proc(reference.get());

  CHlsEnhance narrow;  // a radius of 0.5 skips the sharpening
  narrow.lightness.brightness = 0.0f;
  narrow.sharpenAmount = 3.0f;
  narrow.sharpenRadius = 0.5f;
  auto img = image(24, 16);
  narrow.proc(img.get());
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 72; ++x) ASSERT_EQ(img->row(y)[x], reference->row(y)[x]);

  CHlsEnhance sharp = CHlsEnhance();
  sharp.lightness.brightness = 0.0f;
  sharp.sharpenAmount = 3.0f;
  auto sharpened = image(24, 16);
  sharp.proc(sharpened.get());
  // The lightness is the clamped unsharp mask of the original lightness.
  GIMG<float> light(24, 16);
  // A fresh image is built for each pixel. The temporary lives until the end of the whole
  // expression, so the reference passed to hlsAt stays valid while it is read.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 24; ++x) light.row(y)[x] = hlsAt(*image(24, 16), x, y)[1];
  Unsharpen u;
  u.amount = 3.0f;
  // The enhancer above keeps its default radius, so this value has to match that default; changing
  // one without the other breaks the comparison.
  u.radius = 0.85f;
  u.proc(&light);
  float moved = 0.0f;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 24; ++x) {
      const float l = std::clamp(light.row(y)[x], 0.0f, 1.0f);
      EXPECT_NEAR(hlsAt(*sharpened, x, y)[1], l, 2e-5f);
      moved = std::max(moved, std::fabs(l - hlsAt(*reference, x, y)[1]));
    }
  // Without this check the test would also pass if the sharpening did nothing at all.
  EXPECT_GT(moved, 0.05f);
}

// The enhancer copies its own choice into the lightness step on every call. Using the same object
// twice shows that a later 0 clears the flag which the 2 had set.
TEST(CHlsEnhance, DetailFirstSetsTheSplitOrder) {
  CHlsEnhance enhance;
  enhance.detailFirst = 2;
  enhance.lightness.baseSigma = 0.1f;
  enhance.lightness.baseSpatial = 8;
  auto img = image(24, 16);
  enhance.proc(img.get());
  EXPECT_TRUE(enhance.lightness.decomposeFirst);
  enhance.detailFirst = 0;
  enhance.proc(img.get());
  EXPECT_FALSE(enhance.lightness.decomposeFirst);
}

TEST(CBilateralPlanes3, PlanesBecomeTheirBases) {
  const auto f = [](int c) { return [c](int x, int y) { return colours(x, y, c); }; };
  Plane p[3] = {makePlane(40, 30, f(0)), makePlane(40, 30, f(1)), makePlane(40, 30, f(2))};
  CBilateralPlanes3 planes;
  planes.planeSigma[0] = 0.02f;
  planes.planeSigma[1] = 0.1f;
  planes.planeSigma[2] = 0.3f;
  EXPECT_EQ(planes.proc(p[0].get(), p[1].get(), p[2].get()), 0);
  for (int c = 0; c < 3; ++c) {
    auto base = makePlane(40, 30, f(c)), detail = makePlane(40, 30, f(c));
    // Both buffers start as copies of the input. The base is what the plane has to become, each
    // with its own sigma, and the detail is dropped.
    CBilateral16u().run(base.get(), detail.get(), planes.planeSigma[c]);
    EXPECT_TRUE(samePixels(*p[c], *base)) << c;
    EXPECT_GT(worstDiff(*p[c], f(c)), 0.01f) << c;
  }

  // One plane is a pixel narrower than the others. The call has to report 2 before it writes
  // anything, so even the two matching planes must come back unchanged.
  Plane narrow = makePlane(39, 30, f(2));
  Plane q[2] = {makePlane(40, 30, f(0)), makePlane(40, 30, f(1))};
  EXPECT_EQ(planes.proc(q[0].get(), q[1].get(), narrow.get()), 2);
  EXPECT_EQ(worstDiff(*q[0], f(0)), 0.0f);
  EXPECT_EQ(worstDiff(*q[1], f(1)), 0.0f);
  EXPECT_EQ(worstDiff(*narrow, f(2)), 0.0f);
}

}  // namespace
