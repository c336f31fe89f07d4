// 3-D DCT block filter: identity at sigma 0, untouched margins, the coefficient gain,
// refusals, a real photograph crop denoised repeatably, and a tile matched and filtered
// to the same bytes by any team.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "families/denoise/dct_block_filter.h"
#include "float_planes.h"
#include "noisy_photo.h"
#include "thread_count_table.h"

using namespace vl;

namespace {

double basis2(int v, int u, int y, int x) {
  auto b = [](int k, int n) { return (k ? 0.5 : std::sqrt(0.125)) * std::cos(M_PI * (2 * n + 1) * k / 16.0); };
  return b(v, y) * b(u, x);
}

// Every reference block matched with itself eight times.
MatchGrid selfMatches(int w, int h, int step) {
  MatchGrid g;
  g.setup(w, h, step);
  for (int j = 0; j < g.refY; ++j)
    for (int i = 0; i < g.refX; ++i)
      for (int s = 0; s < 8; ++s) g.matchIndex[(j * g.refX + i) * 8 + s] = j * step * g.candX + i * step;
  return g;
}

}  // namespace

TEST(DctBlockFilter, ZeroSigmaKeepsTheTileAndUncoveredPixels) {
  Plane tile = makePlane(20, 20, [](int x, int y) { return std::sin(x * 0.9f) + 0.3f * std::cos(y * 1.7f); });
  Plane original = copyOf(*tile);
  MatchGrid grid = selfMatches(20, 20, 5);  // blocks reach column and row 17
  float profile[64];
  std::fill_n(profile, 64, 1.0f);
  DCTBlockFilter f;
  ASSERT_EQ(f.setup(&grid, profile, 0.0f), 1);
  ASSERT_EQ(f.filter3DCTBlock(tile.get(), &grid, 0.0f), 0);
  EXPECT_LT(worstDiff(*tile, [&](int x, int y) { return original->row(y)[x]; }), 1e-5f);
  // A strong sigma flattens the covered pixels but leaves columns and rows 18, 19.
  ASSERT_EQ(f.filter3DCTBlock(tile.get(), &grid, 100.0f), 0);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x)
      if (x >= 18 || y >= 18) {
        ASSERT_NEAR(tile->row(y)[x], original->row(y)[x], 1e-6f) << x << "," << y;
      }
  EXPECT_GT(std::fabs(tile->row(3)[3] - original->row(3)[3]), 0.05f);
}

TEST(DctBlockFilter, GainMakesUpForRemovedCoefficients) {
  // A block of two equal coefficients: (0, 1) kept, (2, 3) removed by its threshold,
  // so half of the coefficient sum goes.
  const float a = 0.5f;
  Plane tile = makePlane(16, 16, [&](int x, int y) {
    return x < 8 && y < 8 ? static_cast<float>(a * (basis2(0, 1, y, x) + basis2(2, 3, y, x))) : 0.0f;
  });
  float profile[64] = {};
  profile[2 * 8 + 3] = 1.0f;
  struct Case {
    float strength, gain;
  } cases[] = {{0.0f, 1.0f}, {0.05f, 1.0f}, {0.1f, 1.1f}, {1.0f, 1.25f}};
  for (const Case& k : cases) {
    Plane t = copyOf(*tile);
    MatchGrid grid;
    grid.setup(16, 16, 8);
    std::fill(grid.matchIndex.begin(), grid.matchIndex.end(), 0);
    DCTBlockFilter f;
    ASSERT_EQ(f.setup(&grid, profile, k.strength), 1);
    ASSERT_EQ(f.filter3DCTBlock(t.get(), &grid, 5.0f), 0);
    const float worst = worstDiff(*t, [&](int x, int y) {
      return x < 8 && y < 8 ? static_cast<float>(k.gain * a * basis2(0, 1, y, x)) : 0.0f;
    });
    EXPECT_LT(worst, 2e-3f) << "gain strength " << k.strength;
  }
}

TEST(DctBlockFilter, RefusesTilesAndGridsItWasNotSetUpFor) {
  Plane tile = makePlane(32, 32, [](int x, int y) { return 0.01f * (x + y); });
  Plane original = copyOf(*tile);
  MatchGrid grid = selfMatches(32, 32, 4);
  float profile[64] = {};
  DCTBlockFilter never;
  EXPECT_EQ(never.filter3DCTBlock(tile.get(), &grid, 1.0f), 4);
  DCTBlockFilter wrongGroup;
  grid.groupSize = 4;
  EXPECT_EQ(wrongGroup.setup(&grid, profile, 0.0f), 0);
  EXPECT_EQ(wrongGroup.filter3DCTBlock(tile.get(), &grid, 1.0f), 4);
  grid = selfMatches(32, 32, 4);
  DCTBlockFilter f;
  ASSERT_EQ(f.setup(&grid, profile, 0.0f), 1);
  Plane other = makePlane(32, 30, [](int, int) { return 0.0f; });
  EXPECT_EQ(f.filter3DCTBlock(other.get(), &grid, 1.0f), 4);
  MatchGrid otherStep = selfMatches(40, 32, 4);
  EXPECT_EQ(f.filter3DCTBlock(tile.get(), &otherStep, 1.0f), 4);
  MatchGrid unmatched;
  unmatched.setup(32, 32, 4);  // indices still -1
  EXPECT_EQ(f.filter3DCTBlock(tile.get(), &unmatched, 1.0f), 4);
  EXPECT_TRUE(samePixels(*tile, *original));
}

TEST(DctBlockFilter, DenoisesAPhotographCropRepeatably) {
  const noisyphoto::Rgb photo = noisyphoto::loadPhoto("camera.png");
  if (photo.empty()) GTEST_SKIP() << "camera.png not available";
  const int n = 128;
  const Plane clean = noisyphoto::cropPlane(*noisyphoto::lumaOf(photo), 200, 150, n, n);
  Plane noisy = copyOf(*clean);
  noisyphoto::addNoise(*noisy, 25, 7);
  float profile[64];
  std::fill_n(profile, 64, 2.7f);
  Plane results[2];
  for (Plane& tile : results) {
    tile = copyOf(*noisy);
    MatchGrid grid;
    grid.setup(n, n, 2);
    ImBMAnn matcher(2, 24, 0.5f);
    ASSERT_EQ(matcher.proc(tile.get(), &grid), 1);
    DCTBlockFilter f;
    ASSERT_EQ(f.setup(&grid, profile, 0.0f), 1);
    ASSERT_EQ(f.filter3DCTBlock(tile.get(), &grid, 25.0f / 255.0f), 0);
  }
  const double before = noisyphoto::psnr(*clean, *noisy), after = noisyphoto::psnr(*clean, *results[0]);
  RecordProperty("psnr", std::to_string(before) + " -> " + std::to_string(after));
  EXPECT_GT(after - before, 5.0) << before << " -> " << after;
  EXPECT_TRUE(samePixels(*results[0], *results[1]));
}

// A tile called alone shares its searches and its groups out over the threads; the
// matches and the filtered tile must not depend on how. At step 1 the 7,921 groups fill
// more than one batch of stacks; the gain is on.
TEST(DctBlockFilter, TileMatchedAndFilteredAlikeForAnyThreadCount) {
  const int n = 96;
  std::mt19937 rng(21);
  std::normal_distribution<float> noise(0.0f, 0.1f);
  const Plane noisy = makePlane(n, n, [&](int x, int y) { return 0.3f * ((x / 9 + y / 13) % 3) + noise(rng); });
  float profile[64];
  for (int i = 0; i < 64; ++i) profile[i] = 2.0f + 0.02f * i;
  const std::string differs = firstRunThatDiffers([&] {
    Plane tile = copyOf(*noisy);
    MatchGrid grid;
    grid.setup(n, n, 1);
    ImBMAnn matcher(2, 24, 0.5f);
    DCTBlockFilter f;
    f.setup(&grid, profile, 1.0f);
    EXPECT_EQ(matcher.proc(tile.get(), &grid), 1);
    EXPECT_EQ(f.filter3DCTBlock(tile.get(), &grid, 0.1f), 0);
    std::vector<uint8_t> bytes;
    auto add = [&](const void* p, size_t size) {
      bytes.insert(bytes.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + size);
    };
    add(grid.matchIndex.data(), grid.matchIndex.size() * sizeof(int32_t));
    add(grid.matchDist.data(), grid.matchDist.size() * sizeof(float));
    for (int y = 0; y < n; ++y) add(tile->row(y), sizeof(float) * n);
    return bytes;
  });
  EXPECT_EQ(differs, "");
}
