/*
 * Tests a nine-tap Gaussian filter that runs a vertical pass and then a horizontal one over 8-bit
 * and 16-bit planes: in place, into another plane, by bands of rows and over three planes. The
 * kernel test pins the integer taps, and model() uses those same taps in plain loops to compute
 * the plane that several filter tests compare with sample by sample. A sigma too small for its
 * pass switches that pass off, so the tests pair sigmas to run both passes, one or none.
 */
#include "road/filters/gauss9_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "foundation/errors.h"
#include "plane_records.h"

namespace planefilter {
namespace {

std::vector<int> taps(float s) {
  const Gauss9Kernel k = gauss9Kernel(s);
  return std::vector<int>(k.taps, k.taps + 9);
}

TEST(Gauss9Kernel, TapsAndDivisors) {
  // The taps are 512 * exp(-d * d / (2 * s * s)) with the fraction cut off: for sigma 1, d = 1
  // gives 310.5, stored as 310, and d = 3 gives 5.7, stored as 5. The divisor is the sum of the
  // taps, here 69 + 512 + 69 = 650.
  EXPECT_EQ(taps(0.5f), (std::vector<int>{0, 0, 0, 69, 512, 69, 0, 0, 0}));
  EXPECT_EQ(gauss9Kernel(0.5f).divisor, 650);
  EXPECT_EQ(taps(1.0f), (std::vector<int>{0, 5, 69, 310, 512, 310, 69, 5, 0}));
  EXPECT_EQ(gauss9Kernel(1.0f).divisor, 1280);
  EXPECT_EQ(taps(2.0f), (std::vector<int>{69, 166, 310, 451, 512, 451, 310, 166, 69}));
  EXPECT_EQ(gauss9Kernel(2.0f).divisor, 2504);
  EXPECT_EQ(taps(0.41f), (std::vector<int>{0, 0, 0, 26, 512, 26, 0, 0, 0}));
  EXPECT_EQ(gauss9Kernel(0.41f).divisor, 564);
  EXPECT_FALSE(gaussPassRuns(0.4f));
  EXPECT_TRUE(gaussPassRuns(0.41f));
}

// Independent model of the two passes: vertical into a copy of the input (rows 4 .. h-5),
// then horizontal from it into a copy of the input (columns 4 .. w-5).
std::vector<int> model(const std::vector<int>& in, int w, int h, float sx, float sy) {
  // Under the default rounding mode a half goes to the even neighbour, so 2.5 becomes 2 and 3.5
  // becomes 4.
  auto round = [](double v) { return static_cast<int>(std::nearbyint(v)); };
  std::vector<int> scratch = in, out = in;
  if (gaussPassRuns(sy)) {
    const Gauss9Kernel k = gauss9Kernel(sy);
    for (int y = 4; y < h - 4; ++y)
      for (int x = 0; x < w; ++x) {
        long s = 0;
        for (int d = -4; d <= 4; ++d) s += k.taps[d + 4] * in[static_cast<size_t>((y + d) * w + x)];
        // The vertical result is rounded to a whole number before the second pass reads it;
        // carrying the fraction over would change some results.
        scratch[static_cast<size_t>(y * w + x)] = round(static_cast<double>(s) / k.divisor);
      }
  }
  if (gaussPassRuns(sx)) {
    const Gauss9Kernel k = gauss9Kernel(sx);
    for (int y = 0; y < h; ++y)
      for (int x = 4; x < w - 4; ++x) {
        long s = 0;
        for (int d = -4; d <= 4; ++d) s += k.taps[d + 4] * scratch[static_cast<size_t>(y * w + x + d)];
        out[static_cast<size_t>(y * w + x)] = round(static_cast<double>(s) / k.divisor);
      }
  } else {
    // Without a horizontal pass the vertical result is the output in every column. With one, the
    // outer four columns hold the raw input and not the vertically filtered values.
    out = scratch;
  }
  return out;
}

// w x h samples of 0 .. 255, row by row.
std::vector<int> randomSamples(int w, int h, unsigned seed) {
  // The standard fixes the sequence of mt19937, so a seed gives the same samples on each run.
  std::mt19937 rng(seed);
  std::vector<int> in(static_cast<size_t>(w * h));
  for (auto& v : in) v = static_cast<int>(rng() % 256);
  return in;
}

TEST(Gauss9Filter, ImpulseResponse) {
  // 1280 is the divisor for sigma 1, so the vertical pass leaves the bare taps in column 10 of the
  // scratch plane. The horizontal pass then gives 512 * 512 / 1280 = 204.8, so 205, at the centre
  // and 310 * 512 / 1280 = 124 beside it.
  OwnedPlane<int16_t> plane(21, 21, [](int x, int y) { return x == 10 && y == 10 ? 1280 : 0; });
  OwnedPlane<int16_t> scratch(21, 21);
  ASSERT_EQ(guass9Filter(plane.rec, scratch.rec, 1.0f, 1.0f), 1);
  const int column[7] = {5, 69, 310, 512, 310, 69, 5};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(scratch.at(10, 7 + i), column[i]) << 7 + i;
  EXPECT_EQ(plane.at(10, 10), 205);
  EXPECT_EQ(plane.at(11, 10), 124);
  EXPECT_EQ(plane.at(9, 10), 124);
  EXPECT_EQ(plane.at(10, 9), 124);
  EXPECT_EQ(plane.at(10, 11), 124);
}

TEST(Gauss9Filter, MatchesTheModelIncludingTheEdgeBands) {
  // The top and bottom four rows are the input rows filtered horizontally; the outer four
  // columns keep the input, for every member and every combination of passes.
  const int w = 23, h = 17;
  const std::vector<int> in = randomSamples(w, h, 4);
  auto source = [&](int x, int y) { return in[static_cast<size_t>(y * w + x)]; };
  struct Case { float sx, sy; };
  // In turn: both passes with one sigma, both with different sigmas, the horizontal pass alone and
  // the vertical pass alone.
  for (const Case c : {Case{1.0f, 1.0f}, Case{2.0f, 0.7f}, Case{0.41f, 0.3f}, Case{0.3f, 1.5f}}) {
    const std::vector<int> want = model(in, w, h, c.sx, c.sy);
    OwnedPlane<int16_t> own16(w, h, source), with16(w, h, source), scratch16(5, 5);
    OwnedPlane<uint8_t> own8(w, h, source), with8(w, h, source), scratch8(w + 3, h + 2);
    OwnedPlane<uint8_t> dest(w, h);
    OwnedPlane<int16_t> src16(w, h, source), dest16(3, 2), scratchOf16(w, h);  // dest16 remade
    OwnedPlanes3<uint8_t> three(w, h);
    // Planes 1 and 2 hold 7, so reading the wrong plane would show.
    three.fill([&](int k, int x, int y) { return k == 0 ? source(x, y) : 7; });
    EXPECT_EQ(guass9Filter(own16.rec, c.sx, c.sy), 1);
    EXPECT_EQ(guass9Filter(with16.rec, scratch16.rec, c.sx, c.sy), 1);  // too small: replaced
    EXPECT_EQ(guass9Filter(own8.rec, c.sx, c.sy), 1);
    EXPECT_EQ(guass9Filter(with8.rec, scratch8.rec, c.sx, c.sy), 1);
    dest.fill([&](int x, int y) { return source(x, y); });  // the frame keeps dest's values
    EXPECT_EQ(guass9Filter(three.rec, dest.rec, scratch8.rec, c.sx, c.sy), 1);
    // Every destination row reaches the callback once, already final.
    std::vector<int16_t> seen(static_cast<size_t>(w * h), -1);
    std::vector<int> visits(static_cast<size_t>(h), 0);
    EXPECT_EQ(guass9Filter(src16.rec, dest16.rec, scratchOf16.rec, c.sx, c.sy,
                           [&](int r0, int r1) {
                             for (int y = r0; y < r1; ++y) {
                               ++visits[static_cast<size_t>(y)];
                               // Copied during the callback and compared with the finished plane
                               // afterwards, so a row handed out before its last write would
                               // differ.
                               for (int x = 0; x < w; ++x) seen[static_cast<size_t>(y * w + x)] = dest16.at(x, y);
                             }
                           }),
              1);
    EXPECT_EQ(seen, dest16.values()) << c.sx << " " << c.sy;
    EXPECT_EQ(visits, std::vector<int>(static_cast<size_t>(h), 1));
    const std::vector<int16_t> want16(want.begin(), want.end());
    const std::vector<uint8_t> want8(want.begin(), want.end());
    EXPECT_EQ(own16.values(), want16) << c.sx << " " << c.sy;
    EXPECT_EQ(with16.values(), want16) << c.sx << " " << c.sy;
    EXPECT_EQ(own8.values(), want8) << c.sx << " " << c.sy;
    EXPECT_EQ(with8.values(), want8) << c.sx << " " << c.sy;
    EXPECT_EQ(dest.values(), want8) << c.sx << " " << c.sy;
    EXPECT_EQ(dest16.values(), want16) << c.sx << " " << c.sy;
    EXPECT_EQ(src16.values(), std::vector<int16_t>(in.begin(), in.end()));
    EXPECT_GE(scratch16.rec.size.width, w);
  }
}

TEST(Gauss9Filter, RowByRowBandsOfAWidePlaneMatchTheModel) {
  // A plane this wide is filtered in bands of one row each: into another plane, each band
  // runs both passes, whether its rows lie in the top edge band, inside or at the bottom.
  const int w = 3300, h = 11;
  const std::vector<int> in = randomSamples(w, h, 9);
  auto source = [&](int x, int y) { return in[static_cast<size_t>(y * w + x)]; };
  for (const float sy : {1.5f, 0.3f}) {
    const std::vector<int> want = model(in, w, h, 1.2f, sy);
    OwnedPlane<int16_t> src16(w, h, source), dest16(w, h), scratch16(w, h);
    EXPECT_EQ(guass9Filter(src16.rec, dest16.rec, scratch16.rec, 1.2f, sy, {}), 1);
    EXPECT_EQ(dest16.values(), std::vector<int16_t>(want.begin(), want.end())) << sy;
    OwnedPlanes3<uint8_t> three(w, h);
    three.fill([&](int, int x, int y) { return source(x, y); });
    OwnedPlane<uint8_t> dest8(w, h, source), scratch8(w, h);
    EXPECT_EQ(guass9Filter(three.rec, dest8.rec, scratch8.rec, 1.2f, sy), 1);
    EXPECT_EQ(dest8.values(), std::vector<uint8_t>(want.begin(), want.end())) << sy;
  }
}

TEST(Gauss9Filter, RowsOfAnyBandMatchTheWholePlane) {
  // Bands of three rows starting on every row: at the top, inside and at the bottom.
  const int w = 23, h = 17;
  const std::vector<int> in = randomSamples(w, h, 5);
  for (const float sy : {1.5f, 0.3f})
    for (const float sx : {1.2f, 0.3f}) {
      const std::vector<int> want = model(in, w, h, sx, sy);
      OwnedPlane<int16_t> src(w, h, [&](int x, int y) { return in[static_cast<size_t>(y * w + x)]; });
      for (int r0 = 0; r0 < h; ++r0) {
        // The last bands are shorter: r0 = 16 leaves a single row.
        const int r1 = std::min(h, r0 + 3);
        std::vector<int16_t> out(static_cast<size_t>(3 * w), -1), scratch(out.size());
        // The buffers begin at row r0 of the plane, hence y - r0 in the check, and their strides
        // are given in bytes, two per sample.
        guass9Rows(src.rec, r0, r1, out.data(), w * 2, scratch.data(), w * 2, sx, sy);
        for (int y = r0; y < r1; ++y)
          for (int x = 0; x < w; ++x)
            ASSERT_EQ(out[static_cast<size_t>((y - r0) * w + x)], want[static_cast<size_t>(y * w + x)])
                << x << "," << y << " sigmas " << sx << " " << sy;
      }
    }
}

TEST(Gauss9Filter, SmallSigmasDoNothing) {
  OwnedPlane<int16_t> plane(12, 12, [](int x, int y) { return x * 31 - y * 17; });
  const auto before = plane.values();
  EXPECT_EQ(guass9Filter(plane.rec, 0.4f, 0.4f), 0);
  EXPECT_EQ(plane.values(), before);

  OwnedPlanes3<uint8_t> src(10, 10);
  src.fill([](int c, int x, int y) { return c * 50 + x + y; });
  OwnedPlane<uint8_t> dest(10, 10), scratch(10, 10);
  // Nothing is filtered and the call returns 0, yet a separate destination still receives the
  // source, here plane 0. The 5s put into dest16 below make that copy visible too.
  EXPECT_EQ(guass9Filter(src.rec, dest.rec, scratch.rec, 0.4f, 0.1f), 0);
  EXPECT_EQ(dest.values(), src.values(0));
  OwnedPlane<int16_t> dest16(12, 12, [](int, int) { return 5; }), scratch16(12, 12);
  EXPECT_EQ(guass9Filter(plane.rec, dest16.rec, scratch16.rec, 0.4f, 0.4f), 0);
  EXPECT_EQ(dest16.values(), before);
}

TEST(Gauss9Filter, ConstantPlaneStaysConstant) {
  OwnedPlane<int16_t> plane(16, 16, [](int, int) { return 1000; });
  // 1000 * 650 / 650 gives 1000 back in both passes, which needs the divisor to be the exact sum
  // of the taps.
  EXPECT_EQ(guass9Filter(plane.rec, 0.5f, 0.5f), 1);
  for (int16_t v : plane.values()) ASSERT_EQ(v, 1000);
}

TEST(Gauss9Filter, NarrowPlaneKeepsItsValues) {
  // The inner columns would run from 4 to w - 5 = 3, so there are none: each column counts as an
  // outer one and keeps its input, although rows 4 to 15 could be filtered vertically. The calls
  // still return 1.
  OwnedPlane<int16_t> plane(8, 20, [](int x, int y) { return (x * 7 + y * 13) % 50; });
  const auto before = plane.values();
  OwnedPlane<int16_t> copy(8, 20, [](int, int) { return 3; }), scratch(8, 20);
  EXPECT_EQ(guass9Filter(plane.rec, copy.rec, scratch.rec, 1.0f, 1.0f), 1);
  EXPECT_EQ(copy.values(), before);
  EXPECT_EQ(guass9Filter(plane.rec, 1.0f, 1.0f), 1);
  EXPECT_EQ(plane.values(), before);
}

TEST(Gauss9Filter, AllocationFailureThrowsAndLeavesThePlane) {
  OwnedPlane<int16_t> plane(12, 12, [](int x, int y) { return x * y; });
  const auto before = plane.values();
  // The switch stays on until it is turned off, so it must be reset before other tests allocate.
  // Given no scratch plane, the filter has to get memory of its own, and it must fail before its
  // first write.
  prim::setAllocationFailure(true);
  EXPECT_THROW(guass9Filter(plane.rec, 1.0f, 1.0f), MemoryException);
  prim::setAllocationFailure(false);
  EXPECT_EQ(plane.values(), before);
}

TEST(Gauss9Planes, EachPlaneUsesItsOwnSigmas) {
  const int w = 14, h = 13;
  // Values reach 84 * 3 = 252 at most, so 8-bit and 16-bit planes can hold the same pattern.
  auto pattern = [](int c, int x, int y) { return ((x * 37 + y * 11 + c * 5) % 85) * 3; };
  // Plane 0 gets the horizontal pass alone, plane 1 the vertical one alone and plane 2 both.
  const float sx[3] = {1.0f, 0.2f, 2.0f}, sy[3] = {0.3f, 0.9f, 2.0f};
  OwnedPlanes3<int16_t> img16(w, h);
  OwnedPlanes3<uint8_t> img8(w, h);
  img16.fill(pattern);
  img8.fill(pattern);
  OwnedPlane<uint8_t> scratch8(w, h);
  EXPECT_EQ(gauss9Planes16s(img16.rec, sx, sy), 1);
  EXPECT_EQ(gauss9Planes8u(img8.rec, sx, sy, scratch8.rec), 1);
  for (int c = 0; c < 3; ++c) {
    OwnedPlane<int16_t> single(w, h, [&](int x, int y) { return pattern(c, x, y); });
    guass9Filter(single.rec, sx[c], sy[c]);
    EXPECT_EQ(img16.values(c), single.values()) << c;
    const auto v8 = img8.values(c);
    EXPECT_EQ(std::vector<int16_t>(v8.begin(), v8.end()), single.values()) << c;
  }
}

TEST(Gauss9Planes, SmallSigmas) {
  const float small[3] = {0.2f, 0.2f, 0.2f};
  OwnedPlanes3<int16_t> img16(10, 10);
  OwnedPlanes3<uint8_t> img8(10, 10);
  img16.fill([](int c, int x, int y) { return c + x * y; });
  img8.fill([](int c, int x, int y) { return c + x * y; });
  const auto before16 = img16.values(1);
  const auto before8 = img8.values(2);
  OwnedPlane<uint8_t> scratch(10, 10);
  EXPECT_EQ(gauss9Planes16s(img16.rec, small, small), 0);
  // With no pass to run, the 16-bit member returns 0 but this one returns 1, so its result does
  // not tell whether anything changed.
  EXPECT_EQ(gauss9Planes8u(img8.rec, small, small, scratch.rec), 1);
  EXPECT_EQ(img16.values(1), before16);
  EXPECT_EQ(img8.values(2), before8);
}

}  // namespace
}  // namespace planefilter
