/*
 * Checks the block-matching base class through a subclass that records instead of filtering. The
 * sweep hands TFdoABlock a reference position, a window origin, the reference energy and a
 * distance map; the recorder keeps what the tests asked for, and they recompute the same values by
 * brute force. Other cases look at the summed tables of squares, the refusals, the division of the
 * rows into bands and the way an allocation failure gets out. Block 8, window 32 and step 3 are
 * the geometry behind most of the numbers.
 */
#include "families/denoise/nl_base.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "noisy_photo.h"
#include "prim/core.h"

using namespace noisyphoto;

namespace {

// Records the distance map of chosen references (the first visit of each).
class MapRecorder : public CNLBase {
 public:
  using CNLBase::CNLBase;
  struct Seen {
    int originX, originY;
    float refEnergy;
    std::vector<float> map;
  };
  std::set<std::pair<int, int>> wanted;
  std::map<std::pair<int, int>, Seen> seen;
  std::set<std::pair<int, int>> visited;
  std::vector<int> groupsSeen;  // group rows of every band, in band order
  std::mutex lock;

 protected:
  // The recorder itself stands in for the thread buffer. Nothing is allocated, so
  // deleteThreadBuffer must stay empty, and since the calls share one object their records are
  // guarded by the lock.
  void* newThreadBuffer(const Band&) override { return this; }
  int TFdoABlock(void*, int x, int y, int originX, int originY, float refEnergy, GIMG<float>* map) override {
    std::lock_guard<std::mutex> g(lock);
    visited.insert({x, y});
    // Rows are appended without padding, so displacement (dx, dy) is found at dy * width + dx once
    // the sweep is over and the map is gone.
    if (wanted.count({x, y}) && !seen.count({x, y})) {
      Seen s{originX, originY, refEnergy, {}};
      for (int r = 0; r < map->height; ++r) s.map.insert(s.map.end(), map->row(r), map->row(r) + map->width);
      seen[{x, y}] = s;
    }
    return 0;
  }
  void deleteThreadBuffer(void*) override {}
};

// The shift by p gives the planes different content, so a distance that mixed up planes or left
// one out would not match. The fixed seed makes the values repeatable.
std::vector<Plane> randomPlanes(int n, int w, int h, float base, float spread, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> u(-spread, spread);
  std::vector<Plane> planes;
  for (int p = 0; p < n; ++p) {
    Plane pl = newPlane(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) pl->row(y)[x] = base + 0.3f * std::sin(0.1f * x + p) * std::cos(0.07f * y) + u(gen);
    planes.push_back(std::move(pl));
  }
  return planes;
}

TEST(NLBase, DistanceMapsAreTheBlockDistances) {
  const int w = 90, h = 75;
  for (int n = 1; n <= 3; ++n) {
    auto planes = randomPlanes(n, w, h, 0.5f, 0.1f, 7 + n);
    GIMG<float>* raw[3] = {};
    for (int p = 0; p < n; ++p) raw[p] = planes[p].get();
    MapRecorder rec;
    // interior, left/top edge, right/bottom clamped references
    rec.wanted = {{42, 39}, {0, 0}, {w - 8, h - 8}, {3, h - 8}};
    // 82 and 67 are the last positions where an 8 x 8 block fits in 90 x 75. Neither is a multiple
    // of the step 3, so the sweep gets there only by clamping its last reference.
    ASSERT_EQ(rec.proc(raw, n), 0);
    for (auto ref : rec.wanted) {
      ASSERT_TRUE(rec.seen.count(ref)) << ref.first << "," << ref.second;
      const auto& s = rec.seen[ref];
      double refEnergy = 0;
      for (int p = 0; p < n; ++p)
        for (int r = 0; r < 8; ++r)
          for (int c = 0; c < 8; ++c) refEnergy += std::pow(raw[p]->row(ref.second + r)[ref.first + c], 2.0);
      EXPECT_NEAR(s.refEnergy, refEnergy, 1e-4 * refEnergy);
      for (int dy = 0; dy < 32; ++dy)
        for (int dx = 0; dx < 32; ++dx) {
          const float got = s.map[dy * 32 + dx];
          // A block of 8 fits in the window of 32 at displacements 0 to 24. Beyond that the map
          // holds the bare reference energy, the distance to a block of zeros, so the entries are
          // defined but are no real candidates.
          if (dx > 24 || dy > 24) {
            EXPECT_NEAR(got, refEnergy, 1e-4 * refEnergy);
            continue;
          }
          double ssd = 0;
          for (int p = 0; p < n; ++p)
            for (int r = 0; r < 8; ++r)
              for (int c = 0; c < 8; ++c) {
                const double d = raw[p]->row(ref.second + r)[ref.first + c] -
                                 raw[p]->row(s.originY + dy + r)[s.originX + dx + c];
                ssd += d * d;
              }
          // The tolerance follows the block energy and not the distance, because a distance near
          // zero, as at the reference itself, could not meet a relative bound.
          ASSERT_NEAR(got, ssd, 1e-4 * refEnergy + 1e-6) << n << " planes, ref " << ref.first << "," << ref.second
                                                         << " at " << dx << "," << dy;
        }
    }
    // Every pixel is covered by some reference block.
    std::vector<char> covered(w * h, 0);
    // Without the clamped references the edge would be missed: at step 3 the last regular column
    // is 81, whose block ends at 88, leaving column 89 of 90 uncovered.
    for (auto v : rec.visited)
      for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) covered[(v.second + r) * w + v.first + c] = 1;
    EXPECT_EQ(std::count(covered.begin(), covered.end(), 0), 0);
  }
}

// Large bright planes keep their block energies: the tables sum in double.
TEST(NLBase, BlockEnergiesStayExactOnLargeBrightPlanes) {
  // The squares average about 0.85, so 4096 x 3072 of them sum to over 10 million, where
  // neighbouring floats lie 1 apart. A block holds only about 54 and must be right to 1e-5 of
  // that, which float sums could not give.
  const int w = 4096, h = 3072;
  Plane p = newPlane(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p->row(y)[x] = 0.9f + 0.01f * ((x * 7 + y * 13) % 5);
  MapRecorder rec;
  // The tables are allocated and filled directly, which spares the sweep over a plane of this
  // size.
  rec.allocSsiPlanes(w, h, 1);
  GIMG<float>* raw[1] = {p.get()};
  rec.computeSSI(raw);
  for (auto xy : {std::pair{0, 0}, std::pair{2000, 1500}, std::pair{w - 8, h - 8}, std::pair{w - 9, h - 17}}) {
    double e = 0;
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c) e += std::pow(static_cast<double>(p->row(xy.second + r)[xy.first + c]), 2.0);
    EXPECT_NEAR(rec.blockEnergy(0, xy.first, xy.second), e, 1e-5 * e) << xy.first << "," << xy.second;
  }
}

TEST(NLBase, ConstantPlaneHasZeroDistances) {
  const float v = 0.7f;
  Plane p = newPlane(64, 48, v);
  MapRecorder rec;
  rec.wanted = {{30, 18}};
  GIMG<float>* raw[1] = {p.get()};
  ASSERT_EQ(rec.proc(raw, 1), 0);
  // A table entry includes its own row and column: at (10, 5) it covers 11 x 6 pixels, so it holds
  // 66 x 0.49 = 32.34.
  for (auto xy : {std::pair{0, 0}, std::pair{10, 5}, std::pair{63, 47}})
    EXPECT_NEAR(rec.ssi[0]->row(xy.second)[xy.first], (xy.first + 1) * (xy.second + 1) * double(v) * v, 1e-9);
  const auto& s = rec.seen[{30, 18}];
  for (int dy = 0; dy < 25; ++dy)
    for (int dx = 0; dx < 25; ++dx) EXPECT_NEAR(s.map[dy * 32 + dx], 0.0f, 1e-4f);
}

TEST(NLBase, GeometryAndRefusals) {
  MapRecorder def;
  EXPECT_EQ(def.stepX, 3);
  EXPECT_EQ(def.offsetX(), 10);
  MapRecorder ten(10, 32);
  EXPECT_EQ(ten.stepX, 3);
  EXPECT_EQ(ten.offsetX(), 9);

  Plane p = newPlane(40, 40, 0.5f);
  GIMG<float>* raw[4] = {p.get(), p.get(), p.get(), p.get()};
  MapRecorder rec;
  ASSERT_EQ(rec.proc(raw, 1), 0);
  // The pointer is kept to show that a refused plane count neither frees nor replaces the tables
  // of the last good call.
  GIMG<double>* before = rec.ssi[0];
  EXPECT_EQ(rec.proc(raw, 0), 4);
  EXPECT_EQ(rec.proc(raw, 4), 4);
  EXPECT_EQ(rec.ssi[0], before);
  EXPECT_EQ(rec.nSsiPlanes, 1);

  Plane narrow = newPlane(31, 40, 0.5f), low = newPlane(40, 31, 0.5f);
  GIMG<float>* n1[1] = {narrow.get()};
  GIMG<float>* l1[1] = {low.get()};
  EXPECT_EQ(rec.proc(n1, 1), 4);
  EXPECT_EQ(rec.proc(l1, 1), 4);
  GIMG<float>* mixed[2] = {p.get(), narrow.get()};
  EXPECT_EQ(rec.proc(mixed, 2), 2);
  // A step of 0 would never move on to the next reference, so it has to be refused before the
  // sweep.
  MapRecorder tiny(1, 32);  // step 0
  EXPECT_EQ(tiny.proc(raw, 1), 4);
  MapRecorder wide(8, 10);  // window narrower than block + step
  EXPECT_EQ(wide.proc(raw, 1), 4);
  EXPECT_TRUE(rec.visited.size() > 0 && tiny.visited.empty() && wide.visited.empty());
}

// Every group row belongs to exactly one band; bands come from the geometry alone and
// are many on a tall plane.
TEST(NLBase, BandsPartitionTheGroupRows) {
  MapRecorder rec;
  for (int h : {32, 33, 100, 1000}) {
    const int bands = rec.bandCount(h);
    // This is (h - 2) / 6 rounded up. Heights 32 and 33 sit on either side of a rounding step: 30
    // / 6 gives 5 groups, 31 / 6 gives 6.
    const int groups = (h - 3 + 1 + 5) / 6;
    int next = 0;
    for (int b = 0; b < bands; ++b) {
      const CNLBase::Band band = rec.band(h, b);
      EXPECT_EQ(band.firstGroup, next);
      EXPECT_GT(band.endGroup, band.firstGroup);
      EXPECT_GE(band.rowBegin, 0);
      EXPECT_LE(band.rowEnd, h);
      next = band.endGroup;
    }
    EXPECT_EQ(next, groups) << h;
  }
  EXPECT_GT(rec.bandCount(1000), 40);  // more bands than a 32-core machine has cores
}

// An allocation failure inside the sweep reaches the caller as its code.
TEST(NLBase, AllocationFailureInTheSweepComesOutAsItsCode) {
  Plane p = newPlane(64, 64, 0.5f);
  GIMG<float>* raw[1] = {p.get()};
  MapRecorder rec;
  rec.allocSsiPlanes(64, 64, 1);  // the tables exist; only the bands allocate
  prim::setAllocationFailure(true);
  imgdetail::plainAllocationFails() = true;
  int code = 0;
  try {
    rec.proc(raw, 1);
  } catch (int c) {
    code = c;
  }
  // Both switches outlive this test, so they are cleared before the check and after the catch;
  // left on, they would make later allocations fail.
  prim::setAllocationFailure(false);
  imgdetail::plainAllocationFails() = false;
  EXPECT_EQ(code, 102);
}

}  // namespace
