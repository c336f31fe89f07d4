#include "families/video/denoise_1x_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "plane_records.h"

namespace {

constexpr int kW = 96, kH = 80;

// Smooth waves (which the motion search follows) with a fixed fine texture on the luma
// (so that only pairs at the right place match: a symmetric pair around a wrong place
// does not average back to the reference).
double pattern(int x, int y, int c, bool fineTexture) {
  if (c > 0) return 128 + 20 * std::sin(0.05 * x + 0.9 * c) + 10 * std::cos(0.07 * y);
  const uint32_t h = (static_cast<uint32_t>(x) * 73856093u) ^ (static_cast<uint32_t>(y) * 19349663u);
  const double fine = static_cast<double>((h * 2654435761u) >> 24) / 255.0 - 0.5;
  return 128 + 50 * std::sin(0.21 * x + 0.04 * y) + 30 * std::cos(0.17 * y - 0.06 * x) +
         (fineTexture ? 40 * fine : 0.0);
}

// 2 half + 1 frames of the pattern, frame half + k moved by k (vx, vy), with noise.
struct Sequence {
  std::vector<std::unique_ptr<OwnedPlanes3<uint8_t>>> frames;
  std::vector<PlaneImage3<uint8_t>> recs;
  OwnedPlanes3<uint8_t> clean{kW, kH};
  // unrelated: the frames other than the reference show the pattern turned by 90 degrees.
  Sequence(int half, int vx, int vy, double noise, unsigned seed = 1, bool fine = false, bool unrelated = false) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> n(0.0, noise);
    for (int k = -half; k <= half; ++k) {
      frames.push_back(std::make_unique<OwnedPlanes3<uint8_t>>(kW, kH));
      frames.back()->fill([&](int c, int x, int y) {
        const double v = unrelated && k != 0 ? pattern(y, x, c, fine) : pattern(x - k * vx, y - k * vy, c, fine);
        return std::clamp(std::lround(v + (noise > 0 ? n(rng) : 0.0)), 0L, 255L);
      });
      recs.push_back(frames.back()->rec);
    }
    clean.fill([&](int c, int x, int y) { return std::lround(pattern(x, y, c, fine)); });
  }
  OwnedPlanes3<uint8_t>& reference() { return *frames[frames.size() / 2]; }
};

// Root mean square error of plane 0 of a against the clean pattern over the inner area.
double innerError(const PlaneImage3<uint8_t>& a, OwnedPlanes3<uint8_t>& clean, int m) {
  double s = 0;
  int n = 0;
  for (int y = m; y < kH - m; ++y)
    for (int x = m; x < kW - m; ++x, ++n) s += std::pow(a.row(0, y)[x] - clean.at(0, x, y), 2);
  return std::sqrt(s / n);
}

struct KernelRun {
  int half;
  bool v5;
  float balance;
};

int runKernel(const KernelRun& r, Sequence& s, PlaneImage3<uint8_t>* out, const int lists[2], float sigma = 12.0f,
              float sharpen = 1.0f, int show = 0, const int range[2] = nullptr) {
  static const int kRange[2] = {4, 4};
  const float costSigma[2] = {1.0f, 1.0f};
  const int* mr = range ? range : kRange;
  if (r.v5)
    return srDenoiseKernelV5(s.recs.data(), r.half, out, lists, mr, show, sigma, sharpen, 1.0f, 1.0f, r.balance);
  return srDenoiseKernel(s.recs.data(), r.half, out, lists, costSigma, mr, sigma, sharpen, 1.0f, 1.0f, r.balance, show);
}

TEST(Denoise1xKernels, SpatialAndTemporalCandidatesReduceNoise) {
  const int lists[2] = {4, 6};
  const KernelRun runs[] = {{0, false, 0.0f}, {0, true, 0.0f},  {2, false, 1.0f},
                            {2, true, 1.0f},  {2, false, 0.5f}, {2, true, 0.5f}};
  for (const KernelRun& r : runs) {
    Sequence s(r.half, 3, -1, 10.0);
    const int m = 4 * r.half + 8;
    const double before = innerError(s.reference().rec, s.clean, m);
    OwnedPlanes3<uint8_t> out(1, 1);
    ASSERT_EQ(runKernel(r, s, &out.rec, lists, 30.0f), 1);
    ASSERT_EQ(out.rec.size.width, kW);
    const double after = innerError(out.rec, s.clean, m);
    EXPECT_LT(after, 0.75 * before) << r.half << " " << r.v5 << " " << r.balance << ": " << before << " -> " << after;
    // Outside the margins out is the reference.
    for (int c = 0; c < 3; ++c)
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
          if (x < m || y < m || x >= kW - m || y >= kH - m) {
            ASSERT_EQ(out.at(c, x, y), s.reference().at(c, x, y));
          }
  }
}

TEST(Denoise1xKernels, TemporalCandidatesFollowTheGlobalMotion) {
  // Temporal candidates only: a motion of 4 per frame lies beyond the offsets around a
  // zero motion (3 at distance 1, 2 at distance 2), so only the motion-compensated pairs
  // match and average the noise away; neighbours that show other content gain little.
  const int lists[2] = {1, 2};
  for (int vx : {-4, 4}) {
    Sequence s(2, vx, 0, 10.0, 5, true);
    Sequence far(2, vx, 0, 10.0, 5, true, true);
    OwnedPlanes3<uint8_t> out(kW, kH), outFar(kW, kH);
    const KernelRun r{2, true, 1.0f};
    runKernel(r, s, &out.rec, lists, 30.0f);
    runKernel(r, far, &outFar.rec, lists, 30.0f);
    const double before = innerError(s.reference().rec, s.clean, 16);
    EXPECT_LT(innerError(out.rec, s.clean, 16), 0.7 * before) << vx;
    EXPECT_GT(innerError(outFar.rec, far.clean, 16), 0.9 * before) << vx;
  }
}

TEST(Denoise1xKernels, FastMotionLeavesOutTheFramesFourApartAndNarrowsThoseThreeApart) {
  // Nine frames; a second sequence differs only in the noise of the two frames k apart
  // from the reference, and the count of luma samples that then differ tells whether
  // those frames gave candidates. Frames 3 apart are also moved by 2 more than the
  // motion, so that only a pair of offset 2 lines them up. Slow motion (1 a frame)
  // reaches the frames 4 apart; fast motion (2 a frame) does not (no sample differs).
  // A still scene reaches offset 2 three frames apart; fast motion only offset 1 there
  // (a few samples, where such a pair happens to match, still differ).
  const struct {
    int vx, k, temporalSlots, least, most;
  } cases[] = {{1, 4, 4, 100, kW * kH}, {2, 4, 4, 0, 0}, {0, 3, 2, 400, kW * kH}, {2, 3, 2, 0, 150}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "motion " << c.vx << ", frames " << c.k << " apart");
    const int lists[2] = {1, c.temporalSlots};
    const int extra = c.k == 3 ? 2 : 0;
    Sequence s(4, c.vx, 0, 8.0, 3, true), t(4, c.vx, 0, 8.0, 3, true);
    for (Sequence* q : {&s, &t}) {
      std::mt19937 rng(q == &s ? 76 : 77);
      std::normal_distribution<double> n(0.0, 8.0);
      for (int f : {4 - c.k, 4 + c.k}) {
        const int shift = (f - 4) * c.vx + (f > 4 ? -extra : extra);
        q->frames[f]->fill([&](int ch, int x, int y) {
          return std::clamp(std::lround(pattern(x - shift, y, ch, true) + n(rng)), 0L, 255L);
        });
      }
    }
    OwnedPlanes3<uint8_t> a(kW, kH), b(kW, kH);
    ASSERT_EQ(runKernel({4, true, 1.0f}, s, &a.rec, lists, 30.0f), 1);
    ASSERT_EQ(runKernel({4, true, 1.0f}, t, &b.rec, lists, 30.0f), 1);
    const std::vector<uint8_t> ya = a.values(0), yb = b.values(0);
    int differ = 0;
    for (size_t i = 0; i < ya.size(); ++i) differ += ya[i] != yb[i];
    EXPECT_GE(differ, c.least);
    EXPECT_LE(differ, c.most);
  }
}

TEST(Denoise1xKernels, RefusalsAndNoCandidatesGiveTheReference) {
  Sequence s(1, 1, 1, 6.0);
  const std::vector<uint8_t> ref = s.reference().values(0);
  struct Case {
    int a, b;
    float sigma, balance;
    int half, want;
  } cases[] = {
      {6, 7, 12.0f, 0.5f, 1, 0},   // a + b = 13
      {0, 4, 12.0f, 0.5f, 1, 0},   // a < 1
      {4, 4, 0.5f, 0.5f, 1, 1},    // sigma too small: nothing sharpened either
      {4, 4, 12.0f, 0.95f, 0, 1},  // no spatial pass and no frame distances: only the reference weighs
  };
  for (const Case& c : cases) {
    const int lists[2] = {c.a, c.b};
    Sequence fresh(1, 1, 1, 6.0);
    OwnedPlanes3<uint8_t> out(3, 3);
    const KernelRun r{c.half, false, c.balance};
    if (c.half == 0) {
      Sequence one(0, 0, 0, 6.0);
      EXPECT_EQ(runKernel(r, one, &out.rec, lists), c.want);
      EXPECT_EQ(out.values(0), one.reference().values(0));
      EXPECT_EQ(out.values(2), one.reference().values(2));
      continue;
    }
    EXPECT_EQ(runKernel(r, fresh, &out.rec, lists, c.sigma, 3.0f), c.want) << c.a << " " << c.b;
    EXPECT_EQ(out.values(0), ref);
    EXPECT_EQ(fresh.reference().values(0), ref);  // the frames were not sharpened
  }
  // A frame too small for the margins.
  const int lists[2] = {2, 2};
  Sequence s2(2, 0, 0, 0.0);
  const int range[2] = {4, 30};
  OwnedPlanes3<uint8_t> out(1, 1);
  EXPECT_EQ(runKernel({2, true, 0.5f}, s2, &out.rec, lists, 12.0f, 1.0f, 0, range), 0);
  EXPECT_EQ(out.values(1), s2.reference().values(1));
}

TEST(Denoise1xKernels, WeightMapGoesToTheInnerAreaOfTheThirdPlane) {
  const int lists[2] = {3, 3};
  Sequence a(1, 1, 0, 8.0, 9), b(1, 1, 0, 8.0, 9);
  OwnedPlanes3<uint8_t> plain(kW, kH), shown(kW, kH);
  const KernelRun r{1, true, 0.5f};
  runKernel(r, a, &plain.rec, lists, 12.0f, 1.5f, 0);
  runKernel(r, b, &shown.rec, lists, 12.0f, 1.5f, 1);
  EXPECT_EQ(plain.values(0), shown.values(0));
  EXPECT_EQ(plain.values(1), shown.values(1));
  const int m = 4 + 8;
  int changed = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const bool inner = x >= m && y >= m && x < kW - m && y < kH - m;
      if (!inner) {
        ASSERT_EQ(shown.at(2, x, y), plain.at(2, x, y));
      } else {
        changed += shown.at(2, x, y) != plain.at(2, x, y);
      }
    }
  EXPECT_GT(changed, (kW - 2 * m) * (kH - 2 * m) / 2);
  // The luma was sharpened in place (gain 1.5) before filtering.
  Sequence untouched(1, 1, 0, 8.0, 9);
  EXPECT_NE(a.reference().values(0), untouched.reference().values(0));
}

}  // namespace
