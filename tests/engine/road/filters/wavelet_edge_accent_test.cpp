/*
 * Tests an edge accent for 16-bit planes that can split off a Gaussian low pass, weighs the
 * directional responses of the rest and adds the low pass back. reference() repeats these steps in
 * whole-plane loops on top of the same kernel bank and Gaussian filter, so it checks how they are
 * combined and not those two parts themselves. Plane16 owns its samples and copies them deeply,
 * which lets a test keep the state before a call and compare it later. Other tests look at the
 * untouched ring, the row callbacks, reused work planes, thread counts and failed allocation.
 */
#include "road/filters/wavelet_edge_accent.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "directional_reference.h"
#include "road/filters/directional_kernels.h"
#include "road/filters/gauss9_filter.h"

namespace {

// An owned int16 plane record.
struct Plane16 {
  PlaneHolder<PlaneImage<int16_t>> p;
  // f is called once per sample in row order, so a function with a state, such as the noise
  // generator further down, fills the plane in a repeatable way.
  Plane16(int w, int h, const std::function<int(int, int)>& f) {
    allocPlaneImage(p.get(), w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) p->row(y)[x] = static_cast<int16_t>(f(x, y));
  }
  // Goes through the filling constructor so that the copy owns its samples; with shared samples a
  // before-and-after comparison could not fail.
  Plane16(const Plane16& o) : Plane16(o.w(), o.h(), [&](int x, int y) { return o.at(x, y); }) {}
  int w() const { return p.rec.size.width; }
  int h() const { return p.rec.size.height; }
  int at(int x, int y) const { return p.rec.row(y)[x]; }
  PlaneImage<int16_t>& rec() { return *p; }
  // The loops run over this plane's size, so both planes must have the same one.
  bool operator==(const Plane16& o) const {
    for (int y = 0; y < h(); ++y)
      for (int x = 0; x < w(); ++x)
        if (at(x, y) != o.at(x, y)) return false;
    return true;
  }
};

bool inRing(const Plane16& p, int x, int y) {
  // The ring is 8 samples wide: a 17 x 17 plane has the single interior sample (8, 8), and a plane
  // 16 wide has none.
  return x < 8 || y < 8 || x >= p.w() - 8 || y >= p.h() - 8;
}

using dirref::texture;
using dirref::kOnes;
using dirref::kZeros;
using dirref::kSplit;
using dirref::kNoSplit;

TEST(WaveletEdgeAccent, NothingToDoLeavesThePlaneAlone) {
  struct Case {
    int w, h, accent, directions;
  } cases[] = {{16, 40, 3, 8}, {40, 16, 3, 8}, {40, 40, 0, 8}, {40, 40, -2, 4}, {40, 40, 3, 6}, {40, 40, 3, 0}};
  // The cases cover a width and a height without an interior, accents of 0 and below, and
  // direction counts without a bank. Median selector 2 is passed as well, so an unchanged plane
  // shows that these checks come before the median.
  for (const Case& c : cases) {
    Plane16 p(c.w, c.h, texture), before(p);
    EXPECT_EQ(vdwledgeAccent_16s_C1IR(p.rec(), kSplit, 2, 0.0f, c.accent, kOnes, c.directions, 1.5f), 0)
        << c.w << "x" << c.h << " accent " << c.accent << " directions " << c.directions;
    EXPECT_TRUE(p == before);
  }
}

TEST(WaveletEdgeAccent, ConstantPlaneWithTheSplitIsUnchanged) {
  for (int dirs : {4, 8}) {
    // The low pass of a flat plane is the plane itself, so the detail is 0 and adding the low pass
    // back gives 12345.
    Plane16 p(40, 33, [](int, int) { return 12345; }), before(p);
    EXPECT_EQ(vdwledgeAccent_16s_C1IR(p.rec(), kSplit, 0, 0.0f, 4, kOnes, dirs, 2.0f), 1);
    EXPECT_TRUE(p == before) << dirs;
  }
}

TEST(WaveletEdgeAccent, OnlyTheInteriorIsWritten) {
  // Ring and interior hold different values; without a median the ring stays as it was.
  Plane16 p(17, 17, [](int x, int y) { return (x == 8 && y == 8) ? 20000 : -3000 + 50 * x; });
  Plane16 before(p);
  EXPECT_EQ(vdwledgeAccent_16s_C1IR(p.rec(), kNoSplit, 0, 0.0f, 3, kOnes, 8, 1.0f), 1);
  for (int y = 0; y < 17; ++y)
    for (int x = 0; x < 17; ++x)
      if (x != 8 || y != 8) {
        EXPECT_EQ(p.at(x, y), before.at(x, y)) << x << "," << y;
      }
  EXPECT_NE(p.at(8, 8), 20000);
}

TEST(WaveletEdgeAccent, ZeroWeightsOrGainLeaveTheLowPass) {
  const int w = 45, h = 38;
  Plane16 low(w, h, texture);
  planefilter::guass9Filter(low.rec(), 1.0f, 1.0f);
  struct Case {
    const float* weights;
    float gain;
  } cases[] = {{kZeros, 1.0f}, {kOnes, 0.0f}};
  // Zero weights and a gain of 0 both make the detail vanish, so an interior sample is the low
  // pass alone.
  for (const Case& c : cases) {
    Plane16 p(w, h, texture), before(p);
    EXPECT_EQ(vdwledgeAccent_16s_C1IR(p.rec(), kSplit, 0, 0.0f, 2, c.weights, 8, c.gain), 1);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        EXPECT_EQ(p.at(x, y), inRing(p, x, y) ? before.at(x, y) : low.at(x, y)) << x << "," << y;
  }
  // Without the split the interior becomes 0.
  Plane16 p(w, h, texture), before(p);
  EXPECT_EQ(vdwledgeAccent_16s_C1IR(p.rec(), kNoSplit, 0, 0.0f, 3, kZeros, 4, 1.0f), 1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) EXPECT_EQ(p.at(x, y), inRing(p, x, y) ? before.at(x, y) : 0) << x << "," << y;
}

TEST(WaveletEdgeAccent, AccentSixOrMoreActsAsThree) {
  // six and nine have to be copied before the first call changes three.
  Plane16 three(50, 41, texture), six(three), nine(three);
  vdwledgeAccent_16s_C1IR(three.rec(), kSplit, 0, 0.0f, 3, kOnes, 8, 1.3f);
  vdwledgeAccent_16s_C1IR(six.rec(), kSplit, 0, 0.0f, 6, kOnes, 8, 1.3f);
  vdwledgeAccent_16s_C1IR(nine.rec(), kSplit, 0, 0.0f, 9, kOnes, 8, 1.3f);
  EXPECT_TRUE(three == six);
  EXPECT_TRUE(three == nine);
}

// The accent written out plainly: whole-plane steps in the documented order, one
// direction after the other.
Plane16 reference(const Plane16& in, const float sigma[2], float offset, int accent, const float* weights,
                  int dirs, float gain) {
  const int w = in.w(), h = in.h();
  const bool split = sigma[0] >= 0.2f;
  Plane16 low(in);
  if (split) planefilter::guass9Filter(low.rec(), sigma[0], sigma[1]);
  // b and c start at a tiny value instead of 0, so c / b below stays defined when the weights or
  // the responses are all 0.
  std::vector<float> detail(w * h), a(w * h, 0.0f), b(w * h, 1e-12f), c(w * h, 1e-12f);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The difference of two 16-bit samples can leave the range: 30000 - (-10000) = 40000 is held
      // at 32767.
      const int v = split ? std::max(-32768, std::min(32767, in.at(x, y) - low.at(x, y))) : in.at(x, y);
      detail[y * w + x] = static_cast<float>(v);
    }
  const DirectionalBank& bank = *directionalKernels(dirs);
  const int k = bank.size, r = bank.anchor;
  for (int d = 0; d < dirs; ++d)
    for (int y = 8; y < h - 8; ++y)
      for (int x = 8; x < w - 8; ++x) {
        // Each kernel through its point symmetry: centre first, then tap pairs in order.
        const int half = (k * k - 1) / 2;
        // t counts the taps row by row: for k = 9 and r = 4, t = 40 is row 4, column 4, the sample
        // itself, and t pairs with 80 - t.
        auto at = [&](int t) { return detail[(y - r + t / k) * w + x - r + t % k]; };
        float e = bank.even(d)[half] * at(half), o = 0.0f;
        for (int t = 0; t < half; ++t) {
          e += bank.even(d)[t] * (at(t) + at(k * k - 1 - t));
          o += bank.odd(d)[t] * (at(t) - at(k * k - 1 - t));
        }
        const float m = std::fabs(e) + std::fabs(o);
        // The floor keeps the weight from going negative when the offset exceeds the magnitude (3
        // - 5 becomes 1e-9), which the square roots below need.
        float wt = std::max(m - offset, 1e-9f) * weights[d];
        // Accents 1 to 5 raise the weight to the powers 1/4, 1/2, 1, 2 and 4: a weight of 16
        // becomes 2, 4, 16, 256 or 65536. Higher accents leave it alone, as 3 does.
        if (accent == 1) wt = std::sqrt(std::sqrt(wt));
        if (accent == 2) wt = std::sqrt(wt);
        if (accent == 4) wt = wt * wt;
        if (accent == 5) wt = (wt * wt) * (wt * wt);
        const int i = y * w + x;
        a[i] += wt * e;
        b[i] += wt * m;
        c[i] += m;
      }
  Plane16 out(in);
  for (int y = 8; y < h - 8; ++y)
    for (int x = 8; x < w - 8; ++x) {
      const int i = y * w + x;
      // The factor c / b takes the scale of the weights out again: if all directions had the same
      // weight w, a would be w * sum(e) and b would be w * c, which leaves the plain sum of the
      // even responses times the gain.
      const float v = a[i] * (c[i] / b[i]) * gain;
      // Clamped before the conversion, because turning an out-of-range float into an int is
      // undefined. The low pass is added after the rounding, so the sum is clamped once more.
      int q = static_cast<int>(std::nearbyint(std::max(-32768.0f, std::min(32767.0f, v))));
      if (split) q = std::max(-32768, std::min(32767, q + low.at(x, y)));
      out.p->row(y)[x] = static_cast<int16_t>(q);
    }
  return out;
}

TEST(WaveletEdgeAccent, MatchesThePlainFormulation) {
  struct Case {
    int dirs, accent;
    const float* sigma;
    float offset, gain;
  } cases[] = {{8, 3, kSplit, 0.0f, 1.0f}, {8, 5, kSplit, 10.0f, 1.4f}, {4, 1, kSplit, 0.0f, 2.0f},
               {4, 2, kNoSplit, 5.0f, 1.0f}, {8, 4, kNoSplit, 0.0f, 3.0f}};
  // Cases with 4 directions use the first four weights. With 8, the 0 drops direction 4 from a and
  // b, while its magnitude still counts in c.
  const float weights[8] = {1.0f, 0.5f, 2.0f, 1.0f, 0.0f, 1.5f, 1.0f, 0.25f};
  // Heights whose interior ends on a full band of rows and on a band of one row.
  for (const int h : {48, 33})
    for (const Case& c : cases) {
      // 61 columns leave 45 in the interior, and the two heights leave 32 and 17 rows.
      Plane16 p(61, h, texture);
      // Taken before the call below, which overwrites p.
      const Plane16 want = reference(p, c.sigma, c.offset, c.accent, weights, c.dirs, c.gain);
      EXPECT_EQ(vdwledgeAccent_16s_C1IR(p.rec(), c.sigma, 0, c.offset, c.accent, weights, c.dirs, c.gain), 1);
      std::vector<int> got, wanted;
      for (int y = 0; y < p.h(); ++y)
        for (int x = 0; x < p.w(); ++x) {
          got.push_back(p.at(x, y));
          wanted.push_back(want.at(x, y));
        }
      EXPECT_TRUE(dirref::matchesToFloatRounding(got, wanted)) << c.dirs << " directions, accent " << c.accent << ", height " << h;
    }
}

TEST(WaveletEdgeAccent, StrongerAccentSharpensAnEdge) {
  // A soft vertical edge: the accent raises its slope, a higher gain more so.
  auto edge = [](int x, int) { return static_cast<int>(8000 * std::tanh((x - 30) / 3.0)); };
  Plane16 soft(61, 40, edge), gained(soft);
  vdwledgeAccent_16s_C1IR(soft.rec(), kSplit, 0, 0.0f, 4, kOnes, 8, 1.0f);
  vdwledgeAccent_16s_C1IR(gained.rec(), kSplit, 0, 0.0f, 4, kOnes, 8, 2.0f);
  const int y = 20;
  const int slopeIn = edge(31, y) - edge(29, y);
  const int slopeSoft = soft.at(31, y) - soft.at(29, y);
  const int slopeGained = gained.at(31, y) - gained.at(29, y);
  EXPECT_GT(slopeGained, slopeSoft);
  EXPECT_GT(slopeGained, slopeIn);
  // The edge stays vertical: every interior row comes out the same.
  for (int yy = 9; yy < 31; ++yy)
    for (int x = 8; x < 53; ++x) ASSERT_EQ(gained.at(x, yy), gained.at(x, 20)) << x << "," << yy;
}

TEST(WaveletEdgeAccent, ResultDoesNotDependOnThreadsOrRuns) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> noise(-2000, 2000);
  const Plane16 src(203, 157, [&](int x, int y) { return texture(x, y) + noise(rng); });
  const int defaultThreads = omp_get_max_threads();
  for (int dirs : {4, 8}) {
    std::vector<Plane16> results;
    // The run with one thread gives the result the others are held against; 32 comes twice to
    // catch differences between equal runs.
    for (int threads : {1, 32, 5, 32}) {
      omp_set_num_threads(threads);
      Plane16 p(src);
      vdwledgeAccent_16s_C1IR(p.rec(), kSplit, 0, 0.0f, 1, kOnes, dirs, 1.7f);
      results.push_back(p);
    }
    for (size_t i = 1; i < results.size(); ++i) EXPECT_TRUE(results[i] == results[0]) << dirs << " run " << i;
    // Without this, the comparison above would also pass if nothing had been filtered.
    EXPECT_FALSE(results[0] == src);
  }
  // The thread count outlives the test, so it is put back for the tests that follow.
  omp_set_num_threads(defaultThreads);
}

// With the caller's split planes (kept from call to call) the result is the plain call's,
// and every interior row reaches the callback once, already written.
TEST(WaveletEdgeAccent, KeptPlanesAndInteriorRowsCallback) {
  const Plane16 src(203, 157, [](int x, int y) { return texture(x, y) + (x * 37 + y * 11) % 900 - 450; });
  Plane16 plain(src);
  vdwledgeAccent_16s_C1IR(plain.rec(), kSplit, 0, 0.0f, 2, kOnes, 8, 1.3f);
  // Lives across both runs: the second starts with planes the first has filled, and those
  // leftovers must not reach the result.
  DirectionalSplit kept;
  for (int run = 0; run < 2; ++run) {
    Plane16 p(src);
    std::vector<int> visits(157, 0);
    std::vector<int> seen(203 * 157, -1);
    ASSERT_EQ(vdwledgeAccent_16s_C1IR(p.rec(), kSplit, 0, 0.0f, 2, kOnes, 8, 1.3f, &kept,
                                      [&](int y0, int y1) {
                                        for (int y = y0; y < y1; ++y) {
                                          ++visits[static_cast<size_t>(y)];
                                          for (int x = 0; x < 203; ++x) seen[static_cast<size_t>(y * 203 + x)] = p.at(x, y);
                                        }
                                      }),
              1);
    EXPECT_TRUE(p == plain) << "run " << run;
    for (int y = 0; y < 157; ++y) {
      const bool interior = y >= kDirectionalBorder && y < 157 - kDirectionalBorder;
      ASSERT_EQ(visits[static_cast<size_t>(y)], interior ? 1 : 0) << y;
      for (int x = 0; interior && x < 203; ++x) ASSERT_EQ(seen[static_cast<size_t>(y * 203 + x)], p.at(x, y));
    }
  }
}

// Into another plane: the in-place result, the plane left as it was, and every interior
// row reaches the callback once, already written; nothing is written when nothing is done.
TEST(WaveletEdgeAccent, IntoAnotherPlaneMatchesInPlace) {
  for (const float* sigma : {kSplit, kNoSplit})
    for (const int dirs : {4, 8}) {
      const Plane16 src(203, 157, [](int x, int y) { return texture(x, y) + (x * 53 + y * 29) % 700 - 350; });
      Plane16 inPlace(src), plane(src), out(5, 5, [](int, int) { return 1; });
      // Computed first, because the callback below compares each finished row with it. The member
      // with a separate output takes no median selector, so the in-place call passes 0.
      vdwledgeAccent_16s_C1IR(inPlace.rec(), sigma, 0, 3.0f, 2, kOnes, dirs, 1.6f);
      DirectionalSplit work;
      // final starts at 1 and is and-ed with each comparison, so a single wrong sample leaves 0
      // for its row.
      std::vector<int> visits(157, 0), final(157, 1);
      ASSERT_EQ(vdwledgeAccent_16s_C1R(plane.rec(), out.rec(), sigma, 3.0f, 2, kOnes, dirs, 1.6f, &work,
                                       [&](int y0, int y1) {
                                         for (int y = y0; y < y1; ++y) {
                                           ++visits[static_cast<size_t>(y)];
                                           for (int x = 0; x < 203; ++x)
                                             final[static_cast<size_t>(y)] &= out.at(x, y) == inPlace.at(x, y);
                                         }
                                       }),
                1);
      EXPECT_TRUE(out == inPlace) << dirs;
      EXPECT_TRUE(plane == src);
      EXPECT_EQ(final, std::vector<int>(157, 1));
      for (int y = 0; y < 157; ++y)
        EXPECT_EQ(visits[static_cast<size_t>(y)], y >= kDirectionalBorder && y < 157 - kDirectionalBorder ? 1 : 0) << y;
    }
  Plane16 small(16, 40, texture), untouched(3, 3, [](int, int) { return 7; });
  DirectionalSplit work;
  EXPECT_EQ(vdwledgeAccent_16s_C1R(small.rec(), untouched.rec(), kSplit, 0.0f, 3, kOnes, 8, 1.0f, &work), 0);
  // With nothing to do, the destination is not even remade to the plane's size.
  EXPECT_EQ(untouched.w(), 3);
}

TEST(WaveletEdgeAccent, MedianRunsFirstAndReachesTheRing) {
  // An isolated spike in the ring is removed by the 3 x 3 median even though the
  // accent itself never writes the ring.
  Plane16 p(40, 40, [](int x, int y) { return (x == 3 && y == 3) ? 30000 : 100; });
  EXPECT_EQ(vdwledgeAccent_16s_C1IR(p.rec(), kSplit, 2, 0.0f, 3, kOnes, 8, 1.0f), 1);
  EXPECT_EQ(p.at(3, 3), 100);
}

TEST(WaveletEdgeAccent, AllocationFailureThrowsAndLeavesThePlane) {
  Plane16 p(40, 40, texture), before(p);
  // Switched on after the planes exist and off again right after the call, because it would also
  // fail the allocations of later tests.
  prim::setAllocationFailure(true);
  EXPECT_THROW(vdwledgeAccent_16s_C1IR(p.rec(), kSplit, 0, 0.0f, 3, kOnes, 8, 1.0f), MemoryException);
  prim::setAllocationFailure(false);
  EXPECT_TRUE(p == before);
}

}  // namespace
