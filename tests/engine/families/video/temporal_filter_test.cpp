#include "families/video/temporal_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "plane_records.h"

namespace {

constexpr int kW = 72, kH = 56;

// Smooth waves with a fixed fine texture on the luma, so that only candidates at the
// right place match.
double wave(int x, int y, int c) {
  if (c > 0) return 128 + 25 * std::sin(0.09 * x + c) + 15 * std::cos(0.11 * y);
  const uint32_t h = (static_cast<uint32_t>(x) * 73856093u) ^ (static_cast<uint32_t>(y) * 19349663u);
  const double fine = static_cast<double>((h * 2654435761u) >> 24) / 255.0 - 0.5;
  return 128 + 45 * std::sin(0.23 * x + 0.05 * y) + 30 * std::cos(0.19 * y - 0.07 * x) + 40 * fine;
}

// 2 half + 1 frames (margin included); frame i shows the waves moved by (i - half) (vx, vy),
// scaled by `scale` (1 for 8 bits, 128 for 16 bits), with noise.
template <class T>
struct Frames {
  std::vector<std::unique_ptr<OwnedPlanes3<T>>> own;
  std::vector<PlaneImage3<T>> recs;
  std::unique_ptr<OwnedPlanes3<T>> clean;
  Frames(int half, int vx, int vy, double noise, double scale, int w = kW, int h = kH) {
    std::mt19937 rng(11);
    std::normal_distribution<double> n(0.0, noise);
    auto make = [&](int k, bool noisy) {
      auto f = std::make_unique<OwnedPlanes3<T>>(w, h);
      f->fill([&](int c, int x, int y) {
        const double v = scale * (wave(x - k * vx, y - k * vy, c) + (noisy ? n(rng) : 0.0));
        return std::clamp(std::lround(v), 0L, std::lround(255 * scale));
      });
      return f;
    };
    for (int k = -half; k <= half; ++k) {
      own.push_back(make(k, noise > 0));
      recs.push_back(own.back()->rec);
    }
    clean = make(0, false);
  }
  OwnedPlanes3<T>& ref() { return *own[own.size() / 2]; }
};

template <class T>
int run(Frames<T>& f, int half, PlaneImage3<T>* out, int k, int show, float sigma, float refWeight) {
  if constexpr (std::is_same_v<T, uint8_t>)
    return sr_filt_NFrameYCbCr(f.recs.data(), half, out, k, show, sigma, refWeight);
  else
    return sr_filt_NFrameYCbCr16s(f.recs.data(), half, out, k, show, sigma, refWeight);
}

template <class T>
double innerError(const PlaneImage3<T>& a, OwnedPlanes3<T>& clean, double scale) {
  double s = 0;
  int n = 0;
  for (int y = 12; y < a.size.height - 12; ++y)
    for (int x = 12; x < a.size.width - 12; ++x, ++n) s += std::pow((a.row(0, y)[x] - clean.at(0, x, y)) / scale, 2);
  return std::sqrt(s / n);
}

template <class T>
void reducesNoise(double scale, float sigma) {
  Frames<T> f(2, 2, -3, 9.0, scale);  // beyond the candidate shifts: the displacements matter
  const double before = innerError(f.ref().rec, *f.clean, scale);
  OwnedPlanes3<T> out(1, 1);
  ASSERT_EQ(run(f, 2, &out.rec, 4, 0, sigma, 1.0f), 1);
  const double after = innerError(out.rec, *f.clean, scale);
  EXPECT_LT(after, 0.7 * before) << before << " -> " << after;
  // Every frame now holds its detail layer: around its mean it is centred on 127 (0).
  double mean = 0;
  for (auto v : f.own[0]->values(0)) mean += v;
  mean /= kW * kH;
  const double centre = std::is_same_v<T, uint8_t> ? 127.0 : 0.0;
  EXPECT_NEAR(mean, centre, 4.0 * scale);
}

TEST(NFrameTemporalFilter, ReducesNoiseAlongEachFramesDisplacement) {
  reducesNoise<uint8_t>(1.0, 40.0f);
  reducesNoise<int16_t>(128.0, 40.0f * 128.0f);
}

template <class T>
void refusals(double scale, float minSigma) {
  struct Case {
    int w, half, k;
    float sigma;
    int want;
  } cases[] = {{17, 1, 4, 99.0f, 0},
               {kW, 1, 0, 99.0f, 0},
               {kW, 1, 13, 99.0f, 0},
               {kW, 5, 4, 99.0f, 0},
               {kW, 1, 4, std::nextafter(minSigma, 0.0f), 1}};
  for (const Case& c : cases) {
    Frames<T> f(c.half, 1, 1, 3.0, scale, c.w, c.w == 17 ? 17 : kH);
    std::vector<std::vector<T>> before;
    for (auto& fr : f.own) before.push_back(fr->values(0));
    OwnedPlanes3<T> out(2, 2);
    EXPECT_EQ(run(f, c.half, &out.rec, c.k, 0, c.sigma * static_cast<float>(scale > 1 ? 128 : 1), 1.0f), c.want);
    for (int p = 0; p < 3; ++p) EXPECT_EQ(out.values(p), f.ref().values(p));
    for (size_t i = 0; i < f.own.size(); ++i) EXPECT_EQ(f.own[i]->values(0), before[i]);
  }
}

TEST(NFrameTemporalFilter, RejectedArgumentsAndSmallSigmaCopyTheReference) {
  refusals<uint8_t>(1.0, 0.50001f);
  refusals<int16_t>(128.0, 0.50001f);
}

TEST(NFrameTemporalFilter, SingleFrameKeepsTheReferenceAndShowsTheReferenceWeight) {
  {
    Frames<uint8_t> f(0, 0, 0, 5.0, 1.0);
    OwnedPlanes3<uint8_t> ref(kW, kH);
    ref.fill([&](int c, int x, int y) { return f.ref().at(c, x, y); });
    OwnedPlanes3<uint8_t> out(1, 1);
    ASSERT_EQ(run(f, 0, &out.rec, 3, 1, 300.0f, 1.0f), 1);  // empty slots weigh 0 even for a wide sigma
    // The low-pass plus twice the halved detail: the reference, or 1 away where the
    // detail was odd (ties to even).
    for (int c = 0; c < 2; ++c)
      for (int y = 8; y < kH - 8; ++y)
        for (int x = 8; x < kW - 8; ++x) ASSERT_LE(std::abs(out.at(c, x, y) - ref.at(c, x, y)), 1) << x << " " << y;
    for (int y = 8; y < kH - 8; ++y)
      for (int x = 8; x < kW - 8; ++x) ASSERT_EQ(out.at(2, x, y), 51);  // rne(0.2 x 255)
  }
  {
    Frames<int16_t> f(0, 0, 0, 5.0, 128.0);
    OwnedPlanes3<int16_t> ref(kW, kH);
    ref.fill([&](int c, int x, int y) { return f.ref().at(c, x, y); });
    OwnedPlanes3<int16_t> out(1, 1);
    ASSERT_EQ(run(f, 0, &out.rec, 3, 1, 5000.0f, 1.0f), 1);
    for (int y = 8; y < kH - 8; ++y)
      for (int x = 8; x < kW - 8; ++x) {
        ASSERT_EQ(out.at(0, x, y), ref.at(0, x, y));
        ASSERT_EQ(out.at(2, x, y), 6553);  // rne(0.2 x 32767)
      }
  }
}

TEST(NFrameTemporalFilter, ActivityAndSigmaSetTheCandidatesWeights) {
  // Checkerboards of amplitude 20 (reference) and 80 (neighbours) on flat chroma: every
  // kept candidate (the in-phase shifts) has the cost |d_ref - d_cand| less three
  // quarters of the reference's activity, and the weight map shows 0.2 x the sum of
  // the reference's weight 255 and the four candidates' floor(255 exp(-(2 cost / sigma)^2)).
  const int size = 56, half = 1, K = 4;
  std::vector<std::unique_ptr<OwnedPlanes3<uint8_t>>> own;
  std::vector<PlaneImage3<uint8_t>> recs;
  for (int i = 0; i < 2 * half + 1; ++i) {
    own.push_back(std::make_unique<OwnedPlanes3<uint8_t>>(size, size));
    recs.push_back(own.back()->rec);
  }
  for (float sigma : {30.0f, 60.0f}) {
    SCOPED_TRACE(sigma);
    for (int i = 0; i < 3; ++i)
      own[i]->fill([&](int c, int x, int y) {
        const int amplitude = i == half ? 20 : 80;
        return c > 0 ? 128 : (x + y) % 2 ? 128 + amplitude : 128 - amplitude;
      });
    OwnedPlanes3<uint8_t> out(1, 1);
    ASSERT_EQ(sr_filt_NFrameYCbCr(recs.data(), half, &out.rec, K, 1, sigma, 1.0f), 1);
    const int x = size / 2, y = size / 2;
    // The frames now hold their detail layers (halved, about 127).
    const int dRef = own[half]->at(0, x, y), dCand = own[0]->at(0, x, y);
    const int activity = std::abs(own[half]->at(0, x + 1, y) - dRef);  // the same all round
    const int scaled = static_cast<int>(std::nearbyint(activity * 48 / 64.0));
    const int cost = std::max(0, std::abs(dRef - dCand) - scaled);
    ASSERT_GT(cost, 5);
    const double r = cost / (0.5 * sigma);
    const int w = static_cast<int>(std::floor(255.0 * std::exp(-r * r)));
    EXPECT_EQ(out.at(2, x, y), std::lround(0.2 * (255 + K * w))) << "cost " << cost << " weight " << w;
  }
}

TEST(NFrameTemporalFilter, LocalActivity16sSaturatesTheDifferences) {
  OwnedPlanes3<int16_t> img(5, 5);
  img.fill([](int c, int x, int y) { return c == 0 && x == 2 && y == 2 ? -32768 : (c == 0 ? 32767 : 0); });
  OwnedPlane<int16_t> act(3, 3);
  EXPECT_EQ(localActivity16s(&img.rec, 1, 1, &act.rec), 1);
  EXPECT_EQ(act.at(1, 1), 32767);
  EXPECT_EQ(act.at(0, 1), 8192);  // mean2(mean2(0, 32767), mean2(0, 0)) = mean2(16384, 0)
  EXPECT_EQ(act.at(0, 0), 0);
}

}  // namespace
