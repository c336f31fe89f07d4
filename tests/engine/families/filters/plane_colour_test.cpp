/*
 * Exercises two families of colour conversion, YUV with packed RGB pixels and YCbCr 601 on
 * separate planes or four-sample pixels, plus the release of a four-plane record. Constant or
 * hand-picked pixels go in, and the results are compared with values worked out from the matrix.
 * Saturation limits, rectangles that do not fit and samples that must stay untouched get cases of
 * their own. Records allocated by the tests or by the conversions are freed at the end of the
 * test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "foundation/plane_fill.h"
#include "families/filters/ycbcr601_planes.h"
#include "families/filters/yuv_planes.h"

namespace {

// Builds an image with one constant value per plane. The plane records share the memory of p, so
// filling them fills p; the caller has to free the result.
PlaneImage3<int16_t> yuvPixel(int w, int h, int16_t y, int16_t u, int16_t v) {
  PlaneImage3<int16_t> p = makePlaneImage3<int16_t>(w, h);
  PlaneImage<int16_t> p0 = p.plane(0), p1 = p.plane(1), p2 = p.plane(2);
  setPlaneImage(y, &p0);
  setPlaneImage(u, &p1);
  setPlaneImage(v, &p2);
  return p;
}

TEST(YuvPlanes, SixteenBitFrontEndsClampAndSaturate) {
  struct Case {
    int16_t y, u, v;
    int wantU[3];  // unsigned form R, G, B
    int wantS[3];  // signed form
  } cases[] = {
      {16000, 0, 0, {16000, 16000, 16000}, {16000, 16000, 16000}},
      {32000, 0, 2000, {32767, 30838, 32000}, {32767, 30838, 32000}},  // R = 34280 clamped
      {0, 0, 1000, {1140, 0, 0}, {1140, -581, 0}},                    // negative G
  };
  for (const Case& c : cases) {
    PlaneImage3<int16_t> yuv = yuvPixel(3, 2, c.y, c.u, c.v);
    const IppiRect whole{0, 0, 3, 2};
    // Left empty on purpose: the conversion allocates its destination.
    PlaneImage<Packed3<uint16_t>> u;
    PlaneImage<Packed3<int16_t>> s;
    EXPECT_EQ(yuvToRgbPlanes(&yuv, &u, &whole), 1);
    EXPECT_EQ(yuvToRgbPlanes(&yuv, &s, &whole), 1);
    for (int ch = 0; ch < 3; ++ch) {
      EXPECT_EQ(u.row(1)[2].c[ch], c.wantU[ch]) << c.y << "," << c.v << " ch " << ch;
      EXPECT_EQ(s.row(1)[2].c[ch], c.wantS[ch]) << c.y << "," << c.v << " ch " << ch;
    }
    freePlaneImage3(&yuv);
    freePlaneImage(&u);
    freePlaneImage(&s);
  }
}

TEST(YuvPlanes, OutsideTheRectangleTheDestinationIsZero) {
  PlaneImage3<int16_t> yuv = yuvPixel(4, 3, 16000, 0, 0);
  const IppiRect part{1, 1, 2, 1};
  PlaneImage<Packed3<uint16_t>> rgb;
  EXPECT_EQ(yuvToRgbPlanes(&yuv, &rgb, &part), 1);
  EXPECT_EQ(rgb.row(1)[1].c[0], 16000);
  EXPECT_EQ(rgb.row(0)[0].c[0], 0);
  EXPECT_EQ(rgb.row(2)[3].c[2], 0);
  // Columns 1 to 4 reach past a width of 4. The 16-bit form still returns 1 but leaves the
  // destination all zero, so the return value does not show that pixels were converted.
  const IppiRect tooWide{1, 0, 4, 1};
  EXPECT_EQ(yuvToRgbPlanes(&yuv, &rgb, &tooWide), 1);
  EXPECT_EQ(rgb.row(1)[1].c[0], 0);

  PlaneImage3<int16_t> back;
  EXPECT_EQ(rgbToYuvPlanes(&rgb, &back, &part), 1);
  EXPECT_EQ(back.row(0, 0)[0], 0);
  freePlaneImage3(&yuv);
  freePlaneImage3(&back);
  freePlaneImage(&rgb);
}

TEST(YuvPlanes, FloatKernelsRejectRectanglesThatDoNotFit) {
  PlaneImage3<float> yuv = makePlaneImage3<float>(4, 4);
  PlaneImage<Packed3<float>> rgb;
  allocPlaneImage(&rgb, 3, 4);
  rgb.row(0)[0].c[0] = 42.f;
  // In turn: wider than the 3-column rgb, past its right edge, a negative start, and an empty
  // width. The second one fits yuv, so both images have to be checked.
  for (IppiRect r : {IppiRect{0, 0, 4, 4}, IppiRect{1, 0, 3, 1}, IppiRect{-1, 0, 2, 2}, IppiRect{0, 0, 0, 2}}) {
    EXPECT_EQ(yuvToRgbPlanes32f(&yuv, &rgb, &r), 0);
    EXPECT_EQ(rgbToYuvPlanes32f(&rgb, &yuv, &r), 0);
  }
  // The marker is still there, so the refused calls wrote nothing to this pixel.
  EXPECT_EQ(rgb.row(0)[0].c[0], 42.f);
  freePlaneImage3(&yuv);
  freePlaneImage(&rgb);
}

TEST(YuvPlanes, RoundTripAndInPlaceForm) {
  PlaneImage<Packed3<uint16_t>> rgb;
  allocPlaneImage(&rgb, 2, 1);
  rgb.row(0)[0] = {{30000, 2000, 10000}};
  rgb.row(0)[1] = {{100, 20000, 5000}};
  const IppiRect whole{0, 0, 2, 1};
  PlaneImage3<int16_t> yuv;
  EXPECT_EQ(rgbToYuvPlanes(&rgb, &yuv, &whole), 1);
  EXPECT_EQ(yuv.row(0, 0)[0], 11284);  // 0.299 x 30000 + 0.587 x 2000 + 0.114 x 10000
  PlaneImage<Packed3<uint16_t>> back;
  EXPECT_EQ(yuvToRgbPlanes(&yuv, &back, &whole), 1);
  // Integer planes and rounded coefficients make the way back inexact, hence the wide tolerance of
  // 60.
  for (int x = 0; x < 2; ++x)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(back.row(0)[x].c[c], rgb.row(0)[x].c[c], 60) << x << "," << c;

  // in place on packed signed pixels: Y = 16000, V = 2000 -> R = 18280, no 32767 clamp needed
  std::vector<int16_t> buf = {16000, 0, 2000, 32000, 0, 2000};
  // The step of 12 bytes is two pixels of three 16-bit samples.
  EXPECT_EQ(yuvToRgbPlanes(buf.data(), 12, 2, 1), 1);
  EXPECT_EQ(buf[0], 18280);
  EXPECT_EQ(buf[2], 16000);
  EXPECT_EQ(buf[3], 32767);  // 34280 saturates
  freePlaneImage(&rgb);
  freePlaneImage(&back);
  freePlaneImage3(&yuv);
}

TEST(YCbCr601Planes, FloatReferenceValuesAndRoundTrip) {
  PlaneImage3<float> p = makePlaneImage3<float>(2, 1);
  for (int c = 0; c < 3; ++c) {
    p.row(c, 0)[0] = 0.f;
    p.row(c, 0)[1] = 1.f;
  }
  // The two numbers are the values that stand for black and white. Black maps to the offsets
  // 16/255 and 128/255, and white adds about 0.859 to the luma.
  EXPECT_EQ(rgbToYCbCr601Planes32f(&p, 0.f, 1.f), 1);
  EXPECT_NEAR(p.row(0, 0)[0], 16.f / 255, 1e-6);
  EXPECT_NEAR(p.row(1, 0)[0], 128.f / 255, 1e-6);
  EXPECT_NEAR(p.row(0, 0)[1], 0.9217f, 1e-4);
  EXPECT_NEAR(p.row(1, 0)[1], 0.5020f, 1e-4);
  EXPECT_NEAR(p.row(2, 0)[1], 0.5020f, 1e-4);

  PlaneImage3<float> q = makePlaneImage3<float>(3, 1);
  const float rgb[3][3] = {{0.1f, 0.5f, 0.9f}, {0.3f, 0.0f, 0.7f}, {1.0f, 0.2f, 0.4f}};
  for (int x = 0; x < 3; ++x)
    for (int c = 0; c < 3; ++c) q.row(c, 0)[x] = 10.f + 100.f * rgb[x][c];
  rgbToYCbCr601Planes32f(&q, 10.f, 110.f);
  yCbCr601ToRgbPlanes32f(&q, 10.f, 110.f);
  for (int x = 0; x < 3; ++x)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(q.row(c, 0)[x], 10.f + 100.f * rgb[x][c], 0.1f);
  freePlaneImage3(&p);
  freePlaneImage3(&q);
}

TEST(YCbCr601Planes, SixteenBitBuffersKeepChannelZero) {
  // two pixels of four samples; channel 0 holds a marker
  std::vector<uint16_t> buf = {0xABCD, 0, 0, 0, 0x1234, 32768, 32768, 32768};
  // Full scale is 32768 here, which gives the offsets 16/255 * 32768 = 2056.03 and 128/255 * 32768
  // = 16448.25. The step of 16 bytes covers two pixels of four samples.
  EXPECT_EQ(rgbToYCbCr601Planes16u(buf.data(), 16, {2, 1}), 1);
  EXPECT_EQ(buf[0], 0xABCD);
  EXPECT_EQ(buf[4], 0x1234);
  EXPECT_EQ(buf[1], 2056);   // luma offset 2056.03
  EXPECT_EQ(buf[2], 16448);  // chroma offset 16448.25
  EXPECT_EQ(buf[5], 30204);  // 0.859 x 32768 + 2056.03 = 30203.7
  EXPECT_EQ(yCbCr601ToRgbPlanes16u(buf.data(), 16, {2, 1}), 1);
  EXPECT_EQ(buf[0], 0xABCD);
  EXPECT_NEAR(buf[1], 0, 4);
  for (int i = 5; i < 8; ++i) {
    EXPECT_NEAR(buf[i], 32768, 4);
    EXPECT_LE(buf[i], 32768);  // clamped to at most 32768
  }
  // Luma alone lifts the colour above full scale; 30712 is 32768 minus the offset 2056.
  std::vector<uint16_t> bright = {7, 32768, 16448, 16448};  // R = G = B = 1.164 x 30712 = 35749
  EXPECT_EQ(yCbCr601ToRgbPlanes16u(bright.data(), 8, {1, 1}), 1);
  EXPECT_EQ(bright[1], 32768);
  EXPECT_EQ(bright[3], 32768);
  EXPECT_EQ(returnOne(buf.data(), 16, {2, 1}), 1);
}

TEST(PlaneImage4, FreeZeroesEveryField) {
  PlaneImage4<float> rec;
  allocPlaneImage4(&rec, 5, 2);
  // The fourth plane is the one a three-plane allocation would leave out.
  EXPECT_NE(rec.data[3], nullptr);
  freePlaneImage4(&rec);
  for (float* p : rec.data) EXPECT_EQ(p, nullptr);
  EXPECT_EQ(rec.step, 0);
  EXPECT_EQ(rec.size.width, 0);
  // A null record must be accepted without being dereferenced.
  freePlaneImage4<float>(nullptr);
}

}  // namespace
