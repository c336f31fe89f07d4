#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/errors.h"
#include "families/enhance/morphology_filter.h"
#include "prim/core.h"
#include "float_planes.h"
#include "thread_count_table.h"

namespace {

using Values = std::vector<float>;

std::unique_ptr<GIMG<float>> plane(int w, int h, const Values& v) {
  auto p = std::make_unique<GIMG<float>>(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p->row(y)[x] = v[y * w + x];
  return p;
}

Values values(const GIMG<float>& p) {
  Values v;
  for (int y = 0; y < p.height; ++y) v.insert(v.end(), p.row(y), p.row(y) + p.width);
  return v;
}

// Levels k of the output k / 255.5 (exact, or -1 when off the grid).
std::vector<int> levelsOf(const Values& v) {
  std::vector<int> k;
  for (float x : v) {
    const int l = static_cast<int>(std::lround(x * 255.5f));
    k.push_back(static_cast<float>(l) * 0.0039138943f == x ? l : -1);
  }
  return k;
}

Values filtered(const MorphologyFilter& m, int w, int h, const Values& v, int area) {
  auto p = plane(w, h, v);
  MorphologyFilter f = m;
  EXPECT_EQ(f.alternatingAreaFilter(p.get(), area), 0);
  return values(*p);
}

// A field of 0.5 with bright blobs of 1, 4 and 5 pixels and a dark dot.
constexpr int kW = 12, kH = 9;
Values blobs() {
  Values v(kW * kH, 0.5f);
  v[1 * kW + 1] = 0.9f;                                                    // 1 pixel
  for (int i : {1 * kW + 5, 1 * kW + 6, 2 * kW + 5, 2 * kW + 6}) v[i] = 0.9f;  // 4 pixels
  for (int i = 0; i < 5; ++i) v[6 * kW + 2 + i] = 0.9f;                    // 5 pixels
  v[4 * kW + 10] = 0.1f;                                                   // dark dot
  return v;
}

TEST(AlternatingAreaFilter, QuantisesOntoTheOutputGrid) {
  // area 4 with the default scales: the first threshold is 1.0, so no area filter runs.
  const Values in = {1.0f, -0.2f, 0.0f, 0.5f, 2.0f, 0.25f, 1.0f / 511.0f, 0.9f};
  const std::vector<int> want = {255, 0, 0, 128, 255, 64, 0, 230};  // 0.5 x 255.5 rounds to even
  EXPECT_EQ(levelsOf(filtered(MorphologyFilter(), 4, 2, in, 4)), want);
  const Values b = blobs();
  EXPECT_EQ(filtered(MorphologyFilter(), kW, kH, b, 4), filtered(MorphologyFilter(), kW, kH, b, 0));
}

TEST(AlternatingAreaFilter, RemovesStructuresBelowTheFinalArea) {
  const Values in = blobs();
  const std::vector<int> q = levelsOf(filtered(MorphologyFilter(), kW, kH, in, 0));
  const int bg = q[0], bright = q[1 * kW + 1];
  struct Case {
    int area;
    bool dot, four, five, dark;  // which survive
  } cases[] = {{2, true, true, true, true},  // thresholds 0.5, 1, 2: the last is 2
               {5, false, false, true, false},
               {6, false, false, false, false},
               {20, false, false, false, false}};
  for (const Case& c : cases) {
    const std::vector<int> out = levelsOf(filtered(MorphologyFilter(), kW, kH, in, c.area));
    EXPECT_EQ(out[1 * kW + 1] == bright, c.dot) << c.area;
    EXPECT_EQ(out[1 * kW + 5] == bright, c.four) << c.area;
    EXPECT_EQ(out[6 * kW + 4] == bright, c.five) << c.area;
    EXPECT_EQ(out[4 * kW + 10] != bg, c.dark) << c.area;
    EXPECT_EQ(out[0], bg);
  }
}

TEST(AlternatingAreaFilter, OpensBeforeItCloses) {
  // Alternating single bright and dark pixels: the opening flattens the bright ones
  // first, leaving nothing for the closing.
  Values in(16);
  for (int i = 0; i < 16; ++i) in[i] = (i + i / 4) % 2 ? 0.8f : 0.2f;
  MorphologyFilter m;
  m.levels = 1;
  const std::vector<int> out = levelsOf(filtered(m, 4, 4, in, 2));
  EXPECT_EQ(out, std::vector<int>(16, 51));  // 0.2 x 255.5 = 51.1
}

TEST(AlternatingAreaFilter, ScalesFollowRatioAndLevels) {
  const Values in = blobs();
  const Values untouched = filtered(MorphologyFilter(), kW, kH, in, 0);
  MorphologyFilter none;
  none.levels = 0;
  EXPECT_EQ(filtered(none, kW, kH, in, 100), untouched);
  // levels 2, ratio 5, area 5: thresholds 1 (nothing runs at all) ...
  MorphologyFilter wide;
  wide.levels = 2;
  wide.ratio = 5.0;
  EXPECT_EQ(filtered(wide, kW, kH, in, 5), untouched);
  // ... area 10: thresholds 2 and 10.
  EXPECT_EQ(levelsOf(filtered(wide, kW, kH, in, 10))[6 * kW + 4], levelsOf(untouched)[0]);
  // levels 2, ratio 0.8, area 2: thresholds 2.5, then 2; 2.5 rounds down to 2, so a
  // 2-pixel blob survives.
  MorphologyFilter shrinking;
  shrinking.levels = 2;
  shrinking.ratio = 0.8;
  Values pair(16, 0.3f);
  pair[5] = pair[6] = 0.7f;
  EXPECT_EQ(levelsOf(filtered(shrinking, 4, 4, pair, 2))[5], 179);  // 0.7 x 255.5 = 178.85
}

TEST(AlternatingAreaFilter, SimplifyFiltersEachPlaneAndToggles) {
  const int w = 20, h = 14;
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> d(0.0f, 1.0f);
  Values v[3];
  std::unique_ptr<GIMG<float>> p[3];
  for (int c = 0; c < 3; ++c) {
    v[c].resize(w * h);
    for (float& x : v[c]) x = d(rng);
    p[c] = plane(w, h, v[c]);
  }
  GIMG<float>* planes[3] = {p[0].get(), p[1].get(), p[2].get()};
  MorphologyFilter m;
  EXPECT_EQ(m.Simplify(planes, 12, 0.005f), 0);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(values(*p[c]), filtered(m, w, h, v[c], 12)) << c;

  // With the toggle and no area filter: quantised, then toggled by one step.
  for (int c = 0; c < 3; ++c) p[c] = plane(w, h, v[c]);
  GIMG<float>* again[3] = {p[0].get(), p[1].get(), p[2].get()};
  EXPECT_EQ(m.Simplify(again, 1, 1.0f), 0);
  for (int c = 0; c < 3; ++c) {
    GIMG<unsigned char> bytes(w, h);
    const std::vector<int> q = levelsOf(filtered(m, w, h, v[c], 0));
    for (int i = 0; i < w * h; ++i) bytes.row(i / w)[i % w] = static_cast<uint8_t>(q[i]);
    m.toggleContrast(&bytes, 1);
    const std::vector<int> out = levelsOf(values(*p[c]));
    for (int i = 0; i < w * h; ++i) ASSERT_EQ(out[i], bytes.row(i / w)[i % w]) << c << " " << i;
  }
}

TEST(AlternatingAreaFilter, SimplifyGivesTheSameBytesForAnyThreadCount) {
  // Planes of two strips each, so that every plane's openings run on a team of their own.
  const std::string differs = firstRunThatDiffers([] {
    Plane p[3];
    for (int c = 0; c < 3; ++c) p[c] = wavyNoisePlane(640, 480, static_cast<float>(c), 20 + c);
    GIMG<float>* planes[3] = {p[0].get(), p[1].get(), p[2].get()};
    EXPECT_EQ(MorphologyFilter().Simplify(planes, 500, 1.5f), 0);
    return planeBytes(p, 3);
  });
  EXPECT_EQ(differs, "");
}

TEST(AlternatingAreaFilter, FailureInOnePlaneReachesTheCallerAndLeavesThePlanes) {
  const Values in = blobs();
  std::unique_ptr<GIMG<float>> p[3] = {plane(kW, kH, in), plane(kW, kH, in), plane(kW, kH, in)};
  GIMG<float>* planes[3] = {p[0].get(), p[1].get(), p[2].get()};
  MorphologyFilter m;
  prim::setAllocationFailure(true);
  int code = 0;
  try {
    m.Simplify(planes, 8, 0.0f);
  } catch (int c) {
    code = c;
  }
  prim::setAllocationFailure(false);
  EXPECT_EQ(code, kErrMaxTree);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(values(*p[c]), in);
}

}  // namespace
