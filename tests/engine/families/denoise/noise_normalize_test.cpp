/*
 * Checks the noise-normalising tables and the colour conversions that read them. setup() turns
 * noise levels for black, mid and white into a forward table and its inverse. The conversions then
 * send interleaved RGB through the forward table into three short planes, and back through the
 * inverse. setup() must therefore run before any conversion, and both directions must use the same
 * tables. Most checks are round trips or hand-worked values, with a tolerance of a step or two for
 * rounding.
 */
#include "families/denoise/noise_normalize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "foundation/thread_count.h"

namespace {

// A table set with its own tables.
struct Tables {
  std::vector<uint16_t> f = std::vector<uint16_t>(NoiseNormalize::kSize), i = std::vector<uint16_t>(NoiseNormalize::kSize);
  NoiseNormalize set;
  Tables() {
    // The set holds bare pointers into f and i, so the vectors must keep their storage for as long
    // as the set is used. A copied Tables would still point into the first one.
    set.forward = f.data();
    set.inverse = i.data();
  }
  // The YUV conversions read entry 1 of such a pair. Entry 0 may be null, whereas a null entry 1
  // is refused further down.
  const NoiseNormalize* pair[2] = {nullptr, &set};
};

// p owns the images, and ptr is the plain pointer array that the conversions take.
struct Planes {
  std::unique_ptr<GIMG<short>> p[3];
  GIMG<short>* ptr[3];
  Planes(int w, int h) {
    for (int c = 0; c < 3; ++c) {
      p[c] = std::make_unique<GIMG<short>>(w, h);
      ptr[c] = p[c].get();
    }
  }
  short at(int c, int x, int y) const { return p[c]->roiRow(y)[x]; }
};

// Packed rows of w x 3 bytes. The generator's sequence is fixed by the C++ standard, so a seed
// gives the same bytes on each run.
std::vector<unsigned char> rgb8(int w, int h, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<unsigned char> v(static_cast<std::size_t>(w) * h * 3);
  for (auto& s : v) s = static_cast<unsigned char>(rng() % 256);
  return v;
}

TEST(NoiseNormalize, TablesAndTheirEnds) {
  Tables t;
  // No noise: identity tables, the mid level returned.
  EXPECT_EQ(t.set.setup(0, 5e-7f, 0, 1), 5e-7f);
  for (int k : {0, 1, 1000, 32767}) {
    EXPECT_EQ(t.f[k], k);
    EXPECT_EQ(t.i[k], k);
  }
  for (auto [black, mid, white, clip] : {std::tuple{0.02f, 0.03f, 0.05f, 1.0f}, std::tuple{0.05f, 0.02f, 0.01f, 3.0f},
                                          std::tuple{0.03f, 0.03f, 0.03f, -2.0f}}) {
    // Noise rising, falling and level across the greys. Each call refills the same tables, so
    // nothing of the previous setup may remain.
    t.set.setup(black, mid, white, clip);
    EXPECT_EQ(t.f[32767], 32767);
    EXPECT_EQ(t.i[32767], 32767);
    EXPECT_EQ(t.i[0], 0);
    EXPECT_GE(t.f[0], 0);
    // Neither table may ever fall: a dip would swap the order of two greys, and the inverse could
    // no longer undo the forward table.
    for (int k = 1; k < 32768; ++k) ASSERT_GE(t.f[k], t.f[k - 1]) << k;
    for (int k = 1; k < 32768; ++k) ASSERT_GE(t.i[k], t.i[k - 1]) << k;
    EXPECT_TRUE(std::isfinite(t.set.normalisedNoise));
    // The inverse undoes the forward table to within a step.
    for (int k = 100; k < 32700; k += 97) EXPECT_NEAR(t.i[t.f[k]], k, 1.0 / (t.f[k + 1] - t.f[k] + 1e-9) + 2) << k;
  }
  // Equal levels and no clipping: a straight line.
  t.set.setup(0.04f, 0.04f, 0.04f, 0);
  // Constant noise needs a constant slope, and with the ends at 0 and 32767 that slope is 1. This
  // is also why the normalised noise equals the level put in.
  for (int k = 0; k < 32768; k += 1111) EXPECT_NEAR(t.f[k], k, 2) << k;
  EXPECT_NEAR(t.set.normalisedNoise, 0.04f, 1e-4f);
}

// The model's sigma, worked by hand: clipping near black takes it far below the floor of
// 0.01 (0.02008 x sqrt(3.05e-5 / 0.02008) = 0.00078), a level of 0.012 at mid grey is
// kept as it is, a level of 0.3 is cut to the ceiling of 0.1.
TEST(NoiseNormalize, ModelSigmaBetweenItsFloorAndCeiling) {
  struct Case {
    float black, mid, white, clip;
    // Grey level as a table index: 1 is 3.05e-5 of full scale, 16384 is the middle.
    int i;
    float sigma;
  } cases[] = {{0.02f, 0.03f, 0.05f, 1.0f, 1, 0.01f},
               {0.012f, 0.012f, 0.012f, 0.0f, 16384, 0.012f},
               {0.3f, 0.3f, 0.3f, 0.0f, 16384, 0.1f}};
  for (const Case& c : cases) {
    Tables t;
    t.set.setup(c.black, c.mid, c.white, c.clip);
    EXPECT_NEAR(t.set.sigmaAt(c.i), c.sigma, 1e-6f) << c.black << " " << c.mid << " clip " << c.clip << " at " << c.i;
  }
}

// With signal-dependent noise, the transformed noise (slope x sigma) is nearly the same
// at every grey level.
TEST(NoiseNormalize, StabilisesSignalDependentNoise) {
  Tables t;
  t.set.setup(0.012f, 0.03f, 0.06f, 0);
  std::vector<double> level;
  // The range keeps k - 200 and k + 200 inside the table.
  for (int k = 2000; k < 31000; k += 1500) {
    // Entries are whole numbers, so a slope between neighbours would be coarse. Over 400 steps,
    // rounding of up to 1 in the difference adds at most 0.0025 to the slope.
    const double slope = (t.f[k + 200] - t.f[k - 200]) / 400.0;
    level.push_back(slope * t.set.sigmaAt(k));
  }
  // The middle sample is the reference, and the others must lie within 5% of it although the input
  // noise grows fivefold from black to white.
  for (double l : level) EXPECT_NEAR(l, level[level.size() / 2], 0.05 * level[level.size() / 2]);
  // Tables do not depend on the thread count.
  const std::vector<uint16_t> f = t.f;
  // The second setup() writes into t.f again, which is why the first result was copied beforehand.
  setThreadCount(1);
  t.set.setup(0.012f, 0.03f, 0.06f, 0);
  restoreThreadCount();
  EXPECT_EQ(t.f, f);
}

TEST(NoiseNormalize, ConversionsPlaceTheImageAndRoundTrip) {
  Tables t;
  t.set.setup(0.01f, 0.02f, 0.03f, 1.0f);
  const int w = 21, h = 13;
  const std::vector<unsigned char> src = rgb8(w, h, 1);
  // Larger planes: the image in the middle, its edges replicated around.
  Planes yuv(w + 6, h + 5);
  // Half of the spare room goes before the image: 6 / 2 = 3 columns and 5 / 2 = 2 rows. Image
  // pixel (0, 0) lands at (3, 2) and the last one at (w + 2, h + 1).
  ASSERT_EQ(vlRGBToYUV(src.data(), w * 3, w, h, yuv.ptr, t.pair), 1);
  EXPECT_EQ(yuv.at(0, 0, 0), yuv.at(0, 3, 2));
  EXPECT_EQ(yuv.at(1, w + 5, h + 4), yuv.at(1, w + 2, h + 1));
  // An 8-bit sample is scaled by 128 to reach the table's range, so 255 reads entry 32640.
  const float r = t.f[src[0] * 128], g = t.f[src[1] * 128], b = t.f[src[2] * 128];
  const float lum = 0.299f * r + 0.587f * g + 0.114f * b;
  // The cast truncates toward zero. The comparison is exact, so rounding to nearest in the
  // conversion would fail here.
  EXPECT_EQ(yuv.at(0, 3, 2), static_cast<short>(lum));
  EXPECT_EQ(yuv.at(2, 3, 2), static_cast<short>((r - lum) * 0.877f));
  std::vector<unsigned char> back(src.size());
  ASSERT_EQ(vlYUVToRGB(yuv.ptr, back.data(), w * 3, w, h, t.pair), 1);
  for (std::size_t k = 0; k < src.size(); ++k) ASSERT_LE(std::abs(back[k] - src[k]), 1) << k;

  Planes gdd(w, h);
  ASSERT_EQ(vlPSRGBToGDbDr(false, src.data(), w * 3, w, h, gdd.ptr, &t.set), 1);
  // Plane 1 is blue minus green, taken after the forward table and not before it.
  EXPECT_EQ(gdd.at(1, 4, 4), t.f[src[(4 * w + 4) * 3 + 2] * 128] - t.f[src[(4 * w + 4) * 3 + 1] * 128]);
  ASSERT_EQ(vlGDbDrToPSRGB(gdd.ptr, false, back.data(), w * 3, w, h, 0, &t.set, nullptr), 1);
  for (std::size_t k = 0; k < src.size(); ++k) ASSERT_LE(std::abs(back[k] - src[k]), 1) << k;

  // Smaller planes: the image is cut to them.
  Planes small(8, 6);
  ASSERT_EQ(vlRGBToYUV(src.data(), w * 3, w, h, small.ptr, t.pair), 1);
  std::vector<unsigned char> cut(static_cast<std::size_t>(8) * 6 * 3);
  // w and h still name the full 21 x 13 image, but cut has room for 8 x 6 pixels only, so the
  // conversion has to stop at the planes' size. Unlike the padded case, the image is not centred:
  // its first pixels are kept.
  ASSERT_EQ(vlYUVToRGB(small.ptr, cut.data(), 8 * 3, w, h, t.pair), 1);
  for (int x = 0; x < 8; ++x) EXPECT_LE(std::abs(cut[3 * x] - src[3 * x]), 1);
}

TEST(NoiseNormalize, SixteenBitSamplesAndRefusals) {
  Tables t;
  t.set.setup(0.01f, 0.02f, 0.03f, 1.0f);
  // The bit patterns of 40000 and 32768 held in signed shorts. Read as unsigned, both are cut to
  // 32767, so the three channels are equal and both difference planes are 0.
  const short over[3] = {static_cast<short>(40000 - 65536), static_cast<short>(32768 - 65536), 32767};
  Planes gdd(1, 1);
  ASSERT_EQ(vlPSRGBToGDbDr(true, over, 6, 1, 1, gdd.ptr, &t.set), 1);
  EXPECT_EQ(gdd.at(0, 0, 0), 32767);
  EXPECT_EQ(gdd.at(1, 0, 0), 0);
  EXPECT_EQ(gdd.at(2, 0, 0), 0);
  short back[3] = {};
  ASSERT_EQ(vlGDbDrToPSRGB(gdd.ptr, true, back, 6, 1, 1, 0, &t.set, nullptr), 1);
  EXPECT_EQ(back[0], 32767);

  Planes yuv(4, 4);
  unsigned char px[48] = {};
  // The usable set sits in the wrong entry here, so the conversion must refuse.
  const NoiseNormalize* none[2] = {&t.set, nullptr};
  EXPECT_EQ(vlRGBToYUV(px, 12, 4, 4, yuv.ptr, none), 0);
  EXPECT_EQ(vlPSRGBToGDbDr(false, px, 12, 4, 4, yuv.ptr, nullptr), 0);
  // One column narrower than the 4 x 4 planes, which is enough for a refusal.
  GIMG<unsigned char> smallMask(3, 4);
  GIMG<unsigned char>* maskPtr = &smallMask;
  EXPECT_EQ(vlGDbDrToPSRGB(yuv.ptr, false, px, 12, 4, 4, 1, &t.set, &maskPtr), 0);
}

TEST(NoiseNormalize, MaskBlendsWithTheHostImage) {
  Tables t;
  t.set.setup(0.01f, 0.02f, 0.03f, 1.0f);
  const int w = 9, h = 7;
  const std::vector<unsigned char> host = rgb8(w, h, 2), other = rgb8(w, h, 3);
  Planes gdd(w, h);
  vlPSRGBToGDbDr(false, other.data(), w * 3, w, h, gdd.ptr, &t.set);
  std::vector<unsigned char> plain(host.size());
  // The unmasked result serves as the reference for mask value 0.
  vlGDbDrToPSRGB(gdd.ptr, false, plain.data(), w * 3, w, h, 1, &t.set, nullptr);
  GIMG<unsigned char> mask(w, h);
  GIMG<unsigned char>* maskPtr = &mask;
  for (auto [value, keep, wantHost] : {std::tuple{0, 1.0f, false}, std::tuple{255, 1.0f, true}}) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) mask.roiRow(y)[x] = static_cast<unsigned char>(value);
    // The destination is also the input for the host pixels, so each run starts from a fresh copy
    // of the host.
    std::vector<unsigned char> out = host;
    ASSERT_EQ(vlGDbDrToPSRGB(gdd.ptr, false, out.data(), w * 3, w, h, keep, &t.set, &maskPtr), 1);
    for (std::size_t k = 0; k < out.size(); ++k)
      ASSERT_LE(std::abs(out[k] - (wantHost ? host[k] : plain[k])), 1) << value << " " << k;
  }
}

// 16-bit host samples are unsigned: full white (32768 and above reads as 32767) must not wrap
// to a negative value. With keep 1 on a grey host each channel blends as m host + (1 - m) new.
TEST(NoiseNormalize, SixteenBitMaskBlendReadsUnsignedSamples) {
  Tables t;
  t.set.setup(0.01f, 0.02f, 0.03f, 1.0f);
  const short fresh[3] = {1000, 20000, 30000};
  Planes gdd(1, 1);
  ASSERT_EQ(vlPSRGBToGDbDr(true, fresh, 6, 1, 1, gdd.ptr, &t.set), 1);
  short plain[3] = {};
  ASSERT_EQ(vlGDbDrToPSRGB(gdd.ptr, true, plain, 6, 1, 1, 1, &t.set, nullptr), 1);
  GIMG<unsigned char> mask(1, 1);
  GIMG<unsigned char>* maskPtr = &mask;
  for (int host : {0, 1, 16384, 32767, 32768}) {
    for (int m : {0, 128, 255}) {
      mask.roiRow(0)[0] = static_cast<unsigned char>(m);
      // Going through uint16_t keeps the bits: 32768 is stored as -32768, which a signed read
      // would blend as a dark value.
      const short grey = static_cast<short>(static_cast<uint16_t>(host));
      short out[3] = {grey, grey, grey};
      ASSERT_EQ(vlGDbDrToPSRGB(gdd.ptr, true, out, 6, 1, 1, 1, &t.set, &maskPtr), 1);
      for (int c = 0; c < 3; ++c) {
        // With mask 128 the host weighs 0.502: a host of 16384 over a plain value of 1000 gives
        // about 8722.
        const double want = m / 255.0 * std::min(host, 32767) + (1 - m / 255.0) * plain[c];
        EXPECT_NEAR(out[c], want, 1.0) << "host " << host << " mask " << m << " channel " << c;
      }
    }
  }
}

}  // namespace
