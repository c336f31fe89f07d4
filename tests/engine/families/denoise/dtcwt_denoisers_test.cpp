// Dual-tree denoisers: refusals, caching, the gain rules at their limits, and real
// photographs denoised alike for any thread count.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <random>
#include <vector>

#include "families/denoise/dtcwt_denoisers.h"
#include "float_planes.h"
#include "noisy_photo.h"

using namespace vl;

namespace {

// A smooth wave pattern plus Gaussian noise, so that both the low-pass and the detail bands carry
// energy. The seed makes each plane repeatable, and different seeds give planes with unrelated
// noise.
Plane texture(int w, int h, unsigned seed, float amp = 0.2f) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> n(0.0f, amp);
  return makePlane(w, h, [&](int x, int y) { return 0.5f + 0.2f * std::sin(x * 0.3f) * std::cos(y * 0.17f) + n(rng); });
}

float diff(const GIMG<float>& a, const GIMG<float>& b) {
  return worstDiff(a, [&](int x, int y) { return b.row(y)[x]; });
}

// The transform round trip of a plane (what a gain of 1 everywhere gives).
Plane roundTrip(const GIMG<float>& p, int levels) {
  // The inverse writes its result back into the transform's input band, which is why the image is
  // stored from there. The copy of p only supplies the shape, and its pixels are overwritten.
  CDTDWT2d t(p.roiSize(), levels);
  CDTDWT2d::loadImage(*t.input, p.roiOrigin, p.step, p.roiSize());
  t.forward();
  t.inverse(false);
  Plane out = copyOf(p);
  CDTDWT2d::storeImage(*t.input, out->roiOrigin, out->step, out->roiSize());
  return out;
}

// The plane with every detail coefficient of level L times gain[L].
Plane scaledDetail(const GIMG<float>& p, int levels, const std::vector<float>& gain) {
  CDTDWT2d t(p.roiSize(), levels);
  CDTDWT2d::loadImage(*t.input, p.roiOrigin, p.step, p.roiSize());
  t.forward();
  // Real and imaginary parts get the same factor, which changes a coefficient's magnitude but not
  // its phase. The low-pass residue stays as it is, and gain needs one entry per level.
  for (int level = 0; level < levels; ++level)
    for (int d = 0; d < 6; ++d)
      for (bool re : {true, false}) {
        GIMG<float>* b = t.getBand(level, d, re);
        for (int y = 0; y < b->roiHeight; ++y)
          for (int x = 0; x < b->roiWidth; ++x) b->roiRow(y)[x] *= gain[level];
      }
  t.inverse(false);
  Plane out = copyOf(p);
  CDTDWT2d::storeImage(*t.input, out->roiOrigin, out->step, out->roiSize());
  return out;
}

}  // namespace

TEST(DualTreeDenoisers, RefusalsLeaveEveryPlaneUnchanged) {
  // The planes called shortCr and narrow miss a single row and a single column, the smallest
  // mismatch that has to be refused.
  Plane y = texture(64, 48, 1), cb = texture(64, 48, 2), cr = texture(64, 48, 3), shortCr = texture(64, 47, 4);
  Plane narrow = texture(63, 48, 5);
  const Plane cb0 = copyOf(*cb), cr0 = copyOf(*cr);
  CDTDWT2dDnCbCr chroma;
  EXPECT_EQ(chroma.denoiseC(*y, *cb, *cr, 0.1f, 0.1f, 0.5f, 0.1f, 0.5f), 4);  // no init
  // Seven levels are refused for this size with a return code, and the same object can then be set
  // up with three.
  EXPECT_EQ(chroma.init(64, 48, 7, false), 4);
  EXPECT_EQ(chroma.init(64, 48, 3, false), 0);
  // The form with four images takes a second luma and needs an init whose last argument was true.
  // The one above passed false.
  EXPECT_EQ(chroma.denoiseC(*y, *y, *cb, *cr, 0.1f, 0.1f, 0.5f, 0.1f, 0.5f), 4);  // four images, no luma
  EXPECT_EQ(chroma.denoiseC(*narrow, *cb, *cr, 0.1f, 0.1f, 0.5f, 0.1f, 0.5f), 4);
  CDTDWT2dDnYCbCr ycc;
  EXPECT_EQ(ycc.init(64, 48, 3), 0);
  EXPECT_EQ(ycc.denoise(*y, *cb, *shortCr, 0, 0.1f, 0.5f, 0.1f, 0.1f, 0.1f, 0.5f), 4);
  // A plane under half the padded size: 10 x 10 with 4 levels pads to 32 x 32.
  Plane tiny = texture(10, 10, 6), tiny0 = copyOf(*tiny);
  CDTDWT2dDenoise single;
  EXPECT_EQ(single.init(10, 10, 4), 0);
  // Here init succeeds and the refusal only comes with the image: a side of 10 is less than 16,
  // half of the padded 32.
  EXPECT_EQ(single.denoise(*tiny, 0.1f, 0.05f), 4);
  EXPECT_TRUE(samePixels(*tiny, *tiny0));
  EXPECT_TRUE(samePixels(*cb, *cb0));
  EXPECT_TRUE(samePixels(*cr, *cr0));
  // Zero levels end in a thrown int instead of a return code, so a caller of init has to be ready
  // for both.
  EXPECT_THROW(single.init(64, 64, 0), int);
}

TEST(DualTreeDenoisers, InitKeepsTransformsOnlyWithLuma) {
  CDTDWT2dDnCbCr with, without;
  ASSERT_EQ(with.init(64, 64, 3, true), 0);
  ASSERT_EQ(without.init(64, 64, 3, false), 0);
  with.transforms[1]->levels = -9;  // a mark that only a rebuild removes
  without.transforms[1]->levels = -9;
  with.init(64, 64, 3, true);
  without.init(64, 64, 3, false);
  // The second init has the same arguments as the first. With luma the mark of -9 survives, so the
  // transforms were reused; without luma the level count is back at 3, so they were built anew.
  EXPECT_EQ(with.transforms[1]->levels, -9);
  EXPECT_EQ(without.transforms[1]->levels, 3);
}

TEST(DualTreeDenoisers, ChromaGainLimits) {
  Plane y = texture(64, 64, 7), cb = texture(64, 64, 8), cr = texture(64, 64, 9);
  // Zero noises: every chroma detail coefficient goes up by its level's cap.
  {
    Plane b = copyOf(*cb), r = copyOf(*cr);
    CDTDWT2dDnCbCr d;
    d.init(64, 64, 4, false);
    ASSERT_EQ(d.denoiseC(*y, *b, *r, 0, 0, 0.5f, 0, 0.5f), 0);
    // The caps fall from 1.3 at the finest level to 1.0 at the fourth. Since scaledDetail leaves
    // the low-pass part alone, the match also shows that the denoiser does not touch it.
    EXPECT_LT(diff(*b, *scaledDetail(*cb, 4, {1.3f, 1.1f, 1.05f, 1.0f})), 1e-5f);
    EXPECT_LT(diff(*r, *scaledDetail(*cr, 4, {1.3f, 1.1f, 1.05f, 1.0f})), 1e-5f);
  }
  // Equal lumas with noise 0: level 0 is kept as it was.
  {
    Plane b = copyOf(*cb), r = copyOf(*cr);
    CDTDWT2dDnCbCr d;
    // One level is enough, as the rule concerns level 0 only. The result is compared with a round
    // trip because even unchanged coefficients pass through the transform and pick up rounding.
    d.init(64, 64, 1, true);
    ASSERT_EQ(d.denoiseC(*y, *y, *b, *r, 0.05f, 0.05f, 0.5f, 0.0f, 0.5f), 0);
    EXPECT_LT(diff(*b, *roundTrip(*cb, 1)), 1e-4f);
  }
}

TEST(DualTreeDenoisers, SinglePlaneAndGuidedLimits) {
  Plane p = texture(64, 64, 10);
  const Plane trip = roundTrip(*p, 3);
  struct Case {
    const char* what;
    int kind;  // 0 Smooth, 1 denoise, 2 guided by itself
    float a, b;
    float worstBelow;
  } cases[] = {{"Smooth at noise 0", 0, 0.0f, 0.0f, 1e-5f},
               {"denoise at noise 0", 1, 0.0f, 0.0f, 1e-5f},
               {"guide = target at noise 0", 2, 0.0f, 0.3f, 1e-5f}};
  for (const Case& k : cases) {
    // The guide is an exact copy of the target, so that for kind 2 the two agree in each
    // coefficient.
    Plane q = copyOf(*p), g = copyOf(*p);
    if (k.kind == 2) {
      CDTDWT2dDnCR d;
      d.init(64, 64, 3);
      ASSERT_EQ(d.denoise(*q, *g, k.a, k.b, 0.5f), 0);
    } else {
      CDTDWT2dDenoise d;
      d.init(64, 64, 3);
      ASSERT_EQ(k.kind == 0 ? d.Smooth(*q, k.a) : d.denoise(*q, k.a, k.b), 0);
    }
    EXPECT_LT(diff(*q, *trip), k.worstBelow) << k.what;
  }
  // Ramp edges: 0.5 / 0.25 jumps just above 0.5; 2 / 1 is a hard threshold without NaN.
  for (float noise : {0.5f, 2.0f}) {
    // The amplitude is three times the noise value, which scales the wave along with the
    // thresholds. Only finiteness is checked, as a ramp of zero width could otherwise divide by
    // zero.
    Plane q = makePlane(64, 64, [&](int x, int y) { return noise * 3 * std::sin(x * 1.3f + y * 0.7f); });
    CDTDWT2dDenoise d;
    d.init(64, 64, 3);
    ASSERT_EQ(d.denoise(*q, noise, noise / 2), 0);
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) ASSERT_TRUE(std::isfinite(q->row(y)[x])) << noise;
  }
}

TEST(DualTreeDenoisers, YCbCrLumaWeightsAndRange) {
  Plane y = texture(64, 64, 11), cb = texture(64, 64, 12), cr = texture(64, 64, 13);
  CDTDWT2dDnYCbCr d;
  d.init(64, 64, 3);
  {
    Plane a = copyOf(*y), b = copyOf(*cb), c = copyOf(*cr);
    ASSERT_EQ(d.denoise(*a, *b, *c, 0, 0.0f, 0.5f, 0.01f, 0.01f, 0.01f, 0.5f), 0);
    EXPECT_LT(diff(*a, *roundTrip(*y, 3)), 1e-5f);  // luma noise 0: gain 1
  }
  {
    Plane a = copyOf(*y), b = copyOf(*cb), c = copyOf(*cr);
    ASSERT_EQ(d.denoise(*a, *b, *c, 0, 1e6f, 0.5f, 0.01f, 0.01f, 0.01f, 0.5f), 0);
    // Huge luma noise: every detail coefficient times the floor 0.1.
    EXPECT_LT(diff(*a, *scaledDetail(*y, 3, {0.1f, 0.1f, 0.1f})), 1e-5f);
  }
  // Only the fourth argument differs between the two calls, 40 against 32. Equal results to the
  // last bit show that it is capped at 32. The luma is copied afresh in between because denoise
  // works in place.
  Plane b40 = copyOf(*cb), c40 = copyOf(*cr), b32 = copyOf(*cb), c32 = copyOf(*cr), a = copyOf(*y);
  d.denoise(*a, *b40, *c40, 40, 0.05f, 0.5f, 0.05f, 0.05f, 0.05f, 0.5f);
  a = copyOf(*y);
  d.denoise(*a, *b32, *c32, 32, 0.05f, 0.5f, 0.05f, 0.05f, 0.05f, 0.5f);
  EXPECT_TRUE(samePixels(*b40, *b32));
}

TEST(DualTreeDenoisers, ColourPhotoGainsAlikeForAnyThreadCount) {
  const noisyphoto::Rgb photo = noisyphoto::loadPhoto("coffee.png");
  if (photo.empty()) GTEST_SKIP() << "coffee.png not available";
  noisyphoto::Rgb clean = noisyphoto::crop(photo, 100, 100, 256, 192);
  // The clean crop is converted once, so the noise is added, removed and measured in YCbCr without
  // going back to RGB.
  noisyphoto::toYCbCr(clean);
  struct Case {
    int sigma;
    double minGain;
  } cases[] = {{10, 2.0}, {25, 3.5}, {50, 4.5}};  // half the gains the denoiser is built for
  for (const Case& k : cases) {
    // Declared inside the sigma loop, so it starts empty for each noise level. The run with one
    // thread fills it, and the run with eight is compared with it bit by bit.
    noisyphoto::Rgb first;
    for (int threads : {1, 8}) {
      omp_set_num_threads(threads);
      noisyphoto::Rgb noisy = noisyphoto::cloneRgb(clean);
      noisyphoto::addSampleNoiseYCbCr(noisy, k.sigma, 99);
      const double before = noisyphoto::psnr(noisy, clean);
      CDTDWT2dDnYCbCr d;
      d.init(256, 192, 6);
      // For sigma 25 this gives 75 / 255, about 0.294, and the same level is used for the luma and
      // the chroma arguments.
      const float s = 3.0f * k.sigma / 255.0f;  // noise levels: 3 x sigma (the transform is unscaled)
      ASSERT_EQ(d.denoise(*noisy.p[0], *noisy.p[1], *noisy.p[2], 0, s, 0.05f, s, s, s, 0.05f), 0);
      const double after = noisyphoto::psnr(noisy, clean);
      if (first.empty()) {
        EXPECT_GT(after - before, k.minGain) << "sigma " << k.sigma << ": " << before << " -> " << after;
        first = std::move(noisy);
      } else {
        for (int p = 0; p < 3; ++p) EXPECT_TRUE(samePixels(*first.p[p], *noisy.p[p])) << "sigma " << k.sigma;
      }
    }
  }
  // The thread count is global to the process, so it is raised again from 8 or 1 to the processor
  // count for the tests that follow.
  omp_set_num_threads(omp_get_num_procs());
}
