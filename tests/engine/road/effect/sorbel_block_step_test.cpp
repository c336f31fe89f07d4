// The effect's tile step: the luma edge accent round trip and the fused joint bilateral
// filter of three colour planes.
#include "road/effect/sorbel_block_step.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "road/effect/fuse_joint_bilateral.h"
#include "road/filters/bilateral_grid_cn.h"
#include "road/filters/gauss_filter.h"
#include "float_planes.h"
#include "prim/core.h"

namespace {

// Runs the tile step on small synthetic three-plane tiles and compares the outcome with a
// reference, an expected formula or a tolerance. A Tile owns its planes and also holds them as the
// pointer array that the filters take and change in place, so tests copy a tile first when they
// need the input afterwards. In the calls to sorbelBlockStep the first flag switches the luma edge
// half and the second the joint bilateral fusion, which lets each half be tested alone. The fusion
// is checked against a slower version written here from the grid and Gauss filters.
struct Tile {
  Plane p[3];
  GIMG<float>* planes[3];
  Tile(int w, int h, const std::function<float(int, int, int)>& f) {
    for (int c = 0; c < 3; ++c) {
      p[c] = makePlane(w, h, [&](int x, int y) { return f(c, x, y); });
      planes[c] = p[c].get();
    }
  }
  // Copies the pixels and points planes at the new images; a memberwise copy would leave planes
  // aimed at the source tile, and filtering the copy would change the original.
  Tile(const Tile& o) {
    for (int c = 0; c < 3; ++c) {
      p[c] = copyOf(*o.p[c]);
      planes[c] = p[c].get();
    }
  }
  bool operator==(const Tile& o) const {
    for (int c = 0; c < 3; ++c)
      if (!samePixels(*p[c], *o.p[c])) return false;
    return true;
  }
};

// A photograph-like tile: a coloured step edge, a slow gradient and noise.
Tile noisyEdgeTile(int w, int h, float noise, unsigned seed = 7) {
  // The fixed seed and the noise drawn up front tie each sample to its plane and position,
  // whatever order the planes are filled in.
  std::mt19937 rng(seed);
  std::normal_distribution<float> n(0.0f, noise);
  std::vector<float> values(static_cast<size_t>(3) * w * h);
  for (float& v : values) v = n(rng);
  return Tile(w, h, [&, w, h](int c, int x, int y) {
    // The step at the middle differs by plane: 0.25 to 0.7, 0.30 to 0.6 and 0.35 to 0.5, so
    // heights of 0.45, 0.30 and 0.15.
    const float base = x < w / 2 ? 0.25f + 0.05f * c : 0.7f - 0.1f * c;
    return base + 0.1f * y / h + values[(static_cast<size_t>(c) * h + y) * w + x];
  });
}

const float kThresholds[3] = {0.05f, 0.05f, 0.05f};
const float kOnes[3] = {1.0f, 1.0f, 1.0f};

// The fusion written out step by step as nine filtered copies, T, W and their sum.
void referenceFusion(const float weights[3], GIMG<float>* const planes[3], float radius, const float thr[3]) {
  const int w = planes[0]->width, h = planes[0]->height;
  Plane s[3][3];
  BilateralFilterCn grid;
  for (int g = 0; g < 3; ++g) {
    GIMG<float>* copies[3];
    for (int c = 0; c < 3; ++c) {
      // Each guide filters fresh copies, since the unfiltered planes are still needed as input and
      // guide for the next round.
      s[g][c] = copyOf(*planes[c]);
      copies[c] = s[g][c].get();
    }
    // The grid takes a whole radius: 6.3 + 0.25 is cut to 6, and 4.0 stays 4.
    grid.setup(3, w, h, static_cast<int>(radius + 0.25f), 0.0f, 1.0f, thr[g]);
    grid.proc(copies, planes[g]);
  }
  GIMG<float> t(w, h), wt(w, h), sum(w, h);
  // The planes become the accumulators of the blend, so they may be cleared only after all three
  // guides have read them.
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) planes[c]->row(y)[x] = 0.0f;
  CGaussFilter gauss;
  for (int g = 0; g < 3; ++g) {
    // Sigma follows the radius within 1 to 64, and the kernel size follows sigma: radius 4 gives
    // sigma 2.2 and size 7, radius 6.3 gives about 3.47 and size 9.
    const float sg = std::max(1.0f, std::min(64.0f, 0.55f * radius));
    gauss.setup(2 * static_cast<int>(1 + sg) + 1, sg);
    gauss.apply(s[g][g].get(), &t);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // The guide's own filtered plane minus its blur is large near edges and small on flat
        // areas; its weighted square, smoothed below, says how much this guide counts at the
        // pixel.
        float v = t.row(y)[x] - s[g][g]->row(y)[x];
        v = v * weights[g];
        t.row(y)[x] = v * v;
      }
    gauss.setup(7, 4.0f);
    gauss.apply(&t, &wt);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // The small term keeps the sum above zero. With all weights 0 each guide gets 1e-9, and
        // the blend becomes the plain mean of the three results.
        wt.row(y)[x] = wt.row(y)[x] + 1e-9f;
        sum.row(y)[x] = g == 0 ? wt.row(y)[x] : sum.row(y)[x] + wt.row(y)[x];
        for (int c = 0; c < 3; ++c) {
          float& out = planes[c]->row(y)[x];
          out = out + s[g][c]->row(y)[x] * wt.row(y)[x];
          // Normalise only at the last guide, when sum holds all three weights.
          if (g == 2) out = out / sum.row(y)[x];
        }
      }
  }
}

// Largest local standard deviation (5 x 5 windows away from the edge) of plane c.
float flatNoise(const Tile& t, int c) {
  const GIMG<float>& p = *t.p[c];
  double worst = 0;
  // The windows stay 4 pixels off the top, bottom and left border and end more than 6 pixels
  // before the middle, so the step edge does not count as noise.
  for (int y0 = 4; y0 + 5 < p.height - 4; y0 += 5)
    for (int x0 = 4; x0 + 5 < p.width / 2 - 6; x0 += 5) {
      double s = 0, s2 = 0;
      for (int y = y0; y < y0 + 5; ++y)
        for (int x = x0; x < x0 + 5; ++x) {
          s += p.row(y)[x];
          s2 += double(p.row(y)[x]) * p.row(y)[x];
        }
      // Mean square minus squared mean; rounding can push it slightly below zero on a flat window,
      // hence the clamp before the root.
      worst = std::max(worst, std::sqrt(std::max(0.0, s2 / 25 - (s / 25) * (s / 25))));
    }
  return static_cast<float>(worst);
}

TEST(FuseJointBilateral, MatchesTheBlendOfThreeGuidedResults) {
  struct Case {
    float weights[3];
    float radius;
  } cases[] = {{{1, 1, 1}, 4.0f}, {{0.5f, 2.0f, 1.0f}, 6.3f}, {{0, 0, 0}, 4.0f}};
  for (const Case& k : cases) {
    Tile tile = noisyEdgeTile(61, 47, 0.03f);
    Tile expected(tile);
    // The reference overwrites its planes, so it works on the copy while tile keeps the input for
    // the call under test.
    referenceFusion(k.weights, expected.planes, k.radius, kThresholds);
    ChannelWeights3 cw;
    for (int c = 0; c < 3; ++c) cw.w[c] = k.weights[c];
    const float radii[3] = {k.radius, k.radius, k.radius};
    EXPECT_EQ(fuseJointBilateral3(&cw, tile.planes, radii, kThresholds), 0);
    EXPECT_TRUE(tile == expected) << "radius " << k.radius << " weights " << k.weights[0];
  }
}

TEST(SorbelBlockStep, FlatTileStaysFlatWithEverythingOn) {
  const float grey[3] = {0.3f, 0.55f, 0.8f};
  Tile tile(80, 70, [&](int c, int, int) { return grey[c]; });
  EXPECT_EQ(sorbelBlockStep(tile.planes, true, 3, true, kThresholds, kOnes, 1.5f, 1.4f, 0.025f, 8.0f), 1);
  for (int c = 0; c < 3; ++c)
    EXPECT_LT(worstDiff(*tile.p[c], [&](int, int) { return grey[c]; }), 1e-4f) << "plane " << c;
}

TEST(SorbelBlockStep, EdgesWithoutAccentOnlyQuantiseTheLuma) {
  // Accent 0, and accent 3 on a tile of 16 pixels: the accent leaves the luma alone, and
  // only its quantisation to steps of 1 / 30000 reaches R, G and B (alike: the chroma
  // stays). Accent 3 on a larger tile changes the tile.
  struct Case {
    int w, h, accent;
    bool accented;
  } cases[] = {{40, 30, 0, false}, {16, 40, 3, false}, {40, 16, 3, false}, {40, 30, 3, true}};
  for (const Case& k : cases) {
    Tile tile = noisyEdgeTile(k.w, k.h, 0.02f);
    Tile quantised(tile);
    for (int y = 0; y < k.h; ++y)
      for (int x = 0; x < k.w; ++x) {
        float* p[3] = {&quantised.p[0]->row(y)[x], &quantised.p[1]->row(y)[x], &quantised.p[2]->row(y)[x]};
        const float luma = 0.299f * *p[0] + 0.587f * *p[1] + 0.114f * *p[2];
        // A luma of 0.50001 becomes 15000.3, rounds to 15000 and returns as 0.5, so the change is
        // -0.00001. Adding the same change to R, G and B keeps their differences.
        const float change = std::nearbyint(luma * 30000.0f) * 3.3333334e-05f - luma;
        for (float* v : p) *v += change;
      }
    sorbelBlockStep(tile.planes, true, k.accent, false, kThresholds, kOnes, 1.5f, 1.2f, 0.025f, 4.0f);
    EXPECT_EQ(tile == quantised, !k.accented) << k.w << " x " << k.h << ", accent " << k.accent;
  }
}

TEST(SorbelBlockStep, GreyStaysGreyThroughManyEdgePasses) {
  // The luma change reaches R, G and B alike, so neither the luma's quantisation nor the
  // accent shifts the colour of grey, white included.
  for (float grey : {0.37f, 1.0f + 0.49f / 32768}) {
    Tile tile(48, 40, [&](int, int, int) { return grey; });
    for (int pass = 0; pass < 8; ++pass)
      sorbelBlockStep(tile.planes, true, 3, false, kThresholds, kOnes, 1.5f, 1.5f, 0.025f, 4.0f);
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 48; ++x) {
        EXPECT_EQ(tile.p[0]->row(y)[x], tile.p[1]->row(y)[x]);
        EXPECT_EQ(tile.p[0]->row(y)[x], tile.p[2]->row(y)[x]);
        // Half a quantisation step is the most that one rounding may move the luma, and eight
        // passes must not add up to more. The white case gives 1.000015 x 30000 = 30000.45, which
        // rounds to 30000 and so comes back as 1.0.
        EXPECT_NEAR(tile.p[0]->row(y)[x], grey, 1.0f / 60000);
      }
  }
}

TEST(SorbelBlockStep, BothHalvesOffLeaveTheTile) {
  Tile tile = noisyEdgeTile(33, 21, 0.05f);
  Tile original(tile);
  // With both flags off, the accent of 3 and the sharpness of 2 must have no effect.
  EXPECT_EQ(sorbelBlockStep(tile.planes, false, 3, false, kThresholds, kOnes, 1.5f, 2.0f, 0.025f, 8.0f), 1);
  EXPECT_TRUE(tile == original);
}

TEST(SorbelBlockStep, SmoothsNoiseAndKeepsTheEdge) {
  Tile tile = noisyEdgeTile(128, 96, 0.02f);
  const Tile original(tile);
  sorbelBlockStep(tile.planes, true, 2, true, kThresholds, kOnes, 1.5f, 1.3f, 0.025f, 8.0f);
  for (int c = 0; c < 3; ++c) {
    EXPECT_LT(flatNoise(tile, c), 0.5f * flatNoise(original, c)) << "plane " << c;
    // The step across the middle keeps its height.
    double before = 0, after = 0;
    // Columns 57 and 70 lie on either side of the edge at 64, a few pixels clear of it. Summing 76
    // rows evens out the noise, and the ratio of the sums needs no division by the row count.
    for (int y = 10; y < 86; ++y) {
      before += original.p[c]->row(y)[70] - original.p[c]->row(y)[57];
      after += tile.p[c]->row(y)[70] - tile.p[c]->row(y)[57];
    }
    EXPECT_NEAR(after / before, 1.0, 0.1) << "plane " << c;
  }
}

TEST(SorbelBlockStep, SameResultForAnyThreadCount) {
  const Tile source = noisyEdgeTile(300, 260, 0.03f);
  Tile one(source), many(source);
  const int threads = omp_get_max_threads();
  omp_set_num_threads(1);
  sorbelBlockStep(one.planes, true, 2, true, kThresholds, kOnes, 1.5f, 1.3f, 0.025f, 5.0f);
  // At least 8 threads, so that the work is shared out even on a machine with few cores.
  omp_set_num_threads(std::max(threads, 8));
  sorbelBlockStep(many.planes, true, 2, true, kThresholds, kOnes, 1.5f, 1.3f, 0.025f, 5.0f);
  // Restored because the setting outlives this test.
  omp_set_num_threads(threads);
  EXPECT_TRUE(one == many);
}

TEST(SorbelBlockStep, AllocationFailuresAreThrown) {
  Tile tile = noisyEdgeTile(40, 40, 0.02f);
  // The 16-bit edge plane has no fallback: MemoryException.
  prim::setAllocationFailure(true);
  // Smoothing is off, so the failure can only come from the edge half; the call below swaps the
  // flags to reach the fusion alone.
  EXPECT_THROW(sorbelBlockStep(tile.planes, true, 2, false, kThresholds, kOnes, 1.5f, 1.3f, 0.025f, 4.0f),
               MemoryException);
  // The fusion's images fall back to plain allocation; when that fails too: 102.
  imgdetail::plainAllocationFails() = true;
  // EXPECT_THROW checks only the type of an exception, so the value of the thrown int is caught
  // and compared by hand.
  try {
    sorbelBlockStep(tile.planes, false, 2, true, kThresholds, kOnes, 1.5f, 1.3f, 0.025f, 4.0f);
    ADD_FAILURE() << "no failure";
  } catch (int code) {
    EXPECT_EQ(code, 102);
  }
  // Both switches outlive the test and would make later allocations fail if they stayed on.
  imgdetail::plainAllocationFails() = false;
  prim::setAllocationFailure(false);
}

}  // namespace
