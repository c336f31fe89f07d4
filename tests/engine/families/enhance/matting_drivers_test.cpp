/*
 * Runs the whole matting path of CMattingSolver on small synthetic images: colour planes and a
 * trimap go in, and the matte comes back in the trimap's own pixels. Blend supplies colours whose
 * true alpha is known, and worstError measures a solved matte against it. The other tests cover
 * the steps around the solve: level stretching, refusals, the weights and buffer entry points, and
 * sharpening. Return codes are told apart throughout: 0 for a written matte, 2 for refused
 * arguments, 4 for accepted ones that leave nothing to solve. Because the drivers write in place,
 * a test that needs the original trimap copies or rebuilds it first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "families/enhance/matting_solver.h"

namespace {

using Map8 = GIMG<unsigned char>;

// A foreground colour blended over a background colour with alpha rising across the
// columns x0 .. x1, plus a grey texture: alpha is an affine function of the colour, so
// the matte is recoverable up to the 8-bit rounding of the colours.
struct Blend {
  int w, h, x0, x1;
  std::vector<unsigned char> bytes;
  // Like floats below, these pointers refer to this object's own buffers. A copied Blend would
  // still point into its source, so pass it by reference.
  const unsigned char* planes[3];
  GIMG<float> fp0, fp1, fp2;

  Blend(int width, int height, int from, int to)
      : w(width), h(height), x0(from), x1(to), bytes(3 * static_cast<std::size_t>(width) * height),
        fp0(width, height), fp1(width, height), fp2(width, height) {
    const double fg[3] = {220, 70, 30}, bg[3] = {20, 110, 200};
    GIMG<float>* fp[3] = {&fp0, &fp1, &fp2};
    for (int c = 0; c < 3; ++c) planes[c] = bytes.data() + static_cast<std::size_t>(c) * w * h;
    for (int c = 0; c < 3; ++c)
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          // One offset for all three channels keeps alpha affine in the colour: red minus blue
          // cancels the texture and equals 370 * alpha - 180.
          const double grey = 15.0 * std::sin(0.9 * y + 0.4 * x);  // texture off the colour line
          // With these colours v stays between 5 and 235, so the clamp never bends the affine
          // relation.
          const double v = std::clamp(alpha(x) * fg[c] + (1 - alpha(x)) * bg[c] + grey, 0.0, 255.0);
          bytes[static_cast<std::size_t>(c) * w * h + static_cast<std::size_t>(y) * w + x] =
              static_cast<unsigned char>(std::lround(v));
          // Taken from the rounded value, not from v, so that the 8-bit and the float driver see
          // the same colours.
          fp[c]->row(y)[x] = static_cast<float>(std::lround(v) / 255.0);
        }
  }
  // Alpha is sampled at pixel centres: for a band 14 .. 24, column 14 gives 0.05, column 23 gives
  // 0.95 and column 24 is clamped to 1.
  double alpha(int x) const { return std::clamp((x - x0 + 0.5) / (x1 - x0), 0.0, 1.0); }
  const GIMG<float>* floats[3] = {&fp0, &fp1, &fp2};

  // 0 left of the band, 255 right of it, `unknown` inside columns x0 - 2 .. x1 + 1.
  void trimap(Map8& t, int unknown = 128, int lo = 0, int hi = 255) const {
    // For a band 14 .. 24 the unknown columns are 12 .. 25. Columns 12, 13, 24 and 25 already have
    // a true alpha of 0 or 1, so the solver must also recover pure background and foreground.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) t.row(y)[x] = static_cast<unsigned char>(x < x0 - 2 ? lo : x > x1 + 1 ? hi : unknown);
  }
};

// Largest distance of the unknown pixels' matte from the true alpha.
int worstError(const Blend& b, const Map8& t) {
  // The true value is truncated, not rounded: alpha 0.05 is 12.75 and counts as 12, so part of the
  // tests' tolerance of 2 is spent here. The band needs two columns of margin on each side, or the
  // loop leaves the image.
  int worst = 0;
  for (int y = 0; y < b.h; ++y)
    for (int x = b.x0 - 2; x <= b.x1 + 1; ++x)
      worst = std::max(worst, std::abs(t.row(y)[x] - static_cast<int>(255 * b.alpha(x))));
  return worst;
}

TEST(MattingDrivers, TrimapDriversRecoverABlendedEdge) {
  const Blend b(40, 24, 14, 24);
  for (bool direct : {true, false}) {
    CMattingSolver s;
    s.useDirect = direct;
    Map8 t8(40, 24), tf(40, 24);
    b.trimap(t8);
    b.trimap(tf);
    // The same solver runs both drivers in turn, so the float call also depends on the 8-bit call
    // leaving no stale state behind.
    EXPECT_EQ(s.matteFromTrimap8u(b.planes, 40, 40, 24, &t8), 0);
    EXPECT_EQ(s.matteFromTrimap32f(b.floats, &tf), 0);
    EXPECT_LE(worstError(b, t8), 2) << (direct ? "direct" : "cg");
    EXPECT_LE(worstError(b, tf), 2) << (direct ? "direct" : "cg");
    // The matte is in the trimap by now, so the solver must not hold on to its solution buffer.
    EXPECT_EQ(s.result, nullptr);
    for (int y = 0; y < 24; ++y) {  // known pixels untouched
      EXPECT_EQ(t8.row(y)[0], 0);
      EXPECT_EQ(t8.row(y)[39], 255);
    }
  }
}

TEST(MattingDrivers, IterativeMatteOfAWideBandAgreesWithTheDirectOne) {
  // About 2300 unknowns across 76 columns: conjugate gradients need close to their cap
  // of 500 iterations a pass to carry the known edges' values across the band (a cap
  // of 400 leaves errors of 7, 300 of 66).
  const Blend b(96, 30, 12, 84);
  Map8 direct(96, 30), iterative(96, 30);
  b.trimap(direct);
  b.trimap(iterative);
  CMattingSolver s;
  s.useDirect = true;
  // A failed solve could leave a plain trimap to compare, hence ASSERT rather than EXPECT for both
  // solves.
  ASSERT_EQ(s.matteFromTrimap8u(b.planes, 96, 96, 30, &direct), 0);
  s.useDirect = false;
  ASSERT_EQ(s.matteFromTrimap8u(b.planes, 96, 96, 30, &iterative), 0);
  int worst = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 96; ++x) worst = std::max(worst, std::abs(direct.row(y)[x] - iterative.row(y)[x]));
  EXPECT_LE(worst, 3);
}

// The mask step rewrites t in place and sets k to 255 where the result is 0 or 255, and to 0
// elsewhere. Values beyond a level saturate: 10 under a background of 64 becomes 0, and 200 over a
// foreground of 64 becomes 255.
TEST(MattingDrivers, TrimapLevelsAreStretchedAndTheForegroundLevelIsKnown) {
  struct Case {
    int lo, hi;
    std::vector<std::pair<int, int>> map;  // value -> normalised value
  };
  // In the 64 .. 191 case the wanted values are twice the distance from 64: 128 gives 128 and 190
  // gives 252. The foreground level would land on 254 and count as unknown, so it has to become
  // 255 regardless of the scaling.
  const Case cases[] = {
      {0, 255, {{0, 0}, {1, 1}, {128, 128}, {254, 254}, {255, 255}}},
      {0, 64, {{0, 0}, {32, 128}, {63, 251}, {64, 255}, {200, 255}}},  // 127.5 -> 128 (even)
      {64, 191, {{10, 0}, {64, 0}, {128, 128}, {190, 252}, {191, 255}}},  // 191 alone would give 254
      {0, 63, {{62, 247}, {63, 255}}},  // 63 alone would give 251
  };
  for (const Case& c : cases) {
    CMattingSolver s;
    s.backgroundLevel = static_cast<unsigned char>(c.lo);
    s.foregroundLevel = static_cast<unsigned char>(c.hi);
    const int n = static_cast<int>(c.map.size());
    Map8 t(n, 1), k(n, 1), scratch(n, 1);
    for (int i = 0; i < n; ++i) t.row(0)[i] = static_cast<unsigned char>(c.map[i].first);
    s.knownMaskFromTrimap(true, &t, &k, &scratch);
    for (int i = 0; i < n; ++i) {
      const int want = c.map[i].second;
      EXPECT_EQ(t.row(0)[i], want) << c.lo << ".." << c.hi << ": " << c.map[i].first;
      EXPECT_EQ(k.row(0)[i], want == 0 || want == 255 ? 255 : 0) << c.lo << ".." << c.hi << ": " << c.map[i].first;
    }
  }
  // Without normalising, the levels themselves mark the known pixels.
  CMattingSolver s;
  s.backgroundLevel = 10;
  s.foregroundLevel = 100;
  Map8 t(4, 1), k(4, 1), scratch(4, 1);
  const unsigned char v[4] = {10, 11, 99, 100};
  std::copy(v, v + 4, t.row(0));
  s.knownMaskFromTrimap(false, &t, &k, &scratch);
  EXPECT_EQ(std::vector<unsigned char>(t.row(0), t.row(0) + 4), std::vector<unsigned char>(v, v + 4));
  // Being close to a level is not enough: 11 and 99 stay unknown between the levels 10 and 100.
  EXPECT_EQ(std::vector<unsigned char>(k.row(0), k.row(0) + 4), (std::vector<unsigned char>{255, 0, 0, 255}));
}

TEST(MattingDrivers, StretchedTrimapSolvesLikeTheFullRange) {
  const Blend b(40, 24, 14, 24);
  CMattingSolver s;
  s.backgroundLevel = 64;
  s.foregroundLevel = 191;
  Map8 t(40, 24);
  // Stretching turns 64 into 0 and 191 into 255 and leaves 128 at 128, so the solve gets the
  // trimap that the default arguments would draw.
  b.trimap(t, 128, 64, 191);
  EXPECT_EQ(s.matteFromTrimap8u(b.planes, 40, 40, 24, &t), 0);
  EXPECT_LE(worstError(b, t), 2);
}

TEST(MattingDrivers, RefusedAndEmptyProblems) {
  const Blend b(40, 24, 14, 24);
  struct Case {
    const char* what;
    int w, h, trimapW, trimapH, lo, hi;
    int fill;  // -1: the blend's trimap; else one value everywhere
    int code;
  };
  // The planes hold only 40 x 24 pixels, so the oversized case must be refused before any colour
  // is read.
  const Case cases[] = {
      {"nine pixels", 3, 3, 3, 3, 0, 255, -1, 2},
      {"over 25 million pixels", 5001, 5000, 40, 24, 0, 255, -1, 2},
      {"trimap of another size", 40, 24, 40, 23, 0, 255, -1, 2},
      {"foreground level not above background", 40, 24, 40, 24, 100, 100, -1, 2},
      {"only known pixels", 40, 24, 40, 24, 0, 255, 255, 4},
      {"no known pixel", 40, 24, 40, 24, 0, 255, 128, 4},
      {"no window interior", 1, 20, 1, 20, 0, 255, -1, 4},
  };
  for (const Case& c : cases) {
    CMattingSolver s;
    s.backgroundLevel = static_cast<unsigned char>(c.lo);
    s.foregroundLevel = static_cast<unsigned char>(c.hi);
    Map8 t(c.trimapW, c.trimapH);
    // Without a fill value, 0, 255 and 128 alternate by (x + y) % 3. Background, foreground and
    // unknown pixels are then all present, and a missing kind cannot be the cause of the code.
    for (int y = 0; y < c.trimapH; ++y)
      for (int x = 0; x < c.trimapW; ++x)
        t.row(y)[x] = static_cast<unsigned char>(c.fill >= 0 ? c.fill : ((x + y) % 3 == 0 ? 0 : (x + y) % 3 == 1 ? 255 : 128));
    std::vector<unsigned char> before;
    for (int y = 0; y < c.trimapH; ++y) before.insert(before.end(), t.row(y), t.row(y) + c.trimapW);
    EXPECT_EQ(s.matteFromTrimap8u(b.planes, 40, c.w, c.h, &t), c.code) << c.what;
    std::vector<unsigned char> after;
    for (int y = 0; y < c.trimapH; ++y) after.insert(after.end(), t.row(y), t.row(y) + c.trimapW);
    // A call that returns 2 or 4 must leave the caller's trimap exactly as it was.
    EXPECT_EQ(after, before) << c.what;
  }
  CMattingSolver s;
  // Epsilon regularises the colour covariance of each window, which is singular where the colours
  // are flat, so zero is refused by both drivers.
  s.epsilon = 0.0;
  Map8 t(40, 24);
  b.trimap(t);
  EXPECT_EQ(s.matteFromTrimap8u(b.planes, 40, 40, 24, &t), 2);
  EXPECT_EQ(s.matteFromTrimap32f(b.floats, &t), 2);
}

// Only pixel (1, 1) has a full neighbourhood, so there is a single window. The float driver
// accepts this size, while the 8-bit driver refuses nine pixels with 2.
TEST(MattingDrivers, AThreeByThreeFloatImageSolvesItsOneWindow) {
  GIMG<float> p0(3, 3), p1(3, 3), p2(3, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) {
      p0.row(y)[x] = x / 2.0f;  // the centre column lies halfway between the outer ones
      p1.row(y)[x] = 0.2f + 0.1f * y;
      p2.row(y)[x] = 1.0f - x / 2.0f;
    }
  const GIMG<float>* planes[3] = {&p0, &p1, &p2};
  Map8 t(3, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) t.row(y)[x] = x == 0 ? 0 : x == 2 ? 255 : 128;
  // 17 is neither 0 nor 255 and so counts as unknown; finding it unchanged later would mean that
  // no matte was written.
  t.row(1)[1] = 17;  // the only unknown pixel
  t.row(0)[1] = t.row(2)[1] = 255;
  CMattingSolver s;
  EXPECT_EQ(s.matteFromTrimap32f(planes, &t), 0);
  EXPECT_NE(t.row(1)[1], 17);
  EXPECT_EQ(t.row(0)[1], 255);
}

TEST(MattingDrivers, WeightsDriverSolvesTheSameProblemAsTheTrimap) {
  const Blend b(40, 24, 14, 24);
  CMattingSolver s;
  Map8 t(40, 24);
  b.trimap(t);
  std::vector<unsigned char> weights(40 * 24), alpha(40 * 24);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 40; ++x) {
      // Weights and alpha must be taken from t before the solve below overwrites it with the
      // matte.
      const unsigned char v = t.row(y)[x];
      weights[y * 40 + x] = v == 0 || v == 255 ? 255 : 0;
      alpha[y * 40 + x] = v;
    }
  ASSERT_EQ(s.matteFromTrimap8u(b.planes, 40, 40, 24, &t), 0);
  ASSERT_EQ(s.matteFromWeights8u(b.planes, 40, 40, 24, weights.data(), 40, alpha.data(), 40), 0);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(alpha[y * 40 + x], t.row(y)[x]) << x << "," << y;

  std::vector<unsigned char> none(40 * 24, 0);
  // Zero weights everywhere fix no pixel, which gives 4 like a trimap without known pixels; a null
  // buffer is an argument error and gives 2.
  EXPECT_EQ(s.matteFromWeights8u(b.planes, 40, 40, 24, none.data(), 40, alpha.data(), 40), 4);
  EXPECT_EQ(s.matteFromWeights8u(b.planes, 40, 40, 24, nullptr, 40, alpha.data(), 40), 2);
  EXPECT_EQ(s.matteFromWeights8u(b.planes, 40, 40, 24, weights.data(), 40, nullptr, 40), 2);
}

TEST(MattingDrivers, SharpeningAmplifiesTheDeviationFromTheBlurMostWhereTheMatteIsFlat) {
  // A spike of 164 on 100: blur 114 at the spike, 106 beside it; local range 64.
  struct Case {
    float amount;
    int spike, beside;
  };
  // The expected values fit v + amount * 0.75 * (v - blur). At amount 1 the spike gives 164 + 37.5
  // = 201.5, stored as 202, and its neighbour 100 - 4.5 = 95.5, stored as 96. At 0.5 they are
  // 182.75 and 97.75, stored as 183 and 98.
  for (const Case& c : {Case{1.0f, 202, 96}, Case{0.5f, 183, 98}}) {
    CMattingSolver s;
    s.sharpenAmount = c.amount;
    Map8 m(9, 9);
    for (int y = 0; y < 9; ++y) std::fill(m.row(y), m.row(y) + 9, 100);
    m.row(4)[4] = 164;
    m.row(1)[1] = 30;  // in the kept two-pixel border
    s.sharpenMatte(&m);
    EXPECT_EQ(m.row(4)[4], c.spike) << c.amount;
    EXPECT_EQ(m.row(4)[3], c.beside) << c.amount;
    EXPECT_EQ(m.row(1)[1], 30);
    EXPECT_EQ(m.row(8)[8], 100);  // flat and far from the spike: unchanged
  }
}

TEST(MattingDrivers, BufferDriverPassesTheResultOnAndSharpensAboveTheThreshold) {
  const Blend b(40, 24, 14, 24);
  Map8 ref(40, 24);
  b.trimap(ref);
  CMattingSolver plain;
  ASSERT_EQ(plain.matteFromTrimap8u(b.planes, 40, 40, 24, &ref), 0);

  for (float amount : {0.2f, 1.0f}) {
    CMattingSolver s;
    s.sharpenAmount = amount;
    Map8 t(40, 24);
    b.trimap(t);
    // Rows are 50 bytes apart for 40 pixels, so a driver that confused step and width would shift
    // the rows.
    std::vector<unsigned char> buffer(50 * 24);
    for (int y = 0; y < 24; ++y) std::copy(t.row(y), t.row(y) + 40, buffer.begin() + y * 50);
    ASSERT_EQ(s.matteTrimapBuffer8u(b.planes, 40, 40, 24, buffer.data(), 50), 0);
    Map8 expected(40, 24);
    for (int y = 0; y < 24; ++y) std::copy(ref.row(y), ref.row(y) + 40, expected.row(y));
    // The threshold is exclusive: an amount of exactly 0.2f must return the plain matte.
    if (amount > 0.2f) s.sharpenMatte(&expected);
    bool differs = false;
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 40; ++x) {
        ASSERT_EQ(buffer[y * 50 + x], expected.row(y)[x]) << amount << " " << x << "," << y;
        differs = differs || expected.row(y)[x] != ref.row(y)[x];
      }
    // Guards the comparison above: if sharpening changed nothing, the buffer would match whether
    // or not the driver had sharpened.
    EXPECT_EQ(differs, amount > 0.2f);
  }
  CMattingSolver s;
  std::vector<unsigned char> buffer(9, 128);
  EXPECT_EQ(s.matteTrimapBuffer8u(b.planes, 40, 3, 3, buffer.data(), 3), 2);
  std::vector<unsigned char> known(40 * 24, 255);
  EXPECT_EQ(s.matteTrimapBuffer8u(b.planes, 40, 40, 24, known.data(), 40), 4);
}

}  // namespace
