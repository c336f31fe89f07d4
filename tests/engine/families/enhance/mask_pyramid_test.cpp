#include "families/enhance/mask_pyramid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "allocation_countdown.h"
#include "families/enhance/guided_upsample_2x.h"

namespace {

using Plane8 = GIMG<unsigned char>;

// A plane whose region is inset in its buffer by (1, 2), filled from fn(x, y).
std::unique_ptr<Plane8> inset(int w, int h, const std::function<int(int, int)>& fn) {
  auto p = std::make_unique<Plane8>(w + 3, h + 3);
  for (int y = 0; y < p->height; ++y)
    for (int x = 0; x < p->width; ++x) p->row(y)[x] = 0xEE;
  p->shiftRoi(1, 2);
  p->roiWidth = w;
  p->roiHeight = h;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p->roiRow(y)[x] = static_cast<unsigned char>(fn(x, y));
  return p;
}

std::vector<unsigned char> samples(const Plane8& p) {
  std::vector<unsigned char> v;
  for (int y = 0; y < p.roiHeight; ++y) v.insert(v.end(), p.roiRow(y), p.roiRow(y) + p.roiWidth);
  return v;
}

// Level 0 of a pyramid: three colour planes with a bright disc, a label plane and a mask.
struct Planes {
  std::unique_ptr<Plane8> p[5];
  Planes(int w, int h, unsigned seed = 1) {
    auto noise = [seed](int x, int y, int c) { return static_cast<int>((x * 73856093u ^ y * 19349663u ^ (c + seed) * 83492791u) % 23u); };
    for (int c = 0; c < 3; ++c)
      p[c] = inset(w, h, [=](int x, int y) {
        const bool inside = std::hypot(x - 0.45 * w, y - 0.55 * h) < 0.3 * std::min(w, h);
        return (inside ? 180 + 20 * c : 40 + 10 * c) + noise(x, y, c);
      });
    p[3] = inset(w, h, [](int x, int y) { return (x / 3 + 5 * (y / 4)) % 7; });
    p[4] = inset(w, h, [](int x, int y) { return (x * 31 + y * 17) % 256; });
    for (int c = 0; c < 3; ++c) colour[c] = p[c].get();
  }
  Plane8* colour[3];
  int build(MaskPyr& pyr, int levels) { return pyr.build(colour, p[3].get(), p[4].get(), levels); }
};

// The level below, written out: smoothed (colour) or not, decimated, edge repeated.
std::vector<unsigned char> expectedLevel(const Plane8& finer, bool smooth, int W, int H) {
  auto at = [&](int x, int y) { return int(finer.roiRow(y)[x]); };
  auto source = [&](int x, int y) {
    if (!smooth || x == 0 || y == 0 || x == W - 1 || y == H - 1) return at(x, y);
    int sum = 0;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) sum += (2 - std::abs(dx)) * (2 - std::abs(dy)) * at(x + dx, y + dy);
    return static_cast<int>(std::nearbyint(sum / 16.0));
  };
  const int w = (W + 1) / 2, h = (H + 1) / 2;
  std::vector<unsigned char> v;
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) {
      const int rr = (H % 2 && r == h - 1) ? r - 1 : r, cc = (W % 2 && c == w - 1) ? c - 1 : c;
      v.push_back(static_cast<unsigned char>(source(2 * cc, 2 * rr)));
    }
  return v;
}

TEST(MaskPyramid, BuildsLevelsBySmoothingAndDecimation) {
  struct Case { int w, h, levels, built; };
  for (const Case c : {Case{101, 100, 3, 3}, Case{100, 100, 1, 1}, Case{7, 5, 5, 3}, Case{2, 9, 4, 1}, Case{64, 48, 5, 5}}) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    Planes planes(c.w, c.h);
    MaskPyr pyr;
    ASSERT_EQ(planes.build(pyr, c.levels), 0);
    ASSERT_EQ(pyr.levels, c.built);
    for (int p = 0; p < 5; ++p) EXPECT_EQ(pyr.image[p][0], planes.p[p].get());
    for (int k = 1; k <= c.built; ++k) {
      const int W = pyr.image[4][k - 1]->roiWidth, H = pyr.image[4][k - 1]->roiHeight;
      for (int p = 0; p < 5; ++p) {
        SCOPED_TRACE(testing::Message() << "level " << k << " plane " << p);
        ASSERT_EQ(pyr.image[p][k]->roiWidth, (W + 1) / 2);
        ASSERT_EQ(pyr.image[p][k]->roiHeight, (H + 1) / 2);
        EXPECT_EQ(samples(*pyr.image[p][k]), expectedLevel(*pyr.image[p][k - 1], p < 3, W, H));
      }
    }
    for (int k = c.built + 1; k <= MaskPyr::kMaxLevels; ++k)
      for (int p = 0; p < 5; ++p) EXPECT_EQ(pyr.image[p][k], nullptr);
  }
  // A 101 x 100 mask: 51 x 50, the last column a copy of column 49 (source column 98).
  Planes planes(101, 100);
  MaskPyr pyr;
  ASSERT_EQ(planes.build(pyr, 1), 0);
  const Plane8& m = *pyr.image[4][1];
  ASSERT_EQ(m.roiWidth, 51);
  ASSERT_EQ(m.roiHeight, 50);
  for (int r = 0; r < 50; ++r) {
    EXPECT_EQ(m.roiRow(r)[50], m.roiRow(r)[49]);
    EXPECT_EQ(m.roiRow(r)[49], planes.p[4]->roiRow(2 * r)[98]);
  }
}

TEST(MaskPyramid, RefusedBuildsChangeNothing) {
  Planes planes(20, 16), other(20, 15);
  MaskPyr pyr;
  ASSERT_EQ(planes.build(pyr, 2), 0);
  Plane8* before[5][6];
  std::copy(&pyr.image[0][0], &pyr.image[0][0] + 30, &before[0][0]);
  Plane8* mixed[3] = {planes.colour[0], other.colour[1], planes.colour[2]};
  const std::function<int()> refused[] = {
      [&] { return planes.build(pyr, 6); },
      [&] { return planes.build(pyr, -1); },
      [&] { return pyr.build(planes.colour, planes.p[3].get(), nullptr, 1); },
      [&] { return pyr.build(mixed, planes.p[3].get(), planes.p[4].get(), 1); },
  };
  for (const auto& call : refused) {
    EXPECT_EQ(call(), 1);
    EXPECT_EQ(pyr.levels, 2);
    EXPECT_TRUE(std::equal(&pyr.image[0][0], &pyr.image[0][0] + 30, &before[0][0]));
  }
}

TEST(MaskPyramid, LevelZeroOnlyRecordsThePlanes) {
  Planes planes(12, 10);
  MaskPyr pyr;
  ASSERT_EQ(planes.build(pyr, 0), 0);
  EXPECT_EQ(pyr.levels, 0);
  EXPECT_EQ(pyr.image[4][0], planes.p[4].get());
  EXPECT_EQ(pyr.image[4][1], nullptr);
  const std::vector<unsigned char> mask = samples(*planes.p[4]);
  for (int k : {-1, 0, 1, 3}) pyr.expandLevel(k);
  EXPECT_EQ(samples(*planes.p[4]), mask);
  pyr.release();
  EXPECT_EQ(pyr.levels, -1);
  EXPECT_EQ(pyr.image[4][0], nullptr);
  EXPECT_EQ(samples(*planes.p[4]), mask);
}

// expandLevel is the guided upsampler from level j into j - 1 under the colour planes
// of level j - 1, j = min(k, levels); expanded level by level a coarse mask of the disc
// comes back with the disc's full-resolution edge.
TEST(MaskPyramid, ExpandsTheMaskUnderTheColourPlanes) {
  const int W = 83, H = 67;
  Planes planes(W, H);
  MaskPyr pyr;
  ASSERT_EQ(planes.build(pyr, 3), 0);
  // The coarsest mask: the disc as the coarsest colour plane shows it.
  Plane8& coarse = *pyr.image[4][3];
  for (int y = 0; y < coarse.roiHeight; ++y)
    for (int x = 0; x < coarse.roiWidth; ++x) coarse.roiRow(y)[x] = pyr.image[0][3]->roiRow(y)[x] > 110 ? 255 : 0;

  // k beyond the levels expands from the coarsest level: the same as the upsampler.
  auto copy = inset(pyr.image[4][2]->roiWidth, pyr.image[4][2]->roiHeight,
                    [&](int x, int y) { return pyr.image[4][2]->roiRow(y)[x]; });
  Plane8* low[] = {pyr.image[4][3]};
  Plane8* high[] = {copy.get()};
  Plane8* guides[] = {pyr.image[0][2], pyr.image[1][2], pyr.image[2][2]};
  ASSERT_EQ(CUpSampleVL2X(low, high, 1, guides, 3, 9.0f), 1);
  pyr.expandLevel(9);
  EXPECT_EQ(samples(*pyr.image[4][2]), samples(*copy));

  // Expanded into level 0, a level-1 mask of the disc comes back with the disc's
  // full-resolution edge wherever the upsampler writes; elsewhere the caller's mask keeps
  // its values.
  Plane8& half = *pyr.image[4][1];
  for (int y = 0; y < half.roiHeight; ++y)
    for (int x = 0; x < half.roiWidth; ++x) half.roiRow(y)[x] = pyr.image[0][1]->roiRow(y)[x] > 110 ? 255 : 0;
  pyr.expandLevel(1);
  int agree = 0, written = 0;
  for (int y = 1; y <= 2 * (H / 2) - 4; ++y)
    for (int x = 1; x <= 2 * (W / 2) - 4; ++x) {
      const int m = planes.p[4]->roiRow(y)[x];
      const bool disc = planes.p[0]->roiRow(y)[x] > 110;
      ++written;
      agree += disc ? m > 200 : m < 55;
    }
  EXPECT_GT(agree, written * 99 / 100);
  EXPECT_EQ(planes.p[4]->roiRow(H - 1)[W - 1], ((W - 1) * 31 + (H - 1) * 17) % 256);
  EXPECT_EQ(planes.p[4]->roiRow(1)[0], 17);
}

TEST(MaskPyramid, DownsamplerOnSmallPlanes) {
  // With the Gaussian, sources under 3 pixels have no inner pixels: plain decimation.
  auto s = inset(2, 2, [](int x, int y) { return 10 * x + 100 * y + 7; });
  auto d = inset(1, 1, [](int, int) { return 0; });
  EXPECT_EQ(CDnsampleVL2X(s.get(), d.get(), true), 1);
  EXPECT_EQ(d->roiRow(0)[0], 7);
  auto s5 = inset(5, 5, [](int x, int y) { return x == 2 && y == 2 ? 160 : 0; });
  auto d3 = inset(3, 3, [](int, int) { return 1; });
  EXPECT_EQ(CDnsampleVL2X(s5.get(), d3.get(), true), 1);
  // Rows and columns 0 and 2 of the smoothed plane; the last row and column (5 / 2 = 2
  // of 3) are not written.
  EXPECT_EQ(samples(*d3), (std::vector<unsigned char>{0, 0, 1, 0, 40, 1, 1, 1, 1}));
  EXPECT_EQ(CDnsampleVL2X(s5.get(), d3.get(), false), 1);
  EXPECT_EQ(samples(*d3), (std::vector<unsigned char>{0, 0, 1, 0, 160, 1, 1, 1, 1}));
  EXPECT_EQ(CDnsampleVL2X(nullptr, d3.get(), false), 0);
}

TEST(MaskPyramid, ReleaseReportsADamagedLevel) {
  Planes planes(16, 16);
  MaskPyr pyr;
  ASSERT_EQ(planes.build(pyr, 2), 0);
  Plane8& level = *pyr.image[3][1];
  level.row(level.height)[0] = 0;  // written past the plane
  unsigned char* damaged = level.base;  // stays allocated once reported; freed below
  const bool fromImageAllocator = level.ippAllocated;
  EXPECT_THROW(
      try { pyr.release(); } catch (int code) {
        EXPECT_EQ(code, 103);
        throw;
      },
      int);
  EXPECT_EQ(pyr.levels, -1);
  for (auto& plane : pyr.image)
    for (Plane8* p : plane) EXPECT_EQ(p, nullptr);
  if (fromImageAllocator)
    prim::freeImage(damaged);
  else
    delete[] damaged;
}

// Allocation failures leave the caller's planes alone; what was built stays consistent
// and is freed by the next release or the destructor.
TEST(MaskPyramid, AllocationFailureKeepsACleanPyramid) {
  Planes planes(40, 30);
  std::vector<std::vector<unsigned char>> before;
  for (auto& p : planes.p) before.push_back(samples(*p));
  MaskPyr pyr;
  const int failing = allocationFailuresLeaveDataAlone(
      [] { imgdetail::plainAllocationFails() = true; },
      [&] { planes.build(pyr, 3); },
      [&] {
        imgdetail::plainAllocationFails() = false;
        for (int k = 1; k <= pyr.levels; ++k)
          for (int p = 0; p < 5; ++p)
            if (!pyr.image[p][k]) return false;
        for (int p = 0; p < 5; ++p)
          if (samples(*planes.p[p]) != before[p]) return false;
        return pyr.levels >= 0 && pyr.levels < 3;
      });
  imgdetail::plainAllocationFails() = false;
  EXPECT_GT(failing, 0);
  EXPECT_EQ(pyr.levels, 3);
}

}  // namespace
