#include "families/video/nine_field_deinterlace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "interlaced_photo.h"
#include "road/filters/gauss9_filter.h"
#include "plane_records.h"
#include "families/video/half_pel_shift.h"

namespace {

// F0 = field 0, F1..F4 = fields -1..-4, F5..F8 = fields 1..4 of the clip.
int run(const InterlacedPhoto& clip, DeinterlacedOutputs& out, float noiseExisting, float noiseMissing, int count,
        int showConfidence = 0) {
  return sr_DI9YFieldYCbCr(clip.field(0), clip.field(-1), clip.field(-2), clip.field(-3), clip.field(-4),
                           clip.field(1), noiseExisting, noiseMissing, 1.0f, 0.05f, clip.field(2), clip.field(3),
                           clip.field(4), &out.own.rec, &out.missing.rec, showConfidence, count);
}

TEST(NineFieldDeinterlace, RefusedArgumentsCopyTheField) {
  struct Case {
    int w, h, count;
  };
  for (Case c : {Case{57, 60, 2}, Case{80, 37, 2}, Case{80, 60, 0}, Case{80, 60, 9}}) {
    const InterlacedPhoto clip("coffee.png", c.w, c.h, 0, 0);
    if (clip.empty()) GTEST_SKIP() << "coffee.png not available";
    DeinterlacedOutputs out(c.w, c.h);
    EXPECT_EQ(run(clip, out, 5, 5, c.count), 0);
    EXPECT_TRUE(samePlanes(clip.field(0), out.own));
    EXPECT_TRUE(samePlanes(clip.field(0), out.missing));
  }
}

TEST(NineFieldDeinterlace, ExistingLinesFuseHandWorkedPairs) {
  // Flat fields: F0 (100, 0, 0), F2 (130, 0, 0), F6 (100, 255, 255), F1 and F5 250 in
  // luma, the others like F0. The cheapest existing-line pairs are F2/F6 (cost 30 + 0;
  // F1/F5 cost 255) with the prediction (115, 128, 128) (127.5 rounds to even); two slots
  // of weight trunc(255 exp(-(30 / 16)^2)) = 7 against the self weight 255 x 0.1 give
  // (25.5 x 100 + 14 x 115) / 39.5 = 105.3 -> 105 and 14 x 128 / 39.5 = 45.4 -> 45.
  const int w = 80, h = 60;
  const int level[9][3] = {{100, 0, 0},     {250, 0, 0},   {130, 0, 0}, {100, 0, 0}, {100, 0, 0},
                           {250, 0, 0}, {100, 255, 255}, {100, 0, 0}, {100, 0, 0}};
  std::vector<std::unique_ptr<OwnedPlanes3<uint8_t>>> f;
  for (int k = 0; k < 9; ++k) {
    f.push_back(std::make_unique<OwnedPlanes3<uint8_t>>(w, h));
    f.back()->fill([&](int c, int, int) { return level[k][c]; });
  }
  DeinterlacedOutputs out(w, h);
  ASSERT_EQ(sr_DI9YFieldYCbCr(&f[0]->rec, &f[1]->rec, &f[2]->rec, &f[3]->rec, &f[4]->rec, &f[5]->rec, 16.0f, 0.5f,
                              0.1f, 0.05f, &f[6]->rec, &f[7]->rec, &f[8]->rec, &out.own.rec, &out.missing.rec, 0, 2),
            1);
  const int fused[3] = {105, 45, 45};
  for (int c = 0; c < 3; ++c)
    for (int y = 18; y < h - 18; ++y)
      for (int x = 28; x < w - 28; ++x) ASSERT_EQ(out.own.at(c, x, y), fused[c]) << c << " at " << x << "," << y;
}

TEST(NineFieldDeinterlace, MissingLinesFuseHandWorkedPairs) {
  // Flat fields: F0, F2, F6 (100, 0, 0), F1 (120, 255, 60), F5 (100, 0, 0), F3, F4, F7,
  // F8 200 in luma. The estimate is F0 and its local error 0. The hypotheses that test
  // the motion on F2/F6 cost nothing in step 1; refined on F1/F5 they cost
  // mean(0 + mean(20, 0), 20) = 15 and predict (110, 128, 30) (127.5 rounds to even);
  // those on F4/F8 cost 100 and more. Two slots of weight trunc(255 exp(-(15 / 20)^2))
  // = 145 against the self weight 255 x 0.05 give (12.75 x 100 + 290 x 110) / 302.75 =
  // 109.6 -> 110, 122.6 -> 123 and 28.7 -> 29.
  const int w = 80, h = 60;
  const int level[9][3] = {{100, 0, 0}, {120, 255, 60}, {100, 0, 0}, {200, 0, 0}, {200, 0, 0},
                           {100, 0, 0}, {100, 0, 0},    {200, 0, 0}, {200, 0, 0}};
  std::vector<std::unique_ptr<OwnedPlanes3<uint8_t>>> f;
  for (int k = 0; k < 9; ++k) {
    f.push_back(std::make_unique<OwnedPlanes3<uint8_t>>(w, h));
    f.back()->fill([&](int c, int, int) { return level[k][c]; });
  }
  DeinterlacedOutputs out(w, h);
  ASSERT_EQ(sr_DI9YFieldYCbCr(&f[0]->rec, &f[1]->rec, &f[2]->rec, &f[3]->rec, &f[4]->rec, &f[5]->rec, 0.5f, 20.0f,
                              1.0f, 0.05f, &f[6]->rec, &f[7]->rec, &f[8]->rec, &out.own.rec, &out.missing.rec, 0, 2),
            1);
  const int fused[3] = {110, 123, 29};
  for (int c = 0; c < 3; ++c)
    for (int y = 18; y < h - 18; ++y)
      for (int x = 28; x < w - 28; ++x) ASSERT_EQ(out.missing.at(c, x, y), fused[c]) << c << " at " << x << "," << y;
  EXPECT_TRUE(samePlanes(&f[0]->rec, out.own));  // noiseExisting below 0.51: a copy
}

class NineFieldMoving : public testing::Test {
 protected:
  // Moving by (3, 1) field pixels per field time.
  InterlacedPhoto clip{"coffee.png", 150, 90, 3, 2};
  void SetUp() override {
    if (clip.empty()) GTEST_SKIP() << "coffee.png not available";
  }
  std::unique_ptr<OwnedPlanes3<uint8_t>> interpolation() {
    auto interp = std::make_unique<OwnedPlanes3<uint8_t>>(clip.width(), clip.height());
    interp->fill([](int, int, int) { return 7; });
    halfPelShift(clip.field(0), &interp->rec, 0, 1);
    return interp;
  }
};

TEST_F(NineFieldMoving, LowNoiseSettingsSkipTheirFusion) {
  auto interp = interpolation();
  DeinterlacedOutputs both(clip.width(), clip.height());
  EXPECT_EQ(run(clip, both, 0.5f, 0.5f, 2), 1);
  EXPECT_TRUE(samePlanes(&interp->rec, both.missing));
  EXPECT_TRUE(samePlanes(clip.field(0), both.own));
  DeinterlacedOutputs missingOnly(clip.width(), clip.height());
  EXPECT_EQ(run(clip, missingOnly, 0.5f, 6.0f, 2), 1);
  EXPECT_FALSE(samePlanes(&interp->rec, missingOnly.missing));
  EXPECT_TRUE(samePlanes(clip.field(0), missingOnly.own));
}

// The rebuilt missing lines follow the true lines far better than the interpolation on
// every plane and for one or several candidates; the existing lines stay close to F0.
TEST_F(NineFieldMoving, MovingPhotoIsRebuilt) {
  const int w = clip.width(), h = clip.height();
  const int rx = 28, ry = 18, rw = w - 56, rh = h - 36;
  auto interp = interpolation();
  for (int count : {1, 4}) {
    DeinterlacedOutputs out(w, h);
    ASSERT_EQ(run(clip, out, 2.0f, 6.0f, count), 1);
    for (int c = 0; c < 3; ++c) {
      const double before = rmsDifference(clip.missingTruth(), &interp->rec, c, rx, ry, rw, rh);
      const double after = rmsDifference(clip.missingTruth(), &out.missing.rec, c, rx, ry, rw, rh);
      EXPECT_LT(after, (c == 0 ? 0.5 : 0.8) * before) << count << " plane " << c << ": " << before << " -> " << after;
    }
    EXPECT_LT(rmsDifference(clip.field(0), &out.own.rec, 0, rx, ry, rw, rh), 1.5);
  }
}

// Both outputs written out per pixel from their rules: the global motion search, the
// local error, the candidates of every hypothesis, the 3 x 3 median, the sorted slots and
// the fusion. The interpolation and the local error's blur are the engine's (they have
// tests of their own).
struct NineFieldReference {
  const PlaneImage3<uint8_t>* F[9];
  int w, h, rw, rh, u = 0, v = 0;
  std::vector<uint8_t> O[3];  // the interpolated lines, whole field

  explicit NineFieldReference(const InterlacedPhoto& clip) {
    for (int k = 0; k < 9; ++k) F[k] = clip.field(k == 0 ? 0 : k <= 4 ? -k : k - 4);
    w = F[0]->size.width;
    h = F[0]->size.height;
    rw = w - 56;
    rh = h - 36;
    for (int c = 0; c < 3; ++c) {
      OwnedPlanes3<uint8_t> o(w, h);
      o.fill([](int, int, int) { return 7; });
      halfPelShift(F[0], &o.rec, 0, 1);
      O[c] = o.values(c);
    }
    // Seven luma SADs over the search region (origin (20, 12)), each pair at its offsets.
    const auto cost = [&](int cu, int cv) {
      const auto sad = [&](int a, int ka, int b, int kb) {
        double sum = 0;
        for (int y = 0; y < h - 24; ++y)
          for (int x = 0; x < w - 40; ++x)
            sum += std::abs(F[a]->row(0, 12 + y + ka * cv)[20 + x + ka * cu] -
                            F[b]->row(0, 12 + y + kb * cv)[20 + x + kb * cu]);
        return sum;
      };
      return sad(0, 0, 2, -2) + sad(0, 0, 6, 2) + sad(0, 0, 4, -4) + sad(0, 0, 8, 4) + sad(1, -1, 5, 1) +
             sad(1, -1, 7, 3) + sad(3, -3, 5, 1);
    };
    double best = 1e50;
    for (int cv : {-1, 1})
      for (int cu : {-3, -1, 1, 3})
        if (const double c = cost(cu, cv); c < best) best = c, u = cu, v = cv;
    const int bu = u, bv = v;
    for (int cv = bv - 1; cv <= bv + 1; ++cv)
      for (int cu = bu - 1; cu <= bu + 1; ++cu)
        if (cu != bu && cv != bv)
          if (const double c = cost(cu, cv); c < best) best = c, u = cu, v = cv;
  }
  static int mean(int a, int b) { return (a + b + ((a + b) >> 1 & 1)) >> 1; }
  // Field k, plane c at rectangle pixel (x, y) moved by (dx, dy); O likewise.
  int at(int k, int c, int x, int y, int dx = 0, int dy = 0) const { return F[k]->row(c, 18 + y + dy)[28 + x + dx]; }
  int o(int c, int x, int y) const { return O[c][static_cast<std::size_t>(18 + y) * w + 28 + x]; }

  struct Slot {
    int cost, value[3];
  };
  using Slots = std::vector<std::vector<Slot>>;
  // cost(x, y) and the prediction of one candidate over the rectangle, then the 3 x 3
  // median of the cost (interior) and its insertion before the first dearer slot.
  void rank(Slots& slots, int count, std::vector<int> C, const std::vector<std::array<int, 3>>& P) const {
    std::vector<int> M = C;
    for (int y = 1; y + 1 < rh; ++y)
      for (int x = 1; x + 1 < rw; ++x) {
        int n[9], i = 0;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) n[i++] = C[static_cast<std::size_t>((y + dy) * rw + x + dx)];
        std::nth_element(n, n + 4, n + 9);
        M[static_cast<std::size_t>(y * rw + x)] = n[4];
      }
    for (std::size_t i = 0; i < M.size(); ++i) {
      auto& list = slots[i];
      auto it = std::find_if(list.begin(), list.end(), [&](const Slot& s) { return s.cost > M[i]; });
      list.insert(it, Slot{M[i], {P[i][0], P[i][1], P[i][2]}});
      if (static_cast<int>(list.size()) > count) list.pop_back();
    }
  }
  // (g base + the weighted slots) / (g + their weights), rounded, inside the rectangle.
  std::array<std::vector<uint8_t>, 3> fuse(const Slots& slots, float sigma, float g,
                                           std::array<std::vector<uint8_t>, 3> base) const {
    int table[256];
    for (int i = 0; i < 256; ++i)
      table[i] = static_cast<int>(255.0 * std::exp(-std::pow(i / static_cast<double>(sigma), 2.0)));
    for (int y = 0; y < rh; ++y)
      for (int x = 0; x < rw; ++x) {
        const std::size_t at = static_cast<std::size_t>(18 + y) * w + 28 + x;
        float S = g, A[3];
        for (int c = 0; c < 3; ++c) A[c] = g * static_cast<float>(base[static_cast<std::size_t>(c)][at]);
        for (const Slot& s : slots[static_cast<std::size_t>(y * rw + x)]) {
          const float wt = static_cast<float>(table[s.cost]);
          S += wt;
          for (int c = 0; c < 3; ++c) A[c] += wt * static_cast<float>(s.value[c]);
        }
        for (int c = 0; c < 3; ++c)
          base[static_cast<std::size_t>(c)][at] =
              static_cast<uint8_t>(std::clamp(std::nearbyint(A[c] * (1.0f / S)), 0.0f, 255.0f));
      }
    return base;
  }

  std::array<std::vector<uint8_t>, 3> missing(float sigma, float g, int count) const {
    const std::size_t n = static_cast<std::size_t>(rw * rh);
    const auto I = [&](int x, int y) { return static_cast<std::size_t>(y * rw + x); };
    const auto sat = [](int a) { return std::min(a, 255); };
    OwnedPlane<uint8_t> D(rw, rh), Dblur(rw, rh), scratch(rw, rh);
    for (int y = 0; y < rh; ++y)
      for (int x = 0; x < rw; ++x) {
        const int f = at(0, 0, x, y);
        D.at(x, y) = Dblur.at(x, y) = static_cast<uint8_t>(
            mean(sat(std::abs(f - o(0, x, y)) + std::abs(at(0, 0, x, y, 0, 1) - o(0, x, y))),
                 mean(std::abs(f - at(0, 0, x, y, 1, 0)), std::abs(f - at(0, 0, x, y, -1, 0)))));
      }
    planefilter::guass9Filter(Dblur.rec, scratch.rec, 1.25f, 1.25f);
    // Step 1 pair (fields k1 before and after, vertical offsets d1, d2), step 2 pair (k2,
    // e1, e2), each offset as (constant, multiple of v).
    const int hyp[8][10] = {{2, 2, -2, -2, 2, 1, 1, -1, -1, 1},  {4, 3, -4, -3, 4, 2, 2, -2, -1, 2},
                            {4, 1, -4, -1, 4, 2, 1, -2, 0, 2},   {2, 0, -2, 0, 2, 1, 0, -1, 0, 1},
                            {4, -1, -4, 1, 4, 2, 0, -2, 1, 2},   {4, -3, -4, 3, 4, 2, -1, -2, 2, 2},
                            {2, -2, -2, 2, 2, 1, -1, -1, 1, 1},  {4, 0, -4, 0, 4, 3, 0, -3, 0, 3}};
    Slots slots(n);
    for (int t = -3; t <= 3; ++t)
      for (const auto& hy : hyp) {
        const int s = u + t, k1 = hy[0], k2 = hy[5];
        const int d1 = hy[1] + hy[2] * v, d2 = hy[3] + hy[4] * v, e1 = hy[6] + hy[7] * v, e2 = hy[8] + hy[9] * v;
        std::vector<int> C(n);
        std::vector<std::array<int, 3>> P(n);
        for (int y = 0; y < rh; ++y)
          for (int x = 0; x < rw; ++x)
            C[I(x, y)] = sat(std::abs(at(4 + k1, 0, x, y, k1 * s, d2) - at(0, 0, x, y)) +
                             std::abs(at(k1, 0, x, y, -k1 * s, d1) - at(0, 0, x, y)));
        for (int y = 0; y + 1 < rh; ++y)
          for (int x = 0; x < rw; ++x) C[I(x, y)] = mean(C[I(x, y)], C[I(x, y + 1)]);
        for (int y = 0; y < rh; ++y)
          for (int x = 0; x < rw; ++x) {
            const int a2 = at(k2, 0, x, y, -k2 * s, e1), b2 = at(4 + k2, 0, x, y, k2 * s, e2), r = o(0, x, y);
            int c = std::max(0, C[I(x, y)] - Dblur.at(x, y));
            c = sat(c + std::max(0, mean(std::abs(b2 - r), std::abs(a2 - r)) - D.at(x, y)));
            C[I(x, y)] = mean(c, std::abs(b2 - a2));
            for (int p = 0; p < 3; ++p)
              P[I(x, y)][static_cast<std::size_t>(p)] =
                  mean(at(4 + k2, p, x, y, k2 * s, e2), at(k2, p, x, y, -k2 * s, e1));
          }
        rank(slots, count, C, P);
      }
    return fuse(slots, sigma, g, {O[0], O[1], O[2]});
  }

  std::array<std::vector<uint8_t>, 3> existing(float sigma, float g, int count) const {
    const std::size_t n = static_cast<std::size_t>(rw * rh);
    // The pair at distance k, vertical offsets dA, dB as (constant, multiple of v).
    const int hyp[5][5] = {
        {2, 1, -2, -1, 2}, {1, 0, -1, -1, 1}, {2, 0, -2, 0, 2}, {1, -1, -1, 0, 1}, {2, -1, -2, 1, 2}};
    Slots slots(n);
    for (int t = -3; t <= 3; ++t)
      for (const auto& hy : hyp) {
        const int s = u + t, k = hy[0], dA = hy[1] + hy[2] * v, dB = hy[3] + hy[4] * v;
        std::vector<int> C(n);
        std::vector<std::array<int, 3>> P(n);
        for (int y = 0; y < rh; ++y)
          for (int x = 0; x < rw; ++x) {
            const std::size_t i = static_cast<std::size_t>(y * rw + x);
            C[i] = std::min(255, std::abs(at(4 + k, 0, x, y, k * s, dB) - at(0, 0, x, y)) +
                                     std::abs(at(k, 0, x, y, -k * s, dA) - at(0, 0, x, y)));
            for (int p = 0; p < 3; ++p)
              P[i][static_cast<std::size_t>(p)] = mean(at(4 + k, p, x, y, k * s, dB), at(k, p, x, y, -k * s, dA));
          }
        rank(slots, count, C, P);
      }
    std::array<std::vector<uint8_t>, 3> base;
    for (int c = 0; c < 3; ++c)
      for (int y = 0; y < h; ++y)
        base[static_cast<std::size_t>(c)].insert(base[static_cast<std::size_t>(c)].end(), F[0]->row(c, y),
                                                 F[0]->row(c, y) + w);
    return fuse(slots, sigma, g, base);
  }
};

TEST_F(NineFieldMoving, BothOutputsFollowTheirHypotheses) {
  // Many candidates of every hypothesis weigh, so a wrong field or offset in any of them
  // changes the fusion.
  const int w = clip.width(), h = clip.height();
  const NineFieldReference ref(clip);
  DeinterlacedOutputs out(w, h);
  ASSERT_EQ(sr_DI9YFieldYCbCr(clip.field(0), clip.field(-1), clip.field(-2), clip.field(-3), clip.field(-4),
                              clip.field(1), 12.0f, 20.0f, 0.1f, 0.1f, clip.field(2), clip.field(3), clip.field(4),
                              &out.own.rec, &out.missing.rec, 0, 4),
            1);
  const auto missing = ref.missing(20.0f, 25.5f, 4), existing = ref.existing(12.0f, 25.5f, 4);
  // The first and last rows of the rectangle take part of the blur's unwritten border.
  for (int c = 0; c < 3; ++c)
    for (int y = 18 + 6; y < h - 18 - 6; ++y)
      for (int x = 28 + 2; x < w - 28 - 2; ++x) {
        const std::size_t i = static_cast<std::size_t>(y) * w + x;
        ASSERT_EQ(int{out.missing.at(c, x, y)}, int{missing[static_cast<std::size_t>(c)][i]})
            << "missing lines, plane " << c << " at " << x << "," << y << " (motion " << ref.u << "," << ref.v << ")";
        ASSERT_EQ(int{out.own.at(c, x, y)}, int{existing[static_cast<std::size_t>(c)][i]})
            << "existing lines, plane " << c << " at " << x << "," << y << " (motion " << ref.u << "," << ref.v << ")";
      }
}

TEST_F(NineFieldMoving, ConfidenceReplacesCrInsideTheRectangle) {
  const int w = clip.width(), h = clip.height();
  DeinterlacedOutputs plain(w, h), shown(w, h);
  ASSERT_EQ(run(clip, plain, 2.0f, 6.0f, 2), 1);
  ASSERT_EQ(run(clip, shown, 2.0f, 6.0f, 2, 1), 1);
  int high = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool inside = x >= 28 && x < w - 28 && y >= 18 && y < h - 18;
      for (int c = 0; c < 3; ++c) {
        if (c == 2 && inside) {
          ASSERT_EQ(shown.own.at(c, x, y), shown.missing.at(c, x, y));
          high += shown.missing.at(c, x, y) > 127;  // half of 255 + a candidate's weight
        } else {
          ASSERT_EQ(shown.missing.at(c, x, y), plain.missing.at(c, x, y));
          ASSERT_EQ(shown.own.at(c, x, y), plain.own.at(c, x, y));
        }
      }
    }
  EXPECT_GT(high, (w - 56) * (h - 36) / 2);
}

}  // namespace
