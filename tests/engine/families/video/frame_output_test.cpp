/*
 * Renders three float planes into packed 8-bit RGB and checks the result against a direct
 * per-pixel computation. In that computation the values pass through gain and offset, are rounded
 * and clamped to 0 .. 255, and only then go to RGB. Settings stay on the FrameOutput object
 * between renders, and render sizes the output image itself.
 */
#include "families/video/frame_output.h"

#include <gtest/gtest.h>

#include <cmath>

#include "families/video/frame_colour8.h"

namespace {

struct FloatPlane {
  PlaneImage<float> p;
  FloatPlane(int w, int h, float base, float slope) {
    allocPlaneImage(&p, w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) p.row(y)[x] = base + slope * static_cast<float>((x * 7 + y * 3) % 41);
  }
  ~FloatPlane() { freePlaneImage(&p); }
  float at(int x, int y) const { return p.row(y)[x]; }
};

struct Yuv {
  FloatPlane y{100, 50, 30.25f, 4.5f}, u{100, 50, 100.5f, 1.25f}, v{100, 50, 90.0f, 1.75f};
};

struct Out {
  PlaneImage<Packed3<uint8_t>> p;
  ~Out() { freePlaneImage(&p); }
};

// The bounds come before the cast, as converting an out-of-range float to uint8_t is undefined.
uint8_t round8(float v) { return static_cast<uint8_t>(std::min(255.0f, std::max(0.0f, std::nearbyint(v)))); }

// The expected pixel: the planes' values through the gains, rounded, then to RGB.
void expectPixels(const Yuv& in, const Out& out, float lg, float lo, float cg, float ub) {
  ASSERT_EQ(out.p.size.width, 100);
  ASSERT_EQ(out.p.size.height, 50);
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 100; ++x) {
      uint8_t r, g, b;
      // Chroma is scaled about 128. With gain 1 and U balance 0.5 the U offset is (1 - 0.5) x 128
      // = 64; V has no balance term.
      vcolour::yuvToRgb(round8(in.y.at(x, y) * lg + lo), round8(in.u.at(x, y) * cg + (1 - cg * ub) * 128),
                        round8(in.v.at(x, y) * cg + (1 - cg) * 128), &r, &g, &b);
      const auto& px = out.p.row(y)[x];
      ASSERT_NEAR(px.c[0], r, 1) << x << "," << y;
      ASSERT_NEAR(px.c[1], g, 1);
      ASSERT_NEAR(px.c[2], b, 1);
    }
}

TEST(FrameOutput, DefaultsGainsAndBalance) {
  Yuv in;
  FrameOutput o;
  Out out;
  ASSERT_EQ(o.render(&in.y.p, &in.u.p, &in.v.p, &out.p), 1);
  expectPixels(in, out, 1, 0, 1, 1);
  // Luma peaks at 30.25 + 4.5 x 40 = 210.25, so 210.25 x 1.5 - 10 = 305.4 also tests the upper
  // bound.
  o.lumaGain = 1.5f;
  o.lumaOffset = -10.0f;
  o.uBalance = 0.5f;  // adds 64 to every U sample
  ASSERT_EQ(o.render(&in.y.p, &in.u.p, &in.v.p, &out.p), 1);
  expectPixels(in, out, 1.5f, -10.0f, 1, 0.5f);
  o.chromaGain = 0.0f;  // grey
  o.uBalance = 1.0f;
  ASSERT_EQ(o.render(&in.y.p, &in.u.p, &in.v.p, &out.p), 1);
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 100; ++x) {
      const auto& px = out.p.row(y)[x];
      ASSERT_TRUE(px.c[0] == px.c[1] && px.c[1] == px.c[2]);
    }
}

TEST(FrameOutput, CropAndPixelAspectSizes) {
  FloatPlane y(160, 90, 50, 1), u(160, 90, 128, 0), v(160, 90, 128, 0);
  struct Case {
    float aspect;
    int w, h;
  };
  // Aspect 0.5 doubles the height and 2 doubles the width, so neither case shrinks the crop;
  // 1.00005 keeps its size.
  for (const Case& k : {Case{0.5f, 100, 100}, Case{2.0f, 200, 50}, Case{1.00005f, 100, 50}, Case{1.0f, 100, 50}}) {
    FrameOutput o;
    o.cropRect = {10, 20, 100, 50};
    o.pixelAspect = k.aspect;
    Out out;
    ASSERT_EQ(o.render(&y.p, &u.p, &v.p, &out.p), 1);
    EXPECT_EQ(out.p.size.width, k.w) << k.aspect;
    EXPECT_EQ(out.p.size.height, k.h) << k.aspect;
    // Grey planes: every output pixel is grey, resampled or not.
    EXPECT_EQ(out.p.row(k.h / 2)[k.w / 2].c[0], out.p.row(k.h / 2)[k.w / 2].c[2]);
  }
  // The crop's first pixel is plane pixel (10, 20).
  FrameOutput o;
  o.cropRect = {10, 20, 100, 50};
  Out out;
  ASSERT_EQ(o.render(&y.p, &u.p, &v.p, &out.p), 1);
  // Chroma is neutral, so green equals luma: 50 + (70 + 60) % 41 = 57, against 50 at (0, 0).
  EXPECT_EQ(out.p.row(0)[0].c[1], round8(y.at(10, 20)));
  o.cropRect = {100, 20, 100, 50};  // beyond the planes
  EXPECT_EQ(o.render(&y.p, &u.p, &v.p, &out.p), 0);
}

}  // namespace
