#include "families/video/sr_seven_frame_2x.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "frames_and_outputs.h"
#include "plane_records.h"
#include "shifted_sequence.h"
#include "families/video/block_motion_search.h"
#include "road/filters/gauss9_filter.h"

namespace {

constexpr int kX0 = 22, kY0 = 18;

// Seven frames and four outputs (filled with 7) of one size.
struct KernelRun : FramesAndOutputs {
  float noise[4] = {8, 8, 8, 8}, self[4] = {1 / 255.0f, 1 / 255.0f, 1 / 255.0f, 1 / 255.0f};
  int count = 4, show = 0;

  template <class Fn>  // fn(k, c, x, y)
  KernelRun(int w, int h, Fn fn) : FramesAndOutputs(w, h, 7, fn) {}
  int operator()(int centre = 3) {
    return sr_2X_7YFrameYCbCr(frames.data(), centre, &out[0]->rec, &out[1]->rec, &out[2]->rec, &out[3]->rec, noise,
                              self, count, show);
  }
};

TEST(SrSevenFrame2X, RecoversTheHalfPixelSamplesOfAShiftedPhoto) {
  // A photo moving half a pixel per frame along (sx, sy): the phases whose pairs the
  // motion lines up come close to the truth, far closer than the single-frame estimate.
  struct Case {
    int sx, sy;
    bool informed[4];
  };
  const Case cases[] = {{1, 1, {false, false, false, true}}, {1, 0, {false, true, false, false}},
                        {0, 1, {false, false, true, false}}};
  for (const Case& c : cases) {
    const ShiftedSequence seq = makeShiftedSequence("chelsea.png", 100, 90, 7, 1.0, 100, 60, true, c.sx, c.sy);
    ASSERT_FALSE(seq.empty()) << "chelsea.png is not in the photo cache (scripts/install-deps.sh)";
    KernelRun run(100, 90, [&](int k, int ch, int x, int y) { return std::lround(seq.at(k, x, y, ch)); });
    const PlaneImage3<uint8_t> centre = run.frames[3];
    ASSERT_EQ(run(), 1);
    for (int p = 0; p < 4; ++p) {
      const std::vector<uint8_t> single = halfPel(centre, 0, p & 1, p >> 1);
      double errSingle = 0, errFused = 0;
      for (int y = kY0; y < 90 - kY0; ++y)
        for (int x = kX0; x < 100 - kX0; ++x) {
          const double truth = std::lround(seq.truthAt(p, x, y));
          errSingle += std::pow(single[y * 100 + x] - truth, 2);
          errFused += std::pow(run.out[p]->at(0, x, y) - truth, 2);
        }
      if (c.informed[p]) {
        EXPECT_LT(errFused, 0.3 * errSingle) << "motion " << c.sx << "," << c.sy << " phase " << p;
      }
      EXPECT_EQ(run.out[p]->at(0, kX0 - 1, 40), single[40 * 100 + kX0 - 1]) << p;
      EXPECT_EQ(run.out[p]->at(1, 2, 40), 7) << p;
    }
  }
}

TEST(SrSevenFrame2X, RefusedArgumentsGiveCopiesOfTheCentre) {
  struct Case {
    int w, h, count, centre;
  };
  const Case cases[] = {{45, 50, 4, 3}, {60, 37, 4, 3}, {60, 50, 0, 3}, {60, 50, 9, 3}, {60, 50, 4, 2}};
  for (const Case& c : cases) {
    KernelRun run(c.w, c.h, [](int k, int ch, int x, int y) { return (k * 31 + ch * 50 + x * 7 + y * 13) % 97; });
    run.count = c.count;
    EXPECT_EQ(run(c.centre), 0) << c.w << "x" << c.h << " count " << c.count << " centre " << c.centre;
    for (int p = 0; p < 4; ++p)
      for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(run.out[p]->values(ch), run.frame[c.centre]->values(ch)) << p;
  }
  // The smallest frames and the most slots are accepted, an output of another size is
  // made the frames' size; a neighbour of another size is refused.
  KernelRun ok(46, 38, [](int k, int ch, int x, int y) { return (k * 31 + ch * 50 + x * 7 + y * 13) % 97; });
  ok.count = 8;
  OwnedPlanes3<uint8_t> small(10, 10), other(46, 39);
  std::swap(ok.out[3]->rec, small.rec);
  EXPECT_EQ(ok(), 1);
  EXPECT_EQ(ok.out[3]->rec.size.width, 46);
  ok.frames[0] = other.rec;
  EXPECT_EQ(ok(), 0);
  EXPECT_EQ(ok.out[0]->values(1), ok.frame[3]->values(1));
}

TEST(SrSevenFrame2X, UnfusedPhasesKeepTheEstimateAndConfidenceIsHalfTheWeight) {
  auto texture = [](int k, int c, int x, int y) { return 40 + (k * 5 + c * 9 + x * 17 + y * 29) % 120; };
  KernelRun off(60, 50, texture);
  for (float& h : off.noise) h = 0.5f;
  ASSERT_EQ(off(), 1);
  for (int p = 0; p < 4; ++p)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(off.out[p]->values(c), halfPel(off.frames[3], c, p & 1, p >> 1)) << p;

  // Flat frames, one slot, self weight 0 (taken as 1e-6): every candidate costs 0 and
  // weighs 255, so phase (1,1)'s total weight gives a confidence of 127.5 -> 128, shown
  // in Cr of all outputs; phase (0,1) at 0.51 (not above it) keeps its estimate.
  KernelRun flat(60, 50, [](int, int c, int, int) { return c == 2 ? 60 : 90; });
  flat.count = 1;
  for (float& s : flat.self) s = 0.0f;
  flat.noise[2] = 0.51f;
  flat.show = 1;
  ASSERT_EQ(flat(), 1);
  for (int p = 0; p < 4; ++p) {
    EXPECT_EQ(flat.out[p]->at(2, kX0, kY0), 128) << p;
    EXPECT_EQ(flat.out[p]->at(2, 60 - kX0 - 1, 50 - kY0 - 1), 128) << p;
    EXPECT_EQ(flat.out[p]->at(2, kX0 - 1, 25), 60) << p;
    EXPECT_EQ(flat.out[p]->at(0, 30, 25), 90) << p;
  }
  // Phase (1,1) off: its confidence is never computed and Cr shows 0.
  flat.noise[3] = 0.5f;
  ASSERT_EQ(flat(), 1);
  EXPECT_EQ(flat.out[0]->at(2, 30, 25), 0);
}

// The half-pixel phases written out per pixel from their rules: the local error, the two
// candidate steps of each motion row, the 3-tap medians, the sorted slots and the fusion.
// The single-frame estimates, the global motion and the local error's blur are those of
// the engine (they have tests of their own).
struct HalfPelReference {
  const std::vector<PlaneImage3<uint8_t>>& f;
  int w, h, gx = 0, gy = 0;
  std::vector<uint8_t> interp[4][3];  // [phase][plane], whole frame

  explicit HalfPelReference(const std::vector<PlaneImage3<uint8_t>>& frames) : f(frames) {
    w = f[3].size.width;
    h = f[3].size.height;
    for (int p = 0; p < 4; ++p)
      for (int c = 0; c < 3; ++c) interp[p][c] = halfPel(f[3], c, p & 1, p >> 1);
    searchMotionLinear8u(f.data(), 3, kX0, kY0, IppiSize{w - 2 * kX0, h - 2 * kY0}, 4, 3, &gx, &gy);
  }
  static int mean(int a, int b) { return (a + b + ((a + b) >> 1 & 1)) >> 1; }
  // Frame k, plane c at rectangle pixel (x, y) moved by (dx, dy).
  int at(int k, int c, int x, int y, int dx = 0, int dy = 0) const {
    return f[static_cast<std::size_t>(k)].row(c, kY0 + y + dy)[kX0 + x + dx];
  }
  int est(int p, int c, int x, int y, int dx = 0, int dy = 0) const {
    return interp[p][c][static_cast<std::size_t>(kY0 + y + dy) * w + kX0 + x + dx];
  }

  // Phase p (1..3), its three planes, fused from `count` slots at noise sigma and self weight g.
  std::array<std::vector<uint8_t>, 3> phase(int p, float sigma, float g, int count) const {
    const int rw = w - 2 * kX0, rh = h - 2 * kY0;
    const auto sat = [](int v) { return std::min(v, 255); };
    OwnedPlane<uint8_t> D(rw, rh), Dblur(rw, rh), scratch(rw, rh);
    const int t = static_cast<int>(std::trunc(static_cast<double>(sigma) + 0.4));
    for (int y = 0; y < rh; ++y)
      for (int x = 0; x < rw; ++x) {
        const int o = est(p, 0, x, y);
        const auto e = [&](int a, int b) { return sat(std::abs(a - o) + std::abs(b - o)); };
        int d;
        if (p == 1)
          d = mean(e(at(3, 0, x, y), at(3, 0, x, y, 1, 0)), e(est(3, 0, x, y), est(3, 0, x, y, 0, -1)));
        else if (p == 2)
          d = mean(e(at(3, 0, x, y), at(3, 0, x, y, 0, 1)), e(est(3, 0, x, y), est(3, 0, x, y, -1, 0)));
        else
          d = mean(e(at(3, 0, x, y), at(3, 0, x, y, 1, 0)), e(at(3, 0, x, y, 0, 1), at(3, 0, x, y, 1, 1)));
        D.at(x, y) = Dblur.at(x, y) = static_cast<uint8_t>(std::max(0, d - t));
      }
    planefilter::guass9Filter(Dblur.rec, scratch.rec, 2.5f, 2.5f);

    // Motion rows: j1, a, j2, a', b'.
    const int rows[8][5] = {{2, 3, 1, 2, -1}, {2, 1, 1, 1, 0}, {2, -1, 1, 0, 1}, {2, -3, 1, -1, 2},
                            {3, 2, 2, 2, -1}, {3, 1, 2, 1, 0}, {3, -1, 2, 0, 1}, {3, -2, 2, -1, 2}};
    struct V {
      int x, y;
    };
    struct Slot {
      int cost;
      int value[3];
    };
    std::vector<std::vector<Slot>> slots(static_cast<std::size_t>(rw * rh));
    auto candidate = [&](int j1, int j2, V d1, V d2, V e1, V e2) {
      std::vector<int> C(static_cast<std::size_t>(rw * rh));
      std::vector<std::array<int, 3>> P(C.size());
      const auto I = [&](int x, int y) { return static_cast<std::size_t>(y * rw + x); };
      for (int y = 0; y < rh; ++y)
        for (int x = 0; x < rw; ++x)
          C[I(x, y)] = sat(std::abs(at(3 + j1, 0, x, y, d2.x, d2.y) - at(3, 0, x, y)) +
                           std::abs(at(3 - j1, 0, x, y, d1.x, d1.y) - at(3, 0, x, y)));
      for (int y = 0; y + 1 < rh; ++y)
        for (int x = 0; x < rw; ++x) C[I(x, y)] = mean(C[I(x, y)], C[I(x, y + 1)]);
      for (int y = 0; y < rh; ++y)
        for (int x = 0; x < rw; ++x) {
          const int a2 = at(3 - j2, 0, x, y, e1.x, e1.y), b2 = at(3 + j2, 0, x, y, e2.x, e2.y), o = est(p, 0, x, y);
          int k = std::max(0, C[I(x, y)] - Dblur.at(x, y));
          k = sat(k + std::max(0, mean(std::abs(b2 - o), std::abs(a2 - o)) - D.at(x, y)));
          C[I(x, y)] = mean(k, std::abs(b2 - a2));
          for (int c = 0; c < 3; ++c)
            P[I(x, y)][static_cast<std::size_t>(c)] =
                mean(at(3 + j2, c, x, y, e2.x, e2.y), at(3 - j2, c, x, y, e1.x, e1.y));
        }
      const auto med = [](int a, int b, int m) { return std::max(std::min(a, b), std::min(std::max(a, b), m)); };
      std::vector<int> V3 = C;
      for (int y = 1; y + 1 < rh; ++y)
        for (int x = 0; x < rw; ++x) V3[I(x, y)] = med(C[I(x, y - 1)], C[I(x, y)], C[I(x, y + 1)]);
      for (int y = 0; y < rh; ++y)
        for (int x = 1; x + 1 < rw; ++x) C[I(x, y)] = med(V3[I(x - 1, y)], V3[I(x, y)], V3[I(x + 1, y)]);
      for (int y = 0; y < rh; ++y) C[I(0, y)] = V3[I(0, y)], C[I(rw - 1, y)] = V3[I(rw - 1, y)];
      for (std::size_t i = 0; i < C.size(); ++i) {
        auto& list = slots[i];
        auto it = std::find_if(list.begin(), list.end(), [&](const Slot& s) { return s.cost > C[i]; });
        list.insert(it, Slot{C[i], {P[i][0], P[i][1], P[i][2]}});
        if (static_cast<int>(list.size()) > count) list.pop_back();
      }
    };
    if (p == 1) {
      for (int s = -2; s <= 2; ++s)
        for (const auto& r : rows)
          candidate(r[0], r[2], {r[1] - r[0] * gx, -r[0] * (gy + s)}, {-r[1] + r[0] * gx, r[0] * (gy + s)},
                    {r[3] - r[2] * gx, -r[2] * (gy + s)}, {r[4] + r[2] * gx, r[2] * (gy + s)});
    } else if (p == 2) {
      for (int s = -2; s <= 2; ++s)
        for (const auto& r : rows)
          candidate(r[0], r[2], {-r[0] * (gx + s), r[1] - r[0] * gy}, {r[0] * (gx + s), -r[1] + r[0] * gy},
                    {-r[2] * (gx + s), r[3] - r[2] * gy}, {r[2] * (gx + s), r[4] + r[2] * gy});
    } else {
      for (int half = 0; half < 2; ++half)
        for (int u = 4 * half; u < 4 * half + 4; ++u)
          for (int v = 4 * half; v < 4 * half + 4; ++v) {
            const int j1 = rows[u][0], j2 = rows[u][2];
            candidate(j1, j2, {rows[u][1] - j1 * gx, rows[v][1] - j1 * gy},
                      {-rows[u][1] + j1 * gx, -rows[v][1] + j1 * gy},
                      {rows[u][3] - j2 * gx, rows[v][3] - j2 * gy}, {rows[u][4] + j2 * gx, rows[v][4] + j2 * gy});
          }
    }
    int table[256];
    for (int i = 0; i < 256; ++i)
      table[i] = static_cast<int>(255.0 * std::exp(-std::pow(i / static_cast<double>(sigma), 2.0)));
    std::array<std::vector<uint8_t>, 3> out = {interp[p][0], interp[p][1], interp[p][2]};
    for (int y = 0; y < rh; ++y)
      for (int x = 0; x < rw; ++x) {
        float S = g, A[3];
        for (int c = 0; c < 3; ++c) A[c] = g * static_cast<float>(est(p, c, x, y));
        for (const Slot& s : slots[static_cast<std::size_t>(y * rw + x)]) {
          const float wt = static_cast<float>(table[s.cost]);
          S += wt;
          for (int c = 0; c < 3; ++c) A[c] += wt * static_cast<float>(s.value[c]);
        }
        for (int c = 0; c < 3; ++c)
          out[static_cast<std::size_t>(c)][static_cast<std::size_t>(kY0 + y) * w + kX0 + x] =
              static_cast<uint8_t>(std::clamp(std::nearbyint(A[c] * (1.0f / S)), 0.0f, 255.0f));
      }
    return out;
  }
};

TEST(SrSevenFrame2X, HalfPixelPhasesFollowTheirMotionRows) {
  // A photo moving half a pixel per frame along both axes: many candidates of every row
  // weigh, so a wrong offset or frame distance in any row changes the fusion.
  const ShiftedSequence seq = makeShiftedSequence("chelsea.png", 72, 62, 7, 1.0, 100, 60, true, 1, 1);
  ASSERT_FALSE(seq.empty()) << "chelsea.png is not in the photo cache (scripts/install-deps.sh)";
  KernelRun run(72, 62, [&](int k, int ch, int x, int y) { return std::lround(seq.at(k, x, y, ch)); });
  run.noise[0] = 0.5f;
  run.noise[1] = run.noise[2] = run.noise[3] = 24.0f;
  for (float& s : run.self) s = 0.1f;
  const HalfPelReference ref(run.frames);
  ASSERT_EQ(run(), 1);
  const int rw = 72 - 2 * kX0, rh = 62 - 2 * kY0;
  for (int p = 1; p < 4; ++p) {
    const auto want = ref.phase(p, 24.0f, 255.0f * 0.1f, run.count);
    for (int c = 0; c < 3; ++c) {
      // The first and last rows of the rectangle take part of the blur's unwritten border.
      for (int y = kY0 + 6; y < kY0 + rh - 6; ++y)
        for (int x = kX0 + 2; x < kX0 + rw - 2; ++x)
          ASSERT_EQ(int{run.out[p]->at(c, x, y)},
                    int{want[static_cast<std::size_t>(c)][static_cast<std::size_t>(y) * 72 + x]})
              << "phase " << p << " plane " << c << " at " << x << "," << y << " (motion " << ref.gx << ","
              << ref.gy << ")";
    }
  }
}

TEST(SrSevenFrame2X, WholePixelPhaseFusesItsBestPairsByTheirCosts) {
  // Flat frames, phase (0,0) alone: every pair of frames 3 -+ 1 costs |120 - 100| +
  // |100 - 100| = 20 in luma (the pairs 3 -+ 2 cost 120 and never enter) and predicts
  // the rounded means (110, 235, 63). Three slots of weight trunc(255 exp(-(20 /
  // 16.5)^2)) = trunc(58.68) = 58 against the self weight 255 x 0.5 = 127.5 give
  // (127.5 x 100 + 174 x 110) / 301.5 = 105.77 -> 106 in luma, 135.62 -> 136 in Cb and
  // 36.36 -> 36 in Cr (a self weight of 256 x 0.5 would give 135 in Cb, a rounded
  // weight of 59 37 in Cr).
  const int level[7][3] = {{100, 0, 0}, {160, 0, 0}, {120, 235, 63}, {100, 0, 0},
                           {100, 235, 63}, {160, 0, 0}, {100, 0, 0}};
  KernelRun run(64, 48, [&](int k, int c, int, int) { return level[k][c]; });
  run.noise[0] = 16.5f;
  run.noise[1] = run.noise[2] = run.noise[3] = 0.5f;
  for (float& s : run.self) s = 0.5f;
  run.count = 3;
  ASSERT_EQ(run(), 1);
  const int fused[3] = {106, 136, 36};
  for (int c = 0; c < 3; ++c)
    for (int y = 3; y < 45; ++y)
      for (int x = 3; x < 61; ++x) {
        const bool inR = x >= kX0 && x < 64 - kX0 && y >= kY0 && y < 48 - kY0;
        ASSERT_EQ(run.out[0]->at(c, x, y), inR ? fused[c] : level[3][c]) << c << " at " << x << "," << y;
      }
}

}  // namespace
