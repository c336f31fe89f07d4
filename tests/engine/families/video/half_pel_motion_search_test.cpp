#include "families/video/half_pel_motion_search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kSide = 96;

// A plane of kSide x kSide bytes (step kSide).
struct Plane {
  std::vector<uint8_t> px = std::vector<uint8_t>(kSide * kSide, 0);
  uint8_t* at(int x, int y) { return px.data() + y * kSide + x; }
  const uint8_t* at(int x, int y) const { return px.data() + y * kSide + x; }
};

// Smooth blobs: a single basin for the diamond search around the true motion.
int smooth(int x, int y) {
  return static_cast<int>(128 + 60 * std::sin(0.21 * x + 0.05 * y) + 50 * std::cos(0.17 * y - 0.07 * x));
}
// Busy texture: every displacement but the true one costs a lot.
int busy(int x, int y) {
  const unsigned h = (static_cast<unsigned>(x) * 73856093u) ^ (static_cast<unsigned>(y) * 19349663u);
  return static_cast<int>((h * 2654435761u) >> 24);
}

// ref(x, y) = f(x, y); cur(x, y) = f(x + dx, y + dy): the current block at p matches the
// reference block at p + (dx, dy).
void makePair(Plane& ref, Plane& cur, int (*f)(int, int), int dx, int dy) {
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      *ref.at(x, y) = static_cast<uint8_t>(f(x, y));
      *cur.at(x, y) = static_cast<uint8_t>(f(x + dx, y + dy));
    }
}

int sadReference(const uint8_t* cur, const uint8_t* ref, int step, int type) {
  int s = 0;
  for (int i = 0; i < 16; ++i)
    for (int j = 0; j < 16; ++j) {
      const uint8_t* r = ref + i * step + j;
      int v = r[0];
      if (type == 4) v = (r[0] + r[step] + 1) >> 1;
      if (type == 8) v = (r[0] + r[1] + 1) >> 1;
      if (type == 12) v = (r[0] + r[1] + r[step] + r[step + 1] + 2) >> 2;
      s += std::abs(cur[i * step + j] - v);
    }
  return s;
}

TEST(HalfPelMotionSearch, SadOfEveryReferenceType) {
  Plane a, b;
  makePair(a, b, busy, 5, 3);
  for (int type : {0, 4, 8, 12})
    for (int k = 0; k < 4; ++k) {
      const uint8_t* cur = b.at(10 + k, 20 - k);
      const uint8_t* ref = a.at(30 - 3 * k, 11 + k);
      EXPECT_EQ(sad16x16(cur, kSide, ref, kSide, type), sadReference(cur, ref, kSide, type)) << type;
    }
}

TEST(HalfPelMotionSearch, IntegerSearchesFindTheMotion) {
  struct Case {
    int (*f)(int, int);
    bool diamond;
    int dx, dy;
  } cases[] = {{busy, false, 3, -2}, {busy, false, -4, 4}, {smooth, true, 3, -2}, {smooth, true, -4, 1}};
  for (const Case& c : cases) {
    Plane ref, cur;
    makePair(ref, cur, c.f, c.dx, c.dy);
    int x = 0, y = 0, sad = -7;
    std::vector<int32_t> map(9 * 9, 99);
    if (c.diamond)
      diamondBlockSearch(cur.at(40, 40), ref.at(40, 40), kSide, -4, 4, -4, 4, &x, &y, &sad, map.data(), -1);
    else
      fullBlockSearch(cur.at(40, 40), ref.at(40, 40), kSide, -4, 4, -4, 4, &x, &y, &sad, -1);
    EXPECT_EQ(x, c.dx) << c.diamond;
    EXPECT_EQ(y, c.dy) << c.diamond;
    EXPECT_EQ(sad, 0);
    if (c.diamond) {
      EXPECT_EQ(map[(c.dy + 4) * 9 + c.dx + 4], 0);     // every evaluated SAD is stored
      EXPECT_EQ(map[4 * 9 + 4], sad16x16(cur.at(40, 40), kSide, ref.at(40, 40), kSide, 0));  // the start
      int unvisited = 0;
      for (int32_t v : map) unvisited += v == -1;
      EXPECT_GT(unvisited, 40);  // far fewer than the 81 positions
    }
  }
}

TEST(HalfPelMotionSearch, TiesThresholdsAndSinglePositionWindows) {
  Plane flat;  // every displacement costs the same
  const uint8_t* p = flat.at(40, 40);
  int x = 2, y = -1, sad = -1;
  fullBlockSearch(p, p, kSide, -3, 3, -3, 3, &x, &y, &sad, -1);
  EXPECT_EQ(x, 2);  // the start wins every tie
  EXPECT_EQ(y, -1);
  std::vector<int32_t> map(49);
  x = -1, y = 1;
  diamondBlockSearch(p, p, kSide, -3, 3, -3, 3, &x, &y, &sad, map.data(), -1);
  EXPECT_EQ(x, -1);
  EXPECT_EQ(y, 1);
  MotionVector half{};
  sad = 0;
  halfPelRefine(p, p, kSide, -3, 3, -3, 3, 1, 2, &sad, &half, -1);
  EXPECT_EQ(half.x, 2);  // no half pixel is strictly better
  EXPECT_EQ(half.y, 4);

  // A start at or below the threshold returns at once.
  Plane ref, cur;
  makePair(ref, cur, busy, 2, 2);
  x = -3, y = 0;
  const int startSad = sad16x16(cur.at(40, 40), kSide, ref.at(37, 40), kSide, 0);
  fullBlockSearch(cur.at(40, 40), ref.at(40, 40), kSide, -4, 4, -4, 4, &x, &y, &sad, startSad);
  EXPECT_EQ(x, -3);
  EXPECT_EQ(sad, startSad);

  // One position: no neighbour is tested and the integer vector comes back.
  MotionVector v{};
  sad = 555;
  halfPelRefine(cur.at(40, 40), ref.at(40, 40), kSide, 1, 1, -2, -2, 1, -2, &sad, &v, -1);
  EXPECT_EQ(v.x, 2);
  EXPECT_EQ(v.y, -4);
  EXPECT_EQ(sad, 555);
}

// cur = the reference averaged with its right neighbour and shifted, so that the
// half-pixel vector (2 dx + 1, 2 dy) matches exactly.
void makeHalfPair(Plane& ref, Plane& cur, int dx, int dy) {
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) *ref.at(x, y) = static_cast<uint8_t>(busy(x, y));
  for (int y = 0; y + dy + 1 < kSide; ++y)
    for (int x = 0; x + dx + 2 < kSide; ++x)
      if (x + dx >= 0 && y + dy >= 0)
        *cur.at(x, y) = static_cast<uint8_t>((*ref.at(x + dx, y + dy) + *ref.at(x + dx + 1, y + dy) + 1) >> 1);
}

TEST(HalfPelMotionSearch, RefinementFindsTheHalfPixel) {
  Plane ref, cur;
  makeHalfPair(ref, cur, -2, 1);  // true vector (-3, 2)
  for (int startX : {-2, -1}) {
    int sad = sad16x16(cur.at(40, 40), kSide, ref.at(40 + startX, 41), kSide, 0);
    MotionVector v{};
    halfPelRefine(cur.at(40, 40), ref.at(40, 40), kSide, -4, 4, -4, 4, startX, 1, &sad, &v, -1);
    EXPECT_EQ(v.x, -3) << startX;
    EXPECT_EQ(v.y, 2) << startX;
    EXPECT_EQ(sad, 0);
  }
  // The whole block search with both refinements, and with half pixels switched off.
  for (int mode : {0, 1, 2}) {
    std::vector<int32_t> map(81);
    MotionVector mv{0, 0};
    int sad = 0;
    blockMotionSearch(cur.at(40, 40), ref.at(40, 40), kSide, -4, 4, -4, 4, &sad, &mv, mode, 0, map.data(), 0);
    EXPECT_EQ(mv.x, -3) << mode;
    EXPECT_EQ(mv.y, 2) << mode;
    EXPECT_EQ(sad, 0) << mode;
    mv = {0, 0};
    blockMotionSearch(cur.at(40, 40), ref.at(40, 40), kSide, -4, 4, -4, 4, &sad, &mv, mode, 1, map.data(), 0);
    EXPECT_EQ(mv.x % 2, 0) << mode;
    EXPECT_EQ(mv.y, 2) << mode;
  }
}

TEST(HalfPelMotionSearch, CostModelStepFollowsTheNeighbourCosts) {
  Plane zeros;  // every SAD is 0
  const uint8_t* p = zeros.at(40, 40);
  struct Case {
    int left, right, c;  // map entries beside (0, 0); -1 computes the SAD (0)
    int wantX, wantSad;
  } cases[] = {
      {110, 130, 100, -1, 0},  // 2 x 10 < 30: left half pixel, its SAD 0 <= 100
      {110, 115, 100, 0, 100},  // 20 < 15 fails both ways: integer position
      {140, 110, 100, 1, 0},
      {-1, 50, 20, -1, 0},     // left computed now: SAD 0
      {10, 30, 0, -1, 0},      // a half-pixel SAD equal to c wins
  };
  for (const Case& c : cases) {
    std::vector<int32_t> map(5, -1);  // window x -2..2, y 0..0: up and down lie outside
    map[1] = c.left;
    map[3] = c.right;
    map[2] = c.c;
    int sad = c.c;
    MotionVector v{};
    halfPelCostStep(p, p, kSide, -2, 2, 0, 0, map.data(), 0, 0, &sad, &v);
    EXPECT_EQ(v.x, c.wantX) << c.left << "," << c.right;
    EXPECT_EQ(v.y, 0);
    EXPECT_EQ(sad, c.wantSad);
  }
  // A half pixel dearer than the integer position is not taken.
  Plane ref, cur;
  makePair(ref, cur, busy, 0, 0);
  std::vector<int32_t> map(5, -1);
  map[1] = 10;
  map[3] = 100;
  int sad = 0;
  MotionVector v{};
  halfPelCostStep(cur.at(40, 40), ref.at(40, 40), kSide, -2, 2, 0, 0, map.data(), 0, 0, &sad, &v);
  EXPECT_EQ(v.x, 0);
  EXPECT_EQ(sad, 0);
}

TEST(HalfPelMotionSearch, PredictorsStartTheSearch) {
  Plane flat;
  const uint8_t* p = flat.at(40, 40);
  struct Case {
    int16_t mx, my;
    int wantX, wantY;
  } cases[] = {{-3, 5, -4, 4}, {12, 0, 0, 0}, {0, -11, 0, 0}, {7, -8, 6, -8}};
  for (int mode : {0, 1})
    for (const Case& c : cases) {
      std::vector<int32_t> map(81);
      MotionVector mv{c.mx, c.my};
      int sad = -1;
      blockMotionSearch(p, p, kSide, -4, 4, -4, 4, &sad, &mv, mode, 0, map.data(), 0);
      EXPECT_EQ(mv.x, c.wantX) << mode << ": " << c.mx;
      EXPECT_EQ(mv.y, c.wantY) << mode << ": " << c.my;
      EXPECT_EQ(sad, 0);
    }
}

TEST(HalfPelMotionSearch, FrameDriverReturnsTheChangeFromEachPredictor) {
  Plane ref, cur;
  makePair(ref, cur, smooth, 2, -1);
  for (int mode : {0, 1}) {
    std::vector<int32_t> mvX(9, 0), mvY(9, 0);
    mvX[4] = 4;   // already right
    mvY[5] = 3;   // off by two half pixels
    mvX[8] = 40;  // outside the window: a fresh start
    EXPECT_EQ(
        motionSearchFrame(mvX.data(), mvY.data(), ref.px.data(), cur.px.data(), kSide, 24, 24, 3, 3, 4, 4, mode), 1);
    for (int i = 0; i < 9; ++i) {
      const int oldX = i == 4 ? 4 : i == 8 ? 40 : 0, oldY = i == 5 ? 3 : 0;
      EXPECT_EQ(mvX[i], 4 - oldX) << mode << " block " << i;
      EXPECT_EQ(mvY[i], -2 - oldY) << mode << " block " << i;
    }
    // Identical planes and a zero field give zero changes.
    std::vector<int32_t> zx(9, 0), zy(9, 0);
    motionSearchFrame(zx.data(), zy.data(), ref.px.data(), ref.px.data(), kSide, 24, 24, 3, 3, 4, 4, mode);
    EXPECT_EQ(zx, std::vector<int32_t>(9, 0));
    EXPECT_EQ(zy, std::vector<int32_t>(9, 0));
  }
  EXPECT_EQ(motionSearchStub(), 1);
}

}  // namespace
