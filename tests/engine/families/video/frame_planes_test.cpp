/*
 * Checks a frame's export to packed ARGB, with scaling, colour conversion and noise, and its
 * in-place median and noise filters, for 8-bit and 16-bit samples. Tests fill the planes from a
 * formula, call an operation directly and compare with the formula, an independent computation or
 * a bound. These calls return 0 on success and FRAME_ERR_PLANE for an unusable plane or mode.
 */
#include "families/video/frame_planes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "families/video/frame_colour8.h"

namespace {

template <class T>
class TestFrame : public CFrameP<T> {
 public:
  // Only planeCount follows count; the whole planes array is allocated either way, so the
  // two-plane tests check the count and not a missing buffer.
  TestFrame(int w, int h, int count = 3) {
    this->planeCount = count;
    for (auto& p : this->planes) allocPlaneImage(&p, w, h);
  }
  void fill(int (*fn)(int c, int x, int y)) {
    for (int c = 0; c < 3; ++c)
      for (int y = 0; y < this->planes[c].size.height; ++y)
        for (int x = 0; x < this->planes[c].size.width; ++x) this->planes[c].row(y)[x] = static_cast<T>(fn(c, x, y));
  }
  T at(int c, int x, int y) const { return this->planes[c].row(y)[x]; }

 protected:
  int computeFrame() override { return 0; }
};

template <class S>
struct Argb {
  int w, h, stride;
  std::vector<S> px;
  // stride is in bytes with 16 of padding, while px counts samples, hence the division by
  // sizeof(S). 13 columns of uint8_t give 13 x 4 + 16 = 68.
  Argb(int w_, int h_) : w(w_), h(h_), stride(w_ * 4 * static_cast<int>(sizeof(S)) + 16), px(static_cast<size_t>(stride / sizeof(S)) * h_, 0xAB) {}
  S* data() { return px.data(); }
  S at(int x, int y, int s) const { return px[static_cast<size_t>(y) * (stride / sizeof(S)) + 4 * x + s]; }
};

int pattern(int c, int x, int y) { return 16 + (c * 70 + x * 13 + y * 7 + (x * y) % 23) % 220; }

TEST(FrameConvertARGB, SameSizeWritesConvertedOrRawPlanesAndKeepsAlpha) {
  TestFrame<uint8_t> f(13, 9);
  f.fill(pattern);
  for (int convert : {0, 1}) {
    Argb<uint8_t> buf(13, 9);
    ASSERT_EQ(f.convertARGB(buf.data(), buf.stride, 13, 9, static_cast<uint8_t>(convert), 0), 0);
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 13; ++x) {
        uint8_t rgb[3] = {f.at(0, x, y), f.at(1, x, y), f.at(2, x, y)};
        if (convert) vcolour::yCbCr601ToRgb(rgb[0], rgb[1], rgb[2], &rgb[0], &rgb[1], &rgb[2]);
        ASSERT_EQ(buf.at(x, y, 0), 0xAB);
        for (int c = 0; c < 3; ++c) ASSERT_EQ(buf.at(x, y, c + 1), rgb[c]) << x << "," << y << " c" << c;
      }
  }
  TestFrame<uint8_t> two(13, 9, 2);
  Argb<uint8_t> buf(13, 9);
  EXPECT_EQ(two.convertARGB(buf.data(), buf.stride, 13, 9, 1, 0), FRAME_ERR_PLANE);
  TestFrame<uint8_t> smallChroma(13, 9);
  freePlaneImage(&smallChroma.planes[2]);
  allocPlaneImage(&smallChroma.planes[2], 13, 8);  // would be read beyond its last row
  // The requested 20 x 20 exceeds this 13 x 9 buffer, so the refusal has to come before the first
  // write.
  EXPECT_EQ(smallChroma.convertARGB(buf.data(), buf.stride, 20, 20, 1, 0), FRAME_ERR_PLANE);
  EXPECT_EQ(buf.at(0, 0, 1), 0xAB);
}

TEST(FrameConvertARGB, ShrinkingPicksLanczosAtHalfAndAveragingBelow) {
  // A spike on a flat frame: Lanczos rings below the background, averaging never does.
  TestFrame<uint8_t> f(40, 40);
  f.fill([](int, int x, int y) { return x == 20 && y == 20 ? 255 : 100; });
  auto minimum = [&](int w) {
    Argb<uint8_t> buf(w, w);
    EXPECT_EQ(f.convertARGB(buf.data(), buf.stride, w, w, 0, 0), 0);
    int m = 255;
    for (int y = 0; y < w; ++y)
      for (int x = 0; x < w; ++x) m = std::min<int>(m, buf.at(x, y, 1));
    return m;
  };
  // 20 / 40 = 0.5 still takes Lanczos, 18 / 40 = 0.45 averages. An average of 100s and one 255
  // cannot fall below 100.
  EXPECT_LT(minimum(20), 100);  // factor 0.5
  EXPECT_EQ(minimum(18), 100);  // factor 0.45
}

TEST(FrameConvertARGB, NoiseIsRepeatableSeededByIndexAndLeavesAlpha) {
  TestFrame<uint8_t> f(64, 48);
  f.fill([](int, int, int) { return 128; });
  f.index = 7;
  Argb<uint8_t> a(64, 48), b(64, 48), c(64, 48);
  ASSERT_EQ(f.convertARGB(a.data(), a.stride, 64, 48, 0, 0x10A), 0);  // low 8 bits: 10
  ASSERT_EQ(f.convertARGB(b.data(), b.stride, 64, 48, 0, 0x10A), 0);
  EXPECT_EQ(a.px, b.px);
  // The level stays 10, since 0x10A and 10 share their low 8 bits, so only the index can change
  // the noise.
  f.index = 8;
  ASSERT_EQ(f.convertARGB(c.data(), c.stride, 64, 48, 0, 10), 0);
  EXPECT_NE(a.px, c.px);
  double sum2 = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      ASSERT_EQ(a.at(x, y, 0), 0xAB);
      for (int s = 1; s <= 3; ++s) sum2 += std::pow(a.at(x, y, s) - 128.0, 2);
    }
  EXPECT_NEAR(std::sqrt(sum2 / (64 * 48 * 3)), 10.0, 0.5);
}

TEST(FrameConvertARGB, SixteenBitNegativesNeverReachTheBuffer) {
  TestFrame<int16_t> f(30, 20);
  // A third of the samples are -500, which a plain cast would store as 65036.
  f.fill([](int c, int x, int y) { return (x + y + c) % 3 == 0 ? -500 : 20000 + 100 * x; });
  Argb<uint16_t> same(30, 20);
  ASSERT_EQ(f.convertARGB(same.data(), same.stride, 30, 20, 0, 300), 0);
  Argb<uint16_t> big(45, 30);
  // Has to run before the loop below, because resizing changes the source planes and that loop
  // checks them.
  ASSERT_EQ(f.convertARGB(big.data(), big.stride, 45, 30, 1, 0), 0);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) {
      for (int s = 1; s <= 3; ++s) ASSERT_LT(same.at(x, y, s), 32768);  // read as signed: not negative
      ASSERT_EQ(same.at(x, y, 0), 0xAB);
      for (int c = 0; c < 3; ++c) ASSERT_GE(f.at(c, x, y), 0);  // the resize cleared the frame
    }
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 45; ++x)
      for (int s = 1; s <= 3; ++s) ASSERT_LE(big.at(x, y, s), 32767);
}

// Median of a cross of arm r or a square of 2r + 1 around (x, y), rows `rs` apart.
int refMedian(const TestFrame<uint8_t>& f, int x, int y, int r, bool square, int rs) {
  std::vector<int> v;
  for (int dy = -r; dy <= r; ++dy)
    for (int dx = -r; dx <= r; ++dx)
      if (square || dx == 0 || dy == 0) v.push_back(f.at(0, x + dx, y + dy * rs));
  // The count is odd, 4r + 1 for a cross and (2r + 1) squared for a square, so the middle element
  // is the exact median: the 25th of 49 for mode 3.
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

TEST(FrameMedianPlane, ModesNeighbourhoodsAndFields) {
  struct Case {
    int mode, r, fieldwise;
    bool square;
  };
  for (const Case& k : {Case{1, 1, 0, false}, Case{2, 2, 0, false}, Case{3, 3, 0, true}, Case{1, 1, 1, false}}) {
    const int h = k.fieldwise ? 10 : 16;
    TestFrame<uint8_t> f(16, h), orig(16, h);
    auto noisy = [](int, int x, int y) { return (x * 97 + y * 61 + x * y * 13) % 256; };
    f.fill(noisy);
    orig.fill(noisy);
    ASSERT_EQ(f.medianFilterPlane(0, k.mode, k.fieldwise), 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < 16; ++x) {
        // Pixels closer than r to an edge keep their value. Field-wise, the neighbours above and
        // below are two rows off, in the same field: row 4 uses rows 2 and 6.
        bool inner = x >= k.r && x < 16 - k.r;
        if (k.fieldwise)
          inner = inner && y >= 2 && y <= 5;  // height 10: rows 2, 4 and 3, 5
        else
          inner = inner && y >= k.r && y < h - k.r;
        const int want = inner ? refMedian(orig, x, y, k.r, k.square, k.fieldwise ? 2 : 1) : orig.at(0, x, y);
        ASSERT_EQ(f.at(0, x, y), want) << "mode " << k.mode << " at " << x << "," << y;
      }
  }
  TestFrame<uint8_t> f(16, 16, 2);
  f.fill(pattern);
  // Mode 0 is accepted and does nothing; mode 4, and plane 2 of a two-plane frame, are refused
  // with plane 0 left alone.
  EXPECT_EQ(f.medianFilterPlane(0, 0, 0), 0);
  EXPECT_EQ(f.medianFilterPlane(0, 4, 0), FRAME_ERR_PLANE);
  EXPECT_EQ(f.medianFilterPlane(2, 1, 0), FRAME_ERR_PLANE);
  EXPECT_EQ(f.addPlaneNoise(2, 5), FRAME_ERR_PLANE);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(f.at(0, x, y), pattern(0, x, y));
}

TEST(FramePlaneNoise, SeededByIndexAndSaturated) {
  TestFrame<int16_t> a(32, 32), b(32, 32);
  auto high = [](int, int x, int) { return x < 16 ? 32767 : 0; };
  a.fill(high);
  b.fill(high);
  a.index = b.index = 12;
  ASSERT_EQ(a.addPlaneNoise(1, 2000), 0);
  ASSERT_EQ(b.addPlaneNoise(1, 2000), 0);
  // Of 1024 samples, nearly all of the 512 at 0 change and about half of the 512 at 32767 stay
  // there, so about 768 change. Were values below 0 cut to 0, some 256 more would stay and the 700
  // limit would fail.
  int changed = 0, atMax = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      ASSERT_EQ(a.at(1, x, y), b.at(1, x, y));
      ASSERT_EQ(a.at(0, x, y), 32767 * (x < 16));  // other planes untouched
      changed += a.at(1, x, y) != high(1, x, y);
      atMax += x < 16 && a.at(1, x, y) == 32767;
    }
  EXPECT_GT(changed, 700);  // upper samples pushed up stay at the maximum
  EXPECT_GT(atMax, 150);  // about half the upper samples saturate
}

}  // namespace
