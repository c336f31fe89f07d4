/*
 * Checks the SUSAN smoothing, edge and corner routines first on their own and then through
 * vlsn_8u, which works on the image in place. The edge and corner routines share a pattern: a
 * BrightnessTable gives the similarity of two grey levels, a response array r is filled from the
 * summed similarities, and a map or corner list is derived from it. Small synthetic images give
 * results that can be worked out by hand, and a per-pixel version of the 3 x 3 edge detector
 * covers irregular ones. Random images come from fixed seeds, so a failure repeats.
 */
#include "families/susan/susan_detector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "foundation/thread_count.h"
#include "prim/core.h"
#include "families/susan/susan_tables.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Row-major grey image without padding, so pixels.data() can go straight to the routines. fill
// works on the half-open box from x0, y0 up to but not including x1, y1.
struct Image {
  int width, height;
  Bytes pixels;
  Image(int w, int h, uint8_t value = 0) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, value) {}
  uint8_t& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
  void fill(int x0, int y0, int x1, int y1, uint8_t value) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) at(x, y) = value;
  }
};

Image noisy(int w, int h, unsigned seed) {
  Image image(w, h);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> dist(0, 255);
  for (auto& v : image.pixels) v = static_cast<uint8_t>(dist(rng));
  return image;
}

// Edge points of a map: value per pixel below 8.
std::vector<std::pair<int, int>> edgePoints(const Bytes& map, int width) {
  // Maps start at 100 and marks are small numbers: 1 or 2 from the detectors, 4 to 6 from growing
  // a line end. The limit of 8 separates the two.
  std::vector<std::pair<int, int>> points;
  for (std::size_t p = 0; p < map.size(); ++p)
    if (map[p] < 8) points.emplace_back(static_cast<int>(p % width), static_cast<int>(p / width));
  return points;
}

// Collects the records in front of the end record. The rest of the list may still hold corners of
// an earlier call, since tests reuse one buffer.
std::vector<SnCorner> cornersOf(const std::vector<SnCorner>& list) {
  std::vector<SnCorner> found;
  for (const SnCorner& c : list) {
    if (c.kind == kSnCornerEnd) break;
    found.push_back(c);
  }
  return found;
}

TEST(SusanSmoothing8u, RefusalsAndTheMirroredBorder) {
  const susan::BrightnessTable table(20, 2);
  // Distance 4: radius 7, which a 14-pixel-wide image does not fit; 15.5 is always refused.
  for (auto [width, distance] : std::vector<std::pair<int, float>>{{14, 4.0f}, {200, 15.5f}, {200, -2.0f}}) {
    Image image = noisy(width, 40, 1);
    const Bytes before = image.pixels;
    EXPECT_EQ(usan_smoothing_8u(0, image.pixels.data(), width, 40, table.entries(), distance), 0) << distance;
    EXPECT_EQ(image.pixels, before);
  }
  // A radius of 7 needs 2 * 7 + 1 = 15 columns, so 15 is the smallest accepted width.
  Image wide = noisy(15, 40, 1);
  EXPECT_EQ(usan_smoothing_8u(0, wide.pixels.data(), 15, 40, table.entries(), 4.0f), 1);

  // Distance 15: a 47 x 47 mask; a constant image stays constant, even at white.
  Image white(60, 60, 255);
  EXPECT_EQ(usan_smoothing_8u(0, white.pixels.data(), 60, 60, table.entries(), 15.0f), 1);
  EXPECT_EQ(white.pixels, Bytes(3600, 255));

  // The border repeats the edge sample: rows ... 1, 0 | 0, 1 ...
  const Bytes small = {1, 2, 3, 4, 5, 6};  // 3 x 2
  // A border of 2 on each side turns 3 x 2 into 7 x 6. The first row stands for row -2, which
  // mirrors to row 1, so 4 5 6 grows to 5 4 4 5 6 6 5.
  Bytes enlarged(7 * 6);
  mirror_border_8u(small.data(), enlarged.data(), 3, 2, 2);
  const Bytes expected = {5, 4, 4, 5, 6, 6, 5,  //
                          2, 1, 1, 2, 3, 3, 2,  //
                          2, 1, 1, 2, 3, 3, 2,  //
                          5, 4, 4, 5, 6, 6, 5,  //
                          5, 4, 4, 5, 6, 6, 5,  //
                          2, 1, 1, 2, 3, 3, 2};
  EXPECT_EQ(enlarged, expected);
  const Bytes ring = {9, 1, 7, 3, 0, 5, 2, 8, 6};
  EXPECT_EQ(median8_8u(ring.data(), 1, 1, 3), 5);  // 1 2 3 5 6 7 8 9 -> (5 + 6) / 2
}

TEST(SusanSmoothing8u, OutliersTakeTheBackgroundAndThresholdZeroChangesNothing) {
  for (int small : {0, 1}) {
    Image image(40, 40, 100);
    // With a brightness threshold of 20 none of the neighbours resembles 250, so the pixel has
    // nothing to average with and takes the level around it.
    image.at(20, 20) = 250;
    image.at(0, 0) = 180;  // mirrored, the corner pixel is its own neighbour: it stays
    vlsn_8u(image.pixels.data(), 40, 40, 0, 0, 0, 2.0f, small, 20, 0, 0, 1850, 2500);
    EXPECT_EQ(image.at(20, 20), 100) << small;
    EXPECT_EQ(image.at(0, 0), 180) << small;
    EXPECT_EQ(image.at(5, 5), 100) << small;

    Image noise = noisy(40, 40, 2);
    const Bytes before = noise.pixels;
    vlsn_8u(noise.pixels.data(), 40, 40, 0, 0, 0, 2.0f, small, 0, 0, 0, 1850, 2500);
    EXPECT_EQ(noise.pixels, before) << small;
    // The same data with threshold 30 must change, which proves that the equality above comes from
    // the threshold and not from a call that does nothing.
    vlsn_8u(noise.pixels.data(), 40, 40, 0, 0, 0, 2.0f, small, 30, 0, 0, 1850, 2500);
    EXPECT_NE(noise.pixels, before) << small;
  }
  Image image = noisy(30, 30, 3);
  const Bytes before = image.pixels;
  // Mode 3 selects none of the three operations, yet the call returns 1 and leaves the image
  // alone.
  EXPECT_EQ(vlsn_8u(image.pixels.data(), 30, 30, 3, 0, 0, 2.0f, 0, 20, 0, 0, 1850, 2500), 1);
  EXPECT_EQ(image.pixels, before);
}

TEST(SusanResponse, AreasAndTheStretch) {
  const susan::BrightnessTable table(20, 6);
  // 3 x 3: a pixel like its 8 neighbours has n = 900 > 730 -> 0; one unlike all -> 630.
  Image image(9, 9, 50);
  image.at(4, 4) = 200;
  // Starting at -1 shows that the routine writes the zeros itself, the border included.
  std::vector<int> r(81, -1);
  usan_response_8u_3x3(image.pixels.data(), r.data(), table.entries(), 0, 9, 9);
  EXPECT_EQ(r[4 * 9 + 4], 630);
  EXPECT_EQ(r[2 * 9 + 2], 0);
  EXPECT_EQ(r[0], 0);
  // 37 points: a flat image has n = 3700 > any limit up to 3700.
  Image flat(20, 20, 80);
  std::vector<int> r37(400, -1);
  usan_response_8u(flat.pixels.data(), r37.data(), table.entries(), 3700, 20, 20);
  EXPECT_EQ(r37, std::vector<int>(400, 0));

  const int values[] = {-10, 0, 40, 90};
  uint8_t out[4];
  // The range -10..90 is stretched to 0..255 and truncated: 40 gives (40 + 10) * 255 / 100 =
  // 127.5, stored as 127, and 0 gives 25.5, stored as 25.
  int_to_uchar(values, out, 4);
  EXPECT_EQ(std::vector<int>(out, out + 4), (std::vector<int>{0, 25, 127, 255}));
  const int same[] = {7, 7, 7};
  uint8_t outSame[3] = {1, 1, 1};
  // Equal values have a range of 0, which cannot be divided by; the result is all zeros.
  int_to_uchar(same, outSame, 3);
  EXPECT_EQ(std::vector<int>(outSame, outSame + 3), (std::vector<int>{0, 0, 0}));

  // Response with mode 0 means the stretched 37-point edge response.
  Image step(30, 30, 0);
  step.fill(15, 0, 30, 30, 200);
  Image expected = step;
  std::vector<int> er(900);
  usan_response_8u(step.pixels.data(), er.data(), table.entries(), 2500, 30, 30);
  int_to_uchar(er.data(), expected.pixels.data(), 900);
  vlsn_8u(step.pixels.data(), 30, 30, 0, 1, 0, 2.0f, 0, 20, 0, 0, 1850, 2500);
  EXPECT_EQ(step.pixels, expected.pixels);
  EXPECT_EQ(step.at(15, 15), 255);
}

TEST(SusanEdges, StepsAndLines) {
  const susan::BrightnessTable table(20, 6);
  const int w = 24, h = 20;
  struct Case {
    bool vertical;
    bool line;
    uint8_t mark;
  };
  for (const Case& c : {Case{true, false, 1}, Case{false, false, 1}, Case{true, true, 2}}) {
    Image image(w, h, 0);
    if (c.line) {
      image.fill(12, 0, 13, h, 200);
    } else if (c.vertical) {
      image.fill(12, 0, w, h, 200);  // step between columns 11 and 12
    } else {
      image.fill(0, 10, w, h, 200);  // step between rows 9 and 10
    }
    Bytes map(static_cast<std::size_t>(w) * h, 100);
    std::vector<int> r(map.size());
    usan_edges_8u(image.pixels.data(), r.data(), map.data(), table.entries(), 2500, w, h);
    // The outer four rows and columns carry no mark. A step is marked once, on column 12 or row
    // 10, the first one after the step, and not on both sides.
    std::vector<std::pair<int, int>> expected;
    for (int y = 4; y <= h - 5; ++y)
      for (int x = 4; x <= w - 5; ++x)
        if (c.vertical ? x == 12 : y == 10) expected.emplace_back(x, y);
    EXPECT_EQ(edgePoints(map, w), expected) << c.vertical << c.line;
    for (auto [x, y] : expected) EXPECT_EQ(map[static_cast<std::size_t>(y) * w + x], c.mark);
  }
  // The 3 x 3 detector ignores its limit.
  Image image = noisy(w, h, 4);
  image.fill(8, 0, w, h, 230);
  Bytes a(static_cast<std::size_t>(w) * h, 100), b = a;
  std::vector<int> r(a.size());
  // Limits of 10 and 3000 must give one and the same map, and the last check rules out two empty
  // ones.
  usan_edges_8u_3x3(image.pixels.data(), r.data(), a.data(), table.entries(), 10, w, h);
  usan_edges_8u_3x3(image.pixels.data(), r.data(), b.data(), table.entries(), 3000, w, h);
  EXPECT_EQ(a, b);
  EXPECT_FALSE(edgePoints(a, w).empty());
}

// The 3 x 3 detector written out per pixel: n = 100 + the similarities of the eight
// neighbours, response 730 - n where n <= 730; first moments when n > 250 and their length
// exceeds 0.4 n (then they alone decide, mark 1), else the second moments (mark 2); one
// step of non-maximum suppression, strict toward +step.
Bytes referenceEdges3x3(const Image& image, const susan::BrightnessTable& table) {
  const int w = image.width, h = image.height;
  const auto px = [&](int x, int y) { return static_cast<int>(image.pixels[static_cast<std::size_t>(y) * w + x]); };
  const auto sim = [&](int x, int y, int dx, int dy) { return table(px(x, y), px(x + dx, y + dy)); };
  std::vector<int> r(static_cast<std::size_t>(w) * h, 0);
  const auto R = [&](int x, int y) -> int& { return r[static_cast<std::size_t>(y) * w + x]; };
  for (int y = 1; y < h - 1; ++y)
    for (int x = 1; x < w - 1; ++x) {
      int n = 100;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          if (dx || dy) n += sim(x, y, dx, dy);
      if (n <= 730) R(x, y) = 730 - n;
    }
  Bytes map(r.size(), 100);
  // Starts one pixel further in than the responses, because the suppression below reads R one step
  // away in either direction and needs computed values there.
  for (int y = 2; y < h - 2; ++y)
    for (int x = 2; x < w - 2; ++x) {
      const int m = R(x, y);
      if (m <= 0) continue;
      const int n = 730 - m;
      int a = 0, b = 0, mark = 0;  // step: a rows down, b columns right
      if (n > 250) {
        // First moments: each neighbour pulls X and Y toward its own side by its similarity. A
        // pixel beside a step has its similar neighbours on one side, so the vector is long; on a
        // thin line they cancel.
        int X = 0, Y = 0;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            X += dx * sim(x, y, dx, dy);
            Y += dy * sim(x, y, dx, dy);
          }
        if (std::sqrt(static_cast<float>(X * X + Y * Y)) > 0.4 * n) {
          // Y / X gives the direction across the edge, and 1e6 is used for a vertical vector. X =
          // 300, Y = -200 gives z = -0.67, between 0.5 and 2 in size, so the step is one up and
          // one right: a = -1, b = 1.
          const float z = X == 0 ? 1e6f : static_cast<float>(Y) / static_cast<float>(X);
          a = std::fabs(z) < 0.5f ? 0 : std::fabs(z) > 2.0f ? 1 : z > 0 ? 1 : -1;
          b = std::fabs(z) > 2.0f ? 0 : 1;
          mark = 1;
        }
      }
      if (!mark) {
        int X2 = 0, Y2 = 0;
        for (int d = -1; d <= 1; ++d) {
          X2 += sim(x, y, -1, d) + sim(x, y, 1, d);
          Y2 += sim(x, y, d, -1) + sim(x, y, d, 1);
        }
        // Positive when the similar neighbours lie from top left to bottom right. The step must
        // cross that line, hence up and right with a = -1, b = 1.
        const int W = sim(x, y, -1, -1) - sim(x, y, 1, -1) - sim(x, y, -1, 1) + sim(x, y, 1, 1);
        // A vertical line has X2 = 0 and Y2 = 200, so z = 0 and the step goes sideways, across the
        // line. With nothing similar in the rows above and below, Y2 is 0 and the step goes down.
        const float z = Y2 == 0 ? 1e6f : static_cast<float>(X2) / static_cast<float>(Y2);
        a = z < 0.5f ? 0 : z > 2.0f ? 1 : W > 0 ? -1 : 1;
        b = z > 2.0f ? 0 : 1;
        mark = 2;
      }
      // Of two equal responses along the step, the first fails the strict test against its
      // successor, while the second can pass with >=. A step edge whose two sides respond alike
      // thus yields one line instead of two or none.
      if (m > R(x + b, y + a) && m >= R(x - b, y - a))
        map[static_cast<std::size_t>(y) * w + x] = static_cast<uint8_t>(mark);
    }
  return map;
}

TEST(SusanEdges, SmallMaskFollowsItsMomentRules) {
  // Four grey levels 15 apart: neighbours one level away are partly similar, two or more
  // levels away not at all, so the moments take many values on either side of 0.4 n.
  const susan::BrightnessTable table(20, 6);
  for (unsigned seed : {1u, 2u, 3u}) {
    Image image(48, 40);
    std::mt19937 rng(seed);
    for (auto& v : image.pixels) v = static_cast<uint8_t>(60 + 15 * (rng() % 4));
    Bytes map(image.pixels.size(), 100);
    std::vector<int> r(map.size());
    usan_edges_8u_3x3(image.pixels.data(), r.data(), map.data(), table.entries(), 0, image.width, image.height);
    const Bytes want = referenceEdges3x3(image, table);
    for (std::size_t p = 0; p < map.size(); ++p)
      ASSERT_EQ(int{map[p]}, int{want[p]}) << "seed " << seed << " at " << p % image.width << "," << p / image.width;
  }
}

TEST(SusanEdges, Thinning) {
  const int w = 20, h = 16;
  const auto idx = [&](int x, int y) { return static_cast<std::size_t>(y) * w + x; };
  // An isolated point goes; a line end grows by at most three points toward responses
  // above 0; the top-left point of a 2 x 2 block goes.
  Bytes map(static_cast<std::size_t>(w) * h, 100);
  std::vector<int> r(map.size(), 0);
  map[idx(5, 5)] = 1;
  for (int x = 4; x <= 8; ++x) map[idx(x, 9)] = 1;
  // Responses above 0 exist only to the right of the line, so it can grow at x = 9 and not at x =
  // 3.
  for (int x = 9; x < w; ++x) r[idx(x, 9)] = 50;
  map[idx(13, 5)] = map[idx(14, 5)] = map[idx(13, 6)] = map[idx(14, 6)] = 1;
  usan_edge_thinning(r.data(), map.data(), w, h);
  EXPECT_EQ(map[idx(5, 5)], 100);
  // Grown points are marked 4, 5 and 6 in turn. After 6 the growth stops, although x = 12 also has
  // a response of 50.
  EXPECT_EQ(map[idx(9, 9)], 4);
  EXPECT_EQ(map[idx(10, 9)], 5);
  EXPECT_EQ(map[idx(11, 9)], 6);
  EXPECT_EQ(map[idx(12, 9)], 100);
  EXPECT_EQ(map[idx(4, 9)], 1);
  EXPECT_EQ(map[idx(3, 9)], 100);
  EXPECT_EQ(map[idx(13, 5)], 100);
  EXPECT_EQ(map[idx(14, 5)], 1);
  EXPECT_EQ(map[idx(13, 6)], 1);
  EXPECT_EQ(map[idx(14, 6)], 1);

  // A scan that keeps jumping back still ends: random maps and responses.
  std::mt19937 rng(5);
  // There is no check on the result: the test passes when every call returns. Marks 1 to 5 on
  // about a third of the pixels leave many points to remove, grow and revisit.
  for (int round = 0; round < 20; ++round) {
    Bytes random(static_cast<std::size_t>(64) * 64);
    std::vector<int> rr(random.size());
    for (std::size_t p = 0; p < random.size(); ++p) {
      random[p] = rng() % 3 == 0 ? static_cast<uint8_t>(1 + rng() % 5) : 100;
      rr[p] = static_cast<int>(rng() % 200);
    }
    usan_edge_thinning(rr.data(), random.data(), 64, 64);
  }
}

TEST(SusanCorners, SquaresPlateausAndFullLists) {
  const susan::BrightnessTable table(20, 6);
  std::vector<SnCorner> list(kSnCornerCapacity);
  // Flat: no corner for any limit up to 3700.
  Image flat(40, 40, 90);
  std::vector<int> r(1600);
  usan_corners_8u(flat.pixels.data(), r.data(), table.entries(), 3700, list.data(), 40, 40);
  EXPECT_TRUE(cornersOf(list).empty());
  usan_corners_8u_fast(flat.pixels.data(), r.data(), table.entries(), 3700, list.data(), 40, 40);
  EXPECT_TRUE(cornersOf(list).empty());

  // A white square on black: its four corners, in both detectors.
  for (int fast : {0, 1}) {
    Image image(60, 60, 0);
    image.fill(20, 20, 40, 40, 255);
    std::vector<int> rs(3600);
    if (fast) {
      usan_corners_8u_fast(image.pixels.data(), rs.data(), table.entries(), 1850, list.data(), 60, 60);
    } else {
      usan_corners_8u(image.pixels.data(), rs.data(), table.entries(), 1850, list.data(), 60, 60);
    }
    const std::vector<SnCorner> found = cornersOf(list);
    ASSERT_EQ(found.size(), 4u) << fast;
    // The corners are expected in row order: top left, top right, bottom left, bottom right, each
    // within 2 pixels.
    const int xs[] = {20, 39, 20, 39}, ys[] = {20, 20, 39, 39};
    for (int k = 0; k < 4; ++k) {
      EXPECT_LE(std::abs(found[static_cast<std::size_t>(k)].x - xs[k]), 2) << fast << k;
      EXPECT_LE(std::abs(found[static_cast<std::size_t>(k)].y - ys[k]), 2) << fast << k;
    }
  }

  // Too few rows: only the end record.
  Image low(40, 10, 0);
  low.fill(10, 0, 20, 5, 255);
  std::vector<int> rl(400);
  // The list still holds records of the previous call; resetting the first kind makes sure that a
  // new end record is written here.
  list[0].kind = 0;
  usan_corners_8u(low.pixels.data(), rl.data(), table.entries(), 1850, list.data(), 40, 10);
  EXPECT_EQ(list[0].kind, kSnCornerEnd);
}

TEST(SusanCorners, ListsEndAtTheirCapacity) {
  // A fine grid of dots yields more corners than a list holds: 14999 and the end record.
  const int side = 560;
  Image board(side, side, 20);
  // Dots every 4 pixels make 140 x 140 = 19600 candidates, well above 14999.
  for (int y = 0; y < side; y += 4)
    for (int x = 0; x < side; x += 4) board.at(x, y) = 230;
  const susan::BrightnessTable table(20, 6);
  // One record more than the routine may fill, so a write past the capacity changes the sentinel
  // instead of foreign memory.
  std::vector<SnCorner> list(kSnCornerCapacity + 1);
  list[kSnCornerCapacity].kind = 99;  // sentinel past the list
  std::vector<int> r(static_cast<std::size_t>(side) * side);
  usan_corners_8u_fast(board.pixels.data(), r.data(), table.entries(), 3000, list.data(), side, side);
  EXPECT_EQ(cornersOf(list).size(), static_cast<std::size_t>(kSnCornerCapacity - 1));
  EXPECT_EQ(list[kSnCornerCapacity - 1].kind, kSnCornerEnd);
  EXPECT_EQ(list[kSnCornerCapacity].kind, 99);
}

TEST(SusanDetector, DrawsFailsCleanlyAndIgnoresThreadCounts) {
  Image image(30, 30, 0);
  image.fill(15, 0, 30, 30, 200);
  Image ringed = image, black = image;
  // The two calls differ only in the eleventh argument: with 0 the edge point becomes 0 and its
  // neighbours 255, with 1 only the edge point itself is set to 0.
  vlsn_8u(ringed.pixels.data(), 30, 30, 1, 0, 0, 0.0f, 0, 20, 0, 0, 1850, 2500);
  vlsn_8u(black.pixels.data(), 30, 30, 1, 0, 0, 0.0f, 0, 20, 0, 1, 1850, 2500);
  EXPECT_EQ(ringed.at(15, 10), 0);
  EXPECT_EQ(ringed.at(14, 10), 255);
  EXPECT_EQ(ringed.at(16, 10), 255);
  EXPECT_EQ(black.at(15, 10), 0);
  EXPECT_EQ(black.at(14, 10), 0);  // untouched dark side
  EXPECT_EQ(black.at(16, 10), 200);

  Image corner(60, 60, 0);
  corner.fill(20, 20, 40, 40, 255);
  vlsn_8u(corner.pixels.data(), 60, 60, 2, 0, 0, 0.0f, 0, 20, 0, 0, 1850, 2500);
  // Counts zeros with 255 on all four sides. The undrawn picture has none, so each one is a drawn
  // corner. The loop skips the outer ring because it reads one pixel in each direction.
  int centres = 0;
  for (int y = 1; y < 59; ++y)
    for (int x = 1; x < 59; ++x)
      if (corner.at(x, y) == 0 && corner.at(x - 1, y) == 255 && corner.at(x + 1, y) == 255 &&
          corner.at(x, y - 1) == 255 && corner.at(x, y + 1) == 255)
        ++centres;
  EXPECT_EQ(centres, 4);

  for (int mode : {0, 1, 2}) {
    Image noise = noisy(80, 60, 6);
    const Bytes before = noise.pixels;
    prim::setAllocationFailure(true);
    EXPECT_THROW(vlsn_8u(noise.pixels.data(), 80, 60, mode, 0, 0, 3.0f, 0, 20, 1, 0, 1850, 2500), int) << mode;
    prim::setAllocationFailure(false);
    EXPECT_EQ(noise.pixels, before);
  }

  const Image photo = noisy(300, 200, 7);
  for (int mode : {0, 1, 2}) {
    // The reference runs with the thread count in force on entry. The count is restored before
    // each check, so a failed check leaves no setting behind.
    Image reference = photo;
    vlsn_8u(reference.pixels.data(), 300, 200, mode, 0, 0, 3.0f, 0, 25, 1, 0, 1850, 2500);
    for (int threads : {1, 5, 32}) {
      setThreadCount(threads);
      Image again = photo;
      vlsn_8u(again.pixels.data(), 300, 200, mode, 0, 0, 3.0f, 0, 25, 1, 0, 1850, 2500);
      restoreThreadCount();
      EXPECT_EQ(again.pixels, reference.pixels) << mode << " " << threads;
    }
  }
}

}  // namespace
