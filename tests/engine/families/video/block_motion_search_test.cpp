/*
 * Tests block motion searches mainly on synthetic frames whose displacement is known, because each
 * shows one texture moved by a chosen amount. The linear search returns one velocity that is
 * multiplied by the frame distance, the per-frame search one vector for each neighbour, and the
 * field search one velocity measured against two references. Frames go in as an array of 2n + 1
 * with the centre at index n, or as separate pointers for fields. For noise, where no motion is
 * known, a plain reference search supplies the expected vector.
 */
#include "families/video/block_motion_search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "plane_records.h"

namespace {

// The block leaves 24 pixels free left and right, 22 above and 30 below. The farthest reach tested
// is distance 4 times displacement 4, or 16 pixels, so compared blocks stay inside the frame.
constexpr int kSize = 64, kX = 24, kY = 22;
const IppiSize kBlock{16, 12};

// Smooth texture: the SAD falls steadily towards the true displacement.
double texture(double x, double y) {
  // The amplitudes add up to 110, so values lie between 18 and 238 and fit a byte. Scaled by 128
  // they reach at most 30464, within int16_t.
  return 128 + 50 * std::sin(0.31 * x + 0.05 * y) + 40 * std::cos(0.27 * y - 0.11 * x) + 20 * std::sin(0.13 * (x + y));
}

// Frame whose content is the texture moved by (sx, sy): pixel (x, y) shows texture(x - sx, y - sy).
template <class T>
std::unique_ptr<OwnedPlanes3<T>> shifted(int sx, int sy, double scale = 1.0) {
  auto f = std::make_unique<OwnedPlanes3<T>>(kSize, kSize);
  // Channel 0 alone carries the motion; the constant 9 in the others adds nothing to a difference.
  f->fill([&](int c, int x, int y) { return c == 0 ? std::lround(scale * texture(x - sx, y - sy)) : 9; });
  return f;
}

template <class T>
std::vector<PlaneImage3<T>> records(const std::vector<std::unique_ptr<OwnedPlanes3<T>>>& frames) {
  std::vector<PlaneImage3<T>> r;
  for (auto& f : frames) r.push_back(f->rec);
  return r;
}

TEST(BlockMotionSearch, LinearFindsTheVelocityOfAMovingTexture) {
  // Range 4 puts the grid on -3, -1, 1, 3 and range 3 on -2, 0, 2; the refinement then moves both
  // coordinates by one. So (-3, 1) is a grid point, while (-4, 2) is reached only by refining, for
  // instance from (-3, 1).
  struct Case { int vx, vy, rx, ry; } cases[] = {{1, -1, 4, 4}, {2, 2, 4, 4}, {-3, 1, 4, 4}, {-4, 2, 4, 4},
                                                 {1, 2, 4, 3}, {-2, -3, 4, 3}, {0, 0, 3, 3}};
  for (const Case& c : cases) {
    const int n = 2;
    std::vector<std::unique_ptr<OwnedPlanes3<uint8_t>>> f;
    for (int k = -n; k <= n; ++k) f.push_back(shifted<uint8_t>(k * c.vx, k * c.vy));
    auto rec = records(f);
    int dx = 99, dy = 99;
    EXPECT_EQ(searchMotionLinear8u(rec.data(), n, kX, kY, kBlock, c.rx, c.ry, &dx, &dy), 1);
    EXPECT_EQ(dx, c.vx) << c.vx << "," << c.vy;
    EXPECT_EQ(dy, c.vy) << c.vx << "," << c.vy;

    // The same on single planes and on 16-bit samples.
    std::vector<PlaneImage<uint8_t>> planes;
    for (auto& r : rec) planes.push_back(r.plane(0));
    searchMotionLinearPlane8u(planes.data(), n, kX, kY, kBlock, c.rx, c.ry, &dx, &dy);
    // Packs both coordinates into one number, unambiguous while dy stays within 4 of zero: (-3, 1)
    // becomes -299.
    EXPECT_EQ(dx * 100 + dy, c.vx * 100 + c.vy);
    std::vector<std::unique_ptr<OwnedPlanes3<int16_t>>> g;
    for (int k = -n; k <= n; ++k) g.push_back(shifted<int16_t>(k * c.vx, k * c.vy, 128.0));
    auto rec16 = records(g);
    searchMotionLinear16s(rec16.data(), n, kX, kY, kBlock, c.rx, c.ry, &dx, &dy);
    EXPECT_EQ(dx * 100 + dy, c.vx * 100 + c.vy);
    std::vector<PlaneImage<int16_t>> planes16;
    for (auto& r : rec16) planes16.push_back(r.plane(0));
    searchMotionLinearPlane16s(planes16.data(), n, kX, kY, kBlock, c.rx, c.ry, &dx, &dy);
    EXPECT_EQ(dx * 100 + dy, c.vx * 100 + c.vy);
  }
}

TEST(BlockMotionSearch, PerFrameGivesEachNeighbourItsOwnVector) {
  const int n = 2;
  // These displacements fit no common velocity, so each frame has to be searched separately. Entry
  // 2 is the centre, which must report (0, 0).
  const int sx[] = {3, -1, 0, 2, -4}, sy[] = {1, -3, 0, 0, 4};
  std::vector<std::unique_ptr<OwnedPlanes3<uint8_t>>> f;
  std::vector<std::unique_ptr<OwnedPlanes3<int16_t>>> g;
  for (int k = 0; k <= 2 * n; ++k) {
    f.push_back(shifted<uint8_t>(sx[k], sy[k]));
    g.push_back(shifted<int16_t>(sx[k], sy[k], 100.0));
  }
  // The centre shows the texture unmoved; frame k shows it moved by (sx, sy).
  auto rec = records(f);
  auto rec16 = records(g);
  int dx[5], dy[5], dx16[5], dy16[5];
  EXPECT_EQ(searchMotionPerFrame8u(rec.data(), n, kX, kY, kBlock, 4, 4, dx, dy), 1);
  searchMotionPerFrame16s(rec16.data(), n, kX, kY, kBlock, 4, 4, dx16, dy16);
  for (int k = 0; k <= 2 * n; ++k) {
    EXPECT_EQ(dx[k], sx[k]) << k;
    EXPECT_EQ(dy[k], sy[k]) << k;
    EXPECT_EQ(dx16[k], sx[k]) << k;
    EXPECT_EQ(dy16[k], sy[k]) << k;
  }
}

TEST(BlockMotionSearch, FieldsCompareOddAndEvenDistancesWithTheirReference) {
  const int vx = 1, vy = -1;
  // Odd fields follow the texture, even fields its negative: only the right reference
  // per distance gives a zero cost at the true velocity.
  auto field = [&](int k) {
    auto f = std::make_unique<OwnedPlanes3<uint8_t>>(kSize, kSize);
    f->fill([&](int, int x, int y) {
      const double v = texture(x - k * vx, y - k * vy);
      return std::lround((k & 1) ? v : 255 - v);
    });
    return f;
  };
  auto E = field(0), O = field(-1);  // O: the odd-distance reference, the texture unmoved
  // The content from field(-1) is moved by one step, so it is overwritten with the unmoved texture
  // that odd distances are measured against.
  O->fill([&](int, int x, int y) { return std::lround(texture(x, y)); });
  std::vector<std::unique_ptr<OwnedPlanes3<uint8_t>>> m, p;
  for (int k = 1; k <= 4; ++k) {
    // Index i holds distance i + 1, so m[0] and m[2] belong with O, m[1] and m[3] with E.
    m.push_back(field(-k));
    p.push_back(field(k));
  }
  int dx = 99, dy = 99;
  EXPECT_EQ(searchMotionFields8u(&E->rec, &O->rec, &m[0]->rec, &m[1]->rec, &m[2]->rec, &m[3]->rec, &p[0]->rec,
                                 &p[1]->rec, &p[2]->rec, &p[3]->rec, kX, kY, kBlock, 4, 4, &dx, &dy),
            1);
  EXPECT_EQ(dx, vx);
  EXPECT_EQ(dy, vy);
  PlaneImage<uint8_t> pl[10];
  const OwnedPlanes3<uint8_t>* all[10] = {E.get(), O.get(), m[0].get(), m[1].get(), m[2].get(),
                                          m[3].get(), p[0].get(), p[1].get(), p[2].get(), p[3].get()};
  for (int i = 0; i < 10; ++i) pl[i] = all[i]->rec.plane(0);
  // Reset to a value outside the range, so the previous answer cannot pass for this call's.
  dx = dy = 99;
  searchMotionFieldsPlane8u(&pl[0], &pl[1], &pl[2], &pl[3], &pl[4], &pl[5], &pl[6], &pl[7], &pl[8], &pl[9], kX, kY,
                            kBlock, 4, 4, &dx, &dy);
  EXPECT_EQ(dx * 100 + dy, vx * 100 + vy);
}

// Explicit search of the grid and the diagonal refinement over a cost function.
void referenceSearch(int rx, int ry, const std::function<double(int, int)>& cost, int* ox, int* oy) {
  double best = 1e50;
  int bx = 0, by = 0;
  std::vector<std::pair<int, int>> grid;
  for (int vy = 1 - ry; vy < ry; vy += 2)
    for (int vx = 1 - rx; vx < rx; vx += 2) grid.push_back({vx, vy});
  // The strict comparison lets the first of equal points win, in row order from the most negative
  // vy and vx.
  for (auto [vx, vy] : grid)
    if (cost(vx, vy) < best) best = cost(vx, vy), bx = vx, by = vy;
  const int cx = bx, cy = by;
  for (auto [vx, vy] : {std::pair{cx - 1, cy - 1}, {cx + 1, cy - 1}, {cx - 1, cy + 1}, {cx + 1, cy + 1}})
    if (cost(vx, vy) < best) best = cost(vx, vy), bx = vx, by = vy;
  *ox = bx;
  *oy = by;
}

TEST(BlockMotionSearch, NoiseFramesFollowTheGridAndDiagonalRefinement) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> u(0, 255);
  for (int trial = 0; trial < 20; ++trial) {
    // Twenty trials cover all 16 pairs of ranges from 1 to 4, while n alternates between 1 and 2.
    const int n = 1 + trial % 2, rx = 1 + trial % 4, ry = 1 + (trial / 4) % 4;
    std::vector<std::unique_ptr<OwnedPlanes3<uint8_t>>> f;
    for (int k = 0; k <= 2 * n; ++k) {
      f.push_back(std::make_unique<OwnedPlanes3<uint8_t>>(kSize, kSize));
      // Every channel gets noise but sadAt reads channel 0, so a search that counted the other
      // channels too would disagree.
      f.back()->fill([&](int, int, int) { return u(rng); });
    }
    auto rec = records(f);
    auto sadAt = [&](int k, int vx, int vy) {
      double s = 0;
      for (int j = 0; j < kBlock.height; ++j)
        for (int i = 0; i < kBlock.width; ++i)
          s += std::abs(f[n]->at(0, kX + i, kY + j) - f[k]->at(0, kX + vx + i, kY + vy + j));
      return s;
    };
    int ex, ey, dx, dy;
    referenceSearch(
        rx, ry,
        [&](int vx, int vy) {
          double s = 0;
          // Earlier frames are displaced against the candidate velocity and later ones along it, j
          // times at distance j.
          for (int j = 1; j <= n; ++j) s += sadAt(n - j, -j * vx, -j * vy) + sadAt(n + j, j * vx, j * vy);
          return s;
        },
        &ex, &ey);
    searchMotionLinear8u(rec.data(), n, kX, kY, kBlock, rx, ry, &dx, &dy);
    EXPECT_EQ(dx * 100 + dy, ex * 100 + ey) << trial;
    int pdx[5], pdy[5];
    searchMotionPerFrame8u(rec.data(), n, kX, kY, kBlock, rx, ry, pdx, pdy);
    for (int k = 0; k <= 2 * n; ++k) {
      if (k == n) {
        EXPECT_EQ(pdx[k] * 100 + pdy[k], 0);
        continue;
      }
      referenceSearch(rx, ry, [&](int vx, int vy) { return sadAt(k, vx, vy); }, &ex, &ey);
      EXPECT_EQ(pdx[k] * 100 + pdy[k], ex * 100 + ey) << trial << " " << k;
    }
  }
}

TEST(BlockMotionSearch, FeaturelessBlockKeepsTheFirstGridPoint) {
  OwnedPlanes3<uint8_t> flat(kSize, kSize);
  flat.fill([](int, int, int) { return 77; });
  PlaneImage3<uint8_t> rec[3] = {flat.rec, flat.rec, flat.rec};
  int dx, dy;
  searchMotionLinear8u(rec, 1, kX, kY, kBlock, 4, 4, &dx, &dy);
  // Every cost is 0, so nothing beats the first grid point, (-3, -3), and the refinement cannot
  // improve on it. With a vertical range of 3 the first point is (-3, -2).
  EXPECT_EQ(dx * 100 + dy, -303);
  searchMotionLinear8u(rec, 1, kX, kY, kBlock, 4, 3, &dx, &dy);
  EXPECT_EQ(dx * 100 + dy, -302);
  // Ranges 1 and 1: the grid is (0, 0) alone; a true motion of (1, 0) cannot be returned.
  auto a = shifted<uint8_t>(-1, 0), b = shifted<uint8_t>(0, 0), c = shifted<uint8_t>(1, 0);
  PlaneImage3<uint8_t> moving[3] = {a->rec, b->rec, c->rec};
  searchMotionLinear8u(moving, 1, kX, kY, kBlock, 1, 1, &dx, &dy);
  // Only (0, 0) and its four diagonal neighbours can be returned here, so both magnitudes must
  // agree.
  EXPECT_TRUE(std::abs(dx) == std::abs(dy) && std::abs(dx) <= 1) << dx << "," << dy;
  // An empty grid refines around (0, 0).
  searchMotionLinear8u(moving, 1, kX, kY, kBlock, 0, 0, &dx, &dy);
  // With no grid point (0, 0) is never measured, so the best cost is still the start value and a
  // diagonal wins.
  EXPECT_TRUE(std::abs(dx) == 1 && std::abs(dy) == 1) << dx << "," << dy;
}

TEST(BlockMotionSearch, SadIsExactForExtremeSamples) {
  OwnedPlane<int16_t> a(300, 2, [](int x, int) { return x % 2 ? 32767 : -32768; });
  OwnedPlane<int16_t> b(300, 2, [](int x, int) { return x % 2 ? -32768 : 32767; });
  // Each of the 600 differences has magnitude 65535, too wide for 16 bits, and the signs
  // alternate, so wrapping or adding before taking magnitudes would miss the total.
  EXPECT_EQ(blockSad16s(a.rec.data, a.rec.step, b.rec.data, b.rec.step, {300, 2}), 600.0 * 65535.0);
  OwnedPlane<uint8_t> c(40, 3, [](int, int) { return 255; }), d(40, 3, [](int, int) { return 0; });
  EXPECT_EQ(blockSad8u(c.rec.data, c.rec.step, d.rec.data, d.rec.step, {40, 3}), 120.0 * 255.0);
}

}  // namespace
