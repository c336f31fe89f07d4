#include "road/filters/bilateral_grid_cn.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <tuple>
#include <vector>

#include "bilateral_grid_reference.h"
#include "float_planes.h"

namespace {

TEST(BilateralGrid, ShapeFollowsSizeAndSampling) {
  struct Case {
    int w, h, s;
    float lo, hi, r;
    GridShape want;
  } cases[] = {
      {1024, 1024, 4, 0.0f, 1.0f, 0.05f, {260, 260, 24}},
      {2, 2, 2, 0.0f, 1.0f, 0.1f, {5, 5, 14}},
      {1023, 17, 4, 0.0f, 1.0f, 0.3f, {260, 9, 8}},  // 1 / 0.3 is not whole: one cell more
      {1536, 1000, 6, 0.0f, 1.0f, 0.005f, {260, 171, 204}},
      {0, 0, 2, 0.0f, 1.0f, 0.5f, {4, 4, 6}},
  };
  for (const Case& c : cases) {
    GridShape got;
    ASSERT_TRUE(gridShapeFor(c.w, c.h, c.s, c.lo, c.hi, c.r, &got));
    EXPECT_EQ(got, c.want) << c.w << "x" << c.h << " s " << c.s << " r " << c.r << ": " << got.gx << " "
                           << got.gy << " " << got.gz;
  }
  GridShape unused;
  EXPECT_FALSE(gridShapeFor(8, 8, 2, 0.0f, 1.0f, 0.0f, &unused));
  EXPECT_FALSE(gridShapeFor(8, 8, 2, 0.0f, 1.0f, -0.1f, &unused));
  EXPECT_FALSE(gridShapeFor(8, 8, 2, 1.0f, 1.0f, 0.1f, &unused));
  EXPECT_FALSE(gridShapeFor(8, 8, 2, 0.0f, 1.0f, 1e-6f, &unused));
  EXPECT_FALSE(gridShapeFor(-1, 8, 2, 0.0f, 1.0f, 0.1f, &unused));
}

gridref::Plane refPlane(const GIMG<float>& p) {
  gridref::Plane r{p.width, p.height, std::vector<float>(static_cast<std::size_t>(p.width) * p.height)};
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) r.v[static_cast<std::size_t>(y) * p.width + x] = p.row(y)[x];
  return r;
}

// Against a plain per-pixel splat, blur and slice: cell positions, the guide and spatial
// cell centres and the blur all show up here. One filter serves every case: its grids
// grow for the second and are reused, larger than needed, for the third.
TEST(BilateralGrid, MatchesAPlainSplatBlurAndSlice) {
  BilateralFilterCn f;
  std::mt19937 rng(21);
  std::uniform_real_distribution<float> u(0.0f, 0.999f);
  for (auto [w, h, s, sample] : {std::tuple{37, 29, 4, 0.1f}, std::tuple{64, 20, 3, 0.07f}, std::tuple{9, 31, 2, 0.3f}}) {
    Plane guide = makePlane(w, h, [&](int x, int y) { return 0.5f + 0.4f * std::sin(0.3f * x + 0.2f * y) * u(rng); });
    std::vector<Plane> planes;
    for (int c = 0; c < 3; ++c) planes.push_back(makePlane(w, h, [&](int, int) { return u(rng); }));
    std::vector<gridref::Plane> in;
    for (const Plane& p : planes) in.push_back(refPlane(*p));
    const std::vector<gridref::Plane> want = gridref::filter(in, refPlane(*guide), s, 0.0f, 1.0f, sample);

    ASSERT_EQ(f.setup(3, w, h, s, 0.0f, 1.0f, sample), 0);
    GIMG<float>* ptrs[3] = {planes[0].get(), planes[1].get(), planes[2].get()};
    ASSERT_EQ(f.proc(ptrs, guide.get()), 0);
    for (int c = 0; c < 3; ++c)
      EXPECT_LT(worstDiff(*planes[static_cast<std::size_t>(c)],
                          [&](int x, int y) { return want[static_cast<std::size_t>(c)].at(x, y); }),
                2e-5f)
          << w << "x" << h << " s " << s << " channel " << c;
  }
}

TEST(BilateralGrid, SetupRejectsBadArgumentsAndKeepsGrids) {
  BilateralFilterCn f;
  ASSERT_EQ(f.setup(3, 64, 48, 4, 0.0f, 1.0f, 0.1f), 0);
  const float* grid = f.grid();
  const GridShape shape = f.shape();
  EXPECT_EQ(f.setup(0, 64, 48, 4, 0.0f, 1.0f, 0.1f), 5);
  EXPECT_EQ(f.setup(9, 64, 48, 4, 0.0f, 1.0f, 0.1f), 5);
  EXPECT_EQ(f.setup(3, 64, 48, 1, 0.0f, 1.0f, 0.1f), 5);
  EXPECT_EQ(f.setup(3, 64, 48, 0, 0.0f, 1.0f, 0.1f), 5);
  EXPECT_EQ(f.setup(3, 64, 48, 4, 0.0f, 1.0f, 0.0f), 5);
  EXPECT_EQ(f.grid(), grid);
  EXPECT_EQ(f.shape(), shape);
  EXPECT_EQ(f.channels(), 3);
  // The same dimensions again, or fewer cells, allocate nothing; a new channel count does.
  EXPECT_EQ(f.setup(3, 64, 48, 4, 0.0f, 1.0f, 0.1f), 0);
  EXPECT_EQ(f.grid(), grid);
  EXPECT_EQ(f.setup(3, 40, 48, 8, 0.0f, 1.0f, 0.2f), 0);
  EXPECT_EQ(f.grid(), grid);
  EXPECT_EQ(f.shape(), (GridShape{9, 10, 9}));
  EXPECT_EQ(f.setup(2, 64, 48, 4, 0.0f, 1.0f, 0.1f), 0);
  EXPECT_EQ(f.channels(), 2);
  f.release();
}

TEST(BilateralGrid, SizeMismatchReturns2AndChangesNothing) {
  BilateralFilterCn f;
  ASSERT_EQ(f.setup(1, 20, 10, 2, 0.0f, 1.0f, 0.1f), 0);
  auto ramp = [](int x, int y) { return (x + 3 * y) / 64.0f; };
  Plane a = makePlane(20, 10, ramp);
  Plane guide = makePlane(20, 9, ramp);
  GIMG<float>* planes[1] = {a.get()};
  EXPECT_EQ(f.proc(planes, guide.get()), 2);  // guide one row short
  Plane wide = makePlane(21, 10, ramp);
  GIMG<float>* widePlanes[1] = {wide.get()};
  wide->roiWidth = 20;
  Plane guide2 = makePlane(20, 10, ramp);
  EXPECT_EQ(f.proc(widePlanes, guide2.get()), 2);  // plane 0 not of the set-up's width
  EXPECT_EQ(worstDiff(*a, ramp), 0.0f);
  EXPECT_EQ(worstDiff(*wide, ramp), 0.0f);
  BilateralFilterCn fresh;
  EXPECT_EQ(fresh.proc(planes, guide2.get()), 2);  // never set up
  f.release();
}

TEST(BilateralGrid, ConstantPlanesComeBackUnchanged) {
  const int w = 37, h = 23;  // not multiples of the cell size
  for (float guideValue : {0.0f, 0.4f, 0.999f, 1.0f, 1.3f}) {
    BilateralFilterCn f;
    ASSERT_EQ(f.setup(3, w, h, 4, 0.0f, 1.0f, 0.05f), 0);
    const float values[3] = {0.25f, 0.75f, 1.0f};
    Plane p[3];
    GIMG<float>* planes[3];
    for (int c = 0; c < 3; ++c) {
      p[c] = makePlane(w, h, [&](int, int) { return values[c]; });
      planes[c] = p[c].get();
    }
    Plane guide = makePlane(w, h, [&](int, int) { return guideValue; });
    ASSERT_EQ(f.proc(planes, guide.get()), 0);
    for (int c = 0; c < 3; ++c)
      EXPECT_LT(worstDiff(*p[c], [&](int, int) { return values[c]; }), 2e-7f)
          << "guide " << guideValue << " channel " << c;
    f.release();
  }
}

TEST(BilateralGrid, WhiteStaysWhite) {
  // Range samples whose reciprocal is a whole number in float put a guide of 1.0 exactly
  // on the top of the range; such pixels must still reach the grid.
  const int w = 64, h = 40;
  for (float sample : {0.05f, 0.1f, 0.25f, 0.5f, 0.005f}) {
    BilateralFilterCn f;
    ASSERT_EQ(f.setup(1, w, h, 4, 0.0f, 1.0f, sample), 0);
    auto white = [](int, int) { return 1.0f; };
    Plane plane = makePlane(w, h, white), guide = makePlane(w, h, white);
    GIMG<float>* planes[1] = {plane.get()};
    ASSERT_EQ(f.proc(planes, guide.get()), 0);
    EXPECT_LT(worstDiff(*plane, white), 1e-6f) << "sample " << sample;
    f.release();
  }
  // White, overshooting white and, three samples or more below, a dark part.
  for (float sample : {0.05f, 0.1f, 0.25f, 0.005f}) {
    BilateralFilterCn f;
    ASSERT_EQ(f.setup(1, w, h, 4, 0.0f, 1.0f, sample), 0);
    auto guideOf = [](int x, int y) { return x < 24 ? 1.0f : (x < 40 ? 1.0f + 0.01f * y : 0.2f); };
    Plane plane = makePlane(w, h, guideOf), guide = makePlane(w, h, guideOf);
    GIMG<float>* planes[1] = {plane.get()};
    ASSERT_EQ(f.proc(planes, guide.get()), 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < 40; ++x)  // overshoot is averaged with white, never darkened
        ASSERT_GE(plane->row(y)[x], 0.99999f) << "sample " << sample << " at " << x << "," << y;
    f.release();
  }
}

TEST(BilateralGrid, PixelsThreeRangeSamplesApartDoNotMix) {
  const int w = 48, h = 32;
  BilateralFilterCn f;
  ASSERT_EQ(f.setup(2, w, h, 4, 0.0f, 1.0f, 0.05f), 0);
  // Stripes of 3 pixels alternate between two guide values 0.151 apart.
  auto guideOf = [](int x, int) { return (x / 3) % 2 ? 0.601f : 0.45f; };
  auto first = [](int x, int) { return (x / 3) % 2 ? 0.9f : 0.1f; };
  auto second = [](int x, int y) { return (x / 3) % 2 ? 0.3f + 0.001f * y : 0.7f; };
  Plane a = makePlane(w, h, first), b = makePlane(w, h, second), guide = makePlane(w, h, guideOf);
  GIMG<float>* planes[2] = {a.get(), b.get()};
  ASSERT_EQ(f.proc(planes, guide.get()), 0);
  EXPECT_LT(worstDiff(*a, first), 1e-6f);
  // The smooth ramp of the second plane's odd stripes is smoothed, never pulled to 0.7.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float v = b->row(y)[x];
      if ((x / 3) % 2)
        EXPECT_TRUE(v >= 0.3f - 1e-6f && v <= 0.3f + 0.001f * h) << x << "," << y << " " << v;
      else
        EXPECT_NEAR(v, 0.7f, 1e-6f);
    }
  f.release();
}

TEST(BilateralGrid, ConstantGuideSmoothsLikeABlurAtCellScale) {
  const int w = 64, h = 64;
  BilateralFilterCn f;
  ASSERT_EQ(f.setup(1, w, h, 4, 0.0f, 1.0f, 0.1f), 0);
  auto step = [](int x, int) { return x < 32 ? 0.0f : 1.0f; };
  Plane p = makePlane(w, h, step);
  Plane guide = makePlane(w, h, [](int, int) { return 0.5f; });
  GIMG<float>* planes[1] = {p.get()};
  ASSERT_EQ(f.proc(planes, guide.get()), 0);
  // A monotone ramp across the edge, flat far from it.
  for (int x = 1; x < w; ++x) EXPECT_GE(p->row(10)[x], p->row(10)[x - 1]);
  EXPECT_NEAR(p->row(10)[2], 0.0f, 1e-6f);
  EXPECT_NEAR(p->row(10)[61], 1.0f, 1e-6f);
  EXPECT_GT(p->row(10)[30], 0.05f);
  EXPECT_LT(p->row(10)[33], 0.95f);
  f.release();
}

// Cells no pixel reaches keep the start value (1e-11, 0, 0, 0) through the blur: slabs 0
// and gy - 1 and the outer ring of every slab. Shapes with an odd and an even count of
// cells a slab; the grid holds NaN before the call.
TEST(BilateralGrid, CellsNoPixelReachesKeepTheStartValue) {
  for (auto [w, s, sample] : {std::tuple{20, 4, 0.07f}, std::tuple{24, 4, 0.1f}}) {
    BilateralFilterCn f;
    ASSERT_EQ(f.setup(3, w, 13, s, 0.0f, 1.0f, sample), 0);
    const GridShape g = f.shape();
    std::fill_n(f.grid(), g.cells() * 4, std::nanf(""));
    Plane p[3] = {makePlane(w, 13, [](int x, int) { return 0.1f * (x % 10); }),
                  makePlane(w, 13, [](int, int y) { return 0.07f * y; }),
                  makePlane(w, 13, [](int x, int y) { return x == y ? 1.0f : 0.3f; })};
    GIMG<float>* planes[3] = {p[0].get(), p[1].get(), p[2].get()};
    ASSERT_EQ(f.proc(planes, p[0].get()), 0);
    int wrong = 0;
    for (int y = 0; y < g.gy; ++y)
      for (int x = 0; x < g.gx; ++x)
        for (int z = 0; z < g.gz; ++z) {
          if (y > 0 && y < g.gy - 1 && x > 0 && x < g.gx - 1 && z > 0 && z < g.gz - 1) continue;
          const float* cell = f.grid() + g.index(x, y, z) * 4;
          wrong += !(cell[0] == 1e-11f && cell[1] == 0.0f && cell[2] == 0.0f && cell[3] == 0.0f);
        }
    EXPECT_EQ(wrong, 0) << g.gx << "x" << g.gy << "x" << g.gz;
  }
}

TEST(BilateralGrid, ResultsDoNotDependOnThreadsOrRuns) {
  const int w = 301, h = 203;
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(0.0f, 1.05f);
  Plane src[3];
  for (auto& s : src) s = makePlane(w, h, [&](int, int) { return u(rng); });
  Plane guide = makePlane(w, h, [&](int, int) { return u(rng); });
  auto run = [&](int threads) {
    omp_set_num_threads(threads);
    std::vector<Plane> out;
    GIMG<float>* planes[3];
    for (int c = 0; c < 3; ++c) {
      out.push_back(copyOf(*src[c]));
      planes[c] = out.back().get();
    }
    BilateralFilterCn f;
    EXPECT_EQ(f.setup(3, w, h, 5, 0.0f, 1.0f, 0.05f), 0);
    EXPECT_EQ(f.proc(planes, guide.get()), 0);
    f.release();
    return out;
  };
  const int defaultThreads = omp_get_max_threads();
  auto one = run(1);
  auto many = run(32);
  auto again = run(7);
  omp_set_num_threads(defaultThreads);
  for (int c = 0; c < 3; ++c) {
    EXPECT_TRUE(samePixels(*one[c], *many[c])) << c;
    EXPECT_TRUE(samePixels(*one[c], *again[c])) << c;
    EXPECT_FALSE(samePixels(*one[c], *src[c])) << c;
  }
}

TEST(BilateralGrid, GuideMayBeOneOfThePlanes) {
  const int w = 40, h = 30;
  auto f0 = [](int x, int y) { return 0.5f + 0.4f * std::sin(x * 0.3f + y * 0.2f); };
  Plane a = makePlane(w, h, f0), b = makePlane(w, h, f0), guide = makePlane(w, h, f0);
  BilateralFilterCn f;
  ASSERT_EQ(f.setup(1, w, h, 3, 0.0f, 1.0f, 0.1f), 0);
  GIMG<float>* pa[1] = {a.get()};
  GIMG<float>* pb[1] = {b.get()};
  ASSERT_EQ(f.proc(pa, guide.get()), 0);
  ASSERT_EQ(f.proc(pb, b.get()), 0);
  EXPECT_TRUE(samePixels(*a, *b));
  f.release();
}

TEST(BilateralGrid, FilteringIntoOtherPlanesLeavesTheSource) {
  // src -> dst gives what the in-place filter gives, with the source as its own guide.
  const int w = 37, h = 29;
  auto f0 = [](int x, int y) { return 0.5f + 0.4f * std::sin(x * 0.3f + y * 0.2f); };
  auto f1 = [](int x, int y) { return 0.3f + 0.2f * std::cos(x * 0.1f - y * 0.4f); };
  Plane src0 = makePlane(w, h, f0), src1 = makePlane(w, h, f1);
  Plane in0 = makePlane(w, h, f0), in1 = makePlane(w, h, f1), guide = makePlane(w, h, f0);
  Plane dst0 = makePlane(w, h, f1), dst1 = makePlane(w, h, f0);
  BilateralFilterCn f;
  ASSERT_EQ(f.setup(2, w, h, 3, 0.0f, 1.0f, 0.1f), 0);
  GIMG<float>* src[2] = {src0.get(), src1.get()};
  GIMG<float>* dst[2] = {dst0.get(), dst1.get()};
  GIMG<float>* inPlace[2] = {in0.get(), in1.get()};
  ASSERT_EQ(f.proc(src, dst, src0.get()), 0);
  ASSERT_EQ(f.proc(inPlace, guide.get()), 0);
  EXPECT_TRUE(samePixels(*dst0, *in0));
  EXPECT_TRUE(samePixels(*dst1, *in1));
  EXPECT_EQ(worstDiff(*src0, f0), 0.0f);
  EXPECT_EQ(worstDiff(*src1, f1), 0.0f);
  f.release();
}

// Bands filtered without the grid give proc's rows bit for bit, whatever the cut: one-row
// bands, bands that end inside a slab, the first and last rows, three channels (the
// vector slice, widths with and without a tail) and two (the plain one); setupBands
// allocates no grid.
TEST(BilateralGrid, BandsWithoutTheGridMatchProc) {
  struct Case {
    int w, h, channels, s;
    float sample;
    std::vector<int> cuts;  // band ends
  } cases[] = {
      {203, 157, 3, 4, 0.05f, {1, 2, 9, 40, 41, 100, 156, 157}},
      {64, 61, 3, 9, 0.013f, {61}},
      {37, 50, 2, 2, 0.2f, {3, 4, 5, 17, 49, 50}},
      {16, 8, 3, 5, 0.3f, {5, 8}},
  };
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  for (const Case& c : cases) {
    std::vector<Plane> src;
    for (int p = 0; p < c.channels; ++p)
      src.push_back(makePlane(c.w, c.h, [&](int x, int y) { return 0.5f + 0.4f * std::sin(0.13f * x * (p + 1) + 0.05f * y) * u(rng); }));
    Plane guide = makePlane(c.w, c.h, [&](int x, int y) { return 0.5f + 0.45f * std::cos(0.07f * x - 0.11f * y); });
    std::vector<Plane> want, got;
    GIMG<float>* in[BilateralFilterCn::kMaxChannels];
    GIMG<float>* wantPtrs[BilateralFilterCn::kMaxChannels];
    GIMG<float>* gotPtrs[BilateralFilterCn::kMaxChannels];
    for (int p = 0; p < c.channels; ++p) {
      in[p] = src[static_cast<std::size_t>(p)].get();
      want.push_back(makePlane(c.w, c.h, [](int, int) { return -1.0f; }));
      got.push_back(makePlane(c.w, c.h, [](int, int) { return -1.0f; }));
      wantPtrs[p] = want.back().get();
      gotPtrs[p] = got.back().get();
    }
    BilateralFilterCn whole, bands;
    ASSERT_EQ(whole.setup(c.channels, c.w, c.h, c.s, 0.0f, 1.0f, c.sample), 0);
    ASSERT_EQ(whole.proc(in, wantPtrs, guide.get()), 0);
    ASSERT_EQ(bands.setupBands(c.channels, c.w, c.h, c.s, 0.0f, 1.0f, c.sample), 0);
    EXPECT_EQ(bands.grid(), nullptr);
    const BilateralFilterCn::Bands run(bands, in, gotPtrs, guide.get());
    std::vector<float> memory(BilateralFilterCn::Bands::memoryFloats(bands.shape(), c.channels));
    int from = 0;
    for (int to : c.cuts) {
      run.run(from, to, memory.data());
      from = to;
    }
    for (int p = 0; p < c.channels; ++p)
      EXPECT_TRUE(samePixels(*wantPtrs[p], *gotPtrs[p])) << c.w << "x" << c.h << " s " << c.s << " plane " << p;
    whole.release();
  }
}

// Three planes go through kernels of their own (the vector splat, y pass and slice of
// four-float cells); a fourth plane beside them takes the plain lane loops. Both must give
// the first three planes bit for bit, as one grid and in bands: widths with and without a
// tail of the slice's eight pixels, guide axes shallow, odd and deep, values outside the
// range and exact zeros.
TEST(BilateralGrid, ThreePlanesComeOutAsTheFirstThreeOfFour) {
  struct Case {
    int w, h, s;
    float sample;
  } cases[] = {{203, 61, 4, 0.05f}, {64, 37, 5, 0.07f}, {37, 50, 2, 0.3f}, {18, 21, 3, 0.013f}, {29, 17, 4, 0.5f}};
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> u(-0.1f, 1.1f);
  for (const Case& c : cases) {
    std::vector<Plane> src;
    for (int p = 0; p < 4; ++p)
      src.push_back(makePlane(c.w, c.h, [&](int x, int y) {
        const float v = 0.5f + 0.45f * std::sin(0.11f * x * (p + 1) - 0.07f * y) + 0.1f * u(rng);
        return (x + y) % 7 == 0 ? 0.0f : v;
      }));
    const GIMG<float>* guide = src[1].get();
    const auto run = [&](int channels, bool bands) {
      std::vector<Plane> out;
      GIMG<float>* in[4];
      GIMG<float>* dst[4];
      for (int p = 0; p < channels; ++p) {
        in[p] = src[static_cast<std::size_t>(p)].get();
        out.push_back(makePlane(c.w, c.h, [](int, int) { return -1.0f; }));
        dst[p] = out.back().get();
      }
      BilateralFilterCn f;
      if (bands) {
        EXPECT_EQ(f.setupBands(channels, c.w, c.h, c.s, 0.0f, 1.0f, c.sample), 0);
        const BilateralFilterCn::Bands b(f, in, dst, guide);
        std::vector<float> memory(BilateralFilterCn::Bands::memoryFloats(f.shape(), channels));
        b.run(0, c.h / 3, memory.data());
        b.run(c.h / 3, c.h, memory.data());
      } else {
        EXPECT_EQ(f.setup(channels, c.w, c.h, c.s, 0.0f, 1.0f, c.sample), 0);
        EXPECT_EQ(f.proc(in, dst, guide), 0);
        f.release();
      }
      return out;
    };
    for (bool bands : {false, true}) {
      const std::vector<Plane> three = run(3, bands), four = run(4, bands);
      for (int p = 0; p < 3; ++p)
        EXPECT_TRUE(samePixels(*three[static_cast<std::size_t>(p)], *four[static_cast<std::size_t>(p)]))
            << c.w << "x" << c.h << " s " << c.s << " sample " << c.sample << (bands ? " bands" : " grid")
            << " plane " << p;
    }
  }
}

TEST(BilateralGrid, DamagedGridGuardIsReportedAs104) {
  BilateralFilterCn f;
  ASSERT_EQ(f.setup(2, 16, 16, 2, 0.0f, 1.0f, 0.25f), 0);
  float* damaged = f.grid();
  damaged[f.shape().cells() * 3] = 0.0f;
  try {
    f.release();
    FAIL() << "damaged guard not reported";
  } catch (int code) {
    EXPECT_EQ(code, 104);
  }
  EXPECT_EQ(f.grid(), nullptr);
  EXPECT_NO_THROW(f.release());
  delete[] damaged;  // the test owns the array the filter left alone
}

}  // namespace
