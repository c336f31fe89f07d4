/*
 * Checks the luma-guided choice of chroma samples and the whole in-place enhancement of Y, Cb and
 * Cr planes. The full run sharpens luma, then blurs the chroma planes, shifts them, and lets the
 * enhanced luma guide the final chroma choice; a step whose settings stay at or below their
 * thresholds is skipped. Expected planes come from a plain reference search or from calling the
 * single steps by hand in the same order, and the comparisons are exact, so order of evaluation
 * matters as well as the formula.
 */
#include "families/filters/edge_enhance_yuv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "families/filters/edge_detail_gains.h"
#include "families/filters/seven_tap_blur.h"
#include "plane_records.h"

namespace {

float lumaAt(int x, int y) {
  return 0.5f + 0.3f * std::sin(0.37f * x + 0.11f * y) * std::cos(0.23f * y) + ((x * 7 + y * 3) % 5) * 0.02f;
}
float cbAt(int x, int y) { return 0.4f + 0.2f * std::cos(0.29f * x - 0.17f * y) + ((x + 2 * y) % 3) * 0.03f; }
float crAt(int x, int y) { return 0.6f - 0.25f * std::sin(0.21f * x + 0.31f * y) + ((3 * x + y) % 4) * 0.01f; }

// Two frames of one size hold identical samples, so one can be processed in place while the other
// serves as the original.
struct Frame {
  OwnedPlane<float> y, cb, cr;
  Frame(int w, int h) : y(w, h, lumaAt), cb(w, h, cbAt), cr(w, h, crAt) {}
};

// Straightforward form of the luma-guided chroma choice, for comparison.
void referenceGuided(const LumaGuideSettings& g, OwnedPlane<float>& Y, OwnedPlane<float>& Cb, OwnedPlane<float>& Cr,
                     std::vector<float>& outCb, std::vector<float>& outCr) {
  const int w = Y.rec.size.width, h = Y.rec.size.height;
  // Blurs a copy, because the search compares smoothed luma with the unsmoothed luma of the centre
  // pixel.
  OwnedPlane<float> b(w, h, [&](int x, int y) { return Y.at(x, y); });
  planefilter::gaussBlur32f(b.rec, g.guideSigmaX, g.guideSigmaY);
  // Starting from the input chroma covers the pixels the loops pass over: the border of rx columns
  // and ry rows, and the flat ones.
  outCb = Cb.values();
  outCr = Cr.values();
  // The radius is sigma + 0.4 cut to an integer, at most 6: 2.3 gives 2, 0.5 gives 0 and 9.0 gives
  // 6.
  const int rx = std::min(static_cast<int>(g.guideSigmaX + 0.4f), 6);
  const int ry = std::min(static_cast<int>(g.guideSigmaY + 0.4f), 6);
  for (int y = ry; y < h - ry; ++y)
    for (int x = rx; x < w - rx; ++x) {
      // Keeps the chroma where smoothing hardly changes the luma. The comparison is strict, so a
      // threshold of 0 skips no pixel.
      if (std::fabs(b.at(x, y) - Y.at(x, y)) < g.flatThreshold) continue;
      float best = 1e9f;
      for (int dy = -ry; dy <= ry; ++dy)
        for (int dx = -rx; dx <= rx; ++dx) {
          // Distance makes a match worse: with rx = ry = 2 the weight is 1 at the centre, 1.075
          // one pixel away and 1.3 in the corners.
          const float wgt = static_cast<float>(1.0 + 0.3 * (std::abs(dx) + std::abs(dy)) / (rx + ry));
          const float m = std::fabs(b.at(x + dx, y + dy) - Y.at(x, y)) * wgt;
          // Strictly less, so of equal matches the first in scan order wins, rows from the top and
          // columns from the left. Changing the loop order could change the chosen sample.
          if (m < best) {
            best = m;
            outCb[static_cast<std::size_t>(y) * w + x] = Cb.at(x + dx, y + dy);
            outCr[static_cast<std::size_t>(y) * w + x] = Cr.at(x + dx, y + dy);
          }
        }
    }
}

TEST(LumaGuidedChroma, MatchesTheOffsetSearchAndItsLimits) {
  struct Case {
    int w, h;
    LumaGuideSettings g;
    bool unchanged;
  } cases[] = {
      {23, 17, {2.3f, 1.6f, 0.01f}, false},  // rx = ry = 2, some pixels flat
      {24, 15, {9.0f, 0.6f, 0.0f}, false},   // rx capped at 6, ry = 1
      {19, 14, {0.5f, 0.5f, 0.0f}, true},    // rx = ry = 0: only offset (0, 0)
      {12, 14, {9.0f, 1.0f, 0.0f}, true},    // narrower than 2 rx + 1: no inner region
      {19, 14, {2.0f, 2.0f, 10.0f}, true},   // every pixel flat
  };
  for (const Case& c : cases) {
    Frame f(c.w, c.h);
    OwnedPlane<float> outCb(1, 1), outCr(1, 1);
    ASSERT_EQ(lumaGuidedChroma(&c.g, &f.y.rec, &f.cb.rec, &f.cr.rec, &outCb.rec, &outCr.rec), 1);
    ASSERT_EQ(outCb.rec.size.width, c.w);
    ASSERT_EQ(outCr.rec.size.height, c.h);
    std::vector<float> wantCb, wantCr;
    referenceGuided(c.g, f.y, f.cb, f.cr, wantCb, wantCr);
    EXPECT_EQ(outCb.values(), wantCb) << c.w << "x" << c.h;
    EXPECT_EQ(outCr.values(), wantCr) << c.w << "x" << c.h;
    // Keeps the comparison from passing merely because both searches left the chroma alone in a
    // case that should change it.
    EXPECT_EQ(c.unchanged, outCb.values() == f.cb.values() && outCr.values() == f.cr.values()) << c.w;
  }
}

TEST(LumaGuidedChroma, PullsAMisplacedChromaEdgeOntoTheLumaEdge) {
  // Luma steps at x = 10, chroma at x = 12: the two columns between take the chroma of
  // the bright side, where the smoothed luma matches their own.
  const int w = 24, h = 9;
  OwnedPlane<float> y(w, h, [](int x, int) { return x < 10 ? 0.1f : 0.9f; });
  OwnedPlane<float> cb(w, h, [](int x, int) { return x < 12 ? 0.2f : 0.7f; });
  OwnedPlane<float> cr(w, h, [](int x, int) { return x < 12 ? 0.6f : 0.3f; });
  OwnedPlane<float> outCb(w, h), outCr(w, h);
  // Sigma 3 gives rx = 3 and sigma 0 gives ry = 0, a search along the row only. Column 10 has luma
  // 0.9 and reaches column 13, whose blur covers columns 10 to 16, all bright; that near-perfect
  // match brings in chroma 0.7. Column 9 finds the same on the dark side at column 6.
  const LumaGuideSettings g{3.0f, 0.0f, 0.0f};
  lumaGuidedChroma(&g, &y.rec, &cb.rec, &cr.rec, &outCb.rec, &outCr.rec);
  // Columns 3 to 20 are the inner region; the three at each side keep their input chroma.
  for (int x = 3; x < 21; ++x) {
    EXPECT_EQ(outCb.at(x, 4), x < 10 ? 0.2f : 0.7f) << x;
    EXPECT_EQ(outCr.at(x, 4), x < 10 ? 0.6f : 0.3f) << x;
  }
}

TEST(EnhEdgeYUVPlanes, NeutralSettingsChangeNothing) {
  Frame f(21, 16);
  EnhEdgeYUVSettings s(0.45f, 0.45f, 0.01f, 1.0, 1.0);
  s.filter.baseGain = 1.0f;
  // An edge gain of 1 would still add detail if the luma step ran, so exact equality below shows
  // that the step is skipped.
  s.filter.edgeGain = 1.0f;
  s.chromaBlurX = s.chromaBlurY = 0.4f;
  s.guide = {0.4f, 0.4f, 0.0f};
  Frame ref(21, 16);
  EXPECT_EQ(enhEdgeYUVPlanes(&s, &f.y.rec, &f.cb.rec, &f.cr.rec), 1);
  EXPECT_EQ(f.y.values(), ref.y.values());
  EXPECT_EQ(f.cb.values(), ref.cb.values());
  EXPECT_EQ(f.cr.values(), ref.cr.values());
}

TEST(EnhEdgeYUVPlanes, EachStepStartsAboveItsThreshold) {
  // A base gain of 0.5 (halving the luma detail once the luma step runs) does not start
  // the step by itself.
  struct Case {
    const char* name;
    void (*set)(EnhEdgeYUVSettings&);
    bool luma, chroma;
  } cases[] = {
      {"baseGain", [](EnhEdgeYUVSettings& s) { s.filter.baseGain = 1.01f; }, true, false},
      {"edgeGain", [](EnhEdgeYUVSettings& s) { s.filter.edgeGain = 1.5f; }, true, false},
      {"sigmaX", [](EnhEdgeYUVSettings& s) { s.filter.sigmaX = 0.5f; }, true, false},
      {"sigmaY", [](EnhEdgeYUVSettings& s) { s.filter.sigmaY = 0.5f; }, true, false},
      {"chromaBlurX", [](EnhEdgeYUVSettings& s) { s.chromaBlurX = 0.5f; }, false, true},
      {"chromaBlurY", [](EnhEdgeYUVSettings& s) { s.chromaBlurY = 0.5f; }, false, true},
      {"guideSigmaY", [](EnhEdgeYUVSettings& s) { s.guide.guideSigmaY = 1.5f; }, false, true},
  };
  for (const Case& c : cases) {
    Frame f(21, 16), ref(21, 16);
    EnhEdgeYUVSettings s(0.45f, 0.45f, 0.01f, 1.0, 1.0);
    // Makes a started luma step visible: with a base gain of 1 and no edge gain it would return
    // its input, and the sigma cases could not be told from a skipped step.
    s.filter.baseGain = 0.5f;
    s.chromaBlurX = s.chromaBlurY = 0.4f;
    s.guide = {0.4f, 0.4f, 0.0f};
    // Raises one setting above its threshold while the others stay neutral, so a change in the
    // planes can be traced to it.
    c.set(s);
    enhEdgeYUVPlanes(&s, &f.y.rec, &f.cb.rec, &f.cr.rec);
    EXPECT_EQ(c.luma, f.y.values() != ref.y.values()) << c.name;
    EXPECT_EQ(c.chroma, f.cb.values() != ref.cb.values()) << c.name;
  }
}

TEST(EnhEdgeYUVPlanes, ShiftIsClampedAndRepeatsTheEdge) {
  struct Case {
    int sx, sy, wantX, wantY;
  } cases[] = {{12, 0, 7, 0}, {0, -3, 0, -3}, {-9, 5, -7, 5}};
  for (const Case& c : cases) {
    const int w = 17, h = 13;
    Frame f(w, h), ref(w, h);
    // Zero sigmas keep the luma step off, so the shift is the only change expected in the planes.
    EnhEdgeYUVSettings s(0.0f, 0.0f, 0.01f, 1.0, 1.0);
    s.chromaShiftX = c.sx;
    s.chromaShiftY = c.sy;
    enhEdgeYUVPlanes(&s, &f.y.rec, &f.cb.rec, &f.cr.rec);
    // The clamped shift is written back into the settings: 12 becomes 7 and -9 becomes -7.
    EXPECT_EQ(s.chromaShiftX, c.wantX);
    EXPECT_EQ(s.chromaShiftY, c.wantY);
    EXPECT_EQ(f.y.values(), ref.y.values());
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // A positive shift moves chroma right or down, so the source lies at x - shift. With a
        // shift of 7, column 3 would read column -4 and takes column 0 instead.
        const int fx = std::clamp(x - c.wantX, 0, w - 1), fy = std::clamp(y - c.wantY, 0, h - 1);
        ASSERT_EQ(f.cb.at(x, y), ref.cb.at(fx, fy)) << c.sx << "," << c.sy << " at " << x << "," << y;
        ASSERT_EQ(f.cr.at(x, y), ref.cr.at(fx, fy)) << c.sx << "," << c.sy << " at " << x << "," << y;
      }
  }
}

TEST(EnhEdgeYUVPlanes, StepsRunInOrderOnTheEnhancedLuma) {
  const int w = 26, h = 19;
  Frame f(w, h), ref(w, h);
  EnhEdgeYUVSettings s(1.2f, 0.9f, 0.01f, 1.0, 1.0);
  s.filter.edgeGain = 2.0f;
  s.filter.baseGain = 1.5f;
  s.chromaBlurX = 1.1f;
  s.chromaBlurY = 0.7f;
  s.chromaShiftX = -2;
  s.chromaShiftY = 1;
  s.guide = {1.7f, 1.2f, 0.005f};
  enhEdgeYUVPlanes(&s, &f.y.rec, &f.cb.rec, &f.cr.rec);

  EnhEdge e(1.2f, 0.9f, 0.01f, 1.0, 1.0);
  // Luma goes first and in place, because the guided choice at the end has to see the enhanced
  // plane.
  applyDetailGains(e, ref.y.rec, ref.y.rec, 1.5f, 2.0f);
  OwnedPlane<float> cb(w, h), cr(w, h);
  for (auto* p : {&ref.cb, &ref.cr}) {
    planefilter::gaussBlur32f(p->rec, 1.1f, 0.7f);
    // The shift reads from a copy; filling p from itself would pick up samples that had already
    // been moved.
    OwnedPlane<float> copy(w, h, [&](int x, int y) { return p->at(x, y); });
    // A shift of -2 reads from x + 2 and a shift of 1 reads from y - 1.
    p->fill([&](int x, int y) { return copy.at(std::clamp(x + 2, 0, w - 1), std::clamp(y - 1, 0, h - 1)); });
  }
  lumaGuidedChroma(&s.guide, &ref.y.rec, &ref.cb.rec, &ref.cr.rec, &cb.rec, &cr.rec);
  EXPECT_EQ(f.y.values(), ref.y.values());
  EXPECT_EQ(f.cb.values(), cb.values());
  EXPECT_EQ(f.cr.values(), cr.values());
}

}  // namespace
