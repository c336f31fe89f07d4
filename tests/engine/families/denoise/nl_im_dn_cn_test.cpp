/*
 * Runs CNLImDnCn on small synthetic planes and compares the result with worked numbers or with the
 * input itself. The depth, gain and deblur rules are tested alone first. After that denoise() runs
 * whole, with setParams() called before it, since the noise level and thresholds come from there.
 * Its return code tells the outcome: 0 for a run, 2 for planes whose sizes disagree, 4 for counts
 * or sizes it does not take.
 */
#include "families/denoise/nl_im_dn_cn.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <mutex>
#include <vector>

#include "noisy_photo.h"

using namespace noisyphoto;

namespace {

Plane texture(int w, int h, unsigned seed, double sigma8, float phase = 0) {
  Plane p = newPlane(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      p->row(y)[x] = 0.5f + 0.25f * std::sin(0.21f * x + phase) * std::cos(0.13f * y) + ((x / 9 + y / 7) % 2 ? 0.1f : -0.1f);
  if (sigma8 > 0) addNoise(*p, sigma8, seed);
  return p;
}

// Largest absolute difference, walked over the size of a, so b must be at least as large.
float worstDiff(const GIMG<float>& a, const GIMG<float>& b) {
  float worst = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) worst = std::max(worst, std::fabs(a.row(y)[x] - b.row(y)[x]));
  return worst;
}

// Records the group size of each block that denoise() handles, by hooking the per-block virtual
// call.
class DepthRecorder : public CNLImDnCn {
 public:
  using CNLImDnCn::CNLImDnCn;
  std::mutex lock;
  std::vector<int> depths;

 protected:
  int TFdoABlock(void* r, int x, int y, int ox, int oy, float e, GIMG<float>* map) override {
    // The base call comes first because groupSize is read from the thread buffer after the block
    // has been grouped.
    CNLImDnCn::TFdoABlock(r, x, y, ox, oy, e, map);
    // Blocks may finish on several threads at once, and push_back on a shared vector needs the
    // lock.
    std::lock_guard<std::mutex> g(lock);
    depths.push_back(static_cast<NLThreadBuffer*>(r)->groupSize);
    return 0;
  }
};

TEST(NLImDnCn, DepthsAndGroupFactors) {
  const int counts[] = {0, 1, 2, 3, 5, 9, 12, 17};
  // A count is rounded down to a supported depth: 3 gives 2 and 9 gives 8, but 12 stays 12, so
  // depths are not just powers of two. A count of 0 still gives 1.
  const int depths[] = {1, 1, 2, 2, 4, 8, 12, 16};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(CNLImDnCn::depthForCount(counts[i]), depths[i]) << counts[i];
  CNLImDnCn d;
  EXPECT_EQ(d.groupFactor[1], 0.5f);
  EXPECT_EQ(d.groupFactor[2], 0.5625f);
  EXPECT_EQ(d.groupFactor[4], 0.6875f);
  EXPECT_EQ(d.groupFactor[8], 1.0f);
  // Constructor arguments out of range are clamped, not refused: 40 becomes 17 and 9 becomes 7
  // here, 0 becomes 2 and -1 becomes 0 below.
  CNLImDnCn clamped(40, 9, 8, 32);
  EXPECT_EQ(clamped.maxGroup, 17);
  EXPECT_EQ(clamped.exclusionRadiusX, 7);
  CNLImDnCn low(0, -1, 8, 32);
  EXPECT_EQ(low.maxGroup, 2);
  EXPECT_EQ(low.exclusionRadiusY, 0);
}

// First pass: the floor up to T + floor x (rampSpan - 1) T, 1 from rampSpan x T; the
// Wiener rule m^2 / (m^2 + T^2) with the same floor.
TEST(NLImDnCn, GainRules) {
  // With these numbers inv is 1, so the ramp is simply m - 0.5 and runs from 0.5 to 1.5.
  const float T = 0.5f, span = 3.0f, floor = 0.125f, inv = 1.0f / ((span - 1.0f) * T);
  // Second row: m = 0.5 + 0.125 x 2 x 0.5 = 0.625, where the ramp just reaches the floor, while
  // the Wiener rule gives 0.390625 / 0.640625 = 0.60976. Third row: m = 1 gives 0.5 and 1 / 1.25 =
  // 0.8.
  struct Case {
    float m, first, wiener;
  } cases[] = {{0.0f, floor, floor},
               {T + floor * (span - 1.0f) * T, floor, 0.60976f},
               {T + 0.5f * (span - 1.0f) * T, 0.5f, 0.8f},
               {span * T, 1.0f, 0.9f},
               {10.0f, 1.0f, 0.99751f}};
  for (const Case& c : cases) {
    EXPECT_NEAR(CNLImDnCn::firstPassGain(c.m, T, inv, floor), c.first, 1e-5f) << c.m;
    EXPECT_NEAR(CNLImDnCn::wienerGain(c.m, T, floor), c.wiener, 1e-4f) << c.m;
  }
  EXPECT_EQ(CNLImDnCn::firstPassGain(0.4f, T, 0.0f, floor), floor);  // no ramp: hard threshold
  EXPECT_EQ(CNLImDnCn::firstPassGain(0.6f, T, 0.0f, floor), 1.0f);
}

TEST(NLImDnCn, DeblurTable) {
  CNLImDnCn d;
  // The last argument decides on the table: 0.09 leaves none, 1.0 builds one, and 0 afterwards
  // drops it again, so the table follows the latest setParams() call.
  d.setParams(1, 0.125f, 1.25f, 3.0f, 0.01f, 1.5f, 0.03f, 1.0f, 0.09f);
  EXPECT_EQ(d.deblurGain, nullptr);
  d.setParams(1, 0.125f, 1.25f, 3.0f, 0.01f, 1.5f, 0.03f, 1.0f, 1.0f);
  ASSERT_NE(d.deblurGain, nullptr);
  EXPECT_FLOAT_EQ(d.deblurGain[0], 1.0f);
  for (int k = 0; k < 8 * 5; ++k) {
    EXPECT_TRUE(std::isfinite(d.deblurGain[k]));
    EXPECT_GE(d.deblurGain[k], 1.0f - 1e-5f);  // a blur attenuates every frequency
  }
  d.setParams(1, 0.125f, 1.25f, 3.0f, 0.01f, 1.5f, 0.03f, 1.0f, 0.0f);
  EXPECT_EQ(d.deblurGain, nullptr);
}

TEST(NLImDnCn, RefusalsLeaveTheDestinations) {
  Plane a = texture(64, 64, 1, 10), other = newPlane(64, 60, 0.3f), small = newPlane(20, 20, 0.3f);
  Plane out = newPlane(64, 64, 0.25f);
  // Thirteen entries, one more than the twelve planes denoise() accepts below, so that the refused
  // count still has valid pointers behind it.
  GIMG<float>* planes[13];
  GIMG<float>* outs[13];
  for (int i = 0; i < 13; ++i) {
    planes[i] = a.get();
    outs[i] = out.get();
  }
  CNLImDnCn d;
  d.setParams(1, 0.125f, 1.25f, 3.0f, 0.02f, 1.5f, 0.03f, 1.0f, 0.0f);
  EXPECT_EQ(d.denoise(1, planes, a.get(), nullptr, 13, planes, outs), 4);
  EXPECT_EQ(d.denoise(4, planes, a.get(), nullptr, 1, planes, outs), 4);
  EXPECT_EQ(d.denoise(0, planes, a.get(), nullptr, 1, planes, outs), 4);
  // Only the height differs (60 against 64), which is enough for code 2. The pilot and the basic
  // estimate are held to the same size rule in the next two calls.
  GIMG<float>* mixed[2] = {a.get(), other.get()};
  EXPECT_EQ(d.denoise(1, planes, a.get(), nullptr, 2, mixed, outs), 2);
  EXPECT_EQ(d.denoise(1, planes, other.get(), nullptr, 1, planes, outs), 2);
  EXPECT_EQ(d.denoise(1, planes, a.get(), other.get(), 1, planes, outs), 2);
  GIMG<float>* tiny[1] = {small.get()};
  // These planes agree with each other but are too small at 20 x 20, so the answer is 4 and not 2.
  EXPECT_EQ(d.denoise(1, tiny, small.get(), nullptr, 1, tiny, tiny), 4);
  EXPECT_EQ(out->row(3)[3], 0.25f);
  EXPECT_EQ(small->row(3)[3], 0.3f);
}

TEST(NLImDnCn, LimitCases) {
  Plane a = texture(80, 72, 2, 20);
  GIMG<float>* planes[1] = {a.get()};
  // No noise allowed: the input comes back.
  {
    Plane out = newPlane(80, 72);
    GIMG<float>* outs[1] = {out.get()};
    CNLImDnCn d;
    d.setParams(1, 0.125f, 1.25f, 3.0f, 0.0f, 1.5f, 0.03f, 1.0f, 0.0f);
    ASSERT_EQ(d.denoise(1, planes, a.get(), nullptr, 1, planes, outs), 0);
    EXPECT_LT(worstDiff(*out, *a), 1e-5f);
  }
  // Every candidate above the threshold: groups of one block.
  {
    Plane out = newPlane(80, 72);
    GIMG<float>* outs[1] = {out.get()};
    DepthRecorder d;
    d.setParams(1, 0.125f, 1.25f, 3.0f, 0.02f, 0.0f, 0.0f, 1.0f, 0.0f);
    ASSERT_EQ(d.denoise(1, planes, a.get(), nullptr, 1, planes, outs), 0);
    // Without this check the loop below would pass on an empty record.
    ASSERT_FALSE(d.depths.empty());
    for (int depth : d.depths) EXPECT_EQ(depth, 1);
  }
  // The drivers' settings group blocks and take noise out.
  {
    // Same size and phase as a, without noise, so PSNR is measured against the exact plane a was
    // made from.
    Plane clean = texture(80, 72, 0, 0);
    Plane out = newPlane(80, 72);
    GIMG<float>* outs[1] = {out.get()};
    DepthRecorder d;
    d.setParams(2, 0.11f, 1.2f, 3.0f, 20 / 255.0f, 1.5f, 0.03f, 1.5f, 0.0f);
    ASSERT_EQ(d.denoise(1, planes, a.get(), nullptr, 1, planes, outs), 0);
    EXPECT_GT(*std::max_element(d.depths.begin(), d.depths.end()), 2);
    EXPECT_GT(psnr(*out, *clean, 4), psnr(*a, *clean, 4) + 2);
    // A second pass whose basic estimate is the pilot: local noise 1e-4, gains near 1.
    Plane second = newPlane(80, 72);
    GIMG<float>* seconds[1] = {second.get()};
    CNLImDnCn w;
    w.setParams(2, 0.11f, 1.2f, 3.0f, 20 / 255.0f, 1.5f, 0.03f, 1.5f, 0.0f);
    // A non-null fourth argument selects the second pass. The bound of 2e-3 is about half an 8-bit
    // step.
    ASSERT_EQ(w.denoise(1, planes, a.get(), a.get(), 1, planes, seconds), 0);
    EXPECT_LT(worstDiff(*second, *a), 2e-3f);
  }
}

TEST(NLImDnCn, TwelvePlanesSameResultForAnyThreadCount) {
  std::vector<Plane> src;
  // Seed and phase both change with i, so a mix-up between planes would show in the result.
  for (int i = 0; i < 12; ++i) src.push_back(texture(96, 90, 10 + i, 15, 0.3f * i));
  GIMG<float>* s[12];
  for (int i = 0; i < 12; ++i) s[i] = src[i].get();
  std::vector<std::vector<Plane>> runs;
  // The OpenMP thread count outlives this test, so it is put back after the runs.
  const int before = omp_get_max_threads();
  for (int threads : {1, 4, 32}) {
    omp_set_num_threads(threads);
    std::vector<Plane> out;
    GIMG<float>* o[12];
    for (int i = 0; i < 12; ++i) {
      out.push_back(newPlane(96, 90));
      // The raw pointers stay valid when the vector grows or is moved, since that moves the
      // handles and not the images.
      o[i] = out.back().get();
    }
    CNLImDnCn d;
    // The last argument of 1 brings the deblur table into the comparison as well.
    d.setParams(1, 0.125f, 1.25f, 3.0f, 15 / 255.0f, 1.5f, 0.03f, 1.0f, 1.0f);
    EXPECT_EQ(d.denoise(2, s, s[0], nullptr, 12, s, o), 0);
    runs.push_back(std::move(out));
  }
  omp_set_num_threads(before);
  // The match must be exact. Float sums depend on their order, so adding blocks up in whatever
  // order threads finish would show here as small differences.
  for (std::size_t r = 1; r < runs.size(); ++r)
    for (int i = 0; i < 12; ++i) EXPECT_EQ(worstDiff(*runs[0][i], *runs[r][i]), 0.0f) << r << " " << i;
}

}  // namespace
