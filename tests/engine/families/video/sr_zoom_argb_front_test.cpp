#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "plane_records.h"
#include "foundation/plane_copy.h"
#include "families/filters/edge_detail_gains.h"
#include "families/video/frame_colour8.h"
#include "families/video/frame_layout.h"
#include "families/video/phase_planes.h"
#include "families/video/sr_packed_front_ends.h"
#include "families/video/sr_zoom2x_kernel.h"

namespace {

const float kNoise[4] = {8, 8, 8, 8}, kSelf[4] = {1, 1, 1, 1};
const float kBias[4] = {0.5f, 0.5f, 0.5f, 0.5f};
const int kCounts[2] = {3, 3};
constexpr int kW = 48, kH = 40, kStep = 4 * kW + 8;

// ARGB8 frames with texture and a chroma that changes along both axes; frame i is
// frame 0 moved i pixels to the right.
struct Frames {
  std::vector<uint8_t> f[7];
  const uint8_t* ptr[7];
  int steps[7];
  Frames() {
    for (int i = 0; i < 7; ++i) {
      f[i].assign(static_cast<size_t>(kStep) * kH, 0);
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          const int u = x - i;
          uint8_t* p = &f[i][static_cast<size_t>(y) * kStep + 4 * x];
          p[0] = 99;
          p[1] = static_cast<uint8_t>(60 + ((u / 5 + y / 4) % 2) * 120 + u % 7);
          p[2] = static_cast<uint8_t>(40 + 3 * u + y);
          p[3] = static_cast<uint8_t>(200 - 2 * y + (u % 3));
        }
      ptr[i] = f[i].data();
      steps[i] = kStep;
    }
  }
};

std::vector<uint8_t> run(const Frames& fr, const uint8_t* const* ptrs, float s, int show, const float* bias = kBias,
                         int x = 8, int y = 6, int bw = 20, int bh = 16) {
  std::vector<uint8_t> dst(static_cast<size_t>(8 * kW) * 2 * kH, 5);
  EXPECT_EQ(srZoom2XFrontARGB(ptrs ? ptrs : fr.ptr, fr.steps, kW, kH, 7, x, y, bw, bh, dst.data(), 8 * kW, kNoise,
                              kSelf, kCounts, bias, show, s),
            1);
  return dst;
}

TEST(SrZoomArgbFront, RefusedCallsWriteNothing) {
  Frames fr;
  std::vector<uint8_t> dst(static_cast<size_t>(8 * kW) * 2 * kH, 5);
  EXPECT_EQ(srZoom2XFrontARGB(fr.ptr, fr.steps, kW, kH, 6, 0, 0, 16, 16, dst.data(), 8 * kW, kNoise, kSelf, kCounts,
                              kBias, 0, 1.0f),
            0);
  const uint8_t* noCentre[7] = {fr.ptr[0], fr.ptr[1], fr.ptr[2], nullptr, fr.ptr[4], fr.ptr[5], fr.ptr[6]};
  EXPECT_EQ(srZoom2XFrontARGB(noCentre, fr.steps, kW, kH, 7, 0, 0, 16, 16, dst.data(), 8 * kW, kNoise, kSelf,
                              kCounts, kBias, 0, 1.0f),
            0);
  EXPECT_TRUE(std::all_of(dst.begin(), dst.end(), [](uint8_t v) { return v == 5; }));
}

TEST(SrZoomArgbFront, ChromaIsTheCentreFramesEnlargedByRoundedMeans) {
  // Unconverted (showConfidence): bytes 2 and 3 of each written pixel are Cb and Cr of the
  // centre frame, averaged towards the right (odd columns), down (odd rows) or both, with
  // ties to even. The block at (40, 6) of 20 x 16 is clipped to 8 columns: 16 pixels of
  // dst columns written; byte 0 and the rest of dst keep their values.
  Frames fr;
  const std::vector<uint8_t> dst = run(fr, nullptr, 1.0f, 1, kBias, 40, 6, 20, 16);
  auto chroma = [&](int x, int y, int c) {
    x = std::clamp(x, 0, kW - 1);
    y = std::clamp(y, 0, kH - 1);
    const uint8_t* p = &fr.f[3][static_cast<size_t>(y) * kStep + 4 * x + 1];
    uint8_t v[3];
    vcolour::rgbToYCbCr601(p[0], p[1], p[2], v, v + 1, v + 2);
    return static_cast<int>(v[c]);
  };
  auto mean = [](int a, int b) { return (a + b + (((a + b) >> 1) & 1)) >> 1; };
  for (int Y = 0; Y < 2 * kH; ++Y)
    for (int X = 0; X < 2 * kW; ++X) {
      const uint8_t* d = &dst[static_cast<size_t>(Y) * 8 * kW + 4 * X];
      ASSERT_EQ(d[0], 5);
      if (X < 80 || Y < 12 || Y >= 44) {
        ASSERT_EQ(d[1], 5) << X << "," << Y;
        continue;
      }
      const int x = X / 2, y = Y / 2;
      for (int c = 1; c < 3; ++c) {
        const int s = chroma(x, y, c), r = mean(s, chroma(x + 1, y, c)), b = mean(s, chroma(x, y + 1, c));
        const int want = X % 2 == 0 ? (Y % 2 == 0 ? s : b) : (Y % 2 == 0 ? r : mean(b, r));
        ASSERT_EQ(d[1 + c], want) << X << "," << Y << " plane " << c;
      }
    }
}

TEST(SrZoomArgbFront, LumaIsTheKernelsSharpenedTwiceAboveTheThreshold) {
  // The luma bytes (unconverted) against the kernel run on the luma windows with the
  // halved amount s' = 1 + (s - 1) / 2, and, when s' exceeds 1.05, the edge filter (blur
  // 1.25, base gain s', edge gain 3 s') on the enlarged window. s = 1.08 gives s' = 1.04:
  // no second stage.
  Frames fr;
  for (float s : {1.08f, 1.2f, 0.5f}) {
    const std::vector<uint8_t> dst = run(fr, nullptr, s, 1);
    const float amount = s > 1.0001f ? 1.0f + (s - 1.0f) * 0.5f : s;
    const int padW = 20 + 76, padH = 16 + 76;
    std::vector<std::unique_ptr<OwnedPlane<uint8_t>>> win;
    PlaneImage<uint8_t> recs[7];
    for (int i = 0; i < 7; ++i) {
      win.push_back(std::make_unique<OwnedPlane<uint8_t>>(padW, padH));
      argb8ToLumaPlane(fr.ptr[i], kStep, kW, kH, 8 - 38, 6 - 38, &win.back()->rec);
      recs[i] = win.back()->rec;
    }
    OwnedPlane<uint8_t> q[4] = {{padW, padH}, {padW, padH}, {padW, padH}, {padW, padH}};
    srZoom2XKernel8u(recs, 3, &q[0].rec, &q[1].rec, &q[2].rec, &q[3].rec, amount, kNoise, kSelf, kCounts, kBias, 1);
    OwnedPlane<uint8_t> e(2 * padW, 2 * padH);
    assemble2x2Planes8u(&q[0].rec, &q[1].rec, &q[2].rec, &q[3].rec, &e.rec);
    if (amount > 1.05f) {
      OwnedPlane<float> f(2 * padW, 2 * padH, [&](int x, int y) { return e.at(x, y) * (1.0f / 255.0f); });
      OwnedPlane<float> g(2 * padW, 2 * padH);
      EnhEdge filter(1.25f, 1.25f, 0.0001f, 1.0, 1.0);
      applyDetailGains(filter, f.rec, g.rec, amount, 3.0f * amount);
      e.fill([&](int x, int y) { return std::clamp(std::nearbyint(g.at(x, y) * 255.0f), 0.0f, 255.0f); });
    }
    for (int Y = 12; Y < 44; ++Y)
      for (int X = 16; X < 56; ++X)
        ASSERT_EQ(dst[static_cast<size_t>(Y) * 8 * kW + 4 * X + 1], e.at(X - 16 + 76, Y - 12 + 76))
            << "s " << s << " at " << X << "," << Y;
  }
}

TEST(SrZoomArgbFront, MissingNeighbourTurnsTemporalCandidatesOffForTheCallOnly) {
  // A null frame 0: the call succeeds and gives what the full list gives without temporal
  // candidates; the caller's temporalBias keeps its values.
  Frames fr;
  float bias[4] = {0.5f, 0.5f, 0.5f, 0.5f};
  const uint8_t* withNull[7] = {nullptr, fr.ptr[1], fr.ptr[2], fr.ptr[3], fr.ptr[4], fr.ptr[5], fr.ptr[6]};
  const std::vector<uint8_t> got = run(fr, withNull, 1.2f, 0, bias);
  for (float b : bias) EXPECT_EQ(b, 0.5f);
  const float off[4] = {0, 0, 0, 0};
  EXPECT_EQ(got, run(fr, nullptr, 1.2f, 0, off));
  EXPECT_NE(got, run(fr, nullptr, 1.2f, 0, bias));
}

TEST(SrZoomArgbFront, BlocksAtTheBottomEnlargeTheLastFrameRowInLumaAndChroma) {
  // Still grey frames whose last row is red. The luma window, like the chroma, takes the
  // last frame row and repeats it below the frame, so the enlarged last row comes back
  // red; luma from the grey row above with the red chroma would give (255, 124, 123).
  Frames fr;
  for (auto& f : fr.f)
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        uint8_t* p = &f[static_cast<size_t>(y) * kStep + 4 * x + 1];
        const bool red = y == kH - 1;
        p[0] = red ? 255 : 200;
        p[1] = p[2] = red ? 0 : 200;
      }
  const std::vector<uint8_t> dst = run(fr, nullptr, 1.0f, 0, kBias, 8, kH - 16, 20, 16);
  for (int X = 16; X < 56; X += 2) {
    const uint8_t* last = &dst[static_cast<size_t>(2 * kH - 2) * 8 * kW + 4 * X];
    const uint8_t* above = &dst[static_cast<size_t>(2 * kH - 6) * 8 * kW + 4 * X];
    EXPECT_GE(last[1], 240) << X;
    EXPECT_LE(last[2], 12) << X;
    EXPECT_LE(last[3], 12) << X;
    for (int c = 1; c < 4; ++c) EXPECT_NEAR(above[c], 200, 6) << X;
  }
}

}  // namespace
