/*
 * Checks an in-place joint bilateral filter on three float planes, mainly by comparing it with a
 * slow per-pixel calculation. Seeded random planes are grouped into a source triple and a guide
 * triple, the expected result is computed from the source, and Proc then overwrites that same
 * source. The expected values therefore have to be taken before the call. Further cases cover the
 * kernel radius, refused input, values that must survive filtering, edges seen in one guide plane,
 * and equal results for different thread counts.
 */
#include "families/filters/bilateral_3cn_joint.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

using Plane = std::unique_ptr<GIMG<float>>;

Plane makePlane(int w, int h, float (*f)(int, int)) {
  auto p = std::make_unique<GIMG<float>>(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p->row(y)[x] = f(x, y);
  return p;
}

// The same size and seed reproduce the same plane, which lets a test rebuild identical input
// instead of saving it.
Plane randomPlane(int w, int h, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  auto p = std::make_unique<GIMG<float>>(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p->row(y)[x] = u(rng);
  return p;
}

// Copies row by row through row(), so the result is dense and pixel (x, y) sits at y * width + x,
// the layout reference() also uses.
std::vector<float> pixels(const GIMG<float>& p) {
  std::vector<float> v;
  for (int y = 0; y < p.height; ++y) v.insert(v.end(), p.row(y), p.row(y) + p.width);
  return v;
}

// p owns the planes and ptr holds the raw pointers in the array form Proc takes, so ptr is valid
// while p keeps its planes.
struct Triple {
  Plane p[3];
  GIMG<float>* ptr[3];
  explicit Triple(Plane a, Plane b, Plane c) : p{std::move(a), std::move(b), std::move(c)} {
    for (int i = 0; i < 3; ++i) ptr[i] = p[i].get();
  }
};

// Reference: per pixel, straight from the definition of the filter.
float rangeWeight(float d, float s) {
  // Nodes of a piecewise linear curve over d / s. For d = 0.075 s the first segment is half
  // crossed, giving 1 + 0.5 * (0.97775 - 1) = 0.988875.
  const double levels[] = {0, 0.15, 0.25, 0.5, 1, 1.25, 1.5, 1.75, 2, 2.25, 3, 5};
  const double values[] = {1.0,      0.97775,  0.93941,  0.7788,    0.36788,    0.20961, 0.1054,
                           0.046771, 0.018316, 0.0063297, 0.00012341, 1.3888e-11, 1e-20};
  for (int k = 0; k < 11; ++k)
    if (d < levels[k + 1] * s)
      return static_cast<float>(values[k] + (d - levels[k] * s) / ((levels[k + 1] - levels[k]) * s) *
                                                (values[k + 1] - values[k]));
  // Past 5 s the last segment stretches to 1e20, so for ordinary differences the weight stays at
  // about 1.39e-11 rather than reaching zero.
  return static_cast<float>(values[11] + (d - 5 * s) / (1e20 - 5 * s) * (values[12] - values[11]));
}

// The output starts as a copy of the source, so the frame of R pixels that the main loop skips is
// expected to keep its values.
std::vector<std::vector<double>> reference(Triple& src, Triple& guide, float s, const float sig[3], int R) {
  const int w = src.p[0]->width, h = src.p[0]->height;
  std::vector<std::vector<double>> out(3, std::vector<double>(w * h));
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) out[c][y * w + x] = src.p[c]->row(y)[x];
  for (int y = R; y < h - R; ++y)
    for (int x = R; x < w - R; ++x) {
      // The centre pixel enters through this tiny weight alone, as the offset loop skips it. If no
      // neighbour counts, acc / wsum gives back the source value instead of 0 / 0.
      double wsum = 1e-11, acc[3];
      for (int c = 0; c < 3; ++c) acc[c] = 1e-11 * src.p[c]->row(y)[x];
      for (int dy = -R; dy <= R; ++dy)
        for (int dx = -R; dx <= R; ++dx) {
          if (!dx && !dy) continue;
          double g = 1;
          bool used = true;
          for (int c = 0; c < 3; ++c) {
            const double gc = std::exp(-(dx * dx + dy * dy) / (double(sig[c]) * sig[c]));
            // An offset must pass the 0.01 limit in all three planes. With sigmas 5, 0.5, 0.5 a
            // direct neighbour has exp(-4) = 0.018 and passes, while a diagonal one has exp(-8) =
            // 0.0003 and is dropped.
            used = used && gc > 0.01;
            g *= gc;
          }
          if (!used) continue;
          double wt = g;
          // The range weights of the three guide planes multiply into one weight shared by all
          // source planes, so a large difference in one guide plane suppresses the neighbour
          // everywhere.
          for (int c = 0; c < 3; ++c)
            wt *= rangeWeight(std::fabs(guide.p[c]->row(y + dy)[x + dx] - guide.p[c]->row(y)[x]), s);
          wsum += wt;
          for (int c = 0; c < 3; ++c) acc[c] += wt * src.p[c]->row(y + dy)[x + dx];
        }
      for (int c = 0; c < 3; ++c) out[c][y * w + x] = acc[c] / wsum;
    }
  return out;
}

// The expected radius stays within 1 to 6: sigma 30 is held at 6, sigmas below 1 still give 1, and
// a NaN in the first slot does not spread into the result.
TEST(BLF3CnJoint, KernelRadiusFollowsTheLargestSigma) {
  BLF3CnJoint f;
  struct Case {
    float s[3];
    int r;
  } cases[] = {{{1, 1, 1}, 1}, {{4, 4, 4}, 5}, {{5, 5, 5}, 6}, {{30, 1, 1}, 6},
               {{0.1f, 0.2f, 0.3f}, 1}, {{1, 2, 1}, 2}, {{0.5f, 0.5f, 3.2f}, 4}, {{NAN, 0.1f, 0.1f}, 1}};
  for (const Case& c : cases) EXPECT_EQ(f.kernelRadius(c.s), c.r) << c.s[0] << " " << c.s[1] << " " << c.s[2];
}

TEST(BLF3CnJoint, MatchesThePerPixelDefinition) {
  struct Case {
    float sig[3];
    float range;
  } cases[] = {{{1.2f, 1.0f, 0.8f}, 0.1f},
               {{5.0f, 0.5f, 0.5f}, 0.3f},  // R = 6, yet only the four direct neighbours pass
               {{2.0f, 2.0f, 2.0f}, 0.05f}};
  for (const Case& c : cases) {
    Triple src(randomPlane(17, 15, 1), randomPlane(17, 15, 2), randomPlane(17, 15, 3));
    Triple guide(randomPlane(17, 15, 4), randomPlane(17, 15, 5), randomPlane(17, 15, 6));
    BLF3CnJoint f;
    const int R = f.kernelRadius(c.sig);
    const auto want = reference(src, guide, c.range, c.sig, R);
    ASSERT_EQ(f.Proc(src.ptr, guide.ptr, &c.range, c.sig), 1);
    for (int k = 0; k < 3; ++k) {
      const auto got = pixels(*src.p[k]);
      for (size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[k][i], 2e-5) << "plane " << k << " at " << i;
    }
  }
}

TEST(BLF3CnJoint, InnerRegionBelowTwoOrBadRangeSigmaChangesNothing) {
  const float sig[3] = {5, 5, 5};  // R = 6
  // With R = 6, size 13 leaves a single inner pixel and is refused, while size 14 leaves a 2 x 2
  // region and is filtered.
  for (int size : {13, 14}) {
    Triple src(randomPlane(size, size, 7), randomPlane(size, size, 8), randomPlane(size, size, 9));
    const auto before = pixels(*src.p[0]);
    const float range = 0.2f;
    EXPECT_EQ(BLF3CnJoint().Proc(src.ptr, src.ptr, &range, sig), size == 14 ? 1 : 0);
    EXPECT_EQ(pixels(*src.p[0]) == before, size == 13);
  }
  for (float range : {0.0f, -1.0f, std::nanf("")}) {
    Triple src(randomPlane(20, 20, 7), randomPlane(20, 20, 8), randomPlane(20, 20, 9));
    const auto before = pixels(*src.p[1]);
    EXPECT_EQ(BLF3CnJoint().Proc(src.ptr, src.ptr, &range, sig), 0);
    EXPECT_EQ(pixels(*src.p[1]), before);
  }
}

TEST(BLF3CnJoint, ConstantSourceAndSkippedOffsetsKeepValues) {
  const float range = 0.1f;
  {
    // A weighted mean of equal values is that value whatever the weights, so a random guide must
    // not matter, even for sources outside 0 .. 1.
    Triple src(makePlane(16, 12, [](int, int) { return 0.37f; }), makePlane(16, 12, [](int, int) { return 2.0f; }),
               makePlane(16, 12, [](int, int) { return -1.0f; }));
    Triple guide(randomPlane(16, 12, 1), randomPlane(16, 12, 2), randomPlane(16, 12, 3));
    const float sig[3] = {2, 2, 2};
    ASSERT_EQ(BLF3CnJoint().Proc(src.ptr, guide.ptr, &range, sig), 1);
    for (float v : pixels(*src.p[0])) EXPECT_NEAR(v, 0.37f, 1e-6);
    for (float v : pixels(*src.p[2])) EXPECT_NEAR(v, -1.0f, 1e-6);
  }
  {
    Triple src(randomPlane(10, 10, 1), randomPlane(10, 10, 2), randomPlane(10, 10, 3));
    const auto before = pixels(*src.p[0]);
    const float sig[3] = {0.2f, 0.2f, 0.2f};  // every offset's spatial weight is below 0.01
    ASSERT_EQ(BLF3CnJoint().Proc(src.ptr, src.ptr, &range, sig), 1);
    const auto after = pixels(*src.p[0]);
    for (size_t i = 0; i < after.size(); ++i) EXPECT_NEAR(after[i], before[i], 1e-6);
  }
}

TEST(BLF3CnJoint, EdgeInAnyGuidePlaneStopsSmoothingInAllPlanes) {
  // Source noise on two flat halves; the edge exists only in guide plane 2.
  Triple src(randomPlane(24, 24, 1), randomPlane(24, 24, 2), randomPlane(24, 24, 3));
  // Noise is at most 0.005 either way, so the 0.006 tolerance below leaves just 0.001 for anything
  // leaking across the 0.6 step.
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 24; ++x) src.p[c]->row(y)[x] = (x < 12 ? 0.2f : 0.8f) + 0.01f * (src.p[c]->row(y)[x] - 0.5f);
  Triple guide(makePlane(24, 24, [](int, int) { return 0.5f; }), makePlane(24, 24, [](int, int) { return 0.5f; }),
               makePlane(24, 24, [](int x, int) { return x < 12 ? 0.0f : 1.0f; }));
  // The guide step of 1.0 is 20 range sigmas, far into the flat tail of the range weight.
  const float sig[3] = {2, 2, 2}, range = 0.05f;
  ASSERT_EQ(BLF3CnJoint().Proc(src.ptr, guide.ptr, &range, sig), 1);
  for (int c = 0; c < 3; ++c)
    for (int y = 3; y < 21; ++y) {
      EXPECT_NEAR(src.p[c]->row(y)[11], 0.2f, 0.006f);
      EXPECT_NEAR(src.p[c]->row(y)[12], 0.8f, 0.006f);
    }
}

TEST(BLF3CnJoint, ResultDoesNotDependOnThreadCount) {
  const float sig[3] = {3, 2, 4}, range = 0.15f;
  std::vector<float> first;
  for (int threads : {1, 7}) {
    omp_set_num_threads(threads);
    Triple src(randomPlane(40, 33, 1), randomPlane(40, 33, 2), randomPlane(40, 33, 3));
    ASSERT_EQ(BLF3CnJoint().Proc(src.ptr, src.ptr, &range, sig), 1);
    if (first.empty())
      first = pixels(*src.p[1]);
    else
      EXPECT_EQ(pixels(*src.p[1]), first);
  }
  // The OpenMP setting outlives the test, so without this later tests in the process would run
  // with 7 threads.
  omp_set_num_threads(omp_get_num_procs());
}

}  // namespace
