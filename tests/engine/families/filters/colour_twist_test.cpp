/*
 * Checks colour conversions that overwrite three float planes in place: RGB to YUV and back with
 * two sets of tables, and RGB to HLS and back, plus a luma extraction into a separate plane.
 * Expected values are worked out by hand for a few colours, and round trips cover the rest. Two
 * tests fix which pixels are converted: the start follows the region's origin, while the region's
 * size is ignored and the plane's edge is the end.
 */
#include "families/filters/colour_twist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Three owned planes of one size.
struct Triple {
  std::unique_ptr<GIMG<float>> p[3];
  // The conversions take an array of raw pointers, so this mirrors p without owning anything.
  GIMG<float>* ptr[3];
  Triple(int w, int h) {
    for (int c = 0; c < 3; ++c) {
      p[c] = std::make_unique<GIMG<float>>(w, h);
      ptr[c] = p[c].get();
    }
  }
  float& at(int c, int x, int y) { return p[c]->row(y)[x]; }
  void set(int x, int y, float a, float b, float c) {
    at(0, x, y) = a;
    at(1, x, y) = b;
    at(2, x, y) = c;
  }
  // Frees the images' storage explicitly; the tests call it last, after their final read.
  void release() {
    for (auto& q : p) q->release();
  }
};

// Greys must land on the bare offsets 0.61176 and 0.53725, since the weights of each chroma row
// cancel out. Pure red shows the first column of the table: 0.48114 is the offset less 0.13062,
// and 0.91013 is the offset plus 0.37288.
TEST(ColourTwist, ForwardTableValues) {
  struct Case {
    float in[3];
    float out[3];
  } cases[] = {
      {{0, 0, 0}, {0, 0.61176f, 0.53725f}},
      {{1, 0, 0}, {0.299f, 0.48114f, 0.91013f}},
      {{0.5f, 0.5f, 0.5f}, {0.5f, 0.61176f, 0.53725f}},
      {{1, 1, 1}, {1, 0.61176f, 0.53725f}},
  };
  Triple t(4, 1);
  for (int i = 0; i < 4; ++i) t.set(i, 0, cases[i].in[0], cases[i].in[1], cases[i].in[2]);
  EXPECT_EQ(colorTwistRgbToYuv(t.ptr, false), 1);
  for (int i = 0; i < 4; ++i)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(t.at(c, i, 0), cases[i].out[c], 2e-6) << i << " " << c;
  t.release();
}

TEST(ColourTwist, PlainTablesHaveNoOffsets) {
  Triple t(1, 1);
  t.set(0, 0, 0.25f, 0.25f, 0.25f);
  colorTwistRgbToYuv(t.ptr, true);
  EXPECT_NEAR(t.at(0, 0, 0), 0.25f, 1e-7);
  // A grey of 0.25 times a row sum of 1e-4 leaves 2.5e-5, which is why the tolerance here is wider
  // than for luma.
  EXPECT_NEAR(t.at(1, 0, 0), 0.0f, 5e-5);  // the rounded table rows sum to 1e-4
  EXPECT_NEAR(t.at(2, 0, 0), 0.0f, 5e-5);
  t.release();
}

TEST(ColourTwist, RoundTripStaysWithinTolerance) {
  const int n = 17;  // every combination of 17 levels per channel
  Triple t(n * n, n);
  // Red and green share the x axis and blue is the row: r = 2, g = 3 sits in column 2 * 17 + 3 =
  // 37.
  for (int r = 0; r < n; ++r)
    for (int g = 0; g < n; ++g)
      for (int b = 0; b < n; ++b) t.set(r * n + g, b, r / 16.0f, g / 16.0f, b / 16.0f);
  for (bool plain : {false, true}) {
    // The conversions work in place, so each pass gets a fresh copy and t stays as the reference.
    Triple u(n * n, n);
    for (int c = 0; c < 3; ++c)
      for (int y = 0; y < n; ++y) std::copy_n(t.p[c]->row(y), n * n, u.p[c]->row(y));
    colorTwistRgbToYuv(u.ptr, plain);
    colorTwistYuvToRgb(u.ptr, plain);
    float worst = 0;
    for (int c = 0; c < 3; ++c)
      for (int y = 0; y < n; ++y)
        for (int x = 0; x < n * n; ++x) worst = std::max(worst, std::fabs(u.at(c, x, y) - t.at(c, x, y)));
    // The plain tables are allowed five times the error of the offset tables.
    EXPECT_LT(worst, plain ? 2.5e-4f : 5e-5f) << "plain " << plain;
    u.release();
  }
  t.release();
}

TEST(ColourTwist, CoversWholePlaneWhateverTheRoiSize) {
  Triple t(6, 5);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) t.set(x, y, 0, 0, 0);
  for (auto* p : t.ptr) {
    p->roiWidth = 2;
    p->roiHeight = 2;
  }
  colorTwistRgbToYuv(t.ptr, false);
  // Pixel (5, 4) is far outside the 2 by 2 region, yet its black must have become the offset.
  EXPECT_NEAR(t.at(1, 5, 4), 0.61176f, 1e-6);
  EXPECT_NEAR(t.at(2, 5, 4), 0.53725f, 1e-6);
  t.release();
}

TEST(ColourTwist, ShiftedRoiOriginStaysInsideThePlane) {
  Triple t(6, 5);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) t.set(x, y, 0, 0, 0);
  // From origin (2, 1) only 4 columns and 4 rows remain. A pass over the full 6 by 5 size would
  // run past the right and bottom edges, hence the guard check at the end.
  for (auto* p : t.ptr) p->shiftRoi(2, 1);
  colorTwistRgbToYuv(t.ptr, false);
  EXPECT_NEAR(t.at(1, 5, 4), 0.61176f, 1e-6);  // bottom-right corner converted
  EXPECT_NEAR(t.at(1, 2, 1), 0.61176f, 1e-6);  // first pixel of the region
  EXPECT_EQ(t.at(1, 1, 1), 0.0f);              // left of the region
  EXPECT_EQ(t.at(1, 5, 0), 0.0f);              // above the region
  for (auto* p : t.ptr) EXPECT_TRUE(p->guardIntact());
  t.release();
}

TEST(ColourTwist, LumaOfGreyIsTheGreyValue) {
  Triple t(5, 3);
  GIMG<float> y(5, 3);
  for (int r = 0; r < 3; ++r)
    for (int x = 0; x < 5; ++x) {
      // The 15 pixels step evenly from 0 to 1.
      const float v = (r * 5 + x) / 14.0f;
      t.set(x, r, v, v, v);
    }
  rgbToLuma32f(t.ptr, &y);
  EXPECT_EQ(y.status, 0);
  for (int r = 0; r < 3; ++r)
    for (int x = 0; x < 5; ++x) EXPECT_NEAR(y.row(r)[x], (r * 5 + x) / 14.0f, 1.2e-7f);
  // Pure primaries read the three luma weights back one at a time, this time through the overload
  // with separate plane pointers.
  t.set(0, 0, 1, 0, 0);
  t.set(1, 0, 0, 1, 0);
  t.set(2, 0, 0, 0, 1);
  rgbToLuma32f(t.ptr[0], t.ptr[1], t.ptr[2], &y);
  EXPECT_FLOAT_EQ(y.row(0)[0], 0.299f);
  EXPECT_FLOAT_EQ(y.row(0)[1], 0.587f);
  EXPECT_FLOAT_EQ(y.row(0)[2], 0.114f);
  y.release();
  t.release();
}

TEST(ColourTwist, HlsValuesAndRoundTrip) {
  struct Case {
    float rgb[3];
    float hls[3];
  } cases[] = {
      {{1, 0, 0}, {0, 0.5f, 1}},
      {{0, 1, 0}, {1 / 3.0f, 0.5f, 1}},
      {{0, 0, 1}, {2 / 3.0f, 0.5f, 1}},
      {{0.5f, 0.5f, 0.5f}, {0, 0.5f, 0}},
      {{1, 0, 1}, {5 / 6.0f, 0.5f, 1}},
      {{0.75f, 0.5f, 0.25f}, {1 / 12.0f, 0.5f, 0.5f}},
      {{0.2f, 0.1f, 0.1f}, {0, 0.15f, 1 / 3.0f}},
      {{0.9f, 0.8f, 0.8f}, {0, 0.85f, 1 / 3.0f}},
  };
  const int n = sizeof(cases) / sizeof(cases[0]);
  Triple t(n, 1);
  for (int i = 0; i < n; ++i) t.set(i, 0, cases[i].rgb[0], cases[i].rgb[1], cases[i].rgb[2]);
  EXPECT_EQ(rgbToHls(t.ptr), 1);
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(t.at(c, i, 0), cases[i].hls[c], 1e-6) << i << " " << c;
  // Runs on the planes just converted, so an error in either direction shows up here.
  EXPECT_EQ(hlsToRgb(t.ptr), 1);
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(t.at(c, i, 0), cases[i].rgb[c], 1e-6) << i << " " << c;
  t.release();
}

TEST(ColourTwist, HlsToRgbClampsOutOfRangeInput) {
  Triple t(2, 1);
  t.set(0, 0, -0.5f, 1.5f, 0.3f);  // lightness above 1: white
  t.set(1, 0, 1.25f, 0.5f, -2.0f);  // saturation below 0: grey at lightness 0.5
  hlsToRgb(t.ptr);
  for (int c = 0; c < 3; ++c) {
    EXPECT_FLOAT_EQ(t.at(c, 0, 0), 1.0f);
    EXPECT_FLOAT_EQ(t.at(c, 1, 0), 0.5f);
  }
  t.release();
}

}  // namespace
