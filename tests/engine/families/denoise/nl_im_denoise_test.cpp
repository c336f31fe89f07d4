/*
 * Exercises the image denoiser that matches blocks on a guide plane and filters one or more source
 * planes with the groups it found. Tests set the public noise and shrink fields, call denoise with
 * arrays of source and destination pointers, and compare the destinations. A subclass looks into
 * the thread buffer after a block is done to check the groups themselves. The remaining cases
 * cover refusals, the extremes of the gain, independence between planes, the gain in PSNR on a
 * photo and results that must not vary with the thread count.
 */
#include "families/denoise/nl_im_denoise.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <mutex>
#include <random>
#include <vector>

#include "families/denoise/noise_estimate.h"
#include "noisy_photo.h"

using namespace noisyphoto;

namespace {

// This compares bits, so it is stricter than a tolerance or ==: 0.0f and -0.0f count as different.
// Only a's size is used, so both planes must have the same dimensions.
bool same(const GIMG<float>& a, const GIMG<float>& b) {
  for (int y = 0; y < a.height; ++y)
    if (std::memcmp(a.row(y), b.row(y), sizeof(float) * a.width) != 0) return false;
  return true;
}

Plane texture(int w, int h, unsigned seed, double sigma8) {
  Plane p = newPlane(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      p->row(y)[x] = 0.5f + 0.25f * std::sin(0.21f * x) * std::cos(0.13f * y) + ((x / 9 + y / 7) % 2 ? 0.1f : -0.1f);
  if (sigma8 > 0) addNoise(*p, sigma8, seed);
  return p;
}

// Groups as the denoiser forms them.
class GroupRecorder : public CNLImDenoise {
 public:
  using CNLImDenoise::CNLImDenoise;
  std::mutex lock;
  std::vector<int> sizes;
  int tooClose = 0;

 protected:
  // The base class runs first because it fills the record with the group that is read here. The
  // lock is taken after that, so it covers the shared counters without serialising the filtering.
  int TFdoABlock(void* record, int x, int y, int originX, int originY, float e, GIMG<float>* map) override {
    CNLImDenoise::TFdoABlock(record, x, y, originX, originY, e, map);
    const NLThreadBuffer& b = *static_cast<NLThreadBuffer*>(record);
    std::lock_guard<std::mutex> g(lock);
    sizes.push_back(b.groupSize);
    // Two members are too close only when they are within the radius on both axes. With radius 2,
    // offsets (2, 2) apart count and offsets (3, 0) apart do not.
    for (int j = 1; j < b.groupSize; ++j)
      for (int k = 0; k < j; ++k)
        if (std::abs(b.candX[j] - b.candX[k]) <= exclusionRadiusX && std::abs(b.candY[j] - b.candY[k]) <= exclusionRadiusY)
          ++tooClose;
    return 0;
  }
};

TEST(NLImDenoise, RefusalsLeaveTheDestinationsAlone) {
  Plane guide = texture(64, 64, 1, 10), other = newPlane(64, 63, 0.3f);
  Plane dst = newPlane(64, 64, 0.25f), small = newPlane(40, 20, 0.25f);
  // Five valid pointers are supplied, so the count of 5 is itself the reason for the refusal and
  // no entry past the array is touched.
  GIMG<float>* src[5] = {guide.get(), guide.get(), guide.get(), guide.get(), guide.get()};
  GIMG<float>* dsts[5] = {dst.get(), dst.get(), dst.get(), dst.get(), dst.get()};
  CNLImDenoise d;
  EXPECT_EQ(d.denoise(guide.get(), 5, src, dsts), 4);
  GIMG<float>* badSrc[2] = {guide.get(), other.get()};
  EXPECT_EQ(d.denoise(guide.get(), 2, badSrc, dsts), 2);
  GIMG<float>* badDst[2] = {dst.get(), other.get()};
  EXPECT_EQ(d.denoise(guide.get(), 2, src, badDst), 2);
  GIMG<float>* smallSrc[1] = {small.get()};
  GIMG<float>* smallDst[1] = {small.get()};
  EXPECT_EQ(d.denoise(small.get(), 1, smallSrc, smallDst), 4);  // narrower than the window
  // The destinations were filled with 0.25 beforehand, so a refusal that cleared or partly wrote
  // them would be likely to show here.
  EXPECT_EQ(dst->row(10)[10], 0.25f);
  EXPECT_EQ(small->row(5)[5], 0.25f);
}

TEST(NLImDenoise, GroupsGrowInFoursAndKeepTheirDistance) {
  Plane guide = texture(96, 80, 2, 25);
  Plane out = newPlane(96, 80);
  GIMG<float>* src[1] = {guide.get()};
  GIMG<float>* dst[1] = {out.get()};
  // With 2 no group may pass four members, while with 4 some must. Testing both shows that the
  // groups really grow and that the limit holds them.
  for (int log2 : {2, 4}) {
    GroupRecorder d(log2, 2, 8, 32);
    ASSERT_EQ(d.denoise(guide.get(), 1, src, dst), 0);
    ASSERT_FALSE(d.sizes.empty());
    EXPECT_EQ(d.tooClose, 0);
    bool beyondFour = false;
    for (int s : d.sizes) {
      EXPECT_EQ(s % 4, 0);
      EXPECT_LE(s, d.maxGroup);
      beyondFour |= s > 4;
    }
    EXPECT_EQ(beyondFour, log2 == 4);
  }
  // An exclusion radius beyond the block is clamped inside it.
  GroupRecorder wide(4, 20, 8, 32);
  // The block is 8 wide, so the radius of 20 comes down to 8 - 1 = 7, and the groups must then
  // keep to the clamped value.
  EXPECT_EQ(wide.exclusionRadiusX, 7);
  EXPECT_EQ(wide.denoise(guide.get(), 1, src, dst), 0);
  EXPECT_EQ(wide.tooClose, 0);
}

TEST(NLImDenoise, GainLimits) {
  Plane guide = texture(64, 64, 3, 10);
  GIMG<float>* src[1] = {guide.get()};
  // Zero noise: every gain 1, the input comes back.
  {
    Plane out = newPlane(64, 64);
    GIMG<float>* dst[1] = {out.get()};
    CNLImDenoise d;
    d.noiseLevel[0] = 0.0f;
    ASSERT_EQ(d.denoise(guide.get(), 1, src, dst), 0);
    float worst = 0;
    // A pixel is the weighted mean of the overlapping blocks that hold it, so even with unit gains
    // the transform and the division by the weights leave some rounding error.
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) worst = std::max(worst, std::fabs(out->row(y)[x] - guide->row(y)[x]));
    EXPECT_LT(worst, 1e-5f);
  }
  // A threshold above every coefficient: every gain 0, the pixels pulled to 0.
  {
    // Starting from 1 and not 0 makes a pixel that was never written fail the check.
    Plane out = newPlane(64, 64, 1.0f);
    GIMG<float>* dst[1] = {out.get()};
    CNLImDenoise d;
    d.noiseLevel[0] = 1e6f;
    d.shrinkFactor[0] = 1e6f;
    ASSERT_EQ(d.denoise(guide.get(), 1, src, dst), 0);
    for (int y = 0; y < 64; y += 7)
      for (int x = 0; x < 64; x += 5) EXPECT_NEAR(out->row(y)[x], 0.0f, 1e-6f);
  }
  // A ramp that ends at the threshold stays finite.
  {
    Plane out = newPlane(64, 64);
    GIMG<float>* dst[1] = {out.get()};
    CNLImDenoise d;
    // A ramp of no length would divide by zero if its slope were computed plainly, and the result
    // would spread to the pixels as infinity or NaN.
    d.rampEnd = 1.0f;
    ASSERT_EQ(d.denoise(guide.get(), 1, src, dst), 0);
    EXPECT_TRUE(std::isfinite(out->row(30)[30]));
  }
}

// Several planes filtered with the guide's groups; no plane leaves the weights behind.
TEST(NLImDenoise, FiltersEveryPlaneWithTheGuideGroups) {
  // Both planes show the same texture under different noise, so groups found on the guide also
  // suit the second plane.
  Plane guide = texture(70, 66, 4, 20), second = texture(70, 66, 5, 20);
  Plane out0 = newPlane(70, 66), out1 = newPlane(70, 66), alone = newPlane(70, 66);
  GIMG<float>* src[2] = {guide.get(), second.get()};
  GIMG<float>* dst[2] = {out0.get(), out1.get()};
  CNLImDenoise d;
  d.noiseLevel[0] = d.noiseLevel[1] = 20 / 255.0f;
  ASSERT_EQ(d.denoise(guide.get(), 2, src, dst), 0);
  GIMG<float>* src1[1] = {guide.get()};
  GIMG<float>* dst1[1] = {alone.get()};
  ASSERT_EQ(d.denoise(guide.get(), 1, src1, dst1), 0);
  EXPECT_TRUE(same(*out0, *alone));  // plane 0 does not depend on plane 1
  // The weight planes are released when denoise returns, so callers cannot read them afterwards.
  EXPECT_EQ(d.weightSum[1], nullptr);
  Plane clean = texture(70, 66, 0, 0);
  // The second plane is compared with its own noisy input, so copying the guide's result or
  // leaving the plane unfiltered cannot be mistaken for a normal pass without the 3 dB gain.
  EXPECT_GT(psnr(*out1, *clean, 4), psnr(*second, *clean, 4) + 3);
  // A count of zero is valid, unlike 5: the matching runs and no destination is written.
  EXPECT_EQ(d.denoise(guide.get(), 0, src, dst), 0);  // matching only
  EXPECT_EQ(d.weightSum[0], nullptr);
}

// Sigma -> the gain the benchmark must reach on camera.png; the tests ask for half.
struct Level {
  double sigma, target;
};
// Half of each target is asked for, so the passing gains are 2.25, 4 and 5 dB.
const Level kLevels[] = {{10, 4.5}, {25, 8}, {50, 10}};

TEST(NLImDenoise, NoisyPhotoCropGainsAtLeastHalfTheTargetAtTheEstimatedSigma) {
  Rgb photo = loadPhoto("camera.png");
  if (photo.empty()) GTEST_SKIP() << "photo not available";
  Plane gray = lumaOf(photo);
  Plane clean = cropPlane(*gray, 100, 80, 200, 200);
  for (const Level& l : kLevels) {
    Plane noisy = clonePlane(*clean);
    addSampleNoise(*noisy, l.sigma, 30);
    NoiseEstimate est;
    // Sigma is measured on the noisy crop itself, so an estimate that is far off also fails this
    // test. It is on the 0 to 1 scale, hence the factor 255 in the message.
    NoiseEstbyMedf().estimate(noisy.get(), &est);
    Plane out = newPlane(200, 200);
    GIMG<float>* src[1] = {noisy.get()};
    GIMG<float>* dst[1] = {out.get()};
    CNLImDenoise d;
    d.noiseLevel[0] = est.sigma;
    ASSERT_EQ(d.denoise(noisy.get(), 1, src, dst), 0);
    const double before = psnr(*noisy, *clean), after = psnr(*out, *clean);
    EXPECT_GE(after - before, l.target / 2) << "sigma " << l.sigma << " est " << est.sigma * 255 << ": " << before
                                            << " -> " << after;
  }
}

TEST(NLImDenoise, SameResultForAnyThreadCountAndRun) {
  Plane guide = texture(160, 200, 6, 25);
  std::vector<Plane> outs;
  const int before = omp_get_max_threads();
  // One thread gives the reference. The repeated 32 catches results that change from run to run at
  // the same thread count.
  for (int threads : {1, 4, 32, 32}) {
    omp_set_num_threads(threads);
    Plane out = newPlane(160, 200);
    GIMG<float>* src[1] = {guide.get()};
    GIMG<float>* dst[1] = {out.get()};
    CNLImDenoise d;
    d.noiseLevel[0] = 25 / 255.0f;
    d.denoise(guide.get(), 1, src, dst);
    outs.push_back(std::move(out));
  }
  omp_set_num_threads(before);
  // Float sums depend on the order of addition, so equal bits require overlapping blocks to be
  // accumulated in an order that the scheduling does not affect.
  for (std::size_t i = 1; i < outs.size(); ++i) EXPECT_TRUE(same(*outs[0], *outs[i])) << i;
}

}  // namespace
