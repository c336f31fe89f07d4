/*
 * Checks resamplePlane against results that can be worked out by hand: flat planes, unit scale,
 * exact halving and a single bright sample. Each test builds a tightly packed source, resamples it
 * and compares the output.
 */
#include "families/video/plane_resample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// The remainder is taken before the cast, so no value is cut off by the byte: sample 7 is (259 +
// 11) % 251 = 19.
std::vector<uint8_t> ramp(int w, int h, int c) {
  std::vector<uint8_t> v(static_cast<size_t>(w) * h * c);
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>((i * 37 + (i / 7) * 11) % 251);
  return v;
}

TEST(PlaneResample, ConstantStaysConstantAndUnitFactorCopies) {
  for (ResampleKind k : {ResampleKind::Lanczos3, ResampleKind::Cubic, ResampleKind::Supersample}) {
    std::vector<uint16_t> flat(40 * 30, 20000), out(17 * 45, 0);
    // Width shrinks while height grows, so one call covers both directions; weights not summing to
    // 1 would move the level. Strides are in bytes: 40 two-byte samples make 80.
    resamplePlane(flat.data(), 80, {40, 30}, out.data(), 34, {17, 45}, 1, 17 / 40.0, 1.5, k);
    for (uint16_t v : out) ASSERT_EQ(v, 20000);
  }
  for (ResampleKind k : {ResampleKind::Lanczos3, ResampleKind::Cubic}) {
    const std::vector<uint8_t> src = ramp(9, 7, 3);
    std::vector<uint8_t> out(src.size());
    resamplePlane(src.data(), 27, {9, 7}, out.data(), 27, {9, 7}, 3, 1.0, 1.0, k);
    EXPECT_EQ(out, src);
  }
}

TEST(PlaneResample, SupersampleAveragesAreas) {
  const std::vector<uint8_t> src = ramp(6, 4, 1);
  std::vector<uint8_t> out(3 * 2);
  resamplePlane(src.data(), 6, {6, 4}, out.data(), 3, {3, 2}, 1, 0.5, 0.5, ResampleKind::Supersample);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      const int s = src[(2 * y) * 6 + 2 * x] + src[(2 * y) * 6 + 2 * x + 1] + src[(2 * y + 1) * 6 + 2 * x] +
                    src[(2 * y + 1) * 6 + 2 * x + 1];
      // nearbyint sends ties to even in the default rounding mode: the first block, 0 + 37 + 222 +
      // 19 = 278, gives 69.5 and so 70.
      EXPECT_EQ(out[y * 3 + x], static_cast<int>(std::nearbyint(s / 4.0))) << x << "," << y;
    }
}

TEST(PlaneResample, LanczosRingsAtASpikeWhereAveragingDoesNot) {
  std::vector<uint8_t> src(20 * 20, 100);
  src[10 * 20 + 10] = 255;
  std::vector<uint8_t> lz(10 * 10), ss(10 * 10);
  resamplePlane(src.data(), 20, {20, 20}, lz.data(), 10, {10, 10}, 1, 0.5, 0.5, ResampleKind::Lanczos3);
  resamplePlane(src.data(), 20, {20, 20}, ss.data(), 10, {10, 10}, 1, 0.5, 0.5, ResampleKind::Supersample);
  int lzBelow = 0, ssBelow = 0;
  for (int i = 0; i < 100; ++i) {
    // Lanczos has negative side lobes, so the spike pulls some neighbours under the background of
    // 100; an area average cannot fall below its smallest input.
    lzBelow += lz[i] < 100;
    ssBelow += ss[i] < 100;
  }
  EXPECT_GT(lzBelow, 0);
  EXPECT_EQ(ssBelow, 0);
  EXPECT_EQ(ss[5 * 10 + 5], 139);  // (3 x 100 + 255) / 4 rounded
}

}  // namespace
