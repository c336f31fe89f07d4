/*
 * Rebuilds the results of the SUSAN front ends from their parts and demands equal samples. The
 * first half covers snSmoothFramesRGB32f and snSmoothFramesRGB8u, which smooth one frame with the
 * help of its neighbours: a test converts the frames to planes, calls the region kernels in the
 * expected order on a work image, and compares that with the frame the front end changed in place.
 * The second half sends six smoothers for a single image through one run function, so that one
 * test body can serve several formats. The last test makes allocations fail and expects untouched
 * data.
 */
#include "families/susan/susan_front_ends.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "allocation_countdown.h"
#include "foundation/plane_copy.h"
#include "families/filters/yuv_planes.h"
#include "families/filters/wavelet_edge_filter.h"
#include "plane_records.h"
#include "prim/copy.h"
#include "families/susan/susan_region_smoothing.h"

namespace {

template <class T>
std::vector<T> noisyPattern(int width, int height, int channels, unsigned seed, int lo, int hi) {
  // Blocks of different levels plus noise: edges for the accent, noise for the smoothing.
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> noise(-12, 12);
  std::vector<T> v(static_cast<std::size_t>(width) * height * channels);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < channels; ++c) {
        // Blocks are 11 x 9 pixels and shifted by one level from channel to channel. For 0..255
        // the levels are 20, 105 and 190, and with noise of at most 12 the samples stay in 8..202,
        // clear of the clamp.
        const int level = ((x / 11 + y / 9 + c) % 3) * (hi - lo) / 3 + lo + 20;
        v[(static_cast<std::size_t>(y) * width + x) * channels + c] = static_cast<T>(std::clamp(level + noise(rng), lo, hi));
      }
  return v;
}

// ---- One frame of a sequence ----

using Frames8 = std::vector<std::vector<uint8_t>>;

// Frame k always uses seed 20 + k, so the first frames of a long and a short sequence are equal.
// The round-trip check below relies on this when it compares a one-frame sequence with before[0].
Frames8 sequence(int n, int width, int height) {
  Frames8 frames;
  for (int k = 0; k < n; ++k) frames.push_back(noisyPattern<uint8_t>(width, height, 3, 20 + k, 0, 255));
  return frames;
}

// The pointers borrow the buffers of the frames, so they have to be taken again after an
// assignment to frames.
std::vector<uint8_t*> pointers(Frames8& frames) {
  std::vector<uint8_t*> p;
  for (auto& f : frames) p.push_back(f.data());
  return p;
}

TEST(SusanFrameSequence, RefusalsAndOptionsWithoutFiltering) {
  const int w = 24, h = 20;
  Frames8 frames = sequence(9, w, h);
  const Frames8 before = frames;
  std::vector<uint8_t*> p = pointers(frames);
  std::vector<void*> v(p.begin(), p.end());
  const float t[3] = {20, 20, 20}, s[3] = {1, 1, 1};
  struct Case {
    int frameCount, current;
    unsigned options;
    int result;
  };
  // Options 0 returns 1 before anything is checked; 8 frames, current at or past the count
  // and a negative current are refused; the RGB model of the 8-bit front end does
  // nothing without option 4.
  const Case cases[] = {{9, 0, 0, 1}, {8, 0, 4, 0}, {3, 3, 4, 0}, {3, -1, 4, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(snSmoothFramesRGB32f(0, v.data(), c.frameCount, c.current, w, h, 4, 4, 8, 8, t, s, 0, c.options),
              c.result);
    EXPECT_EQ(snSmoothFramesRGB8u(p.data(), c.frameCount, c.current, w, h, 4, 4, 8, 8, t, s, 0, c.options), c.result);
    EXPECT_EQ(frames, before);
  }
  EXPECT_EQ(snSmoothFramesRGB8u(p.data(), 3, 1, w, h, 4, 4, 8, 8, t, s, 2, 16), 1);
  EXPECT_EQ(frames, before);

  // YUV model without option 4: the current frame only goes there and back.
  for (bool fixedPoint : {false, true}) {
    Frames8 one = sequence(1, w, h);
    std::vector<uint8_t*> q = pointers(one);
    std::vector<void*> qv(q.begin(), q.end());
    ASSERT_EQ(fixedPoint ? snSmoothFramesRGB8u(q.data(), 1, 0, w, h, 4, 4, 8, 8, t, s, 0, 1)
                         : snSmoothFramesRGB32f(0, qv.data(), 1, 0, w, h, 4, 4, 8, 8, t, s, 0, 1),
              1);
    int worst = 0;
    for (std::size_t i = 0; i < one[0].size(); ++i) worst = std::max(worst, std::abs(one[0][i] - before[0][i]));
    // Conversion to YUV and back is not exact: the float path may be off by 1 level, the
    // fixed-point path by 3.
    EXPECT_LE(worst, fixedPoint ? 3 : 1);
  }
}

// The RGB model of the float front end step by step: a pass on the current frame alone,
// the multi-frame pass at 0.75 times the thresholds with weights 0.81, 0.9, 1, 0.9, 0.81
// around the current frame, and the extra plain-mean passes.
TEST(SusanFrameSequence, RgbModelRunsItsPassesWithTheSequenceWeights) {
  const int w = 30, h = 26, n = 7, current = 3;
  Frames8 frames = sequence(n, w, h);
  const Frames8 before = frames;
  const float t[3] = {30, 25, 35}, s[3] = {1.2f, 1.0f, 1.5f};
  const PlaneRect roi{5, 4, 19, 17};

  std::vector<std::unique_ptr<OwnedPlanes3<float>>> planes;
  for (int k = 0; k < n; ++k) {
    planes.push_back(std::make_unique<OwnedPlanes3<float>>(w, h));
    planes.back()->fill([&](int c, int x, int y) { return before[k][(y * w + x) * 3 + c]; });
  }
  OwnedPlanes3<float> work(w, h), copy(w, h);
  work.fill([&](int c, int x, int y) { return before[current][(y * w + x) * 3 + c]; });
  std::vector<const PlaneImage3<float>*> list;
  for (auto& p : planes) list.push_back(&p->rec);
  const float ones[7] = {1, 1, 1, 1, 1, 1, 1};
  // The current frame is number 3. Weights fall by 0.9 per frame of distance, to 0.9 and 0.9 * 0.9
  // = 0.81, but only for two frames to each side; frames 0 and 6 have weight 1 again.
  const float weights[7] = {1.0f, 0.81f, 0.9f, 1.0f, 0.9f, 0.81f, 1.0f};
  const float reduced[3] = {0.75f * t[0], 0.75f * t[1], 0.75f * t[2]};
  for (int includeCentre : {0, 1}) {
    work.fill([&](int c, int x, int y) { return before[current][(y * w + x) * 3 + c]; });
    ASSERT_EQ(snSmoothing_32fRGBFn(&list[current], 1, &work.rec, &roi, t, s, ones, includeCentre), 1);
    // The second pass continues on work as the first left it, while list still points to the
    // unfiltered planes of all seven frames, the current one included. Its thresholds are 0.75 *
    // 30 = 22.5, 18.75 and 26.25.
    ASSERT_EQ(snSmoothing_32fRGBFn(list.data(), n, &work.rec, &roi, reduced, s, weights, includeCentre), 1);
    const float extraWeights[7] = {1.0f, 0.81f, 0.9f, 1.0f, 0.9f, 0.81f, 1.0f};
    for (int pass = 0; pass < 2; ++pass) {
      // Each extra pass reads a fresh copy of work and writes work, so no filtered sample feeds
      // back into the same pass. The thresholds stay at the reduced level, and the centre is
      // included even when option 16 is set.
      copyToSized(&work.rec, &copy.rec);
      const PlaneImage3<float>* alone[1] = {&copy.rec};
      ASSERT_EQ(snSmoothing_32fRGBFn(alone, 1, &work.rec, &roi, reduced, s, extraWeights, 1), 1);
    }
    std::vector<uint8_t> want(before[current].size());
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c)
          want[(y * w + x) * 3 + c] = static_cast<uint8_t>(std::clamp(std::nearbyint(work.at(c, x, y)), 0.0f, 255.0f));

    frames = before;
    std::vector<uint8_t*> p = pointers(frames);
    std::vector<void*> v(p.begin(), p.end());
    ASSERT_EQ(snSmoothFramesRGB32f(0, v.data(), n, current, w, h, roi.x, roi.y, roi.width, roi.height, t, s, 2,
                                   includeCentre ? 4 : 4 | 16),
              1);
    EXPECT_EQ(frames[current], want) << "includeCentre " << includeCentre;
    for (int k = 0; k < n; ++k)
      if (k != current) {
        EXPECT_EQ(frames[k], before[k]);
      }
  }
}

// The 8-bit YUV model step by step: the luma pre-pass, then the multi-frame pass.
TEST(SusanFrameSequence, ByteYuvModelRunsTheLumaPrePassThenTheFrames) {
  const int w = 28, h = 24, n = 3, current = 0;
  Frames8 frames = sequence(n, w, h);
  const Frames8 before = frames;
  // Luma uses the first threshold and sigma, and chroma the second. The 99 in the third place has
  // to stay without effect.
  const float t[3] = {24, 16, 99}, s[2] = {1.4f, 1.0f};
  const PlaneRect roi{4, 4, 20, 16};

  // list keeps addresses of records inside these objects. Holding the objects by unique_ptr keeps
  // the addresses valid when the vector grows in the loop below.
  std::vector<std::unique_ptr<OwnedPlanes3<uint8_t>>> yuv;
  std::vector<const PlaneImage3<uint8_t>*> list;
  for (int k = 0; k < n; ++k) {
    yuv.push_back(std::make_unique<OwnedPlanes3<uint8_t>>(w, h));
    PlaneImage<Packed3<uint8_t>> view{reinterpret_cast<Packed3<uint8_t>*>(frames[k].data()), 3 * w, {w, h}};
    ASSERT_EQ(rgbToYuvPlanes8u(&view, &yuv.back()->rec), 1);
    list.push_back(&yuv.back()->rec);
  }
  OwnedPlanes3<uint8_t> work(w, h);
  copyToSized(&yuv[current]->rec, &work.rec);
  OwnedPlane<uint8_t> source(w, h);
  // The pre-pass reads this copy of the luma and writes through luma, a view of plane 0 of work,
  // so the chroma stays as converted until the next call.
  copyToSized(&work.rec, 0, &source.rec);
  const PlaneImage<uint8_t>* alone[1] = {&source.rec};
  PlaneImage<uint8_t> luma = work.rec.plane(0);
  const float one = 1.0f;
  ASSERT_EQ(snSmoothing_8uFn(alone, 1, &luma, &roi, t[0], s[0], &one, 0), 1);
  // The current frame is the first, so the weights fall to one side only: 1, 0.9, 0.81 for the
  // three frames.
  const float weights[7] = {1.0f, 0.9f, 0.81f, 1, 1, 1, 1};
  const float reduced[2] = {0.75f * t[0], 0.75f * t[1]};
  ASSERT_EQ(snSmoothing_8uYUVFn(list.data(), n, &work.rec, &roi, reduced, s, weights, 0), 1);

  std::vector<uint8_t*> p = pointers(frames);
  // Option 2 leaves the result as packed YUV, which is why it can be compared with the work planes
  // without a conversion back.
  ASSERT_EQ(snSmoothFramesRGB8u(p.data(), n, current, w, h, roi.x, roi.y, roi.width, roi.height, t, s, 0, 1 | 2 | 4 | 16),
            1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) ASSERT_EQ(frames[current][(y * w + x) * 3 + c], work.at(c, x, y)) << x << "," << y;
}

TEST(SusanFrameSequence, SixteenBitFramesAreClampedAndPackedYuvIsCentred) {
  const int w = 20, h = 18;
  const float t[3] = {2000, 2000, 2000}, s[3] = {1, 1, 1};
  // 16-bit samples above 32767 come back clamped, in either model.
  for (unsigned options : {4u, 1u | 4u}) {
    std::vector<uint16_t> frame(w * h * 3);
    // Values run from 30000 to below 38000, on both sides of the limit of 32767.
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint16_t>(30000 + (i * 37) % 8000);
    void* list[1] = {frame.data()};
    ASSERT_EQ(snSmoothFramesRGB32f(1, list, 1, 0, w, h, 4, 4, 12, 10, t, s, 0, options), 1);
    EXPECT_LE(*std::max_element(frame.begin(), frame.end()), 32767) << options;
  }
  // Packed YUV: a grey frame has its chroma at 128 or 16384, inside the region and out.
  for (int is16 : {0, 1}) {
    // A constant grey gives the smoothing nothing to change, so only the conversion shows: 9000
    // must come back as luma 9000 with chroma 16384, half of 32768.
    std::vector<uint8_t> grey8(w * h * 3, 90);
    std::vector<uint16_t> grey16(w * h * 3, 9000);
    void* list[1] = {is16 ? static_cast<void*>(grey16.data()) : static_cast<void*>(grey8.data())};
    ASSERT_EQ(snSmoothFramesRGB32f(is16, list, 1, 0, w, h, 4, 4, 12, 10, t, s, 1, 1 | 2 | 4 | 16), 1);
    for (int i = 0; i < w * h; ++i) {
      for (int c = 1; c < 3; ++c) {
        if (is16) {
          ASSERT_EQ(grey16[3 * i + c], 16384);
        } else {
          ASSERT_EQ(grey8[3 * i + c], 128);
        }
      }
      ASSERT_EQ(is16 ? grey16[3 * i] : grey8[3 * i], is16 ? 9000 : 90);
    }
  }
}

TEST(SusanFrameSequence, ARegionTheKernelsRefuseStillConvertsAndReturnsOne) {
  const int w = 20, h = 18;
  Frames8 frames = sequence(2, w, h);
  const Frames8 before = frames;
  std::vector<uint8_t*> p = pointers(frames);
  std::vector<void*> v(p.begin(), p.end());
  const float t[3] = {20, 20, 20}, s[3] = {1, 1, 1};
  // A region that covers the whole image leaves no margin for the kernels. Their refusal is not
  // passed on: the caller gets 1 and, in the RGB model, an unchanged frame.
  EXPECT_EQ(snSmoothFramesRGB32f(0, v.data(), 2, 1, w, h, 0, 0, w, h, t, s, 1, 4), 1);
  EXPECT_EQ(frames, before);
  EXPECT_EQ(snSmoothFramesRGB8u(p.data(), 2, 1, w, h, 0, 0, w, h, t, s, 1, 4), 1);
  EXPECT_EQ(frames, before);
}

// ---- Multi-pass smoothing of one image ----

enum class Member { kYuv8u, kRgb8u, kYuv16s, kRgb16s, kPlane8u, kPlane16s };
const Member kMembers[] = {Member::kYuv8u, Member::kRgb8u, Member::kYuv16s, Member::kRgb16s, Member::kPlane8u,
                           Member::kPlane16s};

// Holds the samples of either an 8-bit or a 16-bit member. The other vector stays empty, so one
// comparison covers both kinds.
struct Image {
  std::vector<uint8_t> bytes;
  std::vector<int16_t> words;
  bool operator==(const Image& o) const { return bytes == o.bytes && words == o.words; }
};

bool colour(Member m) { return m != Member::kPlane8u && m != Member::kPlane16s; }
bool wide(Member m) { return m == Member::kYuv16s || m == Member::kRgb16s || m == Member::kPlane16s; }

// The seed is fixed, so two calls with the same member and size give equal images. The accent test
// needs that for its comparison with neutral.
Image imageFor(Member m, int w, int h) {
  const int channels = colour(m) ? 3 : 1;
  Image im;
  if (wide(m))
    im.words = noisyPattern<int16_t>(w, h, channels, 5, -3000, 9000);
  else
    im.bytes = noisyPattern<uint8_t>(w, h, channels, 5, 0, 255);
  return im;
}

// Calls the front end of a member with one common argument list. The colour members receive t
// itself and may shrink it; the plane members get t[0] by value. extraPasses counts the passes
// after the first, so -1 means none.
int run(Member m, Image& im, int w, int h, int x, int y, int rw, int rh, float* t, int extraPasses, float gain,
        float mix) {
  const float s[3] = {1.3f, 1.0f, 1.1f};
  switch (m) {
    case Member::kYuv8u: return snSmoothImageYUV8u(im.bytes.data(), w, h, x, y, rw, rh, t, s, extraPasses, 1.0f, gain, mix);
    case Member::kRgb8u: return snSmoothImageRGB8u(im.bytes.data(), w, h, x, y, rw, rh, t, s, extraPasses, 1.0f, gain, mix);
    case Member::kYuv16s: return snSmoothImageYUV16s(im.words.data(), w, h, x, y, rw, rh, t, s, extraPasses, 1.0f, gain, mix);
    case Member::kRgb16s: return snSmoothImageRGB16s(im.words.data(), w, h, x, y, rw, rh, t, s, extraPasses, 1.0f, gain, mix);
    case Member::kPlane8u: return snSmoothImage8u(im.bytes.data(), w, h, x, y, rw, rh, extraPasses, t[0], s[0], 1.0f, gain, mix);
    case Member::kPlane16s: return snSmoothImage16s(im.words.data(), w, h, x, y, rw, rh, extraPasses, t[0], s[0], 1.0f, gain, mix);
  }
  return -1;
}

TEST(SusanImagePasses, RegionMarginsOfSixteenAreRequired) {
  const int w = 48, h = 44;
  struct Case {
    int x, y, rw, rh, result;
  };
  // With 48 columns, 16 + 16 + 16 = 48 just fits and a width of 17 does not; likewise 16 + 12 + 16
  // = 44 rows. A negative width is refused although the margins would hold.
  const Case cases[] = {{16, 16, 16, 12, 1}, {15, 16, 16, 12, 0}, {16, 15, 16, 12, 0},
                        {16, 16, 17, 12, 0}, {16, 16, 16, 13, 0}, {16, 16, -1, 12, 0}};
  for (Member m : kMembers)
    for (const Case& c : cases) {
      Image im = imageFor(m, w, h);
      const Image before = im;
      float t[3] = {20, 20, 20};
      EXPECT_EQ(run(m, im, w, h, c.x, c.y, c.rw, c.rh, t, 0, 1.0f, 0.0f), c.result)
          << static_cast<int>(m) << " " << c.x << "," << c.y;
      if (c.result == 0) {
        EXPECT_EQ(im, before);
        EXPECT_EQ(t[0], 20.0f);
      }
    }
}

TEST(SusanImagePasses, PassCountsShrinkTheCallersThresholds) {
  const int w = 48, h = 44;
  for (Member m : kMembers) {
    SCOPED_TRACE(static_cast<int>(m));
    // No pass: only the conversions, which the RGB and plane members undo exactly.
    Image im = imageFor(m, w, h);
    const Image before = im;
    float t[3] = {10, 8, 6};
    ASSERT_EQ(run(m, im, w, h, 16, 16, 16, 12, t, -1, 1.0f, 0.0f), 1);
    EXPECT_EQ(t[0], 10.0f);
    if (m != Member::kYuv8u && m != Member::kYuv16s) {
      EXPECT_EQ(im, before);
    }
    // Two passes: the used entries shrink twice.
    ASSERT_EQ(run(m, im, w, h, 16, 16, 16, 12, t, 1, 1.0f, 0.0f), 1);
    if (colour(m)) {
      const bool yuv = m == Member::kYuv8u || m == Member::kYuv16s;
      // Each pass multiplies the used thresholds by 0.75, so two passes give 10 * 0.5625 = 5.625.
      // The YUV members use two entries and leave the third at 6.
      EXPECT_FLOAT_EQ(t[0], 5.625f);
      EXPECT_FLOAT_EQ(t[1], 4.5f);
      EXPECT_FLOAT_EQ(t[2], yuv ? 6.0f : 3.375f);
    } else {
      EXPECT_EQ(t[0], 10.0f);  // the plane members take the threshold by value
    }
  }
}

TEST(SusanImagePasses, EdgeAccentRunsOnlyOutsideTheNeutralSettings) {
  const int w = 56, h = 48;
  struct Case {
    float gain, mix;
    bool runs;
  };
  // Single-precision settings compared in double precision: 0.1f lies above 0.1, 0.96f
  // below 0.96 and 1.04f below 1.04.
  const Case cases[] = {{1.0f, 0.0f, false}, {1.0f, 0.1f, true}, {0.96f, 0.0f, true},
                        {1.04f, 0.0f, false}, {1.05f, 0.0f, true}};
  for (Member m : {Member::kPlane16s, Member::kRgb8u}) {
    // The same pass with neutral gain and mix. An image that differs from this one shows that the
    // accent ran, since nothing else in the calls changes.
    Image neutral = imageFor(m, w, h);
    float t0[3] = {30, 30, 30};
    ASSERT_EQ(run(m, neutral, w, h, 16, 16, 24, 16, t0, 0, 1.0f, 0.0f), 1);
    for (const Case& c : cases) {
      Image im = imageFor(m, w, h);
      float t[3] = {30, 30, 30};
      ASSERT_EQ(run(m, im, w, h, 16, 16, 24, 16, t, 0, c.gain, c.mix), 1);
      EXPECT_EQ(!(im == neutral), c.runs) << static_cast<int>(m) << " gain " << c.gain << " mix " << c.mix;
    }
  }
}

// One pass of the 8-bit plane member by hand: the kernel on the grown region, then the
// edge filter on the plane times 64 with threshold 2, back divided by 64.
TEST(SusanImagePasses, BytePlanePassIsTheKernelThenTheScaledEdgeFilter) {
  const int w = 52, h = 46;
  Image im = imageFor(Member::kPlane8u, w, h);
  OwnedPlane<uint8_t> a(w, h), b(w, h);
  a.fill([&](int x, int y) { return im.bytes[y * w + x]; });
  b.fill([&](int x, int y) { return im.bytes[y * w + x]; });
  const PlaneImage<uint8_t>* frames[1] = {&a.rec};
  // The kernel region is 8 pixels larger on every side than the requested one: 20 x 12 at 16, 17
  // becomes 36 x 28 at 8, 9.
  const PlaneRect grown{16 - 8, 17 - 8, 20 + 16, 12 + 16};
  const float weights[2] = {1, 1};
  ASSERT_EQ(snSmoothing_8uFn(frames, 1, &b.rec, &grown, 25.0f, 1.3f, weights, 0), 1);
  OwnedPlane<int16_t> c(w, h);
  // The largest sample gives 255 * 64 = 16320, which fits int16_t and leaves room for overshoot of
  // the accent.
  c.fill([&](int x, int y) { return b.at(x, y) * 64; });
  const float sigma[2] = {1.0f, 1.0f}, directions[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  ASSERT_EQ(vdwledge_16s_C1IR(c.rec, sigma, 0, directions, 8, 2.0f, 1.5f, 0.5f, 0.0f), 1);

  ASSERT_EQ(snSmoothImage8u(im.bytes.data(), w, h, 16, 17, 20, 12, 0, 25.0f, 1.3f, 1.0f, 1.5f, 0.5f), 1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // A filtered value of 6440 gives 6440 / 64 = 100.625 and rounds to 101. The clamp catches
      // values that the accent has pushed below 0 or above 255.
      const int want = std::clamp(static_cast<int>(std::nearbyint(c.at(x, y) / 64.0)), 0, 255);
      ASSERT_EQ(im.bytes[y * w + x], want) << x << "," << y;
    }
}

TEST(SusanImagePasses, OutsideTheGrownRegionByteMembersKeepAndFloatMembersMedianFilter) {
  const int w = 48, h = 44;
  const int x0 = 16, y0 = 16, rw = 14, rh = 10;
  for (Member m : {Member::kPlane8u, Member::kRgb8u, Member::kPlane16s}) {
    Image im = imageFor(m, w, h);
    const Image before = im;
    float t[3] = {20, 20, 20};
    ASSERT_EQ(run(m, im, w, h, x0, y0, rw, rh, t, 0, 1.0f, 0.0f), 1);
    const int channels = colour(m) ? 3 : 1;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        if (x >= x0 - 8 && x < x0 + rw + 8 && y >= y0 - 8 && y < y0 + rh + 8) continue;
        for (int c = 0; c < channels; ++c) {
          const std::size_t i = (static_cast<std::size_t>(y) * w + x) * channels + c;
          if (!wide(m)) {
            ASSERT_EQ(im.bytes[i], before.bytes[i]) << x << "," << y;
          } else if (x > 0 && y > 0 && x < w - 1 && y < h - 1) {
            // kPlane16s is the only wide member in this list, so the index needs no channel
            // factor. Entry 4 of the nine sorted samples is the median; the outermost ring has no
            // full 3 x 3 neighbourhood and keeps its input.
            std::vector<int16_t> n;
            for (int dy = -1; dy <= 1; ++dy)
              for (int dx = -1; dx <= 1; ++dx) n.push_back(before.words[(y + dy) * w + x + dx]);
            std::nth_element(n.begin(), n.begin() + 4, n.end());
            ASSERT_EQ(im.words[i], n[4]) << x << "," << y;
          } else {
            ASSERT_EQ(im.words[i], before.words[i]);
          }
        }
      }
  }
}

TEST(SusanFrontEnds, FailedAllocationsLeaveImagesAndThresholdsAlone) {
  // 40 x 36 is the smallest image for the 8 x 4 region with its margins of 16. One extra pass and
  // a gain of 1.2 make the call go through both the kernels and the accent.
  const int w = 40, h = 36;
  for (Member m : {Member::kRgb16s, Member::kYuv8u, Member::kPlane16s}) {
    const Image start = imageFor(m, w, h);
    Image im;
    float t[3];
    EXPECT_GT(allocationFailuresLeaveDataAlone(
                  [&] {
                    // The first function restores the data, the second makes the call, and the
                    // third tells whether image and thresholds survived.
                    im = start;
                    t[0] = 20, t[1] = 18, t[2] = 16;
                  },
                  [&] { run(m, im, w, h, 16, 16, 8, 4, t, 1, 1.2f, 0.5f); },
                  [&] { return im == start && t[0] == 20 && t[1] == 18 && t[2] == 16; }),
              0)
        << static_cast<int>(m);
  }
  const Frames8 start = sequence(3, 24, 20);
  Frames8 frames;
  const float t[3] = {20, 20, 20}, s[3] = {1, 1, 1};
  // The first set takes the YUV model and the second the RGB model, so the allocations of both are
  // covered.
  for (unsigned options : {1u | 4u | 16u, 4u}) {
    EXPECT_GT(allocationFailuresLeaveDataAlone(
                  [&] { frames = start; },
                  [&] {
                    std::vector<uint8_t*> p = pointers(frames);
                    std::vector<void*> v(p.begin(), p.end());
                    snSmoothFramesRGB32f(0, v.data(), 3, 1, 24, 20, 4, 4, 16, 12, t, s, 1, options);
                  },
                  [&] { return frames == start; }),
              0);
    EXPECT_GT(allocationFailuresLeaveDataAlone(
                  [&] { frames = start; },
                  [&] {
                    std::vector<uint8_t*> p = pointers(frames);
                    snSmoothFramesRGB8u(p.data(), 3, 1, 24, 20, 4, 4, 16, 12, t, s, 1, options);
                  },
                  [&] { return frames == start; }),
              0);
  }
}

}  // namespace
