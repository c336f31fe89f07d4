/*
 * Exercises small plane helpers: size and rectangle records, complex arithmetic, scaling with a
 * histogram, tapering outside a rectangle, and moving blocks between packed host pixels and float
 * planes. Planes are passed as a pointer with a step in bytes and a size. Expected values are
 * worked out by hand, and most of them sit at borders, where clipping, saturation or the end of a
 * fade takes effect.
 */
#include <gtest/gtest.h>

#include <vector>

#include "families/filters/complex_planes.h"
#include "foundation/host_block_planes.h"
#include "foundation/plane_histogram.h"
#include "families/filters/plane_taper.h"
#include "foundation/size_rect.h"

namespace {

TEST(SizeRect, RecordsAndPowersOfTwo) {
  IppiSize s;
  makeSize(&s, 3, 4);
  IppiRect r;
  makeRectAtSize(&r, 1, 2, &s);
  EXPECT_EQ(r.x, 1);
  EXPECT_EQ(r.height, 4);
  struct Case {
    int n, log2;
    uint32_t pow2;
  } cases[] = {{-5, 0, 1}, {0, 0, 1}, {1, 0, 1}, {2, 1, 2}, {5, 3, 8}, {128, 7, 128}, {129, 8, 256},
               {0x40000001, 31, 0x80000000u}, {0x7fffffff, 31, 0x80000000u}};
  for (const Case& c : cases) {
    EXPECT_EQ(ceilLog2(c.n), c.log2) << c.n;
    EXPECT_EQ(ceilPow2(c.n), c.pow2) << c.n;
  }
}

TEST(ComplexPlanes, InterleavingAndProducts) {
  const IppiSize size{2, 1};
  const float real[2] = {2, -3};
  float cplx[4];
  // Steps count bytes: 8 for two floats, 16 for two complex values.
  realToComplex32f(real, 8, cplx, 16, &size);
  EXPECT_EQ(cplx[2], -3.f);
  EXPECT_EQ(cplx[3], 0.f);
  const float c2[4] = {1, 2, 3, 4};
  float prod[4];
  // The products are (2, 4) and (-9, -12).
  complexMultiply32f(real, 8, c2, 16, prod, 16, &size);
  EXPECT_EQ(prod[1], 4.f);
  EXPECT_EQ(prod[3], -12.f);
  // Multiplies in place by the same reals once more, so the last value becomes -12 * -3 = 36.
  scaleComplexByReal32f(real, 8, prod, 16, &size);
  EXPECT_EQ(prod[3], 36.f);
  float re[2], im[2];
  complexRealPart32f(c2, 16, re, 8, &size);
  complexImagPart32f(c2, 16, im, 8, &size);
  EXPECT_EQ(re[1], 3.f);
  EXPECT_EQ(im[1], 4.f);
}

TEST(PlaneHistogram, TruncatesAndAccumulates) {
  float src[3] = {0.9999f, 1.0f, 2.0f};
  uint8_t dst[3];
  uint32_t hist[256] = {};
  hist[254] = 5;
  const IppiSize size{3, 1};
  // 0.9999 * 255 = 254.97 is cut to 254, and 510 saturates to 255. Counts are added to what the
  // histogram already holds, so bin 254 goes from 5 to 6.
  scaleToHistogram8u(src, 12, &size, hist, dst, 3, 255.f);
  EXPECT_EQ(dst[0], 254);
  EXPECT_EQ(dst[1], 255);
  EXPECT_EQ(dst[2], 255);
  EXPECT_EQ(hist[254], 6u);
  EXPECT_EQ(hist[255], 2u);
  EXPECT_FLOAT_EQ(src[2], 510.f);  // scaled in place

  uint8_t table[256];
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i / 2);
  // Source and destination are the same row here, so the lookup must work in place.
  applyLut8u(dst, 3, dst, 3, &size, table);
  EXPECT_EQ(dst[0], 127);
}

TEST(PlaneTaper, RealTableFadesRowsThenColumns) {
  const IppiSize size{128, 128};
  std::vector<float> p(128 * 128, 1.0f);
  // The inner rectangle spans 16 to 111 in both directions, which leaves a border 16 pixels wide,
  // as long as the fade.
  const IppiRect inner{16, 16, 96, 96};
  taperOutsideRect32f(p.data(), 128 * 4, &size, &inner, 16);
  auto at = [&](int x, int y) { return p[y * 128 + x]; };
  EXPECT_FLOAT_EQ(at(64, 15), 0.9961f);
  EXPECT_FLOAT_EQ(at(64, 0), 0.0f);
  EXPECT_FLOAT_EQ(at(64, 112), 0.9961f);
  EXPECT_FLOAT_EQ(at(64, 127), 0.0f);
  EXPECT_FLOAT_EQ(at(15, 64), 0.9961f);
  EXPECT_FLOAT_EQ(at(112, 64), 0.9961f);
  EXPECT_FLOAT_EQ(at(15, 15), 0.9961f * 0.9961f);  // corner receives both
  EXPECT_FLOAT_EQ(at(0, 0), 0.0f);
  EXPECT_FLOAT_EQ(at(64, 64), 1.0f);
  // The table index is the distance from the first pixel outside: column 15 has index 0 and column
  // 8 has index 7.
  EXPECT_FLOAT_EQ(at(8, 64), kTaperTable[7]);
}

TEST(PlaneTaper, ShortFadeReachesOneColumnFurtherThanRows) {
  const IppiSize size{12, 12};
  std::vector<float> p(144, 1.0f);
  const IppiRect inner{6, 6, 2, 2};
  // The inner rectangle covers 6 and 7 and the fade length n is 2. Rows 5 and 4 take table values
  // and row 3 is already zero, whereas columns 5, 4 and 3 take table values and column 2 is the
  // first zero.
  taperOutsideRect32f(p.data(), 12 * 4, &size, &inner, 2);
  EXPECT_FLOAT_EQ(p[3 * 12 + 6], 0.0f);           // row k = 2: k < n fails
  EXPECT_FLOAT_EQ(p[6 * 12 + 3], kTaperTable[2]);  // column k = 2: k <= n holds
  EXPECT_FLOAT_EQ(p[6 * 12 + 2], 0.0f);
}

TEST(PlaneTaper, ComplexLinearFadeOnAllSides) {
  const IppiSize size{12, 12};
  std::vector<float> p(12 * 12 * 2, 1.0f);
  const IppiRect inner{4, 4, 4, 4};
  // The factor drops by 0.25 per pixel of distance, 0.75 for the first one outside and 0 from the
  // fourth, and applies to both the real and the imaginary part.
  taperOutsideRectComplex32f(p.data(), 12 * 8, &size, &inner, 0.25f);
  auto re = [&](int x, int y) { return p[2 * (y * 12 + x)]; };
  auto im = [&](int x, int y) { return p[2 * (y * 12 + x) + 1]; };
  EXPECT_FLOAT_EQ(re(5, 3), 0.75f);
  EXPECT_FLOAT_EQ(im(5, 3), 0.75f);
  EXPECT_FLOAT_EQ(re(5, 8), 0.75f);
  EXPECT_FLOAT_EQ(re(3, 5), 0.75f);
  EXPECT_FLOAT_EQ(im(8, 5), 0.75f);
  EXPECT_FLOAT_EQ(re(5, 0), 0.0f);  // fourth row away
  EXPECT_FLOAT_EQ(re(11, 5), 0.0f);
  EXPECT_FLOAT_EQ(re(5, 5), 1.0f);
}

// 4-byte host pixels: byte 0 unused, bytes 1..3 hold channel values.
struct Host4 {
  int w, h;
  std::vector<uint8_t> px;
  Host4(int w_, int h_) : w(w_), h(h_), px(w_ * h_ * 4) {
    // Row, column and channel can be read off the value. It wraps at 256, which happens in an 8 x
    // 6 host for channel 2 at (6, 5); the checks below stay clear of that.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) px[(y * w + x) * 4 + c + 1] = static_cast<uint8_t>(10 * y + x + 100 * c);
    // The marker in byte 0 shows whether an export writes to the unused byte.
    for (int i = 0; i < w * h; ++i) px[4 * i] = 0xEE;
  }
};

TEST(HostBlockPlanes, ImportClipsAndReplicatesEdges) {
  Host4 host(8, 6);
  PlaneImage3<float> dst = makePlaneImage3<float>(6, 4);
  PlaneImage<uint8_t> work;
  // block at (-3, 4): columns 0..2 repeat host column 0, rows 2..3 repeat host row 5
  ASSERT_EQ(importHostPlanes8u(host.px.data(), 8 * 4, 8, 6, -3, 4, &dst, &work), 1);
  EXPECT_EQ(work.size.width, 6);
  for (int x = 0; x < 3; ++x) EXPECT_EQ(dst.row(0, 0)[x], 40.f);
  EXPECT_EQ(dst.row(0, 0)[3], 40.f);
  EXPECT_EQ(dst.row(0, 0)[4], 41.f);
  // Block column 5 is host column 2, because the block starts at -3, and block row 1 is host row
  // 5.
  EXPECT_EQ(dst.row(2, 1)[5], 252.f);  // 10 x 5 + 2 + 200
  EXPECT_EQ(dst.row(1, 3)[5], 152.f);  // bottom padding repeats row 5
  EXPECT_EQ(dst.row(0, 3)[0], 50.f);   // corner from host (0, 5)

  // A null host and a block wholly beside the image both return 0.
  EXPECT_EQ(importHostPlanes8u(nullptr, 32, 8, 6, 0, 0, &dst, &work), 0);
  EXPECT_EQ(importHostPlanes8u(host.px.data(), 32, 8, 6, 8, 0, &dst, &work), 0);  // misses the image
  freePlaneImage3(&dst);
  freePlaneImage(&work);
}

TEST(HostBlockPlanes, Import16BitKeepsValuesUnscaled) {
  std::vector<uint16_t> host(4 * 3 * 2, 0);
  // Sample 3 of each pixel is channel 2. The values lie above the int16 range, so a signed
  // conversion would show.
  for (int i = 0; i < 6; ++i) host[4 * i + 3] = static_cast<uint16_t>(60000 + i);
  PlaneImage3<float> dst = makePlaneImage3<float>(4, 2);
  PlaneImage<uint16_t> work;
  ASSERT_EQ(importHostPlanes16u(host.data(), 3 * 8, 3, 2, 0, 0, &dst, &work), 1);
  EXPECT_EQ(dst.row(2, 1)[2], 60005.f);
  EXPECT_EQ(dst.row(2, 1)[3], 60005.f);  // right padding
  freePlaneImage3(&dst);
  freePlaneImage(&work);
}

TEST(HostBlockPlanes, ExportClipsAndLeavesByteZero) {
  Host4 host(4, 4);
  PlaneImage3<float> src = makePlaneImage3<float>(4, 4);
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) src.row(c, y)[x] = c == 0 ? 2.5f : (c == 1 ? 300.f : -4.f);
  PlaneImage<uint8_t> work;
  allocPlaneImage(&work, 4, 4);
  // The block starts at column 4 of a host four columns wide, so nothing is exported.
  EXPECT_EQ(exportHostPlanes8u(&src, 1, 1, host.px.data(), 16, 4, 4, 4, 0, 2, 2, &work), 0);
  EXPECT_EQ(host.px[1], 0);  // untouched
  // The 3 x 3 block at (2, 2) is cut to the 2 x 2 pixels that lie inside the host.
  ASSERT_EQ(exportHostPlanes8u(&src, 1, 1, host.px.data(), 16, 4, 4, 2, 2, 3, 3, &work), 1);
  const uint8_t* p = &host.px[(2 * 4 + 3) * 4];
  EXPECT_EQ(p[0], 0xEE);
  EXPECT_EQ(p[1], 2);
  EXPECT_EQ(p[2], 255);
  EXPECT_EQ(p[3], 0);
  // Still the initial value 10 * 1 + 3.
  EXPECT_EQ(host.px[(1 * 4 + 3) * 4 + 1], 13);  // row 1 outside the block
  PlaneImage<uint8_t> small;
  allocPlaneImage(&small, 2, 2);
  // The block fits the host this time, but a 2 x 2 work plane cannot hold 3 x 3 pixels.
  EXPECT_EQ(exportHostPlanes8u(&src, 1, 1, host.px.data(), 16, 4, 4, 0, 0, 3, 3, &small), 0);
  freePlaneImage3(&src);
  freePlaneImage(&work);
  freePlaneImage(&small);
}

}  // namespace
