// HLS correction of three RGB planes.
#include <gtest/gtest.h>

#include <cmath>

#include "families/enhance/hls_adjust.h"
#include "float_planes.h"
#include "prim/hls.h"

namespace {

// The planes own the pixels and ptr holds their raw pointers in the array form that Proc takes.
// Proc works in place, so the tests read their results back through p.
struct Rgb3 {
  Plane p[3];
  GIMG<float>* ptr[3];
  Rgb3(int w, int h, float (*f)(int x, int y, int c)) {
    for (int c = 0; c < 3; ++c) {
      p[c] = makePlane(w, h, [=](int x, int y) { return f(x, y, c); });
      ptr[c] = p[c].get();
    }
  }
};

// The fmod keeps each sample in 0 to 1. The channel term grows with x, so hue and saturation vary
// along a row; pixel (0, 0) is 0.13, 0.44, 0.75.
float colours(int x, int y, int c) { return std::fmod(0.13f + 0.29f * x + 0.17f * y + 0.31f * c * (x + 1), 1.0f); }

// The four numbers act as contrast about 0.5, lightness offset, saturation gain and saturation
// power. At 1, 0, 1, 1 only the rounding of the trip through HLS remains, hence a tolerance
// instead of equality.
TEST(AdjustHLS, NeutralSettingsKeepTheImage) {
  Rgb3 img(9, 7, colours);
  EXPECT_EQ(AdjustHLS().Proc(1.0f, 0.0f, 1.0f, 1.0f, img.ptr), 1);
  for (int c = 0; c < 3; ++c)
    EXPECT_LT(worstDiff(*img.p[c], [c](int x, int y) { return colours(x, y, c); }), 2e-6f) << c;
}

TEST(AdjustHLS, LightnessAndSaturation) {
  Rgb3 grey(9, 7, colours);
  AdjustHLS().Proc(1.0f, 0.0f, 0.0f, 1.0f, grey.ptr);  // saturation 0: grey at the lightness
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 9; ++x) {
      float h, l, s;
      prim::rgbToHls(colours(x, y, 0), colours(x, y, 1), colours(x, y, 2), h, l, s);
      for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(grey.p[c]->row(y)[x], l);
    }

  Rgb3 mid(3, 2, [](int, int, int) { return 0.5f; });
  AdjustHLS().Proc(1.0f, 0.6f, 1.0f, 1.0f, mid.ptr);  // lightness 1.1, limited: white
  for (int c = 0; c < 3; ++c) EXPECT_EQ(worstDiff(*mid.p[c], [](int, int) { return 1.0f; }), 0.0f);

  Rgb3 contrast(3, 1, [](int x, int, int) { return 0.3f + 0.2f * x; });
  AdjustHLS().Proc(2.0f, 0.05f, 1.0f, 1.0f, contrast.ptr);  // greys: (v - 0.5) 2 + 0.55
  // The pixels are 0.3, 0.5 and 0.7, so the ends become -0.2 x 2 + 0.55 = 0.15 and 0.2 x 2 + 0.55
  // = 0.95, both inside the range where no limit interferes.
  EXPECT_NEAR(contrast.p[1]->row(0)[0], 0.15f, 1e-6f);
  EXPECT_NEAR(contrast.p[1]->row(0)[2], 0.95f, 1e-6f);
}

TEST(AdjustHLS, SaturationPowerKeepsTheLargest) {
  // Lightness 0.5 throughout; saturations 0.5 and 0.25 (the reds 0.75 / 0.625).
  Rgb3 img(2, 1, [](int x, int, int c) { return c == 0 ? (x == 0 ? 0.75f : 0.625f) : (x == 0 ? 0.25f : 0.375f); });
  AdjustHLS().Proc(1.0f, 0.0f, 1.0f, 2.0f, img.ptr);
  float h, l, s;
  prim::rgbToHls(img.p[0]->row(0)[0], img.p[1]->row(0)[0], img.p[2]->row(0)[0], h, l, s);
  EXPECT_NEAR(s, 0.5f, 1e-5f);
  prim::rgbToHls(img.p[0]->row(0)[1], img.p[1]->row(0)[1], img.p[2]->row(0)[1], h, l, s);
  // The power works relative to the largest saturation: 0.25 / 0.5 = 0.5, squared 0.25, times 0.5
  // gives 0.125. A plain square would give 0.0625.
  EXPECT_NEAR(s, 0.125f, 2e-3f);
  EXPECT_NEAR(l, 0.5f, 1e-6f);

  // A gain above 1 first: the curve's top is limited to 1 (0.75 -> 0.5625; 1.5 passes and
  // is limited to 1 on the way back).
  Rgb3 gained(2, 1, [](int x, int, int c) { return c == 0 ? (x == 0 ? 0.75f : 0.625f) : (x == 0 ? 0.25f : 0.375f); });
  AdjustHLS().Proc(1.0f, 0.0f, 3.0f, 2.0f, gained.ptr);
  prim::rgbToHls(gained.p[0]->row(0)[0], gained.p[1]->row(0)[0], gained.p[2]->row(0)[0], h, l, s);
  EXPECT_NEAR(s, 1.0f, 1e-5f);
  prim::rgbToHls(gained.p[0]->row(0)[1], gained.p[1]->row(0)[1], gained.p[2]->row(0)[1], h, l, s);
  // This value shows where the limit applies: a curve scaled to the gained maximum of 1.5 would
  // give 1.5 x 0.5 x 0.5 = 0.375 here instead.
  EXPECT_NEAR(s, 0.5625f, 2e-3f);
}

}  // namespace
