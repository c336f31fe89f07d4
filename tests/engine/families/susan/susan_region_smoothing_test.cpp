/*
 * Checks the SUSAN region smoothing functions, which smooth a region of a reference image in place
 * from up to seven weighted frames. Slow per-pixel models written here compute the expected
 * result: naivePlane for a single float plane, naiveColour for the three-plane and 8-bit variants.
 * The tests load planes from seeded random data, call the function under test, read the reference
 * back and compare it with the model, exactly for bytes and within a small tolerance for floats.
 * The other tests pin down refused arguments, thresholds at which taps stop counting, the median
 * fallback, thread independence and behaviour when an allocation fails. Since a call overwrites
 * its reference, the models work from a saved copy of the start values.
 */
#include "families/susan/susan_region_smoothing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "allocation_countdown.h"
#include "foundation/thread_count.h"
#include "road/filters/median_filter.h"
#include "plane_records.h"
#include "prim/median.h"
#include "families/susan/susan_frame_taps.h"

namespace {

// Breakpoints of the brightness curve as multiples of the threshold t. They must stay ascending,
// because curve() looks for the segment that holds d.
constexpr float kFactors[12] = {0.0f, 0.15f, 0.25f, 0.5f, 1.0f, 1.25f, 1.5f, 1.75f, 2.0f, 2.25f, 3.0f, 5.0f};
// Weights at the breakpoints, equal to exp(-f * f) for factor f: 0.5 gives 0.7788. There is one
// more value than there are factors; the last belongs to the far end at 1e20.
constexpr float kValues[13] = {1.0f,      0.97775f,  0.93941f,  0.7788f,     0.36788f,    0.20961f, 0.1054f,
                               0.046771f, 0.018316f, 0.0063297f, 0.00012341f, 1.3888e-11f, 1e-20f};

// The float brightness weight straight from its definition.
float curve(float d, float t) {
  // Twelve scaled breakpoints plus a distant end give twelve segments with linear interpolation.
  // With t = 8 and d = 3 the segment runs from 2 to 4, so the weight is 0.93941 + 1 * (0.7788 -
  // 0.93941) / 2 = 0.8591. Beyond 5 t the slope is almost nil and the weight stays near 1.39e-11,
  // tiny but not zero.
  float level[13];
  for (int i = 0; i < 12; ++i) level[i] = kFactors[i] * t;
  level[12] = 1e20f;
  for (int i = 0; i < 12; ++i)
    if (d >= level[i] && d < level[i + 1])
      return kValues[i] + (d - level[i]) * (kValues[i + 1] - kValues[i]) / (level[i + 1] - level[i]);
  // Reached only when d lies in no segment: negative, NaN, or 1e20 and above.
  return d;
}

// Tap radius for a sigma, truncated before the 1 is added: sigma 0.9 gives 1.35, so 2; sigma 2
// gives 4. The clamp stops it at 6, so larger sigmas widen the weights but not the window.
int radius(float sigma) { return std::clamp(static_cast<int>(1.5 * sigma) + 1, 1, 6); }

// Frame weight times exp(-d2 / sigma^2), without the usual factor 2 in the divisor. The RGB
// variants evaluate it in double and the others in float; the last bits can differ, which matters
// where a weight is close to the 0.05 cut or is scaled to an integer.
float spatial(float frameWeight, int dx, int dy, float sigma, bool inDouble) {
  const int d2 = dx * dx + dy * dy;
  if (inDouble) return static_cast<float>(frameWeight * std::exp(-d2 / (double(sigma) * sigma)));
  return frameWeight * std::exp(-static_cast<float>(d2) / (sigma * sigma));
}

// Rounded (int16) 3 x 3 median of a whole float plane, the outer ring only rounded.
std::vector<float> roundedMedian(const std::vector<float>& v, int w, int h) {
  std::vector<float> q(v.size()), out(v.size());
  // Rounding comes before the median, in the current mode, by default ties to even: 10.5 becomes
  // 10. The clamp keeps the values inside the int16 range.
  for (std::size_t i = 0; i < v.size(); ++i) q[i] = std::clamp(std::nearbyint(v[i]), -32768.0f, 32767.0f);
  out = q;
  for (int y = 1; y + 1 < h; ++y)
    for (int x = 1; x + 1 < w; ++x) {
      std::vector<float> n;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) n.push_back(q[(y + dy) * w + x + dx]);
      // Index 4 of nine sorted values is the median; nth_element puts it in place without a full
      // sort.
      std::nth_element(n.begin(), n.begin() + 4, n.end());
      out[y * w + x] = n[4];
    }
  return out;
}

// Row-major plane of w * h samples. The same seed gives the same plane, so a test can rebuild or
// share its inputs.
std::vector<float> randomPlane(int w, int h, unsigned seed, float lo, float hi) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(lo, hi);
  std::vector<float> v(static_cast<std::size_t>(w) * h);
  for (float& x : v) x = dist(rng);
  return v;
}

// Copies a row-major vector into a plane record. The vector must have the plane's own width,
// because the index is computed from the record.
template <class T>
void load(OwnedPlane<T>& p, const std::vector<float>& v) {
  p.fill([&](int x, int y) { return v[y * p.rec.size.width + x]; });
}

// Smoothing of one float plane per pixel, straight from the rules.
std::vector<float> naivePlane(const std::vector<std::vector<float>>& frames, std::vector<float> ref, int w, int h,
                              PlaneRect roi, float t, float sigma, const std::vector<float>& fw, bool includeCentre) {
  // There is no bounds check below: the region must lie at least r samples inside the frames on
  // each side.
  const int r = radius(sigma);
  // The two modes differ in what stands before any mean is written. Classic mode starts from the
  // rounded median of the whole plane, so samples outside the region change too; with
  // includeCentre they keep their values.
  std::vector<float> out = includeCentre ? ref : roundedMedian(ref, w, h);
  for (int j = 0; j < roi.height; ++j)
    for (int i = 0; i < roi.width; ++i) {
      const int x = roi.x + i, y = roi.y + j;
      const float c = ref[y * w + x];
      // Equal seeds in both sums prevent 0 / 0. If no tap counts, the quotient is 1e-20 / 1e-20 =
      // 1, a result that one of the tests expects.
      float s = 1e-20f, wsum = 1e-20f;
      for (std::size_t k = 0; k < frames.size(); ++k)
        for (int dy = -r; dy <= r; ++dy)
          for (int dx = -r; dx <= r; ++dx) {
            // Classic mode leaves out the centre tap of every frame with full weight, not just of
            // the reference. A frame weighted below 1 still adds its centre.
            if (dx == 0 && dy == 0 && !includeCentre && fw[k] >= 1.0f) continue;
            const float sw = spatial(fw[k], dx, dy, sigma, false);
            // The cut is on the spatial weight alone and is strict: a weight of exactly 0.05 does
            // not count.
            if (sw <= 0.05f) continue;
            const float f = frames[k][(y + dy) * w + x + dx];
            const float b = curve(std::fabs(f - c), t) * sw;
            wsum += b;
            s += b * f;
          }
      // With includeCentre the mean is always stored. In classic mode a weight sum of 1e-10 or
      // less means that no similar tap was found, and the median already in place stays.
      if (includeCentre || wsum > 1e-10f) out[y * w + x] = s / wsum;
    }
  return out;
}

// The tolerance is relative for values above 1 and absolute below. The ASSERT macros leave only
// this helper, so the calling test goes on after a mismatch.
void expectNear(const std::vector<float>& got, const std::vector<float>& want, float tolerance) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i)
    ASSERT_NEAR(got[i], want[i], tolerance * std::max(1.0f, std::fabs(want[i]))) << "sample " << i;
}

// Accepted regions sit exactly at the limit and refused ones miss it by a single sample. With r =
// 1 on 20 x 16, the region {1, 1, 18, 14} fits because 1 + 18 + 1 = 20 and 1 + 14 + 1 = 16; one
// more column or row is refused. Frame counts 0 and 8 are refused with a region that would fit, so
// the count alone decides.
TEST(SusanPlane32f, RefusesBadFrameCountsAndRegionsCloserThanTheRadius) {
  struct Case {
    int frameCount;
    float sigma;
    PlaneRect roi;
    int result;
  };
  // 20 x 16 plane. sigma 0.5: r = 1; sigma 3.4 and 10: r = 6.
  const Case cases[] = {
      {0, 1.0f, {4, 4, 8, 8}, 0},       {8, 1.0f, {4, 4, 8, 8}, 0},       {1, 0.5f, {1, 1, 18, 14}, 1},
      {1, 0.5f, {0, 1, 18, 14}, 0},     {1, 0.5f, {1, 0, 18, 14}, 0},     {1, 0.5f, {1, 1, 19, 14}, 0},
      {1, 0.5f, {1, 1, 18, 15}, 0},     {1, 3.4f, {6, 6, 8, 4}, 1},       {1, 3.4f, {5, 6, 8, 4}, 0},
      {1, 10.0f, {6, 6, 8, 4}, 1},      {1, 10.0f, {6, 6, 8, 5}, 0},      {1, 1.0f, {4, 4, -1, 8}, 0},
      {7, 1.0f, {2, 2, 16, 12}, 1},
  };
  const std::vector<float> start = randomPlane(20, 16, 1, 0, 200);
  for (const Case& c : cases) {
    OwnedPlane<float> ref(20, 16);
    load(ref, start);
    const PlaneImage<float>* frames[8] = {&ref.rec, &ref.rec, &ref.rec, &ref.rec, &ref.rec, &ref.rec, &ref.rec, &ref.rec};
    const float weights[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(snSmoothPlane32f(frames, c.frameCount, &ref.rec, &c.roi, 10.0f, c.sigma, weights, 1), c.result)
        << c.frameCount << " " << c.sigma << " " << c.roi.x << "," << c.roi.y << " " << c.roi.width << "x"
        << c.roi.height;
    // A refused call must not have touched the reference, not even with the median pass.
    if (c.result == 0) {
      EXPECT_EQ(ref.values(), start);
    }
  }
  // A frame smaller than the reference would be read beyond its end.
  OwnedPlane<float> ref(20, 16), small(19, 16);
  const PlaneImage<float>* frames[1] = {&small.rec};
  const float weight = 1.0f;
  // The region and its radius of 2 end at column 14, well inside the 19 columns of the small
  // frame. The size mismatch alone has to cause the refusal.
  const PlaneRect roi{2, 2, 10, 10};
  EXPECT_EQ(snSmoothPlane32f(frames, 1, &ref.rec, &roi, 10.0f, 1.0f, &weight, 1), 0);
}

TEST(SusanPlane32f, MatchesTheWeightedMeanOfEveryTapInBothModes) {
  const int w = 23, h = 19;
  const std::vector<float> a = randomPlane(w, h, 2, 0, 100), b = randomPlane(w, h, 3, 0, 100);
  const PlaneRect roi{3, 4, 15, 11};
  // One full and one reduced weight: in classic mode the centre is skipped in the first frame but
  // counted in the second.
  const std::vector<float> fw = {1.0f, 0.7f};
  for (int includeCentre : {0, 1}) {
    for (float sigma : {0.9f, 1.7f}) {
      // Both planes are reloaded for each combination, because the previous call has overwritten
      // the reference.
      OwnedPlane<float> ref(w, h), other(w, h);
      load(ref, a);
      load(other, b);
      // The reference itself stands first in the frame list.
      const PlaneImage<float>* frames[2] = {&ref.rec, &other.rec};
      ASSERT_EQ(snSmoothPlane32f(frames, 2, &ref.rec, &roi, 30.0f, sigma, fw.data(), includeCentre), 1);
      expectNear(ref.values(), naivePlane({a, b}, a, w, h, roi, 30.0f, sigma, fw, includeCentre), 2e-5f);
    }
  }
}

TEST(SusanPlane32f, KeepsFlatAreasAndStepEdges) {
  const int w = 24, h = 16;
  // The step of 100 is ten thresholds high, so taps across the edge weigh about 1.4e-11 and cannot
  // pull the mean. The levels are whole numbers and the edge is straight, so rounding and the 3 x
  // 3 median leave them alone as well.
  OwnedPlane<float> ref(w, h, [](int x, int) { return x < 12 ? 40.0f : 140.0f; });
  const std::vector<float> before = ref.values();
  const PlaneImage<float>* frames[1] = {&ref.rec};
  const float weight = 1.0f;
  const PlaneRect roi{4, 4, 16, 8};
  for (int includeCentre : {0, 1}) {
    ASSERT_EQ(snSmoothPlane32f(frames, 1, &ref.rec, &roi, 10.0f, 2.0f, &weight, includeCentre), 1);
    expectNear(ref.values(), before, 1e-6f);
  }
}

TEST(SusanPlane32f, ClassicModeFallsBackOnTheRoundedMedian) {
  // sigma 1: an isolated pixel more than 5 t away from its eight neighbours gets a weight
  // sum of about 2.8e-11 and takes the 3 x 3 median; every other pixel outside the region
  // becomes its rounded median too.
  const int w = 12, h = 12;
  OwnedPlane<float> ref(w, h, [](int x, int y) { return 10.3f + 0.1f * ((x * 7 + y * 3) % 5); });
  ref.at(6, 6) = 200.0f;
  const std::vector<float> before = ref.values();
  const PlaneImage<float>* frames[1] = {&ref.rec};
  const float weight = 1.0f;
  // The region reaches one pixel around the outlier at (6, 6), so its neighbours are smoothed too
  // and can be told apart from median output.
  const PlaneRect roi{5, 5, 3, 3};
  ASSERT_EQ(snSmoothPlane32f(frames, 1, &ref.rec, &roi, 5.0f, 1.0f, &weight, 0), 1);
  const std::vector<float> median = roundedMedian(before, w, h);
  EXPECT_EQ(ref.at(6, 6), median[6 * w + 6]);
  EXPECT_EQ(ref.at(6, 6), 10.0f);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (x < 5 || x > 7 || y < 5 || y > 7) {
        EXPECT_EQ(ref.at(x, y), median[y * w + x]) << x << "," << y;
      }
  // A neighbour of the isolated pixel keeps its mean of the similar taps (not rounded).
  EXPECT_NE(ref.at(5, 5), std::nearbyint(ref.at(5, 5)));

  // A region of zero size: the median still runs.
  OwnedPlane<float> other(w, h);
  load(other, before);
  const PlaneImage<float>* others[1] = {&other.rec};
  const PlaneRect none{5, 5, 0, 3};
  ASSERT_EQ(snSmoothPlane32f(others, 1, &other.rec, &none, 5.0f, 1.0f, &weight, 0), 1);
  EXPECT_EQ(other.values(), median);
}

TEST(SusanPlane32f, WithoutCountedTapsThePlainMeanIsOneAndTheClassicModeTheMedian) {
  const int w = 10, h = 10;
  const std::vector<float> start = randomPlane(w, h, 4, 0, 50);
  const PlaneRect roi{3, 3, 4, 4};
  // Even the centre tap weighs 0.05 * exp(0) = 0.05, which is not above the cut, so no tap counts
  // at all.
  const float weight = 0.05f;
  for (int includeCentre : {1, 0}) {
    OwnedPlane<float> ref(w, h);
    load(ref, start);
    const PlaneImage<float>* frames[1] = {&ref.rec};
    ASSERT_EQ(snSmoothPlane32f(frames, 1, &ref.rec, &roi, 10.0f, 1.0f, &weight, includeCentre), 1);
    const std::vector<float> median = roundedMedian(start, w, h);
    for (int y = roi.y; y < roi.y + roi.height; ++y)
      for (int x = roi.x; x < roi.x + roi.width; ++x)
        EXPECT_EQ(ref.at(x, y), includeCentre ? 1.0f : median[y * w + x]);
  }
}

TEST(SusanCurves, EightBitTableAndTapWeights) {
  const susan::ByteCurve table(10.0f);
  // Entries are 250 * exp(-(d / t)^2) with the fraction dropped. For t = 10, d = 10 gives 91.97,
  // so 91, and d = 24 gives 0.79, so 0: from there on a tap has no influence.
  const std::pair<int, int> entries[] = {{0, 250}, {1, 247}, {10, 91}, {20, 4}, {22, 1}, {23, 1}, {24, 0}, {255, 0}};
  for (auto [d, e] : entries) EXPECT_EQ(table.entry[d], e) << d;
  // q = 64 halves the entries, rounding ties to even: 247 / 2 = 123.5 -> 124, 91 / 2 -> 46 (45.5).
  const susan::ByteWeights half(table, 64);
  EXPECT_EQ(half.at[0], 125);
  EXPECT_EQ(half.at[1], 124);
  EXPECT_EQ(half.at[10], 46);
  EXPECT_EQ(susan::byteTapScale(1.0f), 128);
  // The scale is the weight times 128, truncated: 0.0509 * 128 = 6.5 gives 6.
  EXPECT_EQ(susan::byteTapScale(0.0509f), 6);
  // The float curve passes through its breakpoints.
  const susan::CurveEval curve{susan::FloatCurve(8.0f)};
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(curve(kFactors[i] * 8.0f), kValues[i], 1e-7f) << i;
  EXPECT_NEAR(curve(3.0f), curve(3.0f - 1e-4f), 1e-4f);
}

TEST(SusanMedians, MatchTheEngineMediansOfFloatAndBytePlanes) {
  const int w = 37, h = 29;
  // The range goes past the int16 limits on both sides so that the clamp is exercised along with
  // the rounding.
  std::vector<float> v = randomPlane(w, h, 21, -40000.0f, 40000.0f);
  for (std::size_t i = 0; i < v.size(); i += 7) v[i] = std::floor(v[i]) + 0.5f;  // ties to even
  OwnedPlane<float> ours(w, h), theirs(w, h);
  load(ours, v);
  load(theirs, v);
  susan::roundedMedian3x3(ours.rec);
  planefilter::medianFilter16s(theirs.rec, 2);
  EXPECT_EQ(ours.values(), theirs.values());

  OwnedPlane<uint8_t> bytes(w, h, [](int x, int y) { return (x * 73 + y * 151 + x * y) % 256; });
  // The results are two samples smaller each way. Starting at column 1 of row 1 keeps every 3 x 3
  // window inside the source.
  OwnedPlane<uint8_t> a(w - 2, h - 2), b(w - 2, h - 2);
  const uint8_t* origin = bytes.rec.row(1) + 1;
  susan::median3x3(origin, bytes.rec.step, a.rec.data, a.rec.step, w - 2, h - 2);
  prim::filterMedian(origin, bytes.rec.step, b.rec.data, b.rec.step, {w - 2, h - 2}, {3, 3}, 1, 1);
  EXPECT_EQ(a.values(), b.values());
}

// ---- Colour and 8-bit members ----

enum class Kind { kFloatYuv, kFloatRgb, kByte, kByteYuv, kByteRgb };

using Image3 = std::vector<std::vector<float>>;  // three planes

// Integer weight of a byte tap, in three steps whose rounding must be kept for exact equality: the
// curve entry is truncated, the spatial weight is truncated to 128ths, and their product is
// rounded. For d = 10, t = 10, w = 0.5: 91 * 64 / 128 = 45.5, which rounds to even, 46.
int byteWeight(int d, float t, float w) {
  const int entry = static_cast<int>(250.0 * std::exp(-(d / double(t)) * (d / double(t))));
  const int q = std::min(255, static_cast<int>(128.0f * w));
  return std::min(255, static_cast<int>(std::nearbyint(entry * q / 128.0)));
}

// 3 x 3 median of plane v at (x, y).
float median9(const std::vector<float>& v, int w, int x, int y) {
  std::vector<float> n;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) n.push_back(v[(y + dy) * w + x + dx]);
  std::nth_element(n.begin(), n.begin() + 4, n.end());
  return n[4];
}

// The colour and 8-bit members per pixel, straight from their rules. Planes that a
// member does not have (the one-plane 8-bit member uses plane 0 only) are left alone.
Image3 naiveColour(Kind kind, const std::vector<Image3>& frames, const Image3& ref, int w, int h, PlaneRect roi,
                   const float* t, const float* sigma, const std::vector<float>& fw, bool includeCentre) {
  const bool bytes = kind == Kind::kByte || kind == Kind::kByteYuv || kind == Kind::kByteRgb;
  const bool yuv = kind == Kind::kFloatYuv || kind == Kind::kByteYuv;
  // Channels count the sigma and threshold pairs: one for a single plane, two for YUV because both
  // chroma planes share a pair, three for RGB.
  const int channels = kind == Kind::kByte ? 1 : (yuv ? 2 : 3);
  const int planes = kind == Kind::kByte ? 1 : 3;
  const bool inDouble = kind == Kind::kFloatRgb || kind == Kind::kByteRgb;
  // Seeds of the weight sums, while the value sums start at 0. If no tap counts, a nonzero seed
  // makes the mean 0 rather than 0 / 0. Float YUV starts at exactly 0, which the store step below
  // tests for.
  const float start = kind == Kind::kFloatYuv ? 0.0f
                      : kind == Kind::kFloatRgb || kind == Kind::kByteRgb ? 1e-11f
                      : kind == Kind::kByte ? 1e-12f : 1e-7f;
  // All channels share one window, as large as the widest of them needs.
  int r = 0;
  for (int c = 0; c < channels; ++c) r = std::max(r, radius(sigma[c]));
  Image3 out = ref;
  // Only the float variants run the median over whole planes. The byte variants leave samples
  // outside the region alone and take a median per pixel where needed.
  if (!bytes && !includeCentre)
    for (int p = 0; p < 3; ++p) out[p] = roundedMedian(ref[p], w, h);
  for (int j = 0; j < roi.height; ++j)
    for (int i = 0; i < roi.width; ++i) {
      const int x = roi.x + i, y = roi.y + j;
      float s[3] = {0, 0, 0}, wsum[2] = {start, start};
      for (std::size_t k = 0; k < frames.size(); ++k)
        for (int dy = -r; dy <= r; ++dy)
          for (int dx = -r; dx <= r; ++dx) {
            if (dx == 0 && dy == 0 && !includeCentre && fw[k] >= 1.0f) continue;
            float sw[3];
            bool any = false;
            for (int c = 0; c < channels; ++c) {
              sw[c] = spatial(fw[k], dx, dy, sigma[c], inDouble);
              // A tap is used if at least one channel passes the cut. The RGB variants then
              // combine all three weights, even one below 0.05; YUV tests luma and chroma again
              // separately.
              any = any || sw[c] > 0.05f;
            }
            if (!any) continue;
            float f[3], d[3];
            for (int p = 0; p < planes; ++p) {
              f[p] = frames[k][p][(y + dy) * w + x + dx];
              d[p] = std::fabs(f[p] - ref[p][y * w + x]);
            }
            const auto add = [&](int weightSum, int firstPlane, int lastPlane, float b) {
              wsum[weightSum] += b;
              for (int p = firstPlane; p <= lastPlane; ++p) s[p] += b * f[p];
            };
            if (kind == Kind::kFloatRgb) {
              // Float RGB multiplies the three channel weights, so one dissimilar channel
              // suppresses the tap. Byte RGB gets a similar effect from the smallest of the three.
              add(0, 0, 2, (sw[0] * curve(d[0], t[0])) * (sw[1] * curve(d[1], t[1])) * (sw[2] * curve(d[2], t[2])));
            } else if (kind == Kind::kByteRgb) {
              add(0, 0, 2, std::min({byteWeight(d[0], t[0], sw[0]), byteWeight(d[1], t[1], sw[1]),
                                     byteWeight(d[2], t[2], sw[2])}));
            } else if (kind == Kind::kByte) {
              add(0, 0, 0, byteWeight(d[0], t[0], sw[0]));
            } else {
              // The luma difference also limits the chroma weight, using the threshold of
              // whichever group has the larger sigma; equal sigmas take the chroma one.
              const int lumaT = sigma[0] > sigma[1] ? 0 : 1;
              if (sw[0] > 0.05f)
                add(0, 0, 0, bytes ? byteWeight(d[0], t[0], sw[0]) : sw[0] * curve(d[0], t[0]));
              if (sw[1] > 0.05f)
                add(1, 1, 2,
                    bytes ? std::min({byteWeight(d[0], t[lumaT], sw[1]), byteWeight(d[1], t[1], sw[1]),
                                      byteWeight(d[2], t[1], sw[1])})
                          : (sw[1] * curve(d[0], t[lumaT])) * (sw[1] * curve(d[1], t[1])) * (sw[1] * curve(d[2], t[1])));
            }
          }
      for (int p = 0; p < planes; ++p) {
        const float ws = wsum[yuv && p > 0 ? 1 : 0];
        // Multiplying by the reciprocal and dividing can differ in the last bit. Each variant
        // keeps its own form, since the byte results are compared exactly after rounding.
        const float mean = (yuv && p > 0) || (kind == Kind::kFloatRgb || kind == Kind::kByteRgb) ? s[p] * (1.0f / ws)
                                                                                                  : s[p] / ws;
        float& o = out[p][y * w + x];
        if (bytes) {
          // Byte weights are whole numbers, so one tap of weight 1 is enough to count, while the
          // tiny seed alone rounds to 0 and leads to the median.
          const bool counted = includeCentre || std::nearbyint(std::min(ws, 255.0f)) != 0.0f;
          o = counted ? std::clamp(std::nearbyint(mean), 0.0f, 255.0f) : median9(ref[p], w, x, y);
        } else if (includeCentre ? ws != 0.0f : ws > 1e-10f) {
          o = mean;
        }
      }
    }
  return out;
}

// Runs a member on records loaded from `frames` (frame 0 is also the reference's start).
Image3 runMember(Kind kind, const std::vector<Image3>& frames, int w, int h, PlaneRect roi, const float* t,
                 const float* sigma, const std::vector<float>& fw, int includeCentre, int* result) {
  const int n = static_cast<int>(frames.size());
  const bool bytes = kind == Kind::kByte || kind == Kind::kByteYuv || kind == Kind::kByteRgb;
  Image3 out(3);
  if (bytes) {
    std::vector<std::unique_ptr<OwnedPlanes3<uint8_t>>> recs;
    // One record more than there are frames: the last is a separate copy of frame 0 and serves as
    // the reference, so the sources stay unchanged during the call.
    for (int k = 0; k <= n; ++k) {
      recs.push_back(std::make_unique<OwnedPlanes3<uint8_t>>(w, h));
      recs.back()->fill([&](int c, int x, int y) { return frames[k == n ? 0 : k][c][y * w + x]; });
    }
    PlaneImage3<uint8_t>& ref = recs[n]->rec;
    std::vector<const PlaneImage3<uint8_t>*> list;
    std::vector<PlaneImage<uint8_t>> singles;
    for (int k = 0; k < n; ++k) {
      list.push_back(&recs[k]->rec);
      singles.push_back(recs[k]->rec.plane(0));
    }
    if (kind == Kind::kByte) {
      // Pointers into singles are taken only now that it is complete; taken while it was growing,
      // they could dangle after a reallocation.
      std::vector<const PlaneImage<uint8_t>*> singleList;
      for (auto& p : singles) singleList.push_back(&p);
      PlaneImage<uint8_t> refPlane = ref.plane(0);
      *result = snSmoothing_8uFn(singleList.data(), n, &refPlane, &roi, t[0], sigma[0], fw.data(), includeCentre);
    } else {
      const auto fn = kind == Kind::kByteYuv ? snSmoothing_8uYUVFn : snSmoothing_8uRGBFn;
      *result = fn(list.data(), n, &ref, &roi, t, sigma, fw.data(), includeCentre);
    }
    for (int c = 0; c < 3; ++c) {
      const std::vector<uint8_t> v = recs[n]->values(c);
      out[c].assign(v.begin(), v.end());
    }
  } else {
    std::vector<std::unique_ptr<OwnedPlanes3<float>>> recs;
    for (int k = 0; k <= n; ++k) {
      recs.push_back(std::make_unique<OwnedPlanes3<float>>(w, h));
      recs.back()->fill([&](int c, int x, int y) { return frames[k == n ? 0 : k][c][y * w + x]; });
    }
    std::vector<const PlaneImage3<float>*> list;
    for (int k = 0; k < n; ++k) list.push_back(&recs[k]->rec);
    const auto fn = kind == Kind::kFloatYuv ? snSmoothing_32fYUVFn : snSmoothing_32fRGBFn;
    *result = fn(list.data(), n, &recs[n]->rec, &roi, t, sigma, fw.data(), includeCentre);
    for (int c = 0; c < 3; ++c) out[c] = recs[n]->values(c);
  }
  return out;
}

// Each plane gets its own seed, and images with different seeds share none: seed 5 uses 15 to 17,
// seed 6 uses 18 to 20. Byte images are floored so that storing them as uint8_t loses nothing.
Image3 randomImage(int w, int h, unsigned seed, bool bytes) {
  Image3 im;
  for (int c = 0; c < 3; ++c) {
    std::vector<float> v = randomPlane(w, h, seed * 3 + c, 40, 90);
    if (bytes)
      for (float& x : v) x = std::floor(x);
    im.push_back(v);
  }
  return im;
}

const Kind kKinds[] = {Kind::kFloatYuv, Kind::kFloatRgb, Kind::kByte, Kind::kByteYuv, Kind::kByteRgb};

TEST(SusanColour, MembersMatchTheirPerPixelRules) {
  const int w = 21, h = 18;
  const PlaneRect roi{6, 5, 10, 8};
  // Thresholds near the noise so that some taps weigh little; luma sigma above and below
  // the chroma sigma (which picks the table of the luma difference in the chroma weight).
  const float t[3] = {12.0f, 9.0f, 15.0f};
  const float sigmaSets[2][3] = {{2.1f, 1.1f, 1.5f}, {0.8f, 1.6f, 1.0f}};
  // The full weight stands in the middle, so in classic mode the centre is skipped for a frame
  // other than the copy of the reference, whose own centre counts at 0.9.
  const std::vector<float> fw = {0.9f, 1.0f, 0.6f};
  for (Kind kind : kKinds) {
    const bool bytes = kind == Kind::kByte || kind == Kind::kByteYuv || kind == Kind::kByteRgb;
    const std::vector<Image3> frames = {randomImage(w, h, 5, bytes), randomImage(w, h, 6, bytes),
                                        randomImage(w, h, 7, bytes)};
    for (const auto& sigma : sigmaSets)
      for (int includeCentre : {0, 1}) {
        // Starting from -1 shows that the result was really written.
        int result = -1;
        const Image3 got = runMember(kind, frames, w, h, roi, t, sigma, fw, includeCentre, &result);
        ASSERT_EQ(result, 1);
        const Image3 want = naiveColour(kind, frames, frames[0], w, h, roi, t, sigma, fw, includeCentre);
        for (int c = 0; c < 3; ++c) {
          SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(kind) << " sigma " << sigma[0]
                                          << " includeCentre " << includeCentre << " plane " << c);
          if (bytes) {
            EXPECT_EQ(got[c], want[c]);
          } else {
            expectNear(got[c], want[c], 2e-5f);
          }
        }
      }
  }
}

TEST(SusanColour, ConstantImagesStayConstantAndBadArgumentsAreRefused) {
  const int w = 16, h = 16;
  const float t[3] = {10, 10, 10}, sigma[3] = {1.5f, 1.0f, 2.0f};
  const std::vector<float> fw = {1.0f, 0.9f};
  for (Kind kind : kKinds) {
    const Image3 flat(3, std::vector<float>(w * h, 77.0f));
    for (int includeCentre : {0, 1}) {
      int result = -1;
      const Image3 got = runMember(kind, {flat, flat}, w, h, {4, 4, 8, 8}, t, sigma, fw, includeCentre, &result);
      EXPECT_EQ(result, 1);
      for (int c = 0; c < 3; ++c) expectNear(got[c], flat[c], 1e-6f);
    }
    // r = 4 (sigma 2 in the RGB members, 1.5 elsewhere: 3): margins one short, and 8 frames.
    const int r = kind == Kind::kFloatRgb || kind == Kind::kByteRgb ? 4 : 3;
    // Whole numbers even for the float variants, so a single image serves all kinds and comes back
    // exactly.
    const Image3 noisy = randomImage(w, h, 9, true);
    int result = -1;
    EXPECT_EQ(runMember(kind, {noisy}, w, h, {r - 1, r, 4, 4}, t, sigma, {1.0f}, 0, &result), noisy);
    EXPECT_EQ(result, 0);
    // This time the region touches the limit at the left, right and top, and is one row too tall
    // at the bottom.
    EXPECT_EQ(runMember(kind, {noisy}, w, h, {r, r, w - 2 * r, h - 2 * r + 1}, t, sigma, {1.0f}, 0, &result), noisy);
    EXPECT_EQ(result, 0);
    const std::vector<Image3> eight(8, noisy);
    EXPECT_EQ(runMember(kind, eight, w, h, {6, 6, 2, 2}, t, sigma, std::vector<float>(8, 1.0f), 1, &result), noisy);
    EXPECT_EQ(result, 0);
  }
}

TEST(SusanColour, ResultsDoNotDependOnThreadsAndFailedAllocationsLeaveTheReference) {
  const int w = 160, h = 120;
  const PlaneRect roi{6, 6, w - 12, h - 12};
  const float t[3] = {12, 10, 14}, sigma[3] = {2.0f, 1.5f, 1.2f};
  const std::vector<float> fw = {1.0f, 0.9f};
  for (Kind kind : kKinds) {
    const bool bytes = kind == Kind::kByte || kind == Kind::kByteYuv || kind == Kind::kByteRgb;
    const std::vector<Image3> frames = {randomImage(w, h, 31, bytes), randomImage(w, h, 32, bytes)};
    int result = -1;
    setThreadCount(1);
    const Image3 one = runMember(kind, frames, w, h, roi, t, sigma, fw, 0, &result);
    restoreThreadCount();
    // Exact equality, also for floats: the way rows are shared among threads must not alter the
    // arithmetic of any sample.
    EXPECT_EQ(runMember(kind, frames, w, h, roi, t, sigma, fw, 0, &result), one) << static_cast<int>(kind);
    EXPECT_EQ(result, 1);
  }
  // Every working plane is had before the reference changes.
  const int sw = 20, sh = 16;
  const std::vector<float> start = randomPlane(sw, sh, 33, 0, 90);
  OwnedPlane<float> ref(sw, sh);
  const PlaneImage<float>* frames[1] = {&ref.rec};
  const float weight = 1.0f;
  const PlaneRect small{4, 4, 12, 8};
  for (int includeCentre : {0, 1}) {
    // The three lambdas restore the reference, run the smoothing, and check that the start values
    // are still there.
    EXPECT_GT(allocationFailuresLeaveDataAlone([&] { load(ref, start); },
                                               [&] {
                                                 snSmoothPlane32f(frames, 1, &ref.rec, &small, 9.0f, 1.5f, &weight,
                                                                  includeCentre);
                                               },
                                               [&] { return ref.values() == start; }),
              0);
  }
  const Image3 colour = randomImage(sw, sh, 34, true);
  OwnedPlanes3<float> planes(sw, sh);
  const PlaneImage3<float>* list[1] = {&planes.rec};
  // Compares all three planes, so a failure after just one of them had been changed would be
  // noticed.
  const auto same = [&] {
    for (int c = 0; c < 3; ++c)
      if (planes.values(c) != colour[c]) return false;
    return true;
  };
  const auto reload = [&] { planes.fill([&](int c, int x, int y) { return colour[c][y * sw + x]; }); };
  // Mode 0 replaces even the samples outside the region by their median, so a failure after that
  // step would be visible across the planes.
  EXPECT_GT(allocationFailuresLeaveDataAlone(
                reload, [&] { snSmoothing_32fYUVFn(list, 1, &planes.rec, &small, t, sigma, &weight, 0); }, same),
            0);
  EXPECT_GT(allocationFailuresLeaveDataAlone(
                reload, [&] { snSmoothing_32fRGBFn(list, 1, &planes.rec, &small, t, sigma, &weight, 0); }, same),
            0);
}

TEST(SusanColour, FloatChromaWithoutCountedTapsKeepsTheMedianOrItsValues) {
  // Chroma sigma 0.5: even the nearest taps weigh exp(-4) < 0.05, so no chroma tap counts.
  const int w = 14, h = 12;
  const Image3 start = randomImage(w, h, 11, false);
  const PlaneRect roi{3, 3, 8, 6};
  const float t[2] = {20, 20}, sigma[2] = {1.0f, 0.5f};
  int result = -1;
  const Image3 classic = runMember(Kind::kFloatYuv, {start}, w, h, roi, t, sigma, {1.0f}, 0, &result);
  ASSERT_EQ(result, 1);
  // The chroma weight sums stay 0, so the whole planes, region included, must equal the rounded
  // median bit for bit.
  for (int c = 1; c < 3; ++c) EXPECT_EQ(classic[c], roundedMedian(start[c], w, h));
  // The plain mean with a frame of weight 0.05: nothing counts, every plane keeps its values.
  const Image3 plain = runMember(Kind::kFloatYuv, {start}, w, h, roi, t, sigma, {0.05f}, 1, &result);
  ASSERT_EQ(result, 1);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(plain[c], start[c]);
}

}  // namespace
