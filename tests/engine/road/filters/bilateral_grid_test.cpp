/*
 * Compares the in-place grid blur, with and without division by a weight grid, against a plain
 * serial version. The reference blurs each slab over x and z into a temporary, then blurs across
 * slabs back into the grid. Results must match bit for bit at each thread count, so the order of
 * the float operations matters as well as the weights.
 */
#include "road/filters/bilateral_grid.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// The blur written out step by step over a whole temporary grid.
void plainBlur(const GridShape& s, std::vector<float>& g, const float* divisor) {
  std::vector<float> t(s.cells(), 0.0f);
  auto at = [&](std::vector<float>& v, int x, int y, int z) -> float& { return v[s.index(x, y, z)]; };
  for (int y = 0; y < s.gy; ++y) {
    // Edge replication inside the inner area: rows first, then columns.
    for (int z = 1; z < s.gz - 1; ++z) {
      // With gx = 5 both edges copy from x = 2. The outermost ring is not replaced, and the blur
      // below reads it as it stands.
      at(g, 1, y, z) = at(g, 2, y, z);
      at(g, s.gx - 2, y, z) = at(g, s.gx - 3, y, z);
    }
    for (int x = 1; x < s.gx - 1; ++x) {
      at(g, x, y, 1) = at(g, x, y, 2);
      at(g, x, y, s.gz - 2) = at(g, x, y, s.gz - 3);
    }
    for (int x = 1; x < s.gx - 1; ++x)
      for (int z = 1; z < s.gz - 1; ++z) {
        auto zs = [&](int xx) { return at(g, xx, y, z - 1) + 2.0f * at(g, xx, y, z) + at(g, xx, y, z + 1); };
        // The 1/16 makes this pass keep a constant: 4 + 2 * 4 + 4 = 16.
        at(t, x, y, z) = (zs(x - 1) + 2.0f * zs(x) + zs(x + 1)) * (1.0f / 16.0f);
      }
  }
  // Slabs next to the ends are replicated after the x and z blur, so this acts on blurred values.
  std::memcpy(&t[s.slab()], &t[2 * s.slab()], s.slab() * sizeof(float));
  std::memcpy(&t[(s.gy - 2) * s.slab()], &t[(s.gy - 3) * s.slab()], s.slab() * sizeof(float));
  for (int y = 1; y < s.gy - 1; ++y)
    for (int x = 1; x < s.gx - 1; ++x)
      for (int z = 1; z < s.gz - 1; ++z) {
        // These weights sum to 4 and are not scaled back, so without a divisor a constant 1 comes
        // out as 4.
        const float v = at(t, x, y - 1, z) + 2.0f * at(t, x, y, z) + at(t, x, y + 1, z);
        at(g, x, y, z) = divisor ? v / divisor[s.index(x, y, z)] : v;
      }
}

TEST(BilateralGrid, BlurFollowsItsStepsForAnyThreadCount) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> u(0.0f, 4.0f);
  const int defaultThreads = omp_get_max_threads();
  // 32 threads outnumber the slabs of the first two shapes, 5 and 7.
  for (GridShape s : {GridShape{5, 5, 5}, GridShape{6, 7, 6}, GridShape{40, 37, 24}, GridShape{9, 300, 14}}) {
    std::vector<float> grid(s.cells()), weights(s.cells());
    for (float& v : grid) v = u(rng);
    // Weights start at 1, which keeps the division away from zero.
    for (float& v : weights) v = 1.0f + u(rng);
    for (bool divide : {false, true}) {
      std::vector<float> want = grid;
      plainBlur(s, want, divide ? weights.data() : nullptr);
      for (int threads : {1, 3, 32}) {
        omp_set_num_threads(threads);
        // The blur overwrites its input, so each thread count starts from a fresh copy.
        std::vector<float> got = grid;
        if (divide)
          blurAndNormaliseGrid(s, got.data(), weights.data());
        else
          blurGrid(s, got.data());
        int wrong = 0;  // the slice reads the inner area of slabs 1 .. gy - 2
        for (int y = 1; y < s.gy - 1; ++y)
          for (int x = 1; x < s.gx - 1; ++x)
            for (int z = 1; z < s.gz - 1; ++z) wrong += got[s.index(x, y, z)] != want[s.index(x, y, z)];
        EXPECT_EQ(wrong, 0) << s.gx << "x" << s.gy << "x" << s.gz << " divide " << divide << " threads " << threads;
      }
    }
  }
  omp_set_num_threads(defaultThreads);
}

}  // namespace
