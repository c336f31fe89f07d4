/*
 * Exercises the routines that move pixels between packed frames and separate planes, in 8 and 16
 * bits, and the colour conversions that work on a frame in place. Tests compare samples with
 * literals or with a second route to the same value. Windows that leave the source repeat its
 * nearest edge pixel, while stores into a frame are clipped or refused. The ARGB plane routines
 * return 1 on success and 0 on refusal; the RGB8 one returns 0 on success.
 */
#include "families/video/frame_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// An ARGB8 frame with byte 0 = 0xA5 and a colour that differs in every pixel and channel.
struct Argb8 {
  // step is in bytes and 8 longer than a row's pixels, so a routine that took 4 x W for it would
  // go wrong from the second row on. px is sized from step and must stay declared after it.
  int W, H, step;
  std::vector<uint8_t> px;
  Argb8(int w, int h) : W(w), H(h), step(4 * w + 8), px(static_cast<std::size_t>(step) * h, 0xEE) {
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        uint8_t* p = at(x, y);
        p[0] = 0xA5;
        p[1] = static_cast<uint8_t>(17 * x + 3 * y);
        p[2] = static_cast<uint8_t>(200 - 5 * x + 11 * y);
        p[3] = static_cast<uint8_t>(31 * y + x * x);
      }
  }
  uint8_t* at(int x, int y) { return px.data() + static_cast<std::size_t>(y) * step + 4 * x; }
};

template <class T>
struct Plane {
  PlaneImage<T> p;
  Plane(int w, int h) { allocPlaneImage(&p, w, h); }
  ~Plane() { freePlaneImage(&p); }
  T& at(int x, int y) { return p.row(y)[x]; }
};

struct Planes3 {
  PlaneImage3<uint8_t> p;
  Planes3(int w, int h) { allocPlaneImage3(&p, w, h); }
  ~Planes3() { freePlaneImage3(&p); }
  uint8_t& at(int c, int x, int y) { return p.row(c, y)[x]; }
};

TEST(FrameLayout, Bt601EightBitValues) {
  // Red, white, black: YCbCr, back to RGB, and luma alone.
  struct Case {
    uint8_t rgb[3], ycc[3], back[3], luma;
  };
  // White does not survive the trip: (255, 255, 255) becomes (235, 128, 128) and comes back as
  // 254, so the returned value is listed apart from the input.
  const Case cases[] = {{{255, 0, 0}, {82, 90, 240}, {255, 0, 0}, 82},
                        {{255, 255, 255}, {235, 128, 128}, {254, 254, 254}, 235},
                        {{0, 0, 0}, {16, 128, 128}, {0, 0, 0}, 16}};
  for (const Case& c : cases) {
    Argb8 f(1, 1);
    std::copy(c.rgb, c.rgb + 3, f.at(0, 0) + 1);
    Planes3 ycc(1, 1), tmp(1, 1);
    // The plane and luma conversions have to read the frame before the in-place one below, which
    // overwrites its R, G and B with Y, Cb and Cr.
    ASSERT_EQ(argb8ToYCbCrPlanes(f.px.data(), f.step, 1, 1, 0, 0, &ycc.p, &tmp.p), 1);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(ycc.at(k, 0, 0), c.ycc[k]);
    Plane<uint8_t> luma(1, 1);
    argb8ToLumaPlane(f.px.data(), f.step, 1, 1, 0, 0, &luma.p);
    EXPECT_EQ(luma.at(0, 0), c.luma);
    ASSERT_EQ(frameRgbToYCbCr601(0, f.px.data(), f.step, 1, 1), 1);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(f.at(0, 0)[k + 1], c.ycc[k]);
    ASSERT_EQ(frameYCbCr601ToRgb(0, f.px.data(), f.step, 1, 1), 1);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(f.at(0, 0)[k + 1], c.back[k]);
    EXPECT_EQ(f.at(0, 0)[0], 0xA5);
  }
}

TEST(FrameLayout, WindowFetchRepeatsTheNearestFramePixel) {
  // Windows inside, over each edge, over two edges and wholly outside a 9 x 7 frame. The
  // luma and plane windows run past the bottom like the colour ones: (6, 5) copies frame
  // rows 5 and 6 and repeats row 6, never row 5 in row 6's place.
  const int W = 9, H = 7, w = 5, h = 4;
  Argb8 frame(W, H);
  Plane<uint8_t> lumaFrame(W, H);
  argb8ToLumaPlane(frame.px.data(), frame.step, W, H, 0, 0, &lumaFrame.p);
  struct Case {
    int x, y;
  };
  // With a 5 x 4 window, (2, 1) lies inside, (-3, 0) crosses the left edge, (-2, -3) the top left
  // corner, (7, -1) the top right and (6, 5) the bottom right; (-6, 9) and (12, 2) touch no frame
  // pixel and hold only repeated edge samples.
  for (const Case& c : {Case{2, 1}, Case{-3, 0}, Case{6, 5}, Case{-2, -3}, Case{7, -1}, Case{-6, 9}, Case{12, 2}}) {
    Plane<uint8_t> luma(w, h), copy(w, h);
    Planes3 ycc(w, h), tmp(w, h), whole(W, H);
    argb8ToLumaPlane(frame.px.data(), frame.step, W, H, c.x, c.y, &luma.p);
    copyPlaneShifted8u(&lumaFrame.p, c.x, c.y, &copy.p);
    argb8ToYCbCrPlanes(frame.px.data(), frame.step, W, H, c.x, c.y, &ycc.p, &tmp.p);
    argb8ToYCbCrPlanes(frame.px.data(), frame.step, W, H, 0, 0, &whole.p, &tmp.p);
    for (int i = 0; i < h; ++i)
      for (int j = 0; j < w; ++j) {
        // Window (6, 5) with j = 4, i = 3 asks for frame pixel (10, 8) and gets (8, 6).
        const int fx = std::clamp(c.x + j, 0, W - 1), fy = std::clamp(c.y + i, 0, H - 1);
        ASSERT_EQ(luma.at(j, i), lumaFrame.at(fx, fy)) << c.x << "," << c.y << " at " << j << "," << i;
        ASSERT_EQ(copy.at(j, i), lumaFrame.at(fx, fy)) << c.x << "," << c.y << " at " << j << "," << i;
        for (int k = 0; k < 3; ++k) ASSERT_EQ(ycc.at(k, j, i), whole.at(k, fx, fy));
      }
  }
  // The 16-bit copy and the separate planes follow the same rule.
  Plane<int16_t> src(W, H), dst(w, h);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) src.at(x, y) = static_cast<int16_t>(-1000 + 100 * y + x);
  // Columns 6 .. 10 clamp to 6, 7, 8, 8, 8 and rows -2 .. 1 to 0, 0, 0, 1. Only the right and top
  // edges are crossed, so the check below needs one bound per axis.
  copyPlaneShifted16s(&src.p, 6, -2, &dst.p);
  for (int i = 0; i < h; ++i)
    for (int j = 0; j < w; ++j) EXPECT_EQ(dst.at(j, i), src.at(std::min(6 + j, W - 1), std::max(i - 2, 0)));
  Plane<uint8_t> y(w, h), cb(w, h), cr(w, h);
  Planes3 tmp(w, h), joint(w, h);
  argb8ToYCbCrSeparatePlanes(frame.px.data(), frame.step, W, H, -1, 4, &y.p, &cb.p, &cr.p, &tmp.p);
  argb8ToYCbCrPlanes(frame.px.data(), frame.step, W, H, -1, 4, &joint.p, &tmp.p);
  for (int i = 0; i < h; ++i)
    for (int j = 0; j < w; ++j) {
      EXPECT_EQ(y.at(j, i), joint.at(0, j, i));
      EXPECT_EQ(cb.at(j, i), joint.at(1, j, i));
      EXPECT_EQ(cr.at(j, i), joint.at(2, j, i));
    }
  EXPECT_EQ(argb8ToLumaPlane(nullptr, frame.step, W, H, 0, 0, &y.p), 0);
  EXPECT_EQ(argb8ToYCbCrPlanes(nullptr, frame.step, W, H, 0, 0, &joint.p, &tmp.p), 0);
}

TEST(FrameLayout, Rgb8FrameSmallerThanThePlanesIsExtendedNotOverread) {
  const int width = 3, height = 2;
  const uint8_t rgb[height][width * 3] = {{10, 20, 30, 40, 50, 60, 70, 80, 90}, {1, 2, 3, 4, 5, 6, 250, 240, 230}};
  Planes3 dst(5, 4), tmp(5, 4), ref(1, 1);
  ASSERT_EQ(rgb8ToYCbCrPlanes(&rgb[0][0], width * 3, width, height, &dst.p, &tmp.p), 0);
  Argb8 one(1, 1);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) {
      // Plane pixel (4, 3) maps to source pixel (2, 1), which is (250, 240, 230).
      const uint8_t* s = &rgb[std::min(y, height - 1)][3 * std::min(x, width - 1)];
      std::copy(s, s + 3, one.at(0, 0) + 1);
      argb8ToYCbCrPlanes(one.px.data(), one.step, 1, 1, 0, 0, &ref.p, &tmp.p);
      for (int k = 0; k < 3; ++k) ASSERT_EQ(dst.at(k, x, y), ref.at(k, 0, 0)) << x << "," << y;
    }
}

TEST(FrameLayout, StoreRuleClipsToTheFrame) {
  // 8 x 6 ARGB8 frame; 4 x 3 planes; where the block lands and how much of it.
  struct Case {
    int outX, outY, w, h, result, wroteW, wroteH;
  };
  // A negative origin is refused whole, not clipped, and so is an origin at the frame's width or
  // height. Otherwise the size is cut to what fits: at (5, 4) there is room for 8 - 5 = 3 columns
  // and 6 - 4 = 2 rows, and at (7, 0) the requested width 10 shrinks to 1.
  const Case cases[] = {{8, 0, 4, 3, 0, 0, 0}, {7, 0, 10, 3, 1, 1, 3}, {0, 6, 4, 3, 0, 0, 0}, {-1, 0, 4, 3, 0, 0, 0},
                        {5, 4, 4, 3, 1, 3, 2},  {1, 1, 4, 3, 1, 4, 3}};
  Planes3 src(4, 3), tmp(4, 3);
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) src.at(c, x, y) = static_cast<uint8_t>(10 + 50 * c + 4 * y + x);
  for (const Case& c : cases) {
    Argb8 frame(8, 6);
    const Argb8 before = frame;
    ASSERT_EQ(yCbCrPlanesToARGB8b(&src.p, 0, 0, frame.px.data(), frame.step, 8, 6, c.outX, c.outY, c.w, c.h, 0, &tmp.p),
              c.result);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 8; ++x) {
        const int j = x - c.outX, i = y - c.outY;
        const bool inside = j >= 0 && i >= 0 && j < c.wroteW && i < c.wroteH;
        for (int k = 0; k < 4; ++k) {
          const uint8_t want = inside && k > 0 ? src.at(k - 1, j, i) : const_cast<Argb8&>(before).at(x, y)[k];
          ASSERT_EQ(frame.at(x, y)[k], want) << c.outX << "," << c.outY << " at " << x << "," << y << "," << k;
        }
      }
  }
  // Three separate planes from an offset, with conversion, give the three-plane result.
  Plane<uint8_t> y(4, 3), cb(4, 3), cr(4, 3);
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 3; ++i) y.at(j, i) = src.at(0, j, i), cb.at(j, i) = src.at(1, j, i), cr.at(j, i) = src.at(2, j, i);
  // Both frames start from the same pattern, so comparing whole buffers also covers the padding
  // and the pixels outside the block.
  Argb8 a(8, 6), b(8, 6);
  EXPECT_EQ(yCbCrPlanesToARGB8b(&src.p, 1, 1, a.px.data(), a.step, 8, 6, 2, 2, 4, 3, 1, &tmp.p), 1);
  EXPECT_EQ(yCbCrPlanesToARGBFrame(&y.p, &cb.p, &cr.p, 1, 1, b.px.data(), b.step, 8, 6, 2, 2, 4, 3, 1, &tmp.p), 1);
  EXPECT_EQ(a.px, b.px);
}

TEST(FrameLayout, SixteenBitStoresRoundClampAndKeepSampleZero) {
  PlaneImage3<float> src;
  allocPlaneImage3(&src, 3, 1);
  const float values[3] = {40000.0f, -5.0f, 2.5f};
  for (int c = 0; c < 3; ++c)
    for (int x = 0; x < 3; ++x) src.row(c, 0)[x] = values[(x + c) % 3];
  std::vector<uint16_t> frame(4 * 3, 7);
  PlaneImage<int16_t> tmp;
  // The step is in bytes: 3 pixels x 4 samples x 2 bytes = 24.
  ASSERT_EQ(storePlanesToARGB16(&src, 0, 0, frame.data(), 4 * 3 * 2, 3, 1, 0, 0, 3, 1, &tmp), 1);
  // The upper bound is 32768, one above the int16_t maximum, hence the unsigned type. -5 stops at
  // 0, and 2.5 goes to 2, not 3.
  const uint16_t expected[3] = {32768, 0, 2};
  for (int x = 0; x < 3; ++x) {
    EXPECT_EQ(frame[4 * x], 7);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(frame[4 * x + 1 + c], expected[(x + c) % 3]);
  }
  EXPECT_EQ(src.row(0, 0)[0], 40000.0f);  // the source keeps its values
  freePlaneImage3(&src);
}

TEST(FrameLayout, SixteenBitYCbCrTruncatesTowardZero) {
  // Grey 16384: Y = 0.859 x 16384 + 16 / 255 x 32767 = 16129.9, Cb = Cr = 128 / 255 x 32767 = 16447.5.
  std::vector<uint16_t> frame = {9, 16384, 16384, 16384};
  Plane<int16_t> y(1, 1), cb(1, 1), cr(1, 1);
  PlaneImage3<int16_t> tmp;
  ASSERT_EQ(argb16ToYCbCrPlanes16s(frame.data(), 8, 1, 1, 0, 0, &y.p, &cb.p, &cr.p, &tmp), 1);
  // Rounding to nearest would give 16130 here.
  EXPECT_EQ(y.at(0, 0), 16129);
  EXPECT_EQ(cb.at(0, 0), 16447);
  EXPECT_EQ(cr.at(0, 0), 16447);
  // And back: R, G, B = 16379.8, 16381.9, 16379.5, truncated.
  ASSERT_EQ(planes16sToARGB16Frame(&y.p, &cb.p, &cr.p, 0, 0, frame.data(), 8, 1, 1, 0, 0, 1, 1, 1, &tmp), 1);
  EXPECT_EQ(frame[0], 9);
  EXPECT_EQ(frame[1], 16379);
  EXPECT_EQ(frame[2], 16381);
  EXPECT_EQ(frame[3], 16379);
  // Negative values reach the unsigned frame as 0, with or without conversion.
  y.at(0, 0) = -300;
  // 16447 is the neutral chroma found above, so with conversion the result follows Y, which is
  // negative. A plain cast of -300 to uint16_t would store 65236.
  cb.at(0, 0) = 16447;
  cr.at(0, 0) = 16447;
  for (int convert : {0, 1}) {
    ASSERT_EQ(planes16sToARGB16Frame(&y.p, &cb.p, &cr.p, 0, 0, frame.data(), 8, 1, 1, 0, 0, 1, 1, convert, &tmp), 1);
    EXPECT_EQ(frame[1], 0) << convert;
  }
  EXPECT_EQ(argb16ToYCbCrPlanes16s(nullptr, 8, 1, 1, 0, 0, &y.p, &cb.p, &cr.p, &tmp), 0);
}

TEST(FrameLayout, Rgb16ImportAndExport) {
  // A negative sample is read as 0; rows and columns beyond the frame repeat its edge.
  const int16_t frame[2 * 3] = {-40, 3000, 9000, 0, 3000, 9000};
  PlaneImage3<int16_t> a, b;
  allocPlaneImage3(&a, 2, 2);
  allocPlaneImage3(&b, 2, 2);
  // One pixel fills a 2 x 2 plane, so all four samples are copies of it. The second import differs
  // only in having 0 where the first has -40, which makes it the reference for the clamp.
  importRGB16Plane(frame, 3, 1, 1, &a);
  importRGB16Plane(frame + 3, 3, 1, 1, &b);
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) EXPECT_EQ(a.row(c, i)[j], b.row(c, 0)[0]);
  // Without conversion the planes are interleaved unchanged, only rows below dstH.
  std::vector<uint16_t> out(3 * 3 * 3, 5);
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) a.row(c, i)[j] = static_cast<int16_t>(1000 * c + 10 * i + j);
  exportRGB16PlanesB(&a, out.data(), 3, 1, 0);
  for (int j = 0; j < 3; ++j)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(out[3 * j + c], j < 2 ? 1000 * c + j : 5);
  EXPECT_EQ(out[9], 5);  // row 1 not written
  // With conversion a grey YUV pixel comes back grey.
  for (int c = 0; c < 3; ++c) a.row(c, 0)[0] = c == 0 ? 12000 : 0;
  exportRGB16PlanesB(&a, out.data(), 3, 1, 1);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(out[c], 12000);
  freePlaneImage3(&a);
  freePlaneImage3(&b);
}

TEST(FrameLayout, WholeFrameConversionsInPlace) {
  Argb8 f(3, 2);
  const Argb8 before = f;
  // The first argument selects the action. 0 converted in the BT.601 test; here 2 reports success
  // yet leaves the pixels as they are, and 3 is refused, as is -1 by the reverse conversion.
  EXPECT_EQ(frameRgbToYCbCr601(3, f.px.data(), f.step, 3, 2), 0);
  EXPECT_EQ(frameRgbToYCbCr601(2, f.px.data(), f.step, 3, 2), 1);
  EXPECT_EQ(frameYCbCr601ToRgb(-1, f.px.data(), f.step, 3, 2), 0);
  EXPECT_EQ(f.px, before.px);
  // Bytes 0 and 2 trade places whatever they hold: the first three bytes of pixel (2, 1) go from
  // 0xA5, 37, 201 to 201, 37, 0xA5.
  EXPECT_EQ(swapRedBlue32(f.px.data(), f.step, 3, 2), 1);
  EXPECT_EQ(f.at(2, 1)[0], const_cast<Argb8&>(before).at(2, 1)[2]);
  EXPECT_EQ(f.at(2, 1)[2], 0xA5);
  EXPECT_EQ(f.at(2, 1)[1], const_cast<Argb8&>(before).at(2, 1)[1]);

  // Analogue YUV: grey keeps U = V = 128; red goes to (76, 90, 255).
  uint8_t px[6] = {128, 128, 128, 255, 0, 0};
  rgbToYuvInPlace8u(px, 6, 2, 1);
  EXPECT_EQ(px[0], 128);
  EXPECT_EQ(px[1], 128);
  EXPECT_EQ(px[2], 128);
  EXPECT_EQ(px[3], 76);
  EXPECT_EQ(px[4], 90);
  EXPECT_EQ(px[5], 255);  // 128 + 0.877 x 179 saturates
  yuvToRgbInPlace8u(px, 6, 2, 1);
  EXPECT_EQ(px[0], 128);
  EXPECT_EQ(px[3], 220);  // 76 + 1.14 x 127: red lost by the saturated V
  // Green began at 0: the clipped V also makes the green term subtract too little.
  EXPECT_EQ(px[4], 17);

  // Chroma gains about 128 in 1/32 steps; Y untouched.
  struct Case {
    float gain;
    uint8_t u, want;
  };
  // Halves go to the even neighbour. At gain 0.5, 101 gives 128 - 13.5 = 114.5 and then 114, while
  // 103 gives 128 - 12.5 = 115.5 and then 116. At gain 2, 20 gives 128 - 216 = -88, held at 0.
  for (const Case& c : {Case{1.0f, 90, 90}, Case{0.0f, 200, 128}, Case{2.0f, 150, 172}, Case{2.0f, 20, 0},
                        Case{0.5f, 101, 114}, Case{0.5f, 103, 116}}) {
    uint8_t p[3] = {77, c.u, c.u};
    scaleYuvChroma8u(p, 3, 1, 1, c.gain, 1.0f);
    EXPECT_EQ(p[0], 77);
    EXPECT_EQ(p[1], c.want) << c.gain << " " << int(c.u);
    EXPECT_EQ(p[2], c.u);
  }
}

}  // namespace
