/*
 * Compares the area opening computed in strips by several threads with the same opening from a
 * serial max-tree. Images go both through the strip function directly, with very small strips, and
 * through the filter's entry point at its own strip size. A generated image or photo becomes a
 * Fixture, is opened both ways, and the first differing pixel is reported. Further tests check
 * that the generated images exercise the merging of strips, that a failed allocation leaves the
 * image alone, and that empty input is refused. Helpers that change the global OpenMP thread count
 * restore it.
 */
#include "families/enhance/concurrent_area_opening.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "allocation_countdown.h"
#include "families/enhance/area_opening.h"
#include "families/enhance/max_tree.h"
#include "foundation/errors.h"
#include "noisy_photo.h"

namespace {

using Pixels = std::vector<uint8_t>;

// f holds w x h pixels row by row without padding, so pixel (x, y) is at y * w + x.
struct Fixture {
  std::string what;
  int w, h;
  Pixels f;
};

// The opening by the serial max-tree built by flooding, the reference.
Pixels floodedOpening(const Fixture& im, uint64_t lambda) {
  // GrayBuffer8 takes a pointer to writable pixels, hence the cast; the result goes to a buffer of
  // its own.
  GrayBuffer8 in{static_cast<uint64_t>(im.w), static_cast<uint64_t>(im.h), const_cast<uint8_t*>(im.f.data())};
  MaxTree* tree = MaxTreeCreate(in);
  EXPECT_NE(tree, nullptr);
  Pixels out(im.f.size());
  GrayBuffer8 o{in.width, in.height, out.data()};
  AreaFilterDirect(tree, in, o, lambda);
  // The tree belongs to the caller and is released once the filter has written its output.
  MaxTreeRelease(tree);
  return out;
}

Pixels concurrentOpening(const Fixture& im, uint64_t lambda, uint64_t stripPixels, int threads) {
  const int saved = omp_get_max_threads();
  omp_set_num_threads(threads);
  GrayBuffer8 in{static_cast<uint64_t>(im.w), static_cast<uint64_t>(im.h), const_cast<uint8_t*>(im.f.data())};
  Pixels out(im.f.size(), 0);
  EXPECT_TRUE(ConcurrentAreaOpening(in, lambda, out.data(), im.w, stripPixels));
  omp_set_num_threads(saved);
  return out;
}

// The opening through the filter's entry point, in an image whose rows are padded.
Pixels openedImage(const Fixture& im, double area, int threads) {
  const int saved = omp_get_max_threads();
  omp_set_num_threads(threads);
  GIMG<unsigned char> img(im.w, im.h);
  // Rows are copied one at a time, here and on the way back, because the padding makes the image's
  // row step differ from im.w.
  for (int y = 0; y < im.h; ++y) std::copy_n(im.f.begin() + static_cast<long>(y) * im.w, im.w, img.row(y));
  AreaOpening op;
  op.area = area;
  EXPECT_EQ(op.apply(&img), 0);
  Pixels out;
  for (int y = 0; y < im.h; ++y) out.insert(out.end(), img.row(y), img.row(y) + im.w);
  omp_set_num_threads(saved);
  return out;
}

// "" when the two openings agree, else the first pixel where they differ.
std::string firstDifference(const Fixture& im, const Pixels& got, const Pixels& expected) {
  const auto d = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
  if (d.first == got.end() && d.second == expected.end()) return "";
  const long p = d.first - got.begin();
  // Reaching one end alone means that one opening is a prefix of the other. This has to be
  // returned first, since the message below reads through both iterators.
  if (d.first == got.end() || d.second == expected.end()) return "sizes differ";
  return "pixel (" + std::to_string(p % im.w) + ", " + std::to_string(p / im.w) + "): " + std::to_string(*d.first) +
         " instead of " + std::to_string(*d.second);
}

// Calls level row by row from the top left, so a level function that draws random numbers gives
// the same image on each run.
Fixture generated(std::string what, int w, int h, const std::function<int(int, int)>& level) {
  Fixture im{std::move(what), w, h, Pixels(static_cast<size_t>(w) * h)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) im.f[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(level(x, y));
  return im;
}

Fixture noise(std::string what, int w, int h, const std::vector<int>& levels, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<size_t> pick(0, levels.size() - 1);
  return generated(std::move(what), w, h, [&](int, int) { return levels[pick(rng)]; });
}

std::vector<int> allLevels() {
  std::vector<int> v(256);
  for (int l = 0; l < 256; ++l) v[l] = l;
  return v;
}

// Under the race detector, many times as slow, one team and one area stand for them.
#ifdef __SANITIZE_THREAD__
const int kThreads[] = {7};
const bool kEveryArea = false;
#else
// The generated images have four strips, so these counts give teams both smaller and larger than
// the number of strips.
const int kThreads[] = {1, 2, 3, 7, 32};
const bool kEveryArea = true;
#endif

// 300 x 3000 pixels make four strips of the filter's size (874 rows, the last 378).
constexpr int kW = 300, kH = 3000, kStripRows = 874;

// The order matters: a test below picks the line as entry 4 and the ring as entry 5.
std::vector<Fixture> fixtures() {
  std::vector<Fixture> v;
  v.push_back(noise("noise of 256 levels", kW, kH, allLevels(), 1));
  v.push_back(noise("noise of 3 levels", kW, kH, {0, 100, 200}, 2));
  v.push_back(generated("flat", kW, kH, [](int, int) { return 77; }));
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> low(0, 40);
  // The plateau covers columns 40 to 259 and rows 804 to 2711, so it crosses the strip boundaries
  // at rows 874, 1748 and 2622. Bumps of 180 stand on its level of 150.
  v.push_back(generated("plateau over three boundaries, with bumps", kW, kH, [&](int x, int y) {
    if (x < 40 || x >= 260 || y < kStripRows - 70 || y >= 3 * kStripRows + 90) return low(rng);
    return (x * 7 + y * 13) % 97 == 0 ? 180 : 150;
  }));
  v.push_back(generated("1-pixel line through every strip", kW, kH, [&](int x, int) {
    return x == 150 ? 200 : x == 151 ? 120 : low(rng);
  }));
  // A ring of about 620 pixels around the first boundary: each half has fewer than 500.
  v.push_back(generated("ring across a boundary", kW, kH, [&](int x, int y) {
    // The centre lies halfway between row 873, the last of the first strip, and row 874. A ring
    // between radii 49 and 51 has about 628 pixels, 314 on each side, so it survives an area of
    // 500 only when its halves are counted together.
    const double r = std::hypot(x - 150.0, y - (kStripRows - 0.5));
    return r >= 49.0 && r < 51.0 ? 220 : low(rng);
  }));
  return v;
}

TEST(ConcurrentAreaOpening, MatchesTheFloodedTreeOnStripsOfTheFiltersSize) {
  std::vector<Fixture> all = fixtures();
  const noisyphoto::Rgb photo = noisyphoto::loadPhoto("motorcycle_left.png");
  if (!photo.empty()) {
    // Two strips; enlarged 2.2 x, six.
    for (double scale : {1.0, 2.2}) {
      const noisyphoto::Plane luma = noisyphoto::enlargePlane(*noisyphoto::lumaOf(photo), scale);
      all.push_back(generated(scale == 1.0 ? "photo" : "photo enlarged 2.2 x", luma->roiWidth, luma->roiHeight,
                              [&](int x, int y) {
                                return static_cast<int>(std::lround(std::clamp(luma->row(y)[x], 0.0f, 1.0f) * 255.0f));
                              }));
    }
  } else {
    // A missing photo fails the test, but the generated images are still compared.
    ADD_FAILURE() << "motorcycle_left.png is not in the photo cache";
  }
  for (const Fixture& im : all) {
    const uint64_t n = im.f.size();
    // n + 1 is more than the whole image holds, so no component can reach that area.
    for (uint64_t lambda : {uint64_t{1}, uint64_t{2}, uint64_t{500}, n + 1}) {
      if (!kEveryArea && lambda != 500) continue;
      // The reference does not depend on the thread count, so it is computed once for each area.
      const Pixels expected = floodedOpening(im, lambda);
      for (int threads : kThreads)
        ASSERT_EQ(firstDifference(im, openedImage(im, static_cast<double>(lambda), threads), expected), "")
            << im.what << ", area " << lambda << ", " << threads << " threads";
    }
  }
}

TEST(ConcurrentAreaOpening, OpeningsKeepWhatOnlyTheMergedTreeHolds) {
  // Checks on the fixtures themselves, that the table above compares something.
  const std::vector<Fixture> all = fixtures();
  const Fixture& ring = all[5];
  const Pixels opened = floodedOpening(ring, 500);
  // Row 823 is 50.5 above the centre at 873.5, and row 924 below is 50.5 under it, both within the
  // ring's radii of 49 to 51.
  EXPECT_EQ(opened[static_cast<size_t>(kStripRows - 51) * kW + 150], 220);  // top of the ring
  EXPECT_EQ(opened[static_cast<size_t>(kStripRows + 50) * kW + 150], 220);  // bottom
  const Fixture& line = all[4];
  // The bright line alone has 3000 pixels, too few for an area of 6000, so it drops to 120, where
  // it joins column 151 and reaches exactly 6000. A component whose size equals the area is kept,
  // which is also why the line stays at 200 for an area of 3000.
  EXPECT_EQ(floodedOpening(line, 2 * kH)[150], 120);  // the line and its dimmer neighbour
  EXPECT_EQ(floodedOpening(line, kH)[150], 200);
}

TEST(ConcurrentAreaOpening, MatchesTheFloodedTreeOnStripsOfAFewRows) {
  std::mt19937 rng(11);
  std::vector<Fixture> images;
  const std::vector<std::vector<int>> levelSets = {
      {0, 9}, {5, 6, 200}, {0, 30, 60, 90, 120, 150, 180, 255}, allLevels()};
  // The shapes include an image one pixel wide and one of just six rows, where strips are as
  // narrow or as few as they get.
  for (const auto& levels : levelSets)
    for (const auto& s : {std::pair<int, int>{23, 41}, {1, 37}, {40, 6}})
      images.push_back(noise(std::to_string(levels.size()) + " levels", s.first, s.second, levels, rng()));
  const Fixture photoLike = generated("smooth bumps", 31, 57, [](int x, int y) {
    // The two waves add at most 100 to either side of 127, so the levels stay between 27 and 227
    // and fit a byte.
    return static_cast<int>(127 + 60 * std::sin(x * 0.4) * std::cos(y * 0.3) + 40 * std::sin((x + y) * 0.9));
  });
  images.push_back(photoLike);
  for (const Fixture& im : images) {
    const uint64_t n = im.f.size(), w = static_cast<uint64_t>(im.w);
    for (uint64_t lambda :
         {uint64_t{0}, uint64_t{1}, uint64_t{2}, uint64_t{3}, uint64_t{5}, uint64_t{9}, uint64_t{40}, n, n + 1}) {
      const Pixels expected = floodedOpening(im, lambda);
      // The strip sizes go from a single pixel up to the whole image; 3 * w + 1 is not a whole
      // number of rows when w is above 1.
      for (uint64_t stripPixels : {uint64_t{1}, 2 * w, 3 * w + 1, n})
        for (int threads : {1, 7})
          ASSERT_EQ(firstDifference(im, concurrentOpening(im, lambda, stripPixels, threads), expected), "")
              << im.what << " " << im.w << "x" << im.h << ", area " << lambda << ", strips of " << stripPixels
              << " pixels, " << threads << " threads";
    }
  }
}

TEST(ConcurrentAreaOpening, AllocationFailureLeavesTheImageAndThrows109) {
  const Fixture im = noise("noise", 600, 900, {0, 50, 90}, 5);  // three strips
  // The test needs several strips to reach the concurrent path, so it checks this before it
  // changes the thread count.
  ASSERT_EQ(AreaOpeningStrips(600, 900), 3u);
  const int saved = omp_get_max_threads();
  omp_set_num_threads(3);
  GIMG<unsigned char> img(im.w, im.h);
  const auto set = [&] {
    for (int y = 0; y < im.h; ++y) std::copy_n(im.f.begin() + static_cast<long>(y) * im.w, im.w, img.row(y));
  };
  const auto unchanged = [&] {
    for (int y = 0; y < im.h; ++y)
      if (!std::equal(img.row(y), img.row(y) + im.w, im.f.begin() + static_cast<long>(y) * im.w)) return false;
    return true;
  };
  int code = 0;
  const int failures = allocationFailuresLeaveDataAlone(
      set,
      [&] {
        try {
          areaOpenOrThrow(&img, 40);
        } catch (int c) {
          // Notes the code and throws it on, so that the helper still sees the failure.
          code = c;
          throw;
        }
      },
      unchanged);
  omp_set_num_threads(saved);
  EXPECT_GT(failures, 1);  // the copy, then the tree
  EXPECT_EQ(code, kErrMaxTree);
  // The image must differ in the end. Otherwise an opening that did nothing would also pass the
  // check that failures leave the data alone.
  EXPECT_FALSE(unchanged());
}

TEST(ConcurrentAreaOpening, EmptyImageIsRefused) {
  // out starts at 9, so the last check shows that a refused call, whether for zero width or for
  // missing pixels, writes nothing.
  uint8_t pixel = 3, out = 9;
  EXPECT_FALSE(ConcurrentAreaOpening(GrayBuffer8{0, 5, &pixel}, 2, &out, 1));
  EXPECT_FALSE(ConcurrentAreaOpening(GrayBuffer8{1, 1, nullptr}, 2, &out, 1));
  EXPECT_EQ(out, 9);
}

}  // namespace
