#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/errors.h"
#include "families/enhance/morphology_filter.h"
#include "prim/core.h"
#include "float_planes.h"
#include "thread_count_table.h"

namespace {

constexpr int kW = 12, kH = 10;
using Values = std::vector<float>;
using Shape = std::function<float(int x, int y)>;

struct Planes {
  std::unique_ptr<GIMG<float>> p[3];
  GIMG<float>* ptr[3];
  explicit Planes(const Shape& f) {
    for (int c = 0; c < 3; ++c) {
      p[c] = std::make_unique<GIMG<float>>(kW, kH);
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) p[c]->row(y)[x] = c == 1 ? f(kW - 1 - x, y) : f(x, y);  // plane 1 mirrored
      ptr[c] = p[c].get();
    }
  }
  float at(int c, int x, int y) const { return p[c]->row(y)[x]; }
  Values values(int c) const {
    Values v;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) v.push_back(at(c, x, y));
    return v;
  }
};

struct EdgeRun {
  int mode = 1, threshold = 0;
  float flatten = 0, strength = 1, fragments = 0, thickness = 0;
};

Planes edges(const Shape& f, const EdgeRun& r) {
  Planes planes(f);
  MorphologyFilter m;
  EXPECT_EQ(m.Edge(planes.ptr, r.mode, r.threshold, r.flatten, r.strength, r.fragments, r.thickness), 0);
  return planes;
}

const Shape kStep = [](int x, int) { return x >= 6 ? 1.0f : 0.0f; };

// The edge map of the step along a row, in levels of 255 (plane 1 mirrored back).
std::vector<int> stepRow(const EdgeRun& r, int c = 0, const Shape& shape = kStep) {
  const Planes p = edges(shape, r);
  std::vector<int> row;
  for (int x = 0; x < kW; ++x) {
    const float v = p.at(c, c == 1 ? kW - 1 - x : x, 4) * 255.0f;
    EXPECT_FLOAT_EQ(v, std::round(v)) << x;
    row.push_back(static_cast<int>(std::lround(v)));
  }
  return row;
}

TEST(EdgeMapFilter, GradientMagnitudeThresholdedAndStretched) {
  using Row = std::vector<int>;
  struct Case {
    const char* what;
    EdgeRun run;
    Row want;
  } cases[] = {
      // 3 x 3: |gx| = 4 x 255 next to the step, >> 2 = 255.
      {"3x3", {1, 0}, {0, 0, 0, 0, 0, 255, 255, 0, 0, 0, 0, 0}},
      // threshold 55: 200 left, stretched by (int)(32 x 255 / 200) / 32 = 40 / 32 -> 250.
      {"threshold", {1, 55}, {0, 0, 0, 0, 0, 250, 250, 0, 0, 0, 0, 0}},
      // strength 0.5: 255 x 16 / 32 = 127.5, rounded to even.
      {"strength", {1, 0, 0, 0.5f}, {0, 0, 0, 0, 0, 128, 128, 0, 0, 0, 0, 0}},
      // threshold at the maximum: nothing.
      {"threshold 255", {1, 255}, Row(kW, 0)},
      // 5 x 5: 3 x 16 x 255 >> 5 saturates; the outer taps give 16 x 255 >> 5 = 127.5 -> 128.
      {"5x5", {0, 0}, {0, 0, 0, 0, 128, 255, 255, 128, 0, 0, 0, 0}},
      {"mode -3 is 5x5", {-3, 0}, {0, 0, 0, 0, 128, 255, 255, 128, 0, 0, 0, 0}},
      // Canny keeps one column: 1020 x 32 >> 7 = 255, times 255 / 256 -> 254.
      {"Canny 3x3", {3, 0}, {0, 0, 0, 0, 0, 254, 0, 0, 0, 0, 0, 0}},
      // strength 0.5: 1020 x 16 >> 7 = 127.5 -> 128, times 255 / 256 = 127.5 -> 128.
      {"Canny strength", {3, 0, 0, 0.5f}, {0, 0, 0, 0, 0, 128, 0, 0, 0, 0, 0, 0}},
      // 5 x 5 Canny: 12240 x 32 >> 10 = 382.5 saturates to 255 -> 254.
      {"Canny 5x5", {2, 0}, {0, 0, 0, 0, 0, 254, 0, 0, 0, 0, 0, 0}},
      {"mode 9 is Canny 5x5", {9, 0}, {0, 0, 0, 0, 0, 254, 0, 0, 0, 0, 0, 0}},
      // Canny thresholds (threshold + 1) x 4 and twice that: 1020 is not above 2 x 128 x 4.
      {"Canny threshold", {3, 127}, Row(kW, 0)},
      {"Canny threshold just below", {3, 126}, {0, 0, 0, 0, 0, 254, 0, 0, 0, 0, 0, 0}},
  };
  // Planes are quantised by 255: a step of 0.3 is 76.5, rounded to 76.
  EXPECT_EQ(stepRow({1, 0}, 0, [](int x, int) { return x >= 6 ? 0.3f : 0.0f; }),
            (Row{0, 0, 0, 0, 0, 76, 76, 0, 0, 0, 0, 0}));
  for (const Case& c : cases) {
    EXPECT_EQ(stepRow(c.run), c.want) << c.what;
    // Plane 1 holds the step mirrored: the same map mirrored (Canny's equal neighbours
    // resolve to the left one, so its edge sits on the other side of the step).
    EXPECT_EQ(stepRow(c.run, 1), Row(c.want.rbegin(), c.want.rend())) << c.what << " (mirrored plane)";
  }
}

TEST(EdgeMapFilter, FlatPlanesAndTinyStrengths) {
  for (int mode = 0; mode <= 4; ++mode) {
    const Planes p = edges([](int, int) { return 0.6f; }, EdgeRun{mode, 0, 3.0f, 1.0f, 3.0f, 1.0f});
    for (int c = 0; c < 3; ++c) EXPECT_EQ(p.values(c), Values(kW * kH, 0.0f)) << mode;
  }
  const Shape odd = [](int x, int y) { return 0.1234567f * static_cast<float>(x + y); };
  const Planes untouched = edges(odd, EdgeRun{1, 0, 0, 0.0005f});
  const Planes original(odd);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(untouched.values(c), original.values(c));
}

TEST(EdgeMapFilter, ThickeningStartsAboveAThird) {
  const int e1 = static_cast<int>((std::exp(-0.5f / 0.34f) - 1.0f) * 255.0f);
  EXPECT_EQ(stepRow(EdgeRun{3, 0, 0, 1, 0, 0.33f}), (std::vector<int>{0, 0, 0, 0, 0, 254, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(stepRow(EdgeRun{3, 0, 0, 1, 0, 0.34f}),
            (std::vector<int>{0, 0, 0, 0, 254 + e1, 254, 254 + e1, 0, 0, 0, 0, 0}));
}

TEST(EdgeMapFilter, FlatteningAndFragmentRemoval) {
  // A 2 x 2 blob on a flat field: its edges go when the flattening area exceeds 4.
  const Shape blob = [](int x, int y) { return x >= 3 && x < 5 && y >= 3 && y < 5 ? 0.9f : 0.4f; };
  auto strongest = [](const Planes& p) {
    float m = 0;
    for (float v : p.values(0)) m = std::max(m, v);
    return m;
  };
  EXPECT_GT(strongest(edges(blob, EdgeRun{1, 0, 4.9f})), 0.5f);
  EXPECT_EQ(strongest(edges(blob, EdgeRun{1, 0, 5.0f})), 0.0f);
  // A dot's ring of 8 edge pixels goes with fragments below 9; the step's 20 stay.
  const Shape dotAndStep = [](int x, int y) { return (x == 2 && y == 2) || x >= 8 ? 1.0f : 0.0f; };
  const Planes kept = edges(dotAndStep, EdgeRun{1, 0, 0, 1, 8.0f});
  const Planes cleaned = edges(dotAndStep, EdgeRun{1, 0, 0, 1, 9.0f});
  EXPECT_GT(kept.at(0, 1, 1), 0.0f);
  EXPECT_EQ(cleaned.at(0, 1, 1), 0.0f);
  EXPECT_EQ(cleaned.at(0, 3, 2), 0.0f);
  EXPECT_EQ(cleaned.at(0, 7, 5), 1.0f);
  // Canny modes ignore the fragment area.
  EXPECT_EQ(edges(dotAndStep, EdgeRun{3, 0, 0, 1, 9.0f}).values(0), edges(dotAndStep, EdgeRun{3, 0}).values(0));
}

TEST(EdgeMapFilter, FailuresReachTheCallerAndLeaveThePlanes) {
  const Planes original(kStep);
  struct Case {
    EdgeRun run;
    int code;
  } cases[] = {{{3, 0, 0.0f}, kErrKernelAlloc}, {{1, 0, 5.0f}, kErrMaxTree}};
  for (const Case& c : cases) {
    Planes p(kStep);
    MorphologyFilter m;
    int code = 0;
    prim::setAllocationFailure(true);
    try {
      m.Edge(p.ptr, c.run.mode, c.run.threshold, c.run.flatten, c.run.strength, c.run.fragments, c.run.thickness);
    } catch (int e) {
      code = e;
    }
    prim::setAllocationFailure(false);
    EXPECT_EQ(code, c.code);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(p.values(k), original.values(k));
  }
}

TEST(EdgeMapFilter, FlatteningGivesTheSameBytesForAnyThreadCount) {
  // Planes of two strips each, so that every plane's openings run on a team of their own.
  const std::string differs = firstRunThatDiffers([] {
    Plane p[3];
    for (int c = 0; c < 3; ++c) p[c] = wavyNoisePlane(640, 480, static_cast<float>(c), 30 + c);
    GIMG<float>* planes[3] = {p[0].get(), p[1].get(), p[2].get()};
    EXPECT_EQ(MorphologyFilter().Edge(planes, 1, 8, 500.0f, 1.0f, 0.0f, 0.0f), 0);
    return planeBytes(p, 3);
  });
  EXPECT_EQ(differs, "");
}

}  // namespace
