// Block matching: grid sizes, buffer reuse, exact matches of copied texture, refusals,
// repeatable answers, and the answers of fixed tiles pinned.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>

#include "families/denoise/block_matching.h"
#include "float_planes.h"

using namespace vl;

namespace {

Plane noiseTile(int w, int h, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> n(0.0f, 0.1f);
  return makePlane(w, h, [&](int, int) { return n(rng); });
}

}  // namespace

TEST(BlockMatching, GridSizesAndBufferReuse) {
  MatchGrid grid;
  grid.setup(128, 128, 3);
  EXPECT_EQ(grid.candX, 121);
  EXPECT_EQ(grid.candY, 121);
  EXPECT_EQ(grid.refX, 41);
  EXPECT_EQ(grid.refY, 41);
  EXPECT_EQ(grid.matchIndex.size(), 1681u * 8);

  Plane tile = noiseTile(128, 128, 1);
  ImBMAnn m(2, 24, 0.5f);
  ASSERT_EQ(m.proc(tile.get(), &grid), 1);
  EXPECT_EQ(m.candDesc.size(), 121u * 121 * 16);
  const float* before = m.candDesc.data();
  ASSERT_EQ(m.proc(tile.get(), &grid), 1);
  EXPECT_EQ(m.candDesc.data(), before);  // equal sizes: buffers reused
  for (int r = 0; r < 1681; ++r) {
    ASSERT_EQ(grid.matchDist[r * 8], 0.0f);  // the reference itself
    for (int s = 0; s < 8; ++s) ASSERT_GE(grid.matchIndex[r * 8 + s], 0);
    for (int s = 1; s < 8; ++s) ASSERT_LE(grid.matchDist[r * 8 + s - 1], grid.matchDist[r * 8 + s]);
  }
  grid.setup(128, 128, 2);
  ASSERT_EQ(m.proc(tile.get(), &grid), 1);
  EXPECT_EQ(m.step, 2);
  EXPECT_EQ(m.refDesc.size(), 16u * (121 / 2 + 1) * (121 / 2 + 1));  // a new step: sized anew
}

TEST(BlockMatching, ConstantTileMatchesEverythingAtDistanceZero) {
  Plane tile = makePlane(64, 48, [](int, int) { return 0.3f; });
  MatchGrid grid;
  grid.setup(64, 48, 4);
  ImBMAnn m(2, 16, 0.5f);
  ASSERT_EQ(m.proc(tile.get(), &grid), 1);
  for (float d : grid.matchDist) ASSERT_EQ(d, 0.0f);
  for (int32_t i : grid.matchIndex) ASSERT_GE(i, 0);
}

TEST(BlockMatching, RefusedGridsWriteNothing) {
  Plane tile = noiseTile(64, 64, 2);
  ImBMAnn m(2, 16, 0.5f);
  MatchGrid wrongBlock;
  wrongBlock.setup(64, 64, 3);
  wrongBlock.blockSize = 4;
  EXPECT_EQ(m.proc(tile.get(), &wrongBlock), 0);
  // A tile with fewer than eight candidate positions (8 x 14: one row of 7).
  Plane small = noiseTile(14, 8, 3);
  MatchGrid tooFew;
  tooFew.setup(14, 8, 1);
  EXPECT_EQ(m.proc(small.get(), &tooFew), 0);
  // A tile smaller than its grid.
  MatchGrid larger;
  larger.setup(70, 64, 3);
  EXPECT_EQ(m.proc(tile.get(), &larger), 0);
  for (const MatchGrid* g : {&wrongBlock, &tooFew, &larger})
    for (int32_t i : g->matchIndex) ASSERT_EQ(i, -1);
}

TEST(BlockMatching, CopiedTextureIsFoundAndAnswersRepeat) {
  Plane tile = noiseTile(96, 96, 4);
  // A strongly textured block at (10, 12), copied to (70, 41).
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const float v = ((x * 3 + y * 5) % 7) * 0.4f - 1.0f;
      tile->row(12 + y)[10 + x] = v;
      tile->row(41 + y)[70 + x] = v;
    }
  MatchGrid grid;
  grid.setup(96, 96, 2);
  ImBMAnn m(2, 32, 0.5f);
  ASSERT_EQ(m.proc(tile.get(), &grid), 1);
  const int r = (12 / 2) * grid.refX + 10 / 2, copy = 41 * grid.candX + 70;
  const int32_t* row = grid.matchIndex.data() + r * 8;
  const int at = static_cast<int>(std::find(row, row + 8, copy) - row);
  ASSERT_LT(at, 8) << "copy not among the reference's matches";
  EXPECT_LT(grid.matchDist[r * 8 + at], 1e-9f);

  MatchGrid again;
  again.setup(96, 96, 2);
  ImBMAnn other(2, 32, 0.5f);
  ASSERT_EQ(other.proc(tile.get(), &again), 1);
  EXPECT_EQ(again.matchIndex, grid.matchIndex);
  EXPECT_EQ(again.matchDist, grid.matchDist);
}

// The matches of fixed tiles are pinned: the forest's splits (rows of equal values
// included, and a tile with a NaN, whose rows cannot be ordered) and its searches must
// keep every answer, in order, from one version to the next.
TEST(BlockMatching, AnswersOfFixedTilesArePinned) {
  auto hashed = [](int x, int y) {
    const uint32_t h = ((static_cast<uint32_t>(x) * 73856093u) ^ (static_cast<uint32_t>(y) * 19349663u)) * 2654435761u;
    return static_cast<float>(h >> 8) / 16777216.0f;
  };
  // Left: a pattern repeating every 8 pixels (many equal descriptors); right: noise.
  auto mixed = [&](int x, int y) { return x < 40 ? 0.25f * ((x % 8) / 2 + (y % 8) / 4) : hashed(x, y); };
  struct Case {
    const char* name;
    std::function<float(int, int)> value;
    uint64_t fnv;
  };
  const Case cases[] = {
      {"equal values and noise", mixed, 0x4a048734d52a9059ull},
      {"a NaN", [&](int x, int y) { return x == 50 && y == 20 ? NAN : mixed(x, y); }, 0x18f61f56061d130cull},
  };
  for (const Case& c : cases) {
    Plane tile = makePlane(80, 72, c.value);
    MatchGrid grid;
    grid.setup(80, 72, 2);
    ImBMAnn m(2, 24, 0.5f);
    ASSERT_EQ(m.proc(tile.get(), &grid), 1) << c.name;
    uint64_t h = 1469598103934665603ull;
    auto add = [&](const void* p, size_t size) {
      for (size_t i = 0; i < size; ++i) h = (h ^ static_cast<const uint8_t*>(p)[i]) * 1099511628211ull;
    };
    add(grid.matchIndex.data(), grid.matchIndex.size() * sizeof(int32_t));
    add(grid.matchDist.data(), grid.matchDist.size() * sizeof(float));
    EXPECT_EQ(h, c.fnv) << c.name << std::hex << ": 0x" << h;
  }
}
