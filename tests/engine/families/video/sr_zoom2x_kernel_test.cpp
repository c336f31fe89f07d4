#include "families/video/sr_zoom2x_kernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "plane_records.h"
#include "shifted_sequence.h"
#include "families/filters/unsharp_mask.h"
#include "families/video/half_pel_shift.h"
#include "families/video/zoom_candidates.h"

namespace {

constexpr int kMargin = 26;

template <class T>
struct Zoom;
template <>
struct Zoom<uint8_t> {
  static constexpr int scale = 1;
  static int run(PlaneImage<uint8_t>* f, int c, PlaneImage<uint8_t>* o[4], float sharpen, const float* h,
                 const float* s, const int* n, const float* b, int show) {
    return srZoom2XKernel8u(f, c, o[0], o[1], o[2], o[3], sharpen, h, s, n, b, show);
  }
  static void shift(const PlaneImage<uint8_t>* s, PlaneImage<uint8_t>* d, int dx, int dy) {
    halfPelShiftPlane8u(s, d, dx, dy);
  }
};
template <>
struct Zoom<int16_t> {
  static constexpr int scale = 64;  // 16-bit frames hold 64 x the 8-bit values, less 8192
  static int run(PlaneImage<int16_t>* f, int c, PlaneImage<int16_t>* o[4], float sharpen, const float* h,
                 const float* s, const int* n, const float* b, int show) {
    return srZoom2XKernel16s(f, c, o[0], o[1], o[2], o[3], sharpen, h, s, n, b, show);
  }
  static void shift(const PlaneImage<int16_t>* s, PlaneImage<int16_t>* d, int dx, int dy) {
    halfPelShiftPlane16s(s, d, dx, dy);
  }
};

// Seven frames and four outputs (filled with a marker) of one size.
template <class T>
struct KernelRun {
  std::vector<std::unique_ptr<OwnedPlane<T>>> frame, out;
  std::vector<PlaneImage<T>> frames;
  float noise[4] = {8, 8, 8, 8}, self[4] = {1 / 255.0f, 1 / 255.0f, 1 / 255.0f, 1 / 255.0f};
  float bias[4] = {0.5f, 0.5f, 0.5f, 0.5f};
  int counts[2] = {4, 4};
  float sharpen = 1.0f;
  int show = 0;

  template <class Fn>  // fn(k, x, y)
  KernelRun(int w, int h, Fn fn) {
    for (int k = 0; k < 7; ++k) {
      frame.push_back(std::make_unique<OwnedPlane<T>>(w, h, [&](int x, int y) { return fn(k, x, y); }));
      frames.push_back(frame.back()->rec);
    }
    for (int p = 0; p < 4; ++p) out.push_back(std::make_unique<OwnedPlane<T>>(w, h, [](int, int) { return 7; }));
  }
  int operator()(int centre = 3) {
    PlaneImage<T>* o[4] = {&out[0]->rec, &out[1]->rec, &out[2]->rec, &out[3]->rec};
    return Zoom<T>::run(frames.data(), centre, o, sharpen, noise, self, counts, bias, show);
  }
};

template <class T>
T sample(float v8) {
  return static_cast<T>(std::lround(v8 * Zoom<T>::scale - (Zoom<T>::scale > 1 ? 8192 : 0)));
}

template <class T>
std::vector<T> halfPel(const PlaneImage<T>& src, int dx, int dy) {
  OwnedPlane<T> d(src.size.width, src.size.height, [](int, int) { return 7; });
  Zoom<T>::shift(&src, &d.rec, dx, dy);
  return d.values();
}

template <class T>
class SrZoom2XKernel : public ::testing::Test {};
using SampleTypes = ::testing::Types<uint8_t, int16_t>;
TYPED_TEST_SUITE(SrZoom2XKernel, SampleTypes);

TYPED_TEST(SrZoom2XKernel, TemporalCandidatesRecoverTheHalfPixelSamplesOfAShiftedPhoto) {
  // A photo moving half a pixel per frame along (sx, sy): the neighbours hold the
  // centre's missing samples of the phases whose pairs the motion lines up (the diagonal
  // motion those of (0,0) and (1,1), a horizontal one (1,0), a vertical one (0,1)), and
  // there the fusion must come much closer to the truth than the single-frame estimate.
  // (Elsewhere the candidates are means of neighbours, and with the callers' self weight
  // of 1/255 a whole-pixel phase then gets softer than its estimate.)
  using T = TypeParam;
  struct Case {
    int sx, sy;
    bool informed[4];
  };
  const Case cases[] = {{1, 1, {true, false, false, true}}, {1, 0, {false, true, false, false}},
                        {0, -1, {false, false, true, false}}};
  for (const Case& c : cases) {
    const ShiftedSequence seq = makeShiftedSequence("camera.png", 110, 100, 7, 1.0, 120, 150, false, c.sx, c.sy);
    ASSERT_FALSE(seq.empty()) << "camera.png is not in the photo cache (scripts/install-deps.sh)";
    KernelRun<T> run(110, 100, [&](int k, int x, int y) { return sample<T>(seq.at(k, x, y)); });
    for (float& h : run.noise) h *= Zoom<T>::scale;
    const PlaneImage<T> centre = run.frames[3];
    std::vector<std::vector<T>> single;
    for (int p = 0; p < 4; ++p) single.push_back(halfPel(centre, p & 1, p >> 1));
    ASSERT_EQ(run(), 1);
    for (int p = 0; p < 4; ++p) {
      double errSingle = 0, errFused = 0;
      for (int y = kMargin; y < 100 - kMargin; ++y)
        for (int x = kMargin; x < 110 - kMargin; ++x) {
          const double truth = sample<T>(seq.truthAt(p, x, y));
          errSingle += std::pow(single[p][y * 110 + x] - truth, 2);
          errFused += std::pow(run.out[p]->at(x, y) - truth, 2);
        }
      if (c.informed[p]) {
        EXPECT_LT(errFused, 0.6 * errSingle) << "motion " << c.sx << "," << c.sy << " phase " << p;
      }
      // Outside the working rectangle: the single-frame estimate; the outer ring: untouched.
      EXPECT_EQ(run.out[p]->at(kMargin - 1, 40), single[p][40 * 110 + kMargin - 1]) << p;
      EXPECT_EQ(run.out[p]->at(2, 40), 7) << p;
    }
  }
}

TEST(ZoomPhaseSettings, TemporalBiasSwitchesAndWeighsEachKind) {
  // Temporal candidates above 0.05, spatial ones below 0.95; the kind with the smaller
  // share has its costs raised by trunc(128 x the other share) / 64.
  struct Case {
    float bias;
    bool spatial, temporal;
    int gainS, gainT;
  } cases[] = {{0.0f, true, false, 64, 128},  {0.04f, true, false, 64, 122},  {0.06f, true, true, 64, 120},
               {0.25f, true, true, 64, 96},   {0.2501f, true, true, 64, 95},  {0.5f, true, true, 64, 64},
               {0.5001f, true, true, 64, 64}, {0.7499f, true, true, 95, 64},  {0.75f, true, true, 96, 64},
               {0.94f, true, true, 120, 64},  {0.96f, false, true, 122, 64}, {1.0f, false, true, 128, 64}};
  for (const Case& c : cases) {
    const zoomcand::PhaseSettings s = zoomcand::phaseSettings(8.0f, c.bias);
    EXPECT_EQ(s.spatial, c.spatial) << c.bias;
    EXPECT_EQ(s.temporal, c.temporal) << c.bias;
    EXPECT_EQ(s.gainS, c.gainS) << c.bias;
    EXPECT_EQ(s.gainT, c.gainT) << c.bias;
  }
}

TYPED_TEST(SrZoom2XKernel, EachPhaseWeighsItsCandidatesByItsTemporalBias) {
  // The gains change only where trunc(128 x share) does: a bias of 0.2499 gives the
  // result of 0.25 (temporal gain 96), 0.2501 another (95); likewise 0.7501 and 0.7499
  // about 0.75 for the spatial gain. Each phase reads its own bias.
  using T = TypeParam;
  const ShiftedSequence seq = makeShiftedSequence("camera.png", 90, 84, 7, 1.0, 120, 150, false, 1, 1);
  ASSERT_FALSE(seq.empty()) << "camera.png is not in the photo cache (scripts/install-deps.sh)";
  auto outputs = [&](int phase, float bias) {
    KernelRun<T> run(90, 84, [&](int k, int x, int y) { return sample<T>(seq.at(k, x, y)); });
    for (float& h : run.noise) h *= Zoom<T>::scale;
    run.bias[phase] = bias;
    EXPECT_EQ(run(), 1);
    std::vector<std::vector<T>> out;
    for (int p = 0; p < 4; ++p) out.push_back(run.out[p]->values());
    return out;
  };
  const int phase = sizeof(T) == 1 ? 3 : 1;
  for (float centre : {0.25f, 0.75f}) {
    SCOPED_TRACE(centre);
    const auto at = outputs(phase, centre);
    const auto below = outputs(phase, centre - 0.0001f), above = outputs(phase, centre + 0.0001f);
    const auto& same = centre < 0.5f ? below : above;
    const auto& other = centre < 0.5f ? above : below;
    for (int p = 0; p < 4; ++p) {
      EXPECT_EQ(same[p], at[p]) << p;
      if (p == phase) {
        EXPECT_NE(other[p], at[p]) << p;
      } else {
        EXPECT_EQ(other[p], at[p]) << p;
      }
    }
  }
}

TEST(SrZoom2XKernel8u, WholePixelPhaseFusesHandWorkedCandidates) {
  // Flat frames 0..6 of 0, 0, 242, 100, 100, 255, 255; phase (0,0) alone with bias 0.25.
  // The spatial slot holds the centre (cost 0, weight 255). The temporal slots hold
  // pairs of frames 2 and 4: cost rhe((rhe((142 + 0) / 2) + 142) / 2) = 106, times the
  // temporal gain trunc(128 x 0.75) / 64 = 1.5: 159; weight trunc(255 exp(-(159 /
  // 94)^2)) = 14; value 171 (the pairs of frames 1 and 5, 0 and 6 cost 255). With the
  // self weight 1: (100 + 255 x 100 + 3 x 14 x 171) / 298 = 110.01 -> 110.
  const int level[7] = {0, 0, 242, 100, 100, 255, 255};
  KernelRun<uint8_t> run(80, 72, [&](int k, int, int) { return level[k]; });
  run.noise[0] = 94.0f;
  run.noise[1] = run.noise[2] = run.noise[3] = 0.5f;
  for (float& b : run.bias) b = 0.25f;
  run.counts[0] = 1;
  run.counts[1] = 3;
  ASSERT_EQ(run(), 1);
  for (int y = 3; y < 69; ++y)
    for (int x = 3; x < 77; ++x) {
      const bool inside = x >= kMargin && x < 80 - kMargin && y >= kMargin && y < 72 - kMargin;
      ASSERT_EQ(run.out[0]->at(x, y), inside ? 110 : 100) << x << "," << y;
    }
}

TYPED_TEST(SrZoom2XKernel, RefusedArgumentsGiveCopiesOfTheCentre) {
  using T = TypeParam;
  struct Case {
    int w, h, nS, nT, centre;
  };
  const Case cases[] = {{53, 60, 4, 4, 3}, {60, 53, 4, 4, 3}, {60, 60, 0, 4, 3},
                        {60, 60, 4, 0, 3}, {60, 60, 6, 7, 3}, {60, 60, 4, 4, 2}};
  for (const Case& c : cases) {
    KernelRun<T> run(c.w, c.h, [](int k, int x, int y) { return (k * 31 + x * 7 + y * 13) % 97; });
    run.counts[0] = c.nS;
    run.counts[1] = c.nT;
    run.sharpen = 3;
    const auto centre = run.frame[c.centre]->values();
    EXPECT_EQ(run(c.centre), 0) << c.w << "x" << c.h << " " << c.nS << "+" << c.nT << " centre " << c.centre;
    for (int p = 0; p < 4; ++p) EXPECT_EQ(run.out[p]->values(), centre) << p;
    EXPECT_EQ(run.frame[c.centre]->values(), centre);  // not sharpened
  }
  // Six slots of one kind and six of the other are still accepted; an output of another
  // size is made the frames' size; a neighbour of another size is refused.
  KernelRun<T> run(60, 60, [](int k, int x, int y) { return (k * 31 + x * 7 + y * 13) % 97; });
  run.counts[0] = run.counts[1] = 6;
  OwnedPlane<T> small(20, 20);
  std::swap(run.out[2]->rec, small.rec);
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(run.out[2]->rec.size.width, 60);
  EXPECT_EQ(run.out[2]->at(10, 30), halfPel(run.frames[3], 0, 1)[30 * 60 + 10]);
  OwnedPlane<T> other(60, 59);
  run.frames[5] = other.rec;
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(run.out[1]->values(), run.frame[3]->values());
}

TYPED_TEST(SrZoom2XKernel, DisabledPhasesKeepTheSingleFrameEstimate) {
  using T = TypeParam;
  auto texture = [](int k, int x, int y) { return 40 + (k * 5 + x * 17 + y * 29) % 120; };
  // Every phase off: the frames stay unsharpened, phase (0,0) is the centre itself.
  KernelRun<T> off(64, 60, texture);
  for (float& h : off.noise) h = 0.5f;
  off.sharpen = 3;
  const auto centre = off.frame[3]->values();
  ASSERT_EQ(off(), 1);
  EXPECT_EQ(off.frame[3]->values(), centre);
  EXPECT_EQ(off.out[0]->values(), centre);
  for (int p = 1; p < 4; ++p) EXPECT_EQ(off.out[p]->values(), halfPel(off.frame[3]->rec, p & 1, p >> 1)) << p;

  // Only phase (1,0) on: the frames are sharpened, and the disabled phases come from the
  // sharpened centre.
  KernelRun<T> one(64, 60, texture);
  one.noise[0] = one.noise[2] = one.noise[3] = 0.5f;
  one.sharpen = 3;
  OwnedPlane<T> sharpened(64, 60, [&](int x, int y) { return one.frame[3]->at(x, y); });
  planefilter::UnsharpWork<T> work;
  if constexpr (sizeof(T) == 1)
    planefilter::unsharpMask8u(work, sharpened.rec, 3.0f, 0);
  else
    planefilter::unsharpMask16s(work, sharpened.rec, 3.0f, 0);
  ASSERT_EQ(one(), 1);
  EXPECT_EQ(one.frame[3]->values(), sharpened.values());
  EXPECT_EQ(one.out[0]->values(), sharpened.values());
  EXPECT_EQ(one.out[2]->values(), halfPel(sharpened.rec, 0, 1));
  EXPECT_EQ(one.out[3]->values(), halfPel(sharpened.rec, 1, 1));
}

TYPED_TEST(SrZoom2XKernel, ConfidenceShowsTheMeanCandidateWeight) {
  // Flat frames, spatial candidates only: the three spatial slots cost 0 (weight 255; the
  // 16-bit curve floors the cost at 1, weight 0.98146 at noise level 8), the empty
  // temporal slot weighs nothing: the mean weight is 3/4 of that.
  using T = TypeParam;
  KernelRun<T> run(60, 58, [](int, int, int) { return 90; });
  for (float& b : run.bias) b = 0.0f;
  run.counts[0] = 3;
  run.counts[1] = 1;
  run.show = 1;
  ASSERT_EQ(run(), 1);
  const int full = sizeof(T) == 1 ? 191 : 24120, tolerance = sizeof(T) == 1 ? 0 : 1;
  for (int p = 0; p < 4; ++p) {
    EXPECT_NEAR(run.out[p]->at(kMargin, kMargin), full, tolerance) << p;
    EXPECT_NEAR(run.out[p]->at(60 - kMargin - 1, 58 - kMargin - 1), full, tolerance) << p;
    EXPECT_EQ(run.out[p]->at(kMargin - 1, 30), 90) << p;
  }
}

}  // namespace
