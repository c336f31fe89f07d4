/*
 * Holds the SUSAN weight tables to literal integers, and the filters to each other, to their own
 * input or to values worked out by hand. The susan_smoothing calls run one pass from a source into
 * a separate target. The susan_filter calls run several passes with an optional prefilter, in
 * place except for the frame-stack form, so tests copy the image first. A return of 1 means the
 * filter ran, 0 that it refused its arguments. The allocation switch and the thread count are
 * process-wide, and the last test puts both back.
 */
#include "families/susan/susan_smoothing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "foundation/thread_count.h"
#include "prim/core.h"
#include "families/susan/susan_mask.h"
#include "families/susan/susan_tables.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The seed fixes the generator, so runs repeat. Bounds may be negative: the cast stores -3 as byte
// 253, which step() reads back as a signed offset.
Bytes noisy(int width, int height, int channels, unsigned seed, int lo = 60, int hi = 190) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> dist(lo, hi);
  Bytes image(static_cast<std::size_t>(width) * height * channels);
  for (auto& v : image) v = static_cast<uint8_t>(dist(rng));
  return image;
}

// A vertical step: columns below `edge` at `left`, the rest at `right`, plus small noise.
Bytes step(int width, int height, int edge, int left, int right, unsigned seed) {
  Bytes image = noisy(width, height, 1, seed, -3, 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t& v = image[static_cast<std::size_t>(y) * width + x];
      // Reading the byte as int8_t turns 253 back into -3, so a level of 100 becomes 97. Levels
      // must stay within 3 to 252, or the sum wraps.
      v = static_cast<uint8_t>((x < edge ? left : right) + static_cast<int8_t>(v));
    }
  return image;
}

TEST(SusanMask, RadiusFollowsTheLargestSigmaClampedToOneToSix) {
  // The expected radii fit floor(1.5 * sigma) + 1, clamped to 1..6. The pairs straddle its jumps:
  // 0.66 gives 0.99 and radius 1, 0.67 gives 1.005 and radius 2.
  const std::vector<std::pair<float, int>> cases = {{0.5f, 1}, {0.66f, 1}, {0.67f, 2}, {1.0f, 2},  {2.0f, 4},
                                                    {3.33f, 5}, {3.34f, 6}, {10.0f, 6}, {-1.0f, 1}, {0.0f, 1}};
  for (auto [sigma, radius] : cases) EXPECT_EQ(snMaskRadius(sigma), radius) << sigma;
  const float list[] = {0.5f, 2.0f, 1.0f};
  EXPECT_EQ(snMaskRadius(list, 3), 4);
  EXPECT_EQ(snMaskRadius(list, 0), 0);
}

TEST(SusanTables, SpatialBrightnessAndPassSchedule) {
  // Expected values are 100 * exp(-d^2 / sigma^2), truncated. With sigma 2, offset (1, 1) has d^2
  // = 2 and gives 60.65, stored as 60; offset (4, 3) gives 0.19, stored as 0.
  const susan::SpatialTable spatial(2.0f, 4);
  const std::vector<std::pair<std::pair<int, int>, int>> spatialCases = {
      {{0, 0}, 100}, {{1, 0}, 77}, {{1, 1}, 60}, {{2, 0}, 36}, {{2, 1}, 28}, {{2, 2}, 13},
      {{3, 0}, 10},  {{3, 2}, 3},  {{3, 3}, 1},  {{5 - 1, 3}, 0}, {{4, 4}, 0}, {{-4, -4}, 0}};
  for (auto [d, value] : spatialCases) EXPECT_EQ(spatial.at(d.first, d.second), value) << d.first << "," << d.second;

  // The second argument is the exponent: the values fit 100 * exp(-(difference / threshold)^form),
  // truncated. A difference of 10 at threshold 20 gives 77 with form 2 but 98 with form 6.
  const susan::BrightnessTable form2(20, 2), form6(20, 6), negative(-20, 2), zero(0, 2);
  const int form2Values[] = {100, 93, 77, 56, 36, 20, 10, 4, 1, 0};
  for (int k = 0; k < 10; ++k) {
    EXPECT_EQ(form2(128, 128 + 5 * k), form2Values[k]) << k;
    EXPECT_EQ(form2(128 + 5 * k, 128), form2Values[k]) << k;
    EXPECT_EQ(negative(128, 128 + 5 * k), form2Values[k]) << k;
  }
  // Difference 1 falls short of full weight by about 1.6e-8, which single precision cannot tell
  // from 1, hence 100. Difference 2 falls short by 1e-6 and truncates to 99.
  const std::vector<std::pair<int, int>> form6Values = {{0, 100}, {1, 100}, {2, 99},  {9, 99},  {10, 98}, {12, 95},
                                                        {14, 88}, {18, 58}, {20, 36}, {22, 17}, {25, 2},  {26, 0}};
  for (auto [d, value] : form6Values) EXPECT_EQ(form6(100, 100 + d), value) << d;
  // The two arguments differ by exactly d. Difference 0 is included: at threshold zero even an
  // equal neighbour gets no weight.
  for (int d = -255; d <= 255; ++d) EXPECT_EQ(zero(128 + d / 2, 128 - (d - d / 2)), 0);
  const susan::SpatialTable flat(0.0f, 2);
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx) EXPECT_EQ(flat.at(dx, dy), 0);

  // Each entry is a start threshold and pass count, then the threshold of each pass. Two passes
  // from 20 drop by 5, three by 3 each; values stop at 0, and a count of 0 still runs one pass.
  const std::vector<std::pair<std::pair<int, int>, std::vector<int>>> schedules = {
      {{20, 3}, {20, 17, 14}}, {{20, 2}, {20, 15}}, {{10, 4}, {10, 9, 8, 7}}, {{1, 3}, {1, 0, 0}}, {{20, 0}, {20}}};
  for (const auto& [args, expected] : schedules) {
    const susan::PassSchedule schedule(args.second);
    std::vector<int> seen;
    int t = args.first;
    for (int p = 0; p < schedule.passes(); ++p, t = schedule.next(t)) seen.push_back(t);
    EXPECT_EQ(seen, expected) << args.first << "/" << args.second;
  }
}

// Every driver refuses a region closer to an edge than the mask radius and leaves the
// image alone; at exactly the radius it runs.
TEST(SusanSmoothing, RegionMarginIsTheMaskRadius) {
  const int width = 40, height = 30;
  const int thresholds[] = {20, 20, 20};
  const float sigmas[] = {2.0f, 2.0f, 2.0f};  // radius 4
  const float weights[] = {1.0f, 1.0f};
  // Margin 4 fits exactly, as 4 + 32 + 4 = 40, while margin 3 leaves just one edge short: the left
  // one in some calls, the top one in others.
  for (int margin : {3, 4}) {
    Bytes c1 = noisy(width, height, 1, 1), cn = noisy(width, height, 3, 2), pn = noisy(width, height * 2, 1, 3);
    Bytes ycc = cn, out(cn.size(), 0);
    const Bytes c1In = c1, cnIn = cn, pnIn = pn;
    const int w = width - 2 * 4, h = height - 2 * 4;
    const int expected = margin == 4 ? 1 : 0;
    EXPECT_EQ(susan_filter_8uC1(c1.data(), width, height, margin, 4, w, h, 20, 2, 1, 2.0f), expected);
    EXPECT_EQ(susan_filter_8uPn(pn.data(), width, height, 2, 0, 4, margin, w, h, 20, weights, 2, 1, 2.0f), expected);
    EXPECT_EQ(susan_filter_8uCn(cn.data(), 3, width, height, margin, 4, w, h, thresholds, sigmas, 2, 1), expected);
    EXPECT_EQ(susan_filter_8uYCC(ycc.data(), width, height, 4, margin, w, h, thresholds, sigmas, 2, 1), expected);
    // The last argument packs two settings: high digit 1 selects the luma-chroma filter, and the
    // low digit is the prefilter flag. A stack of one frame is accepted here.
    EXPECT_EQ(susan_filter_8uC3xK(out.data(), cnIn.data(), width, height, 1, margin, 4, w, h, 0, thresholds, sigmas,
                                  2, 0x11),
              expected);
    if (margin == 3) {
      EXPECT_EQ(c1, c1In);
      EXPECT_EQ(pn, pnIn);
      EXPECT_EQ(cn, cnIn);
      EXPECT_EQ(ycc, cnIn);
    } else {
      EXPECT_NE(c1, c1In);
      EXPECT_NE(cn, cnIn);
    }
  }
  // An empty region at (4, 4) leaves 4 pixels on every side, so the margins alone would pass; the
  // call must still return 0.
  Bytes small(8 * 8, 7);
  EXPECT_EQ(susan_smoothing_8uC1(small.data(), small.data(), 8, 8, 4, 4, 0, 0, 20, 2.0f), 0);  // 9 x 9 mask
}

TEST(SusanSmoothing, FlatStaysFlatAndStrongStepsStaySharp) {
  const int width = 48, height = 32, x = 6, y = 6, w = 36, h = 20;
  const int thresholds[] = {20, 20, 20};
  const float sigmas[] = {2.0f, 1.5f, 1.0f};
  const float weights[] = {0.5f, 1.0f, 2.0f};
  // A weighted mean of equal values is that value whatever the weights, so a weight total that did
  // not match its sum would shift 117.
  Bytes flat1(static_cast<std::size_t>(width) * height, 117), flat3(flat1.size() * 3, 117);
  Bytes stack(flat1.size() * 3, 117), out(flat3.size());
  const Bytes f1 = flat1, f3 = flat3;
  susan_filter_8uC1(flat1.data(), width, height, x, y, w, h, 20, 3, 1, 2.0f);
  EXPECT_EQ(flat1, f1);
  susan_filter_8uPn(stack.data(), width, height, 3, 1, x, y, w, h, 20, weights, 3, 1, 2.0f);
  EXPECT_EQ(Bytes(stack.begin(), stack.begin() + static_cast<std::ptrdiff_t>(f1.size())), f1);
  susan_filter_8uCn(flat3.data(), 3, width, height, x, y, w, h, thresholds, sigmas, 3, 1);
  EXPECT_EQ(flat3, f3);
  susan_filter_8uYCC(flat3.data(), width, height, x, y, w, h, thresholds, sigmas, 3, 1);
  EXPECT_EQ(flat3, f3);
  Bytes frames(f3.size() * 2, 117);
  susan_filter_8uC3xK(out.data(), frames.data(), width, height, 2, x, y, w, h, 1, thresholds, sigmas, 3, 0x11);
  EXPECT_EQ(out, f3);

  // A step of 50 (> 2.15 x 20) keeps its full height; a step of 10 loses a good part.
  for (auto [right, kept] : std::vector<std::pair<int, int>>{{150, 47}, {110, 0}}) {
    // With noise of up to 3, neighbours across the high step differ by at least 44, where a form 2
    // weight at threshold 20 truncates to 0, so the sides do not mix. For a difference of 10 that
    // weight is 77, and the edge blurs.
    Bytes image = step(width, height, 24, 100, right, 4);
    susan_filter_8uC1(image.data(), width, height, x, y, w, h, 20, 3, 0, 2.0f);
    const int row = 16 * width, height0 = image[row + 24] - image[row + 23];
    if (kept) {
      EXPECT_GE(height0, kept);
    } else {
      EXPECT_LT(height0, 7);
    }
  }
}

TEST(SusanSmoothing, ThresholdOrSigmaZeroKeepEveryPixel) {
  const int width = 30, height = 30;
  // Either zero empties a weight table, so the weight total is 0. The filter must then keep the
  // pixel and still return 1.
  for (auto [threshold, sigma] : std::vector<std::pair<int, float>>{{0, 2.0f}, {20, 0.0f}}) {
    const Bytes in = noisy(width, height, 1, 5);
    Bytes target = in;
    EXPECT_EQ(susan_smoothing_8uC1(in.data(), target.data(), width, height, 5, 5, 20, 20, threshold, sigma), 1);
    EXPECT_EQ(target, in) << threshold << " " << sigma;
  }
}

TEST(SusanSmoothing, PrefilterWithOnePassAtThresholdZeroIsTheCrossMedian) {
  const int width = 32, height = 24;
  const Bytes in = noisy(width, height, 1, 6, 0, 255);
  Bytes filtered = in, median = in;
  // At threshold 0 the smoothing pass keeps its input, so only the prefilter's effect remains.
  // Sigma 1.5 needs radius 3, which the region's margins just meet.
  susan_filter_8uC1(filtered.data(), width, height, 3, 3, 26, 18, 0, 1, 1, 1.5f);
  EXPECT_EQ(cross_median_8u(in.data(), median.data(), width, 3, 3, 26, 18), 1);
  EXPECT_EQ(filtered, median);
  EXPECT_NE(median, in);
  // By hand: horizontal 10 50 20 -> 20 (deviation 40), vertical 90 50 55 -> 55 (45).
  Bytes tiny = {0, 90, 0, 10, 50, 20, 0, 55, 0}, out = tiny;
  // Both triples span 40 (50 - 10 and 90 - 50), and the horizontal median is expected, so an equal
  // spread goes to the horizontal triple.
  cross_median_8u(tiny.data(), out.data(), 3, 1, 1, 1, 1);
  EXPECT_EQ(out[4], 20);
  tiny[3] = 0;  // horizontal 0 50 20 -> 20 (70): the vertical median wins
  cross_median_8u(tiny.data(), out.data(), 3, 1, 1, 1, 1);
  EXPECT_EQ(out[4], 55);
}

TEST(SusanSmoothing, CrossMedianOfPlanesUsesTheThroughPlaneTriple) {
  const int width = 3, height = 3;
  // Planes 0..2; the centre column of plane 1 row 1: vertical 10 50 90 (dev 80),
  // through-plane 48 50 52 (dev 4) -> the through-plane median 50; a lone spike -> 49.
  Bytes planes(27, 0);
  auto at = [&](int z, int y, int x) -> uint8_t& { return planes[static_cast<std::size_t>(z * 9 + y * 3 + x)]; };
  at(1, 0, 1) = 10, at(1, 1, 1) = 50, at(1, 2, 1) = 90, at(0, 1, 1) = 48, at(2, 1, 1) = 52;
  at(1, 0, 0) = 40, at(1, 1, 0) = 200, at(1, 2, 0) = 45, at(0, 1, 0) = 49, at(2, 1, 0) = 250;
  Bytes out = planes;
  EXPECT_EQ(cross_median_8u_planes(planes.data(), out.data(), width, height, 1, 1, 1, 1), 1);
  EXPECT_EQ(at(1, 1, 1), 50);
  EXPECT_EQ(out[9 + 3 + 1], 50);
  // Column 0 is filtered as well: both triples stay in the pixel's own column, so no left
  // neighbour is needed.
  EXPECT_EQ(out[9 + 3 + 0], 45);  // vertical 40 200 45 -> 45 (dev 160); through 49 200 250 -> 200 (201)
}

TEST(SusanSmoothing, StackMembersReduceToTheOnePlaneResult) {
  const int width = 36, height = 28, x = 5, y = 5, w = 26, h = 18;
  const Bytes plane = noisy(width, height, 1, 7);
  const std::size_t size = plane.size();
  Bytes c1 = plane;
  susan_filter_8uC1(c1.data(), width, height, x, y, w, h, 25, 2, 1, 1.5f);

  Bytes stack;
  for (int k = 0; k < 3; ++k) stack.insert(stack.end(), plane.begin(), plane.end());
  const float ones[] = {1.0f, 1.0f, 1.0f}, zeros[] = {0.0f, 0.0f, 0.0f};
  Bytes pn = stack;
  // Three equal planes of weight 1 scale the weighted sum and the weight total alike, so the mean
  // matches the single plane. Index 2 names the plane to filter, yet the result is expected in
  // plane 0.
  EXPECT_EQ(susan_filter_8uPn(pn.data(), width, height, 3, 2, x, y, w, h, 25, ones, 2, 1, 1.5f), 1);
  EXPECT_EQ(Bytes(pn.begin(), pn.begin() + static_cast<std::ptrdiff_t>(size)), c1);

  Bytes target = plane;
  EXPECT_EQ(susan_smoothing_8uPn(stack.data(), target.data(), width, height, 3, x, y, w, h, 25, zeros, 1.5f), 1);
  EXPECT_EQ(target, plane);
  EXPECT_EQ(susan_smoothing_8uPn(stack.data(), target.data(), width, height, 0, x, y, w, h, 25, ones, 1.5f), 0);
  EXPECT_EQ(susan_filter_8uPn(pn.data(), width, height, 3, 3, x, y, w, h, 25, ones, 2, 1, 1.5f), 0);

  // Interleaved with one channel is the one-plane result; five channels are refused.
  Bytes cn = plane;
  const int t[] = {25, 25, 25, 25, 25};
  const float s[] = {1.5f, 1.5f, 1.5f, 1.5f, 1.5f};
  EXPECT_EQ(susan_filter_8uCn(cn.data(), 1, width, height, x, y, w, h, t, s, 2, 1), 1);
  EXPECT_EQ(cn, c1);
  Bytes five = noisy(width, height, 5, 8);
  const Bytes fiveIn = five;
  EXPECT_EQ(susan_filter_8uCn(five.data(), 5, width, height, x, y, w, h, t, s, 2, 1), 0);
  EXPECT_EQ(susan_smoothing_8uCn(fiveIn.data(), five.data(), 5, width, height, x, y, w, h, t, s), 0);
  EXPECT_EQ(five, fiveIn);
}

TEST(SusanSmoothing, ChannelsShareTheLargestMaskWithTheirOwnWeights) {
  // Sigmas {1, 3}: an 11 x 11 mask, in which channel 0's weights vanish beyond d^2 = 4,
  // so channel 0 comes out as the one-plane filter with sigma 1 would make it.
  const int width = 40, height = 30, x = 5, y = 5, w = 30, h = 20;
  const Bytes two = noisy(width, height, 2, 9);
  Bytes plane(static_cast<std::size_t>(width) * height);
  for (std::size_t p = 0; p < plane.size(); ++p) plane[p] = two[2 * p];
  Bytes target2 = two, target1 = plane;
  const int t[] = {30, 30};
  // With sigma 1 the spatial weight is 1 at d^2 = 4 (1.83 truncated) and 0 at d^2 = 5 (0.67), so
  // the larger mask adds no neighbour to channel 0.
  const float s[] = {1.0f, 3.0f};
  EXPECT_EQ(susan_smoothing_8uCn(two.data(), target2.data(), 2, width, height, x, y, w, h, t, s), 1);
  EXPECT_EQ(susan_smoothing_8uC1(plane.data(), target1.data(), width, height, x, y, w, h, 30, 1.0f), 1);
  for (std::size_t p = 0; p < plane.size(); ++p) ASSERT_EQ(target2[2 * p], target1[p]) << p;
  // Channel 0 alone would need radius 2, but sigma 3 sets radius 5 for both channels.
  EXPECT_EQ(susan_smoothing_8uCn(two.data(), target2.data(), 2, width, height, 4, y, w, h, t, s), 0);  // margin 5

  // The caller's thresholds survive a multi-pass driver.
  const int kept[] = {30, 20};
  Bytes image = two;
  int thresholds[] = {30, 20};
  // The thresholds fall from pass to pass, so the driver has to lower its own copy, or a second
  // call with this array would start too low.
  susan_filter_8uCn(image.data(), 2, width, height, x, y, w, h, thresholds, s, 4, 0);
  EXPECT_EQ(thresholds[0], kept[0]);
  EXPECT_EQ(thresholds[1], kept[1]);
}

TEST(SusanSmoothing, LumaGuidesTheChroma) {
  const int width = 40, height = 30, x = 6, y = 6, w = 28, h = 18;
  // Flat luma, chroma with a step: the luma-guided chroma average smooths it away.
  Bytes image(static_cast<std::size_t>(width) * height * 3);
  for (int py = 0; py < height; ++py)
    for (int px = 0; px < width; ++px) {
      uint8_t* p = &image[(static_cast<std::size_t>(py) * width + px) * 3];
      // The chroma step of 80 is four times the threshold, so weights taken from the chroma itself
      // would be 0 and keep the step; the flat luma lets it blur.
      p[0] = 120, p[1] = px < 20 ? 90 : 170, p[2] = 128;
    }
  const int t[] = {20, 20, 20};
  const float s[] = {2.0f, 2.0f, 2.0f};
  Bytes lumaOnly = image;
  EXPECT_EQ(susan_smoothing_8uYCC(image.data(), lumaOnly.data(), width, height, x, y, w, h, t, s, 1), 1);
  EXPECT_EQ(lumaOnly, image);
  Bytes full = image;
  EXPECT_EQ(susan_smoothing_8uYCC(image.data(), full.data(), width, height, x, y, w, h, t, s, 0), 1);
  // Points at column 19, the last with chroma 90. At three bytes per pixel, left[4] is the same
  // chroma of column 20, which started at 170.
  const uint8_t* left = &full[(15 * static_cast<std::size_t>(width) + 19) * 3];
  EXPECT_GT(left[1], 100);  // pulled toward the other side's chroma
  EXPECT_LT(left[4], 160);

  // A luma-only pass on noisy data leaves both chroma channels byte for byte.
  const Bytes noise = noisy(width, height, 3, 10);
  Bytes target = noise;
  susan_smoothing_8uYCC(noise.data(), target.data(), width, height, x, y, w, h, t, s, 1);
  bool lumaChanged = false;
  for (std::size_t p = 0; p < noise.size(); p += 3) {
    ASSERT_EQ(target[p + 1], noise[p + 1]);
    ASSERT_EQ(target[p + 2], noise[p + 2]);
    lumaChanged = lumaChanged || target[p] != noise[p];
  }
  EXPECT_TRUE(lumaChanged);
}

TEST(SusanSmoothing, FrameStackOfCopiesEqualsTheSingleFrameDrivers) {
  const int width = 36, height = 28, x = 5, y = 5, w = 26, h = 18, K = 3;
  const Bytes frame = noisy(width, height, 3, 11);
  Bytes stack;
  // Frames are interleaved per pixel: the three copies of pixel 0 fill bytes 0 to 8, then those of
  // pixel 1 follow.
  for (std::size_t p = 0; p < frame.size(); p += 3)
    for (int k = 0; k < K; ++k) stack.insert(stack.end(), frame.begin() + static_cast<std::ptrdiff_t>(p),
                                             frame.begin() + static_cast<std::ptrdiff_t>(p + 3));
  const int t[] = {25, 30, 35};
  const float s[] = {1.5f, 1.0f, 1.2f};
  // High digit 1 must match the luma-chroma driver, 0 and 2 the interleaved-channel driver.
  for (int mode : {0x11, 0x01, 0x20, 0x10}) {
    Bytes expected = frame;
    if ((mode >> 4) == 1) {
      susan_filter_8uYCC(expected.data(), width, height, x, y, w, h, t, s, 3, mode & 0x0f);
    } else {
      susan_filter_8uCn(expected.data(), 3, width, height, x, y, w, h, t, s, 3, mode & 0x0f);
    }
    Bytes out(frame.size(), 0);
    EXPECT_EQ(susan_filter_8uC3xK(out.data(), stack.data(), width, height, K, x, y, w, h, 1, t, s, 3, mode), 1);
    EXPECT_EQ(out, expected) << std::hex << mode;
  }
  Bytes out(frame.size(), 0);
  // Frame index 3 of 3 is out of range. The single-pass call below refuses a stack of one frame,
  // which the multi-pass driver accepts.
  EXPECT_EQ(susan_filter_8uC3xK(out.data(), stack.data(), width, height, K, x, y, w, h, 3, t, s, 3, 0x11), 0);
  EXPECT_EQ(susan_smoothing_8uC3xK(frame.data(), out.data(), width, height, 1, x, y, w, h, t, s), 0);
}

TEST(SusanSmoothing, FailedAllocationThrows403AndResultsDoNotDependOnThreads) {
  const int width = 200, height = 150;
  Bytes image = noisy(width, height, 1, 12);
  prim::setAllocationFailure(true);
  EXPECT_THROW(
      {
        try {
          susan_filter_8uC1(image.data(), width, height, 8, 8, 180, 130, 20, 3, 1, 2.0f);
        } catch (int code) {
          // EXPECT_THROW checks only the type, so the value is compared here and the exception
          // rethrown for it.
          EXPECT_EQ(code, 403);
          throw;
        }
      },
      int);
  // The switch must be cleared before the reference run, which needs its buffers.
  prim::setAllocationFailure(false);

  Bytes reference = image;
  susan_filter_8uC1(reference.data(), width, height, 8, 8, 180, 130, 20, 3, 1, 2.0f);
  // The region's 130 rows divide evenly by neither 7 nor 32, so a split by rows leaves uneven
  // shares.
  for (int threads : {1, 7, 32}) {
    setThreadCount(threads);
    Bytes again = image;
    susan_filter_8uC1(again.data(), width, height, 8, 8, 180, 130, 20, 3, 1, 2.0f);
    restoreThreadCount();
    EXPECT_EQ(again, reference) << threads;
  }
}

}  // namespace
