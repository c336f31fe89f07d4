/*
 * Checks the wavelet front ends for packed colour, single planes, separate fields and host
 * buffers, mostly by running the same filter on planes prepared by hand and asking for equal
 * samples. packedImage gives the same picture on every call, so a test can make it again as its
 * reference, and enhance fixes the settings the tests share. For the colour and single-plane calls
 * the result tells whether the wavelet variant ran: other stages can change the image while it is
 * 0.
 */
#include "families/video/wavelet_front_ends.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "foundation/plane_image.h"
#include "families/filters/directional_coring.h"
#include "families/filters/wavelet_edge_filter.h"
#include "families/filters/wavelet_edge_planes.h"
#include "families/video/phase_planes.h"

namespace {

const float kSigma[2] = {1.0f, 1.0f};
const float kNoChroma[2] = {0.0f, 0.0f};
const float kWeights[8] = {1, 1, 1, 1, 1, 1, 1, 1};

// Packed RGB with edges and texture; hi is the sample maximum.
template <class S>
std::vector<S> packedImage(int w, int h, int hi) {
  std::vector<S> v(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        // Tiles of 9 x 7 pixels alternate between hi / 4 and 3 hi / 4 (63 and 191 for 255), and
        // the texture then adds at most 9 either way. The c * hi / 16 below sets the channels
        // apart, so that the colour differences are not zero.
        const int base = ((x / 9 + y / 7) % 2 ? 3 : 1) * hi / 4;
        const int tex = ((x * 37 + y * 23 + c * 11 + x * y) % 31 - 15) * hi / 400;
        v[3 * (static_cast<size_t>(y) * w + x) + c] = static_cast<S>(std::clamp(base + tex + c * hi / 16, 0, hi));
      }
  return v;
}

// waveletEnhanceRGB with the filter settings of these tests.
template <class S>
int enhance(std::vector<S>& img, int w, int h, int x, int y, int rw, int rh, int flags, float amount = 1.0f,
            int directions = 8, float saturation = 1.0f, const float* chroma = kNoChroma, float shA = 0.0f,
            float shKeep = 1.0f) {
  // The 16-bit level is 128 times the 8-bit one: 6 x 128 = 768, the value given to the direct
  // three-plane call further down.
  return waveletEnhanceRGB(sizeof(S) == 2, img.data(), w, h, x, y, rw, rh, 0, kSigma, directions, flags, chroma, amount,
                           1, kWeights, 6.0f * (sizeof(S) == 2 ? 128 : 1), 1.5f, 0.7f, 0.0f, shA, 0.0f, shKeep,
                           saturation);
}

TEST(WaveletFrontEnds, MarginIsExactlyEightOnEverySide) {
  const int W = 60, H = 50;
  struct Case {
    int x, y, rw, rh, result;
  };
  // 8 + 44 + 8 = 60 and 8 + 34 + 8 = 50 just fit; a width of 45 leaves 7 columns on the right and
  // is refused.
  const Case cases[] = {
      {8, 8, 44, 34, 1}, {7, 8, 44, 34, 0}, {8, 7, 44, 34, 0}, {8, 8, 45, 34, 0}, {8, 8, 44, 35, 0},
  };
  for (const Case& k : cases) {
    auto img = packedImage<int16_t>(W, H, 32767);
    const auto before = img;
    EXPECT_EQ(enhance(img, W, H, k.x, k.y, k.rw, k.rh, kEnhanceFilter), k.result) << k.x << "," << k.y;
    EXPECT_EQ(img != before, k.result == 1);
    auto one = std::vector<uint8_t>(static_cast<size_t>(W) * H, 90);
    EXPECT_EQ(waveletEdgePlane(0, one.data(), W, H, k.x, k.y, k.rw, k.rh, 0, kSigma, 8, 1, kWeights, 6, 1.5f, 0.7f,
                               0, 1.0f),
              k.result);
  }
}

TEST(WaveletFrontEnds, ColourRoundTripsWithoutTheFilter) {
  const int W = 40, H = 36;
  auto img16 = packedImage<int16_t>(W, H, 32767);
  const auto before16 = img16;
  EXPECT_EQ(enhance(img16, W, H, 8, 8, 24, 20, 0), 0);
  EXPECT_EQ(img16, before16);

  auto img8 = packedImage<uint8_t>(W, H, 255);
  const auto before8 = img8;
  // The result is 0 because no filter ran, though the image went to luma and colour difference and
  // back; rounding on the way may cost 2 levels.
  EXPECT_EQ(enhance(img8, W, H, 8, 8, 24, 20, kEnhanceInYuv), 0);
  for (size_t i = 0; i < img8.size(); ++i) ASSERT_NEAR(img8[i], before8[i], 2) << i;

  // Left in luma and colour difference: a grey pixel has luma = its value and colour
  // differences 0, offset by 16384 (the area is the whole image here).
  std::vector<int16_t> grey(static_cast<size_t>(W) * H * 3);
  for (size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<int16_t>(1000 + 7 * (i / 3 % W));
  const auto greyBefore = grey;
  EXPECT_EQ(enhance(grey, W, H, 8, 8, 24, 20, kEnhanceInYuv | kEnhanceKeepYuv), 0);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const size_t i = 3 * (static_cast<size_t>(y) * W + x);
      ASSERT_NEAR(grey[i], greyBefore[i], 1);
      ASSERT_NEAR(grey[i + 1], 16384, 1);
      ASSERT_NEAR(grey[i + 2], 16384, 1);
    }
}

TEST(WaveletFrontEnds, ChromaStageScalesColourDifferences) {
  const int W = 40, H = 36;
  const int yuvKeep = kEnhanceInYuv | kEnhanceKeepYuv;
  auto ref = packedImage<int16_t>(W, H, 32767);
  enhance(ref, W, H, 8, 8, 24, 20, yuvKeep);  // the colour differences without the stage
  struct Case {
    float saturation;
    int num, den;  // expected factor
  };
  // The factor applied is coarser than the setting: 0.3 acts as 1/4, 0.7 as 1/2, and 1.0005 leaves
  // the colour alone.
  for (const Case& k : {Case{2.0f, 2, 1}, Case{0.3f, 1, 4}, Case{0.7f, 1, 2}, Case{1.0005f, 1, 1}, Case{1.0f, 1, 1}}) {
    auto img = packedImage<int16_t>(W, H, 32767);
    // directions 5: the luma variant refuses, so only the chroma stage acts; the
    // sharpening keeps its input (amount 0, keep 1).
    EXPECT_EQ(enhance(img, W, H, 8, 8, 24, 20, yuvKeep | kEnhanceFilter, 1.0f, 5, k.saturation), 0);
    for (size_t i = 0; i < img.size(); i += 3) {
      ASSERT_EQ(img[i], ref[i]);
      for (int c = 1; c < 3; ++c) {
        const long u = ref[i + c] - 16384;
        // The difference from 16384 is scaled, not the stored value: 1000 at 1/4 becomes 250,
        // stored as 16634. By default lrint takes halves to the even neighbour, so 5 at 1/2 gives
        // 2; doubling a difference of 8192 reaches 32768 and is held at 32767.
        const long want = std::clamp<long>(std::lrint(static_cast<double>(u * k.num) / k.den) + 16384, 0, 32767);
        ASSERT_EQ(img[i + c], want) << "saturation " << k.saturation << " at " << i;
      }
    }
  }
}

TEST(WaveletFrontEnds, EnhEdgeStageRunsAboveOnePointOne) {
  const int W = 48, H = 40;
  struct Case {
    float amount;
    bool runs;
  };
  // The limit is inclusive: 1.1f itself runs the stage.
  for (const Case& k : {Case{1.1f, true}, Case{1.0999f, false}, Case{3.0f, true}}) {
    std::vector<uint16_t> img(static_cast<size_t>(W) * H);
    // The step at column 24 lies well inside the area, columns 8 to 39, and gives the stage an
    // edge to act on.
    for (size_t i = 0; i < img.size(); ++i) img[i] = static_cast<uint16_t>((i % W) < W / 2 ? 8000 : 20000 + i % 7 * 50);
    const auto before = img;
    // directions 5: the wavelet variant refuses (0); the EnhEdge stage still runs.
    EXPECT_EQ(waveletEdgePlane(1, img.data(), W, H, 8, 8, W - 16, H - 16, 0, kSigma, 5, 1, kWeights, 6, 1.5f, 0.7f,
                               0, k.amount),
              0);
    EXPECT_EQ(img != before, k.runs) << k.amount;
  }
}

TEST(WaveletFrontEnds, VariantsReceiveTheirArgumentsInOrder) {
  const int W = 50, H = 44;
  // One channel: 8-bit samples widened unchanged, then the variant of `parallel`.
  for (int parallel : {0, 1}) {
    std::vector<uint8_t> img(static_cast<size_t>(W) * H);
    for (size_t i = 0; i < img.size(); ++i) img[i] = static_cast<uint8_t>((i % W) / 10 % 2 ? 200 : 40) + i % 13;
    PlaneImage<int16_t> p;
    allocPlaneImage(&p, W, H);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) p.row(y)[x] = img[static_cast<size_t>(y) * W + x];
    const float s2[2] = {2.0f, 2.0f};
    // The serial variant takes neither kWeights nor 0.7, but wants a 3.0 that is not among the
    // arguments below, so the front end has to supply it. As 6, 1.5, 0.7 and 0.1 all differ,
    // exchanged arguments would show.
    const int want = parallel ? vdwledge_16s_C1IR(p, s2, 2, kWeights, 8, 6.0f, 1.5f, 0.7f, 0.1f)
                              : vdwledgeSerial_16s_C1IR(p, s2, 2, 8, 6.0f, 3.0f, 1.5f, 0.1f);
    // Amount 1.0 stays below the 1.1 of the EnhEdge stage, which would otherwise alter the samples
    // as well.
    EXPECT_EQ(waveletEdgePlane(0, img.data(), W, H, 8, 8, W - 16, H - 16, 2, s2, 8, parallel, kWeights, 6.0f, 1.5f,
                               0.7f, 0.1f, 1.0f),
              want);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        ASSERT_EQ(img[static_cast<size_t>(y) * W + x], std::clamp<int>(p.row(y)[x], 0, 255)) << x << "," << y;
    freePlaneImage(&p);
  }
  // Packed RGB in RGB mode: the three-plane variant on the area's planes.
  auto img = packedImage<int16_t>(W, H, 32767);
  PlaneImage3<int16_t> q;
  // The area is the roi grown by the margin of 8: it starts at 10 - 8 = 2 and 9 - 8 = 1, and
  // measures (W - 20) + 16 = W - 4 by (H - 18) + 16 = H - 2.
  allocPlaneImage3(&q, W - 4, H - 2);  // area from (2, 1) of a roi at (10, 9)
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < H - 2; ++y)
      for (int x = 0; x < W - 4; ++x) q.row(c, y)[x] = img[3 * (static_cast<size_t>(y + 1) * W + x + 2) + c];
  const float lv[3] = {768, 768, 768}, fc[3] = {3, 3, 3};
  ASSERT_EQ(vdwledge2_16s_P3IR(q, kSigma, 0, lv, fc, kWeights, 8, 1.5f, 0.7f, 0.0f), 1);
  EXPECT_EQ(enhance(img, W, H, 10, 9, W - 20, H - 18, kEnhanceFilter), 1);
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < H - 2; ++y)
      for (int x = 0; x < W - 4; ++x)
        ASSERT_EQ(img[3 * (static_cast<size_t>(y + 1) * W + x + 2) + c], std::clamp<int>(q.row(c, y)[x], 0, 32767));
  freePlaneImage3(&q);
}

TEST(WaveletFrontEnds, FrameFieldByField) {
  const int W = 40, H = 69;  // odd height: the last row stays
  auto img = packedImage<uint8_t>(W, H, 255);
  auto want = img;
  // Each field on its own: y = 17 becomes 8, roiH 34 becomes 17.
  std::vector<uint8_t> field(static_cast<size_t>(W) * (H / 2) * 3);
  // Field 1 is taken from want after field 0 was put back, which makes no difference because the
  // fields share no rows. With 69 / 2 = 34 rows each, row 68 is in neither.
  for (int f = 0; f < 2; ++f) {
    extractFieldRGB8(f, want.data(), W, H, field.data());
    ASSERT_EQ(enhance(field, W, H / 2, 8, 8, 24, 17, kEnhanceInYuv | kEnhanceFilter, 2.0f), 1);
    insertFieldRGB8(f, want.data(), W, H, field.data());
  }
  EXPECT_EQ(waveletEnhanceFrame(0, img.data(), W, H, 8, 17, 24, 34, 0, kSigma, 8, kEnhanceInYuv | kEnhanceFilter,
                                kNoChroma, 2.0f, 1, 1, kWeights, 6.0f, 1.5f, 0.7f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f),
            1);
  EXPECT_EQ(img, want);
  // Catches the case where both ways leave the image alone, which the comparison above would
  // accept.
  EXPECT_NE(img, packedImage<uint8_t>(W, H, 255));
}

TEST(WaveletFrontEnds, HostNoiseFilterRepeatsEdgesAndWritesOnlyTheRectangle) {
  const int W = 48, H = 40;
  const float thr[12] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, ramp[12] = {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3};
  const float maxw[4] = {1, 1, 1, 1};
  for (int mode : {0, 1}) {
    // A flat image stays flat, also where the grown rectangle leaves the image.
    const int value = mode ? 12000 : 100;
    // The rectangle starts in the corner, so growing it needs samples from outside. Repeated edges
    // keep a constant image constant; zeros there would make an edge that the filter could spread
    // inwards.
    std::vector<uint16_t> src16(static_cast<size_t>(W) * H * 4, static_cast<uint16_t>(value));
    std::vector<uint8_t> src8(static_cast<size_t>(W) * H * 4, static_cast<uint8_t>(value));
    std::vector<uint16_t> dst16(src16.size(), 7);
    std::vector<uint8_t> dst8(src8.size(), 7);
    const void* src = mode ? static_cast<const void*>(src16.data()) : src8.data();
    void* dst = mode ? static_cast<void*>(dst16.data()) : dst8.data();
    const int rowBytes = W * 4 * (mode ? 2 : 1);
    ASSERT_EQ(hostWaveletNoiseFilter(mode, src, rowBytes, W, H, 0, 0, 30, 30, dst, rowBytes, thr, ramp, maxw, 8, 4, 0),
              1);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        for (int s = 0; s < 4; ++s) {
          const size_t i = 4 * (static_cast<size_t>(y) * W + x) + s;
          const int got = mode ? dst16[i] : dst8[i];
          // The 7 put in beforehand marks what was not written: the pixels beyond 30 x 30, and
          // sample 0 of those inside.
          const bool written = x < 30 && y < 30 && s > 0;
          ASSERT_EQ(got, written ? value : 7) << mode << " " << x << "," << y << " s" << s;
        }
    EXPECT_EQ(hostWaveletNoiseFilter(2, src, rowBytes, W, H, 0, 0, 30, 30, dst, rowBytes, thr, ramp, maxw, 8, 4, 0), 0);
    EXPECT_EQ(hostWaveletNoiseFilter(mode, src, rowBytes, W, H, W + 1, 0, 30, 30, dst, rowBytes, thr, ramp, maxw, 8, 4,
                                     0),
              0);
  }
}

}  // namespace
