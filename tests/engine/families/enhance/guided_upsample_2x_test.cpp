#include "families/enhance/guided_upsample_2x.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <type_traits>
#include <utility>
#include <vector>

#include "allocation_countdown.h"
#include "families/enhance/guided_upsample_2x_impl.h"

namespace {

// A plane whose region is inset in its buffer, so that stores outside the region show.
template <class T>
struct Plane {
  std::unique_ptr<GIMG<T>> img;
  Plane(int w, int h, T fill, int ox = 1, int oy = 2) : img(std::make_unique<GIMG<T>>(w + ox + 2, h + oy + 1)) {
    for (int y = 0; y < img->height; ++y) std::fill(img->row(y), img->row(y) + img->width, fill);
    img->shiftRoi(ox, oy);
    img->roiWidth = w;
    img->roiHeight = h;
  }
  T& at(int x, int y) { return img->roiRow(y)[x]; }
  T at(int x, int y) const { return img->roiRow(y)[x]; }
  int w() const { return img->roiWidth; }
  int h() const { return img->roiHeight; }
  // Every sample of the buffer, region or not.
  std::vector<T> buffer() const {
    std::vector<T> v;
    for (int y = 0; y < img->height; ++y) v.insert(v.end(), img->row(y), img->row(y) + img->width);
    return v;
  }
  // Buffer index of a region position.
  std::size_t index(int x, int y) const {
    const std::ptrdiff_t bytes = reinterpret_cast<const char*>(img->roiOrigin) - reinterpret_cast<const char*>(img->base);
    const int oy = static_cast<int>(bytes / img->step), ox = static_cast<int>(bytes % img->step) / sizeof(T);
    return static_cast<std::size_t>(y + oy) * img->width + x + ox;
  }
  Plane(Plane&&) = default;
  ~Plane() {
    if (img) img->release();  // the guard row must be intact
  }
};

template <class T>
std::vector<GIMG<T>*> pointers(std::vector<Plane<T>>& planes) {
  std::vector<GIMG<T>*> p;
  for (auto& plane : planes) p.push_back(plane.img.get());
  return p;
}

// Reference arithmetic per sample type, from the definitions: weights, difference sums,
// rounding.
// Integer samples: a table of top exp(-d / (2 sigma)), truncated, at least 1; the 16-bit
// table's last entry (a saturated difference) is 1.
template <class T>
struct Ref {
  static constexpr int top = std::numeric_limits<T>::max();
  std::vector<float> table;
  explicit Ref(float sigma) {
    for (int k = 0; k <= top; ++k) {
      const double v = top * std::exp(-0.5 * (k / static_cast<double>(sigma)));
      table.push_back(v < 1.4 || k == 65535 ? 1.0f : static_cast<float>(std::floor(v)));
    }
  }
  float weight(double d) const { return table[static_cast<int>(std::min(d, double(top)))]; }
  static float finish(float v) { return std::clamp(std::nearbyint(v), 0.0f, float(top)); }
};
template <>
struct Ref<float> {
  float level[13], value[13];
  explicit Ref(float sigma) {
    for (int k = 0; k < 12; ++k) {
      const double x = 8 * std::sqrt(2.0) * std::pow(k / 10.0, 1.75);
      level[k] = static_cast<float>(2 * sigma * x);
      value[k] = static_cast<float>(std::exp(-x));
    }
    level[12] = 131072;
    value[12] = 1.7371918e-12f;
  }
  float weight(double d) const {
    for (int k = 0; k < 12; ++k)
      if (level[k] <= d && d < level[k + 1])
        return static_cast<float>(value[k] + (d - level[k]) * (value[k + 1] - value[k]) / (level[k + 1] - level[k]));
    // Held at the value of the curve's end: 131072, or L_11 when that lies further out.
    return level[11] < 131072 ? value[12] : value[11];
  }
  static float finish(float v) { return v; }
};

// The upsampler written out one pixel at a time: returns every plane's buffer after the call.
template <class T>
std::vector<std::vector<T>> reference(std::vector<Plane<T>>& low, std::vector<Plane<T>>& high,
                                      std::vector<Plane<T>>& guides, float sigma) {
  const Ref<T> ref(sigma);
  const int w = std::min(high[0].w() / 2, low[0].w()), h = std::min(high[0].h() / 2, low[0].h());
  auto weight = [&](int py, int px, int qy, int qx) {
    double d = 0;
    if constexpr (std::is_same_v<T, float>) {
      float f = 0;
      for (auto& g : guides) f += std::fabs(g.at(px, py) - g.at(qx, qy));
      d = f;
    } else {
      for (auto& g : guides) d += std::abs(int(g.at(px, py)) - int(g.at(qx, qy)));
    }
    return ref.weight(d);
  };
  // Mean of four (position, value) neighbours of p.
  auto mean = [&](int py, int px, const std::pair<int, int> (&q)[4], const float (&s)[4]) {
    float acc = 0, sum = 0;
    for (int n = 0; n < 4; ++n) {
      const float wt = weight(py, px, q[n].first, q[n].second);
      const float prod = wt * s[n];
      acc += prod;
      sum += wt;
    }
    const float recip = 1.0f / sum;
    return ref.finish(acc * recip);
  };
  auto count = [](int half, int source, int offset) {
    const int n = std::min(half, source);
    return n <= 0 ? 0 : (offset + 2 * (n - 1) < half ? n : n - 1);
  };
  std::vector<std::vector<T>> out;
  for (std::size_t c = 0; c < low.size(); ++c) {
    Plane<T>& lo = low[c];
    Plane<T>& hi = high[c];
    std::vector<T> buf = hi.buffer();
    auto C = [&](int i, int j) {  // centre of cell (i, j)
      const float s[4] = {float(lo.at(j, i)), float(lo.at(j, i + 1)), float(lo.at(j + 1, i)), float(lo.at(j + 1, i + 1))};
      const std::pair<int, int> q[4] = {{2 * i, 2 * j}, {2 * i + 2, 2 * j}, {2 * i, 2 * j + 2}, {2 * i + 2, 2 * j + 2}};
      return mean(2 * i + 1, 2 * j + 1, q, s);
    };
    const int hh = hi.h() / 2, hw = hi.w() / 2;
    for (int y = 0; y < count(hh, lo.h(), 0); ++y)
      for (int x = 0; x < count(hw, lo.w(), 0); ++x) buf[hi.index(2 * x, 2 * y)] = lo.at(x, y);
    for (int i = 0; i < count(hh, h - 1, 1); ++i)
      for (int j = 0; j < count(hw, w - 1, 1); ++j) buf[hi.index(2 * j + 1, 2 * i + 1)] = static_cast<T>(C(i, j));
    for (int i = 0; i < count(hh, h - 1, 2) && i + 1 < h - 1; ++i)
      for (int j = 0; j < count(hw, w - 1, 1); ++j) {
        const float s[4] = {float(lo.at(j, i + 1)), float(lo.at(j + 1, i + 1)), C(i, j), C(i + 1, j)};
        const std::pair<int, int> q[4] = {{2 * i + 2, 2 * j}, {2 * i + 2, 2 * j + 2}, {2 * i + 1, 2 * j + 1}, {2 * i + 3, 2 * j + 1}};
        buf[hi.index(2 * j + 1, 2 * i + 2)] = static_cast<T>(mean(2 * i + 2, 2 * j + 1, q, s));
      }
    for (int i = 0; i < count(hh, h - 1, 1); ++i)
      for (int j = 0; j < count(hw, w - 1, 2) && j + 1 < w - 1; ++j) {
        const float s[4] = {float(lo.at(j + 1, i)), float(lo.at(j + 1, i + 1)), C(i, j), C(i, j + 1)};
        const std::pair<int, int> q[4] = {{2 * i, 2 * j + 2}, {2 * i + 2, 2 * j + 2}, {2 * i + 1, 2 * j + 1}, {2 * i + 1, 2 * j + 3}};
        buf[hi.index(2 * j + 2, 2 * i + 1)] = static_cast<T>(mean(2 * i + 1, 2 * j + 2, q, s));
      }
    out.push_back(std::move(buf));
  }
  return out;
}

struct Geometry {
  int lowW, lowH, highW, highH, planes, guides;
  int shrinkW = 0, shrinkH = 0;  // the output planes after the first are this much smaller
};

// Planes of a mottled picture with a few hard edges, in the sample type's range.
template <class T>
void paint(Plane<T>& p, std::mt19937& rng, double scale) {
  std::uniform_real_distribution<double> u(0, 1);
  const double edgeX = p.w() * u(rng), level = u(rng);
  for (int y = 0; y < p.h(); ++y)
    for (int x = 0; x < p.w(); ++x) {
      const double v = 0.15 * u(rng) + (x < edgeX ? level : 1 - level) * 0.6 + 0.1 * std::sin(0.3 * y);
      p.at(x, y) = static_cast<T>(std::clamp(v, 0.0, 1.0) * scale);
    }
}

template <class T>
void expectMatchesReference(const Geometry& g, float sigma, double scale, unsigned seed) {
  SCOPED_TRACE(testing::Message() << "low " << g.lowW << "x" << g.lowH << " high " << g.highW << "x" << g.highH
                                  << " planes " << g.planes << " guides " << g.guides);
  std::mt19937 rng(seed);
  std::vector<Plane<T>> low, high, guides;
  for (int c = 0; c < g.planes; ++c) {
    low.emplace_back(g.lowW, g.lowH, T(0), 1 + c, 2);
    paint(low.back(), rng, scale);
    const int shrink = c > 0;
    high.emplace_back(g.highW - shrink * g.shrinkW, g.highH - shrink * g.shrinkH, static_cast<T>(scale * 0.77), 2, 1);
  }
  for (int k = 0; k < g.guides; ++k) {
    guides.emplace_back(g.highW + k, g.highH, T(0), 3, 1);
    paint(guides.back(), rng, scale);
  }
  const auto expected = reference(low, high, guides, sigma);
  auto lp = pointers(low), hp = pointers(high), gp = pointers(guides);
  ASSERT_EQ(CUpSampleVL2X(lp.data(), hp.data(), g.planes, gp.data(), g.guides, sigma), 1);
  for (int c = 0; c < g.planes; ++c) {
    const std::vector<T> got = high[c].buffer();
    for (std::size_t i = 0; i < got.size(); ++i) {
      if constexpr (std::is_same_v<T, float>)
        ASSERT_NEAR(got[i], expected[c][i], 2e-5 * std::max(1.0f, std::fabs(expected[c][i]))) << "plane " << c << " at " << i;
      else
        ASSERT_EQ(got[i], expected[c][i]) << "plane " << c << " at " << i;
    }
  }
}

const Geometry kGeometries[] = {
    {3, 3, 6, 6, 1, 1},       {2, 2, 4, 4, 1, 0},    {7, 5, 14, 10, 2, 3},       {7, 5, 15, 11, 1, 4},
    {8, 9, 13, 17, 1, 2},     {1, 5, 2, 10, 1, 1},   {4, 4, 16, 16, 1, 1},       {9, 8, 18, 16, 2, 1, 4, 3},
    {120, 90, 240, 180, 3, 3}, {60, 200, 121, 401, 1, 2},
};

TEST(GuidedUpsample2x, MatchesTheDefinition) {
  unsigned seed = 1;
  for (const Geometry& g : kGeometries) {
    expectMatchesReference<uint8_t>(g, 9.0f, 255, seed++);
    expectMatchesReference<uint16_t>(g, 1024.0f, 12000, seed++);
    expectMatchesReference<float>(g, 5.0f, 100, seed++);
  }
  expectMatchesReference<uint8_t>({30, 20, 60, 40, 1, 3}, 40.0f, 255, seed++);
  expectMatchesReference<uint16_t>({30, 20, 60, 40, 2, 2}, 1024.0f, 65535, seed++);  // differences saturate
  expectMatchesReference<float>({30, 20, 60, 40, 1, 2}, 0.02f, 400000, seed++);      // past the last knot
}

// Which output pixels a call writes: the output starts at a value no mean can give.
std::set<std::pair<int, int>> writtenPixels(int lowW, int lowH, int highW, int highH) {
  Plane<uint8_t> low(lowW, lowH, 10), high(highW, highH, 255), guide(highW, highH, 0);
  for (int y = 0; y < lowH; ++y)
    for (int x = 0; x < lowW; ++x) low.at(x, y) = static_cast<uint8_t>(10 + 7 * x + 3 * y);
  GIMG<uint8_t>* l[] = {low.img.get()};
  GIMG<uint8_t>* hi[] = {high.img.get()};
  GIMG<uint8_t>* g[] = {guide.img.get()};
  EXPECT_EQ(CUpSampleVL2X(l, hi, 1, g, 1, 9.0f), 1);
  std::set<std::pair<int, int>> written;
  for (int y = 0; y < highH; ++y)
    for (int x = 0; x < highW; ++x)
      if (high.at(x, y) != 255) written.insert({y, x});
  return written;
}

TEST(GuidedUpsample2x, WritesTheDocumentedPixels) {
  using Set = std::set<std::pair<int, int>>;
  EXPECT_EQ(writtenPixels(3, 3, 6, 6), (Set{{0, 0}, {0, 2}, {2, 0}, {2, 2}, {1, 1}, {2, 1}, {1, 2}}));
  EXPECT_EQ(writtenPixels(2, 2, 4, 4), (Set{{0, 0}, {1, 1}}));
  EXPECT_EQ(writtenPixels(3, 3, 7, 7), writtenPixels(3, 3, 6, 6));
  EXPECT_EQ(writtenPixels(10, 8, 21, 17), writtenPixels(10, 8, 20, 16));
  // Exactly 2w x 2h: rows and columns 0 .. 2n - 4, less the odd columns of row 0 and the
  // odd rows of column 0.
  Set expected;
  for (int y = 0; y <= 2 * 8 - 4; ++y)
    for (int x = 0; x <= 2 * 10 - 4; ++x)
      if (!((y == 0 && x % 2) || (x == 0 && y % 2))) expected.insert({y, x});
  EXPECT_EQ(writtenPixels(10, 8, 20, 16), expected);
}

// Weighted mean of four 8-bit neighbours as the upsampler forms it.
float mean4(const float (&w)[4], const float (&s)[4]) {
  float acc = 0, sum = 0;
  for (int n = 0; n < 4; ++n) {
    const float p = w[n] * s[n];
    acc += p;
    sum += w[n];
  }
  const float recip = 1.0f / sum;
  return std::nearbyint(acc * recip);
}

TEST(GuidedUpsample2x, AGuideEdgePullsNewPixelsToTheirOwnSide) {
  // Low pixels 3 x 3; the guide is 0 left of output column 2 and 100 from it on: a
  // difference of 0 weighs 255, one of 100 weighs 1 (sigma 9).
  Plane<uint8_t> low(3, 3, 0), high(6, 6, 0), guide(6, 6, 0);
  const float lv[3][3] = {{10, 200, 30}, {50, 220, 60}, {70, 80, 90}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) low.at(x, y) = static_cast<uint8_t>(lv[y][x]);
  for (int y = 0; y < 6; ++y)
    for (int x = 2; x < 6; ++x) guide.at(x, y) = 100;
  GIMG<uint8_t>* l[] = {low.img.get()};
  GIMG<uint8_t>* hi[] = {high.img.get()};
  GIMG<uint8_t>* g[] = {guide.img.get()};
  ASSERT_EQ(CUpSampleVL2X(l, hi, 1, g, 1, 9.0f), 1);
  // Centre (1, 1) on the dark side: corners top-left, bottom-left, top-right, bottom-right.
  const float c00 = mean4({255, 255, 1, 1}, {10, 50, 200, 220});
  EXPECT_EQ(high.at(1, 1), c00);
  EXPECT_EQ(c00, 31.0f);  // (255 (10 + 50) + 200 + 220) / 512 = 30.7, rounded
  // Centre (1, 3) and the vertical midpoint (1, 2) on the bright side: the midpoint's
  // low neighbours above and below and the centre right of it weigh 255, the dark
  // centre left of it 1.
  const float c01 = mean4({255, 255, 255, 255}, {200, 220, 30, 60});
  EXPECT_EQ(high.at(2, 1), mean4({255, 255, 1, 255}, {200, 220, c00, c01}));
  // The horizontal midpoint (2, 1) on the dark side: low (1, 0) 255, low (1, 1) 1, the
  // centres above and below 255.
  const float c10 = mean4({255, 255, 1, 1}, {50, 70, 220, 80});
  EXPECT_EQ(high.at(1, 2), mean4({255, 1, 255, 255}, {50, 220, c00, c10}));

  // Without guides every neighbour weighs 255: plain means.
  Plane<uint8_t> plain(6, 6, 0);
  GIMG<uint8_t>* hp[] = {plain.img.get()};
  ASSERT_EQ(CUpSampleVL2X(l, hp, 1, nullptr, 0, 9.0f), 1);
  const float p00 = mean4({255, 255, 255, 255}, {10, 50, 200, 220});
  EXPECT_EQ(p00, 120.0f);
  EXPECT_EQ(plain.at(1, 1), p00);
  EXPECT_EQ(plain.at(2, 1), mean4({255, 255, 255, 255}, {200, 220, p00, c01}));
}

TEST(GuidedUpsample2x, WeightTablesAndCurve) {
  const std::vector<uint8_t> t8 = guidedup::weightTable8(9.0f);
  EXPECT_EQ(std::vector<uint8_t>(t8.begin(), t8.begin() + 5), (std::vector<uint8_t>{255, 241, 228, 215, 204}));
  EXPECT_EQ(t8[87], 2);
  EXPECT_TRUE(std::all_of(t8.begin() + 88, t8.end(), [](uint8_t v) { return v == 1; }));

  const std::vector<uint16_t> t16 = guidedup::weightTable16(1024.0f);
  EXPECT_EQ(std::vector<uint16_t>(t16.begin(), t16.begin() + 4), (std::vector<uint16_t>{65535, 65503, 65471, 65439}));
  EXPECT_EQ(t16[2048], 24108);
  EXPECT_EQ(t16[4096], 8869);
  EXPECT_GT(t16[21293], 1);
  EXPECT_TRUE(std::all_of(t16.begin() + 21294, t16.end(), [](uint16_t v) { return v == 1; }));
  // The saturated difference weighs 1 even where the formula gives more.
  const std::vector<uint16_t> flat = guidedup::weightTable16(1e7f);
  EXPECT_GT(flat[65534], 65000);
  EXPECT_EQ(flat[65535], 1);

  // The float curve: exp(-X_k) at 2 sigma X_k, linear between, and held at its last
  // value beyond the last knot (131072, or 2 sigma X_11 once that lies further out).
  const guidedup::WeightCurve curve(9.0f);
  EXPECT_FLOAT_EQ(curve(0.0f), 1.0f);
  EXPECT_FLOAT_EQ(curve(18 * 0.20118935f), 0.81775755f);
  EXPECT_FLOAT_EQ(curve(18 * 3.3635857f), 0.034610935f);
  EXPECT_NEAR(curve(9 * (0.67671758f + 1.3758376f)), (0.50828266f + 0.25262791f) / 2, 1e-6);
  EXPECT_NEAR(curve(18.0f), std::exp(-1.0f), 0.03);
  EXPECT_FLOAT_EQ(curve(131072.0f), 1.7371918e-12f);
  EXPECT_FLOAT_EQ(curve(1e9f), 1.7371918e-12f);
  const guidedup::WeightCurve wide(10000.0f);
  EXPECT_FLOAT_EQ(wide(20000 * 13.367253f), 1.5655811e-06f);
  EXPECT_FLOAT_EQ(wide(1e9f), 1.5655811e-06f);
  EXPECT_NEAR(wide(20000 * 2.2761977f), 0.10267387f, 1e-7);
  // Everywhere: the curve of the definition, for narrow and wide curves.
  for (float sigma : {1e-3f, 0.7f, 9.0f, 1024.0f, 10000.0f}) {
    const guidedup::WeightCurve c(sigma);
    const Ref<float> ref(sigma);
    for (double d = 1e-6; d < 1e7; d *= 1.0137) {
      const float df = static_cast<float>(d);
      ASSERT_NEAR(c(df), ref.weight(df), 1e-5 * ref.weight(df) + 1e-12) << "sigma " << sigma << " d " << df;
    }
  }
}

// Two guides that each step between the left and right low columns: the summed
// difference saturates (at 255 or 65535), against 0 for the corners on the centre's side.
template <class T>
void expectSaturatedDifference(float sigma, int step, float saturatedWeight, float expected) {
  SCOPED_TRACE(sizeof(T));
  constexpr float top = std::numeric_limits<T>::max();
  Plane<T> low(3, 3, 0), high(6, 6, 0), ga(6, 6, 5), gb(6, 6, 7);
  const float lv[3][3] = {{1, top, 0}, {3, top - 10, 0}, {0, 0, 0}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) low.at(x, y) = static_cast<T>(lv[y][x]);
  for (int y = 0; y < 6; ++y)
    for (int x = 2; x < 6; ++x) {
      ga.at(x, y) = static_cast<T>(5 + step);
      gb.at(x, y) = static_cast<T>(7 + step);
    }
  GIMG<T>* l[] = {low.img.get()};
  GIMG<T>* hi[] = {high.img.get()};
  GIMG<T>* g[] = {ga.img.get(), gb.img.get()};
  ASSERT_EQ(CUpSampleVL2X(l, hi, 1, g, 2, sigma), 1);
  const float w[4] = {top, top, saturatedWeight, saturatedWeight}, s[4] = {1, 3, top, top - 10};
  EXPECT_EQ(high.at(1, 1), mean4(w, s));
  EXPECT_EQ(high.at(1, 1), expected);
}

TEST(GuidedUpsample2x, SummedDifferencesSaturate) {
  expectSaturatedDifference<uint8_t>(200.0f, 200, 134, 87);  // weight 255 exp(-255 / 400) = 134.9
  expectSaturatedDifference<uint16_t>(1024.0f, 40000, 1, 3);  // (65535 (1 + 3) + 65535 + 65525) / 131072
}

// The signed member gives the unsigned member's results on planes shifted by 32768,
// shifted back, and leaves its input planes and the pixels it does not write alone.
TEST(GuidedUpsample2x, SignedMemberIsTheUnsignedOneShifted) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> u(0, 65535), small(-3000, 3000);
  for (const Geometry& g : {Geometry{3, 3, 6, 6, 1, 1}, Geometry{41, 23, 83, 46, 2, 3}}) {
    std::vector<Plane<short>> low, high, guides;
    std::vector<Plane<uint16_t>> ulow, uhigh, uguides;
    auto pair = [&](std::vector<Plane<short>>& sv, std::vector<Plane<uint16_t>>& uv, int w, int h, bool smooth) {
      sv.emplace_back(w, h, short(-7));
      uv.emplace_back(w, h, uint16_t(-7 + 32768));
      int base = u(rng);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const int v = smooth ? std::clamp(base + small(rng), 0, 65535) : u(rng);
          if (x == w / 2) base = u(rng);
          sv.back().at(x, y) = static_cast<short>(v - 32768);
          uv.back().at(x, y) = static_cast<uint16_t>(v);
        }
    };
    for (int c = 0; c < g.planes; ++c) {
      pair(low, ulow, g.lowW, g.lowH, false);
      high.emplace_back(g.highW, g.highH, short(-7));
      uhigh.emplace_back(g.highW, g.highH, uint16_t(-7 + 32768));
    }
    for (int k = 0; k < g.guides; ++k) pair(guides, uguides, g.highW, g.highH, true);
    std::vector<std::vector<short>> lowBefore, guidesBefore;
    for (auto& p : low) lowBefore.push_back(p.buffer());
    for (auto& p : guides) guidesBefore.push_back(p.buffer());
    auto sl = pointers(low), sh = pointers(high), sg = pointers(guides);
    auto ul = pointers(ulow), uh = pointers(uhigh), ug = pointers(uguides);
    ASSERT_EQ(CUpSampleVL2X(sl.data(), sh.data(), g.planes, sg.data(), g.guides, 1024.0f), 1);
    ASSERT_EQ(CUpSampleVL2X(ul.data(), uh.data(), g.planes, ug.data(), g.guides, 1024.0f), 1);
    for (int c = 0; c < g.planes; ++c) {
      const std::vector<short> got = high[c].buffer();
      const std::vector<uint16_t> want = uhigh[c].buffer();
      for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], static_cast<short>(want[i] - 32768)) << i;
      EXPECT_EQ(low[c].buffer(), lowBefore[c]);
    }
    for (int k = 0; k < g.guides; ++k) EXPECT_EQ(guides[k].buffer(), guidesBefore[k]);
  }
}

// Refused calls return 0 and write nothing.
TEST(GuidedUpsample2x, RefusedArgumentsWriteNothing) {
  Plane<uint8_t> low(5, 5, 40), high(10, 10, 7), guide(10, 10, 3), smallGuide(8, 10, 3), smallLow(4, 5, 40);
  GIMG<uint8_t>* g5[] = {guide.img.get(), guide.img.get(), guide.img.get(), guide.img.get(), guide.img.get()};
  GIMG<uint8_t>* l[] = {low.img.get(), smallLow.img.get()};
  GIMG<uint8_t>* hi[] = {high.img.get(), high.img.get()};
  GIMG<uint8_t>* none[] = {nullptr};
  GIMG<uint8_t>* sg[] = {smallGuide.img.get()};
  struct Case {
    const char* what;
    GIMG<uint8_t>** low;
    int planes;
    GIMG<uint8_t>** guides;
    int guideCount;
    float sigma;
  };
  const Case cases[] = {
      {"five guides", l, 1, g5, 5, 9.0f},           {"negative guide count", l, 1, g5, -1, 9.0f},
      {"no plane", l, 0, g5, 1, 9.0f},              {"null guide", l, 1, none, 1, 9.0f},
      {"null low plane", none, 1, g5, 1, 9.0f},     {"guide too small", l, 1, sg, 1, 9.0f},
      {"second low plane too small", l, 2, g5, 1, 9.0f}, {"sigma 0", l, 1, g5, 1, 0.0f},
      {"negative sigma", l, 1, g5, 1, -2.0f},      {"sigma NaN", l, 1, g5, 1, std::nanf("")},
  };
  const std::vector<uint8_t> before = high.buffer();
  for (const Case& c : cases) {
    EXPECT_EQ(CUpSampleVL2X(c.low, hi, c.planes, c.guides, c.guideCount, c.sigma), 0) << c.what;
    EXPECT_EQ(high.buffer(), before) << c.what;
  }
  // The other members refuse alike.
  Plane<float> fl(5, 5, 1), fh(10, 10, 2), fg(10, 10, 3);
  GIMG<float>* fp[] = {fl.img.get()};
  GIMG<float>* fhp[] = {fh.img.get()};
  GIMG<float>* fgp[] = {fg.img.get(), fg.img.get(), fg.img.get(), fg.img.get(), fg.img.get()};
  EXPECT_EQ(CUpSampleVL2X(fp, fhp, 1, fgp, 5, 9.0f), 0);
  EXPECT_EQ(CUpSampleVL2X(fp, fhp, 1, fgp, 1, std::numeric_limits<float>::infinity()), 0);
  EXPECT_EQ(fh.buffer(), std::vector<float>(fh.buffer().size(), 2.0f));
}

// A working plane that cannot be allocated ends the call before any output is written.
TEST(GuidedUpsample2x, AllocationFailureWritesNothing) {
  Plane<uint16_t> low(40, 30, 500), high(80, 60, 9), guide(80, 60, 100);
  GIMG<uint16_t>* l[] = {low.img.get()};
  GIMG<uint16_t>* hi[] = {high.img.get()};
  GIMG<uint16_t>* g[] = {guide.img.get()};
  const std::vector<uint16_t> before = high.buffer();
  const int failing = allocationFailuresLeaveDataAlone(
      [] { imgdetail::plainAllocationFails() = true; },
      [&] { CUpSampleVL2X(l, hi, 1, g, 1, 1024.0f); },
      [&] {
        imgdetail::plainAllocationFails() = false;
        return high.buffer() == before;
      });
  imgdetail::plainAllocationFails() = false;
  EXPECT_GT(failing, 0);
}

}  // namespace
