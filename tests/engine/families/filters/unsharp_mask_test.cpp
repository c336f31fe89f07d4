/*
 * Drives the unsharp mask and the Gaussian sharpener with hand-worked spikes, flat fields and a
 * texture. The mask computes blur + gain x (input - blur) in place, keeping the blur in a work
 * object that later calls can reuse at another size. The sharpener splits a plane into low-pass L
 * and high-pass H, scales H and adds a cored extra share. Both must throw on a failed allocation
 * before they change the plane.
 */
#include "families/filters/unsharp_mask.h"

#include <gtest/gtest.h>

#include <cmath>

#include "road/filters/gauss9_filter.h"
#include "families/filters/gauss_sharpen.h"
#include "plane_records.h"
#include "prim/core.h"

namespace planefilter {
namespace {

// Values run from 40 to 200, so they fit 8 bits unclipped.
int texture(int x, int y) { return static_cast<int>(120 + 80 * std::sin(0.7 * x) * std::cos(0.5 * y)); }

TEST(UnsharpMask, GainFactorTable) {
  struct Case {
    float gain;
    int g;
  } cases[] = {{1.05f, 0}, {1.0f, 0}, {-3.0f, 0}, {1.06f, 33}, {1.5f, 48}, {2.0f, 64}, {8.0f, 256}, {20.0f, 256}};
  for (const Case& c : cases) EXPECT_EQ(unsharpGainFactor(c.gain), c.g) << c.gain;
}

TEST(UnsharpMask, EightBitSpikeExample) {
  // Gain 2, 3 x 3: the spike 200 (blur 125) becomes 255; its direct neighbours (blur
  // 112.5 -> 112) become 112 - 2 x 12 = 88; the diagonal ones (blur 106.25 -> 106) 94.
  OwnedPlane<uint8_t> p(7, 7, [](int x, int y) { return x == 3 && y == 3 ? 200 : 100; });
  UnsharpWork<uint8_t> work;
  unsharpMask8u(work, p.rec, 2.0f, 0);
  // The spike would be 125 + 2 x 75 = 275 and saturates.
  EXPECT_EQ(p.at(3, 3), 255);
  EXPECT_EQ(p.at(2, 3), 88);
  EXPECT_EQ(p.at(3, 4), 88);
  EXPECT_EQ(p.at(2, 2), 94);
  EXPECT_EQ(p.at(0, 0), 100);
  // (5, 5) lies two pixels from the spike, out of reach of the 3 x 3 blur.
  EXPECT_EQ(p.at(5, 5), 100);
}

TEST(UnsharpMask, FrameAndLowGainsAndTinyPlanesStayUnchanged) {
  for (int largeMask : {0, 1}) {
    // The unwritten frame is as wide as the mask radius.
    const int m = largeMask ? 2 : 1;
    OwnedPlane<uint8_t> p(15, 12, texture);
    const auto before = p.values();
    UnsharpWork<uint8_t> work;
    unsharpMask8u(work, p.rec, 1.05f, largeMask);
    EXPECT_EQ(p.values(), before);
    unsharpMask8u(work, p.rec, 3.0f, largeMask);
    EXPECT_NE(p.values(), before);
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 15; ++x)
        if (x < m || y < m || x >= 15 - m || y >= 12 - m) {
          EXPECT_EQ(p.at(x, y), before[y * 15 + x]);
        }
    // A width of 2 * m is all frame, so there's no pixel to filter.
    OwnedPlane<int16_t> tiny(2 * m, 9, texture);
    const auto tinyBefore = tiny.values();
    UnsharpWork<int16_t> work16;
    unsharpMask16s(work16, tiny.rec, 4.0f, largeMask);
    EXPECT_EQ(tiny.values(), tinyBefore);
  }
}

TEST(UnsharpMask, SixteenBitScalesTheHighPassAndSaturates) {
  OwnedPlane<int16_t> p(9, 9, [](int x, int y) { return x == 4 && y == 4 ? 1600 : 0; });
  UnsharpWork<int16_t> work;
  unsharpMask16s(work, p.rec, 2.0f, 0);
  // The blur is 1600 / 4 = 400, leaving a high-pass of 1200.
  EXPECT_EQ(p.at(4, 4), 400 + 2 * 1200);  // blur 400
  EXPECT_EQ(p.at(3, 4), 200 - 2 * 200);   // blur 200
  OwnedPlane<int16_t> q(9, 9, [](int x, int y) { return x == 4 && y == 4 ? 32000 : -32000; });
  unsharpMask16s(work, q.rec, 8.0f, 0);
  // The blur is -32000 + 64000 / 4 = -16000, and 8 x 48000 is cut to 32767 before the blur is
  // added. The neighbour's sum, -32768 - 24000, saturates again.
  EXPECT_EQ(q.at(4, 4), 32767 - 16000);  // blur -16000; the difference saturates first
  EXPECT_EQ(q.at(3, 4), -32768);
}

TEST(UnsharpMask, ThreePlaneMembersApplyTheOnePlaneFilterPerPlane) {
  // Gain 1 leaves plane 0 unfiltered, so the members must also handle a plane that stays as it is.
  const float gains[3] = {1.0f, 1.5f, 6.0f};
  OwnedPlanes3<uint8_t> p8(16, 11);
  p8.fill([](int c, int x, int y) { return texture(x + 3 * c, y); });
  OwnedPlanes3<int16_t> p16(16, 11);
  p16.fill([](int c, int x, int y) { return 40 * texture(x + 3 * c, y) - 4000; });
  UnsharpWork<uint8_t> w8;
  UnsharpWork<int16_t> w16;
  unsharpMask8u(w8, p8.rec, gains, 1);
  unsharpMask16s(w16, p16.rec, gains, 1);
  for (int c = 0; c < 3; ++c) {
    OwnedPlane<uint8_t> one8(16, 11, [&](int x, int y) { return texture(x + 3 * c, y); });
    OwnedPlane<int16_t> one16(16, 11, [&](int x, int y) { return 40 * texture(x + 3 * c, y) - 4000; });
    unsharpMask8u(w8, one8.rec, gains[c], 1);
    unsharpMask16s(w16, one16.rec, gains[c], 1);
    EXPECT_EQ(p8.values(c), one8.values()) << c;
    EXPECT_EQ(p16.values(c), one16.values()) << c;
  }
}

TEST(UnsharpMask, ConstantPlanesStayAndAllocationFailureLeavesThePlane) {
  OwnedPlane<uint8_t> flat8(12, 10, [](int, int) { return 77; });
  OwnedPlane<int16_t> flat16(12, 10, [](int, int) { return -9000; });
  UnsharpWork<uint8_t> w8;
  UnsharpWork<int16_t> w16;
  unsharpMask8u(w8, flat8.rec, 8.0f, 1);
  unsharpMask16s(w16, flat16.rec, 8.0f, 0);
  for (uint8_t v : flat8.values()) EXPECT_EQ(v, 77);
  for (int16_t v : flat16.values()) EXPECT_EQ(v, -9000);

  OwnedPlane<int16_t> p(12, 10, texture);
  const auto before = p.values();
  // A new work object has no blur plane yet, so the call has to allocate; w16 already holds one of
  // this size.
  UnsharpWork<int16_t> fresh;
  const float sigma[2] = {1.0f, 1.0f};
  prim::setAllocationFailure(true);
  EXPECT_THROW(unsharpMask16s(fresh, p.rec, 2.0f, 0), MemoryException);
  EXPECT_THROW(gaussSharpen16s(p.rec, sigma, 2.0f, 1.0f, 1.0f), MemoryException);
  // Switched off before the comparison so that later code can allocate.
  prim::setAllocationFailure(false);
  EXPECT_EQ(p.values(), before);
}

TEST(UnsharpMask, WorkPlanesFollowThePlaneSize) {
  UnsharpWork<uint8_t> work;
  OwnedPlane<uint8_t> a(10, 8, texture), b(13, 9, texture);
  unsharpMask8u(work, a.rec, 2.0f, 0);
  EXPECT_EQ(work.blur.size.width, 10);
  unsharpMask8u(work, b.rec, 2.0f, 0);
  EXPECT_EQ(work.blur.size.width, 13);
  EXPECT_EQ(work.blur.size.height, 9);
}

// gaussSharpen16s on a spike over a field of 0 with a horizontal-only low-pass (sigma
// 0.5: taps 69, 512, 69): L and H are known from guass9Filter.
struct SharpenCase {
  int spike;
  float a, b, c;
};

// Returns the sharpened spike. A second copy goes through guass9Filter with the same sigmas,
// because gaussSharpen16s doesn't hand out L.
int sharpenedSpike(const SharpenCase& s, int* lowOut = nullptr) {
  OwnedPlane<int16_t> p(11, 11, [&](int x, int y) { return x == 5 && y == 5 ? s.spike : 0; });
  OwnedPlane<int16_t> low(11, 11, [&](int x, int y) { return x == 5 && y == 5 ? s.spike : 0; });
  const float sigma[2] = {0.5f, 0.3f};
  guass9Filter(low.rec, sigma[0], sigma[1]);
  if (lowOut) *lowOut = low.at(5, 5);
  EXPECT_EQ(gaussSharpen16s(p.rec, sigma, s.a, s.b, s.c), 1);
  return p.at(5, 5);
}

TEST(GaussSharpen, BaseGainAndCoredExtraGain) {
  int low = 0;
  // a = c = 1: t = 0, the result is L + H = the input.
  EXPECT_EQ(sharpenedSpike({1000, 1.0f, 7.0f, 1.0f}, &low), 1000);
  // H is then 1000 - 788 = 212, which the cases below build on.
  EXPECT_EQ(low, 788);  // round(1000 x 512 / 650)
  // c = 0.5: L + round(H x 128 / 256) = 788 + 106.
  EXPECT_EQ(sharpenedSpike({1000, 0.5f, 0.0f, 0.5f}), 788 + 106);
  // c = 0.5, a = 1.5: t = 1, T = 8, t H = 212; b = 10: Qp = 10, so + 202.
  EXPECT_EQ(sharpenedSpike({1000, 1.5f, 10.0f, 0.5f}), 788 + 106 + 202);
  // The negative side grows back by Qn.
  EXPECT_EQ(sharpenedSpike({-1000, 1.5f, 10.0f, 0.5f}), -788 - 106 - 202);
}

TEST(GaussSharpen, CoringThresholdsRoundDifferentlyOnEachSide) {
  // t = 0.5 (T = 4) and t b = 2.505: Qp = 2, Qn = 3. A spike of 30 gives L = 24 and H = 6,
  // t H = 3: the positive side keeps 1; for -30, t H = -3 is cored to 0.
  int low = 0;
  EXPECT_EQ(sharpenedSpike({30, 1.5f, 5.01f, 1.0f}, &low), 30 + 1);
  EXPECT_EQ(low, 24);
  // Coring adds Qn here: -3 + 3 = 0, so only L + H = -30 is left.
  EXPECT_EQ(sharpenedSpike({-30, 1.5f, 5.01f, 1.0f}), -30);
}

TEST(GaussSharpen, ConstantPlaneIsUnchanged) {
  OwnedPlane<int16_t> p(20, 14, [](int, int) { return -1234; });
  const float sigma[2] = {1.5f, 2.0f};
  // A flat plane has H = 0, so no gain can move it.
  gaussSharpen16s(p.rec, sigma, 3.0f, 2.0f, 0.7f);
  for (int16_t v : p.values()) EXPECT_EQ(v, -1234);
}

}  // namespace
}  // namespace planefilter
