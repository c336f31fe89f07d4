#include "foundation/borders.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Fills an image's region with distinct values v(x, y, c) = 100 y + 10 x + c.
template <class T, int N>
void fillDistinct(IMG<T, N>& img) {
  for (int y = 0; y < img.roiHeight; ++y)
    for (int x = 0; x < img.roiWidth; ++x)
      for (int c = 0; c < N; ++c) img.roiRow(y)[x * N + c] = static_cast<T>(100 * y + 10 * x + c);
}

// Expected replication: pixel (x, y) takes the value of the pixel clamped into the inner
// rectangle [left, w - right) x [top, h - bottom).
template <class T, int N>
void expectReplicated(IMG<T, N>& img, int left, int top, int right, int bottom) {
  const int w = img.roiWidth, h = img.roiHeight;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int sx = std::clamp(x, std::max(left, 0), w - 1 - std::max(right, 0));
      const int sy = std::clamp(y, std::max(top, 0), h - 1 - std::max(bottom, 0));
      for (int c = 0; c < N; ++c)
        ASSERT_EQ(img.roiRow(y)[x * N + c], static_cast<T>(100 * sy + 10 * sx + c)) << x << "," << y << "," << c;
    }
}

template <class T, int N>
void checkPadReplicate() {
  struct Bands { int left, top, right, bottom; };
  for (Bands b : {Bands{0, 0, 0, 0}, Bands{2, 1, 3, 2}, Bands{0, 0, 1, 1}, Bands{-1, 2, 0, -4}}) {
    IMG<T, N> img(9, 7);
    img.shiftRoi(1, 1);  // work on a region that does not start at the block
    fillDistinct(img);
    const T outside = img.row(0)[0];
    padReplicate(&img, b.left, b.top, b.right, b.bottom);
    SCOPED_TRACE(testing::Message() << b.left << " " << b.top << " " << b.right << " " << b.bottom);
    expectReplicated(img, b.left, b.top, b.right, b.bottom);
    EXPECT_EQ(img.row(0)[0], outside);
    img.release();
  }
}

TEST(Borders, PadReplicateForEveryImageType) {
  checkPadReplicate<float, 1>();
  checkPadReplicate<float, 3>();
  checkPadReplicate<short, 1>();
  checkPadReplicate<unsigned short, 1>();
  checkPadReplicate<unsigned char, 1>();
}

TEST(Borders, BandsLargerThanTheRegionStayInside) {
  GIMG<float> img(4, 3);
  fillDistinct(img);
  padReplicate(&img, 10, 10, 10, 10);  // clipped: reads and writes stay within the region
  EXPECT_TRUE(img.guardIntact());
}

TEST(Borders, RawReplicationForms) {
  // 8-bit 3-byte pixels, one-pixel bands: corners take the diagonal inner pixel.
  const int w = 4, h = 3, step = 16;
  std::vector<uint8_t> rgb(step * h, 0);
  for (int x = 0; x < w; ++x)
    for (int c = 0; c < 3; ++c) rgb[step + 3 * x + c] = static_cast<uint8_t>(10 * x + c);
  replicateBufferBorder8uC3(rgb.data(), step, {w, h}, 1, 1, 1, 1);
  EXPECT_EQ(rgb[0], 10);         // (0, 0) <- (1, 1)
  EXPECT_EQ(rgb[2 * step + 3 * 3 + 2], 22);  // (3, 2) <- (2, 1), channel 2
  EXPECT_EQ(rgb[step + 3 * 1 + 1], 11);      // inner pixel unchanged

  std::vector<uint8_t> gray = {0, 0, 0, 0, 5, 0, 0, 0, 0};
  replicateBufferBorder8u(gray.data(), 3, {3, 3}, 1, 1, 1, 1);
  for (uint8_t v : gray) EXPECT_EQ(v, 5);

  std::vector<float> f = {0, 0, 0, 0, 1, 2, 0, 3, 4};
  replicateBufferBorder32f(f.data(), 12, {3, 3}, 1, 0, 1, 0);
  EXPECT_EQ(f, (std::vector<float>{1, 1, 2, 1, 1, 2, 3, 3, 4}));
}

TEST(Borders, CopyExtendRepeatsLastRowAndColumn) {
  GIMG<float> src(2, 2), dst(3, 3);
  src.row(0)[0] = 1, src.row(0)[1] = 2, src.row(1)[0] = 3, src.row(1)[1] = 4;
  EXPECT_EQ(copyExtend32f(&src, &dst), 1);
  const float expected[3][3] = {{1, 2, 2}, {3, 4, 4}, {3, 4, 4}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(dst.row(y)[x], expected[y][x]) << x << "," << y;
  // Into a smaller destination only the overlap is copied.
  GIMG<float> small(1, 1);
  EXPECT_EQ(copyExtend32f(&src, &small), 1);
  EXPECT_EQ(small.row(0)[0], 1);
  EXPECT_TRUE(small.guardIntact());
}

// Band copies: the four bands come from the source, the inside of the destination
// stays as it was.
TEST(Borders, BandCopiesLeaveTheInside) {
  const int w = 7, h = 6;
  GIMG<unsigned short> s16(w, h), d16(w, h);
  GIMG<unsigned char> s8(w, h), d8(w, h);
  GIMG<short> ss(w, h), ds(w, h);
  GIMG<float> sf(w, h), df(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      s16.row(y)[x] = 1, d16.row(y)[x] = 0;
      s8.row(y)[x] = 1, d8.row(y)[x] = 0;
      ss.row(y)[x] = 1, ds.row(y)[x] = 0;
      sf.row(y)[x] = 1, df.row(y)[x] = 0;
    }
  copyBorderBands16u(&s16, &d16, 2, 1);
  copyBorderBands8u(&s8, &d8, 2, 1);
  copyBorderBands16s(&ss, &ds, 2, 1);
  copyBorderBands32f(&sf, &df, 1, 1, 2, 2);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int inBand = y < 1 || y >= h - 1 || x < 2 || x >= w - 2;
      ASSERT_EQ(d16.row(y)[x], inBand) << x << "," << y;
      ASSERT_EQ(d8.row(y)[x], inBand);
      ASSERT_EQ(ds.row(y)[x], inBand);
      ASSERT_EQ(df.row(y)[x], inBand);
    }
  // copyBorderBands32f skips bands of 0 or less; only the top band here.
  GIMG<float> df2(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) df2.row(y)[x] = 0;
  copyBorderBands32f(&sf, &df2, 2, 0, -1, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) ASSERT_EQ(df2.row(y)[x], y < 2) << x << "," << y;
}

TEST(Borders, RawBandCopyAndBandFill) {
  const int w = 5, h = 4;
  std::vector<int16_t> src(w * h, -7), dst(w * h, 0);
  copyBufferBorderBands16s(src.data(), w * 2, dst.data(), w * 2, {w, h}, 1, 1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      EXPECT_EQ(dst[y * w + x], (y == 0 || y == h - 1 || x == 0 || x == w - 1) ? -7 : 0);

  GIMG<unsigned char> img(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.row(y)[x] = 1;
  setBorderBands8u(&img, 9, 2, 1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      EXPECT_EQ(img.row(y)[x], (y == 0 || y == h - 1 || x < 2 || x >= w - 2) ? 9 : 1);
  EXPECT_TRUE(img.guardIntact());
}

}  // namespace
