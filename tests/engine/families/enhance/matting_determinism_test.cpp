// The matting drivers give the same bytes for every thread count and run: the windows,
// the merge of their entries, the system's rows, the variables, the direct solve's checks,
// copies and residuals and the write-back all run in bands laid out by the sizes alone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "families/enhance/matting_solver.h"
#include "thread_count_table.h"

namespace {

using Map8 = GIMG<unsigned char>;

// A textured scene of 256 x 160 (ten ranges of pixels) with an elliptical unknown band
// about 14 pixels wide: some 6,000 variables and 350,000 window entries, enough for
// several chunks of entries and bands of the solve's rows.
struct Scene {
  static constexpr int w = 256, h = 160;
  std::vector<unsigned char> bytes = std::vector<unsigned char>(3 * w * h);
  std::vector<unsigned char> trimap = std::vector<unsigned char>(w * h);
  const unsigned char* planes[3];
  Scene() {
    for (int c = 0; c < 3; ++c) planes[c] = bytes.data() + c * w * h;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const double r = std::hypot((x - 128.0) / 90.0, (y - 80.0) / 55.0);
        const double inside = r < 1.0 ? 1.0 : 0.0;
        for (int c = 0; c < 3; ++c)
          bytes[c * w * h + y * w + x] = static_cast<unsigned char>(
              40 + 150 * inside * (c == 0) + 60 * (1 - inside) * (c == 2) + (x * 7 + y * 13 + c * 5) % 31);
        const double d = (r - 1.0) * 55.0;
        trimap[y * w + x] = d < -7 ? 255 : d > 7 ? 0 : 128;
      }
  }
};

enum class Driver { kTrimapDirect, kTrimapConjugateGradients, kFloatPlanesDirect, kWeightsDirect };

std::vector<uint8_t> matte(const Scene& s, Driver driver) {
  std::vector<uint8_t> out = s.trimap;
  CMattingSolver solver;
  solver.useDirect = driver != Driver::kTrimapConjugateGradients;
  int r = -1;
  if (driver == Driver::kFloatPlanesDirect) {
    GIMG<float> p0(s.w, s.h), p1(s.w, s.h), p2(s.w, s.h);
    GIMG<float>* p[3] = {&p0, &p1, &p2};
    for (int c = 0; c < 3; ++c)
      for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) p[c]->row(y)[x] = s.planes[c][y * s.w + x] / 255.0f;
    const GIMG<float>* planes[3] = {&p0, &p1, &p2};
    Map8 map(s.w, s.h, out.data(), s.w);
    r = solver.matteFromTrimap32f(planes, &map);
  } else if (driver == Driver::kWeightsDirect) {
    std::vector<uint8_t> weights(out.size());
    for (std::size_t i = 0; i < out.size(); ++i) weights[i] = out[i] == 128 ? 0 : 200;
    r = solver.matteFromWeights8u(s.planes, s.w, s.w, s.h, weights.data(), s.w, out.data(), s.w);
  } else {
    Map8 map(s.w, s.h, out.data(), s.w);
    r = solver.matteFromTrimap8u(s.planes, s.w, s.w, s.h, &map);
  }
  EXPECT_EQ(r, 0);
  return out;
}

// The solved alphas themselves (floats, before the drivers truncate them) of the scene's
// system: known pixels weighted 200, the unknown band free.
std::vector<uint8_t> solvedAlphas(const Scene& s, bool direct) {
  Map8 weights(s.w, s.h), prior(s.w, s.h), mask(s.w, s.h);
  for (int y = 0; y < s.h; ++y)
    for (int x = 0; x < s.w; ++x) {
      const unsigned char t = s.trimap[y * s.w + x];
      weights.row(y)[x] = mask.row(y)[x] = t == 128 ? 0 : 200;
      prior.row(y)[x] = t;
    }
  CMattingSolver::erodeMask(&mask);
  CMattingSolver solver;
  solver.useDirect = direct;
  int count = 0;
  EXPECT_EQ(solver.buildWindowsPlanar8u(&mask, s.planes, s.w, &count), 0);
  EXPECT_EQ(solver.solve(s.w, s.h, count, &weights, &mask, &prior), 0);
  int n = 0;
  for (int y = 0; y < s.h; ++y)
    for (int x = 0; x < s.w; ++x) n += mask.row(y)[x] == 0;
  std::vector<uint8_t> bytes(static_cast<std::size_t>(n) * sizeof(float));
  if (solver.result) std::memcpy(bytes.data(), solver.result, bytes.size());
  return bytes;
}

TEST(MattingDeterminism, TheSolvedAlphasAreTheSameForAnyThreadCount) {
  const Scene scene;
  for (bool direct : {true, false}) {
    EXPECT_GT(solvedAlphas(scene, direct).size(), 8000 * sizeof(float));
    EXPECT_EQ(firstRunThatDiffers([&] { return solvedAlphas(scene, direct); }), "")
        << (direct ? "direct" : "conjugate gradients");
  }
}

TEST(MattingDeterminism, EveryDriverGivesTheSameMatteForAnyThreadCount) {
  const Scene scene;
  const std::pair<Driver, const char*> drivers[] = {
      {Driver::kTrimapDirect, "trimap, direct"},
      {Driver::kTrimapConjugateGradients, "trimap, conjugate gradients"},
      {Driver::kFloatPlanesDirect, "float planes, direct"},
      {Driver::kWeightsDirect, "weights, direct"},
  };
  for (const auto& [driver, name] : drivers) {
    // The matte is solved, not left at the trimap's unknown level.
    const std::vector<uint8_t> once = matte(scene, driver);
    int solved = 0;
    for (std::size_t i = 0; i < once.size(); ++i) solved += scene.trimap[i] == 128 && once[i] != 128;
    EXPECT_GT(solved, 4000) << name;
    EXPECT_EQ(firstRunThatDiffers([&] { return matte(scene, driver); }), "") << name;
  }
}

}  // namespace
