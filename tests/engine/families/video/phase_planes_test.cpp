/*
 * Tests the splitting of a plane into four half-size phases, their interleaving back, the clipped
 * store, the packing into ARGB8, RGB8 and RGB16, and the copying of single fields. Phases are
 * passed in the order p00, p10, p01, p11, the first digit being the column parity and the second
 * the row parity. Sources hold values computed from their position, so the checks can work out
 * which pixel must arrive where. Destinations start with known values that reveal writes outside
 * the expected area.
 */
#include "families/video/phase_planes.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

// Owns its plane from constructor to destructor. Pixel (x, y) is seed + 10 y + x cast to T, so
// large 8-bit seeds wrap: with seed 255, pixel (1, 0) is 0.
template <class T>
struct Plane {
  PlaneImage<T> p;
  Plane(int w, int h, int seed = 0) {
    allocPlaneImage(&p, w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) at(x, y) = static_cast<T>(seed + 10 * y + x);
  }
  ~Plane() { freePlaneImage(&p); }
  T& at(int x, int y) { return p.row(y)[x]; }
};

// Value 60 k + 20 c + 5 y + x is unique per phase, plane and pixel at the 3 x 2 size used here,
// and its maximum of 227 still fits a byte.
struct Phases3 {
  PlaneImage3<uint8_t> p[4];
  Phases3(int w, int h) {
    for (int k = 0; k < 4; ++k) {
      allocPlaneImage3(&p[k], w, h);
      for (int c = 0; c < 3; ++c)
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) p[k].row(c, y)[x] = static_cast<uint8_t>(60 * k + 20 * c + 5 * y + x);
    }
  }
  ~Phases3() {
    for (auto& q : p) freePlaneImage3(&q);
  }
};

TEST(PhasePlanes, SplitAndAssembleAreInverse) {
  Plane<uint8_t> src(6, 4), back(8, 5, 200);
  Plane<uint8_t> p00(3, 2), p10(3, 2), p01(3, 2), p11(3, 2);
  ASSERT_EQ(split2x2Planes8u(&src.p, &p00.p, &p10.p, &p01.p, &p11.p), 1);
  // Phase pixel (x, y) comes from (2x + column parity, 2y + row parity), here (2 x 2 + 1, 2 x 1 +
  // 0).
  EXPECT_EQ(p10.at(2, 1), src.at(5, 2));
  EXPECT_EQ(p01.at(1, 0), src.at(2, 1));
  ASSERT_EQ(assemble2x2Planes8u(&p00.p, &p10.p, &p01.p, &p11.p, &back.p), 1);
  // The destination is larger than the 6 x 4 result, so its remaining columns and row must keep
  // their fill.
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 8; ++x) ASSERT_EQ(back.at(x, y), x < 6 && y < 4 ? src.at(x, y) : 200 + 10 * y + x);
  // An odd source width cannot be split evenly, and a destination 5 wide cannot hold the 6
  // columns; both calls return 0.
  Plane<uint8_t> odd(7, 4), small(5, 4);
  EXPECT_EQ(split2x2Planes8u(&odd.p, &p00.p, &p10.p, &p01.p, &p11.p), 0);
  EXPECT_EQ(assemble2x2Planes8u(&p00.p, &p10.p, &p01.p, &p11.p, &small.p), 0);
  Plane<int16_t> q00(2, 1, -50), q10(2, 1, -40), q01(2, 1, -30), q11(2, 1, -20), q(4, 2);
  ASSERT_EQ(assemble2x2Planes16s(&q00.p, &q10.p, &q01.p, &q11.p, &q.p), 1);
  EXPECT_EQ(q.at(3, 1), -19);
  EXPECT_EQ(q.at(2, 0), -49);
}

TEST(PhasePlanes, ClippedStoreWritesInsideTheDestinationOnly) {
  // 5 x 4 phases from (1, 0) into a W x H view of a larger plane; the view's edge column
  // and row are written, nothing beyond them.
  struct Case {
    int W, H, outX, outY, w, h, result;
  };
  // Result 0 covers a block that starts past the view (outX 3 is column 6 of 6) and a negative
  // outX, which is refused rather than clipped.
  const Case cases[] = {{6, 6, 3, 0, 2, 2, 0},  {6, 6, 1, 1, 2, 2, 1}, {7, 6, 1, 0, 4, 4, 1},
                        {6, 5, 2, 1, 1, 2, 1},  {6, 6, -1, 0, 2, 2, 0}, {9, 7, 0, 0, 4, 4, 1}};
  Plane<uint8_t> p00(5, 4, 0), p10(5, 4, 50), p01(5, 4, 100), p11(5, 4, 150);
  const Plane<uint8_t>* phase[4] = {&p00, &p10, &p01, &p11};
  for (const Case& c : cases) {
    Plane<uint8_t> big(12, 10, 255);
    PlaneImage<uint8_t> view{big.p.data, big.p.step, {c.W, c.H}};
    ASSERT_EQ(storeSR2XPhases8u(&p00.p, &p10.p, &p01.p, &p11.p, 1, 0, &view, c.outX, c.outY, c.w, c.h), c.result);
    for (int Y = 0; Y < 10; ++Y)
      for (int X = 0; X < 12; ++X) {
        // (j, i) is the pixel within the stored block and k the phase by parity. With outX 1, outY
        // 0, destination (6, 0) gives j = 2, k = 0 and reads p00 at (3, 0), as the source starts
        // at column 1.
        const int j = X / 2 - c.outX, i = Y / 2 - c.outY, k = (X & 1) + 2 * (Y & 1);
        const bool written = c.result && X < c.W && Y < c.H && j >= 0 && i >= 0 && j < c.w && i < c.h && 1 + j < 5;
        const int want = written ? const_cast<Plane<uint8_t>*>(phase[k])->at(1 + j, i) : uint8_t(255 + 10 * Y + X);
        ASSERT_EQ(big.at(X, Y), want) << c.W << "x" << c.H << " at " << X << "," << Y;
      }
  }
  // Two 2 x 2 blocks per axis would fill 4 x 4; the 3 x 3 destination keeps the even-parity
  // samples of the last column and row.
  Plane<int16_t> s00(2, 2, -9), s10(2, 2, -8), s01(2, 2, -7), s11(2, 2, -6), d(3, 3, 0);
  ASSERT_EQ(storeSR2XPhases16s(&s00.p, &s10.p, &s01.p, &s11.p, 0, 0, &d.p, 0, 0, 2, 2), 1);
  EXPECT_EQ(d.at(2, 2), 2);  // s00 (1, 1): -9 + 10 + 1
  EXPECT_EQ(d.at(1, 1), -6);
}

TEST(PhasePlanes, PackedFramesFromYCbCrPhases) {
  Phases3 ph(3, 2);
  // ARGB8 through the clipped store, already RGB: byte 0 kept.
  std::vector<uint8_t> argb(6 * 4 * 4, 9);
  ASSERT_EQ(yCbCrPlanesToARGB8(&ph.p[0], &ph.p[1], &ph.p[2], &ph.p[3], 0, 0, argb.data(), 24, 6, 4, 0, 0, 3, 2, 0,
                               nullptr),
            1);
  for (int Y = 0; Y < 4; ++Y)
    for (int X = 0; X < 6; ++X) {
      const uint8_t* px = &argb[Y * 24 + 4 * X];
      EXPECT_EQ(px[0], 9);
      for (int c = 0; c < 3; ++c) EXPECT_EQ(px[1 + c], ph.p[(X & 1) + 2 * (Y & 1)].row(c, Y / 2)[X / 2]);
    }
  // RGB8 of odd height 3 and width 5: the last row only from the even-row phases, the
  // sixth column left out. With conversion, Y 128 and neutral chroma become grey.
  std::vector<uint8_t> rgb(3 * 6 * 4, 7);
  yCbCrPlanesToRGB8(&ph.p[0], &ph.p[1], &ph.p[2], &ph.p[3], rgb.data(), 18, 5, 3, 0, nullptr);
  for (int Y = 0; Y < 4; ++Y)
    for (int X = 0; X < 6; ++X)
      for (int c = 0; c < 3; ++c) {
        const bool written = Y < 3 && X < 5;
        EXPECT_EQ(rgb[Y * 18 + 3 * X + c], written ? ph.p[(X & 1) + 2 * (Y & 1)].row(c, Y / 2)[X / 2] : 7);
      }
  // Only pixel (0, 0) of each phase changes, which makes the top left 2 x 2 frame pixels grey; the
  // check reads the first two of them.
  for (auto& q : ph.p) {
    q.row(0, 0)[0] = 128;
    q.row(1, 0)[0] = 128;
    q.row(2, 0)[0] = 128;
  }
  yCbCrPlanesToRGB8(&ph.p[0], &ph.p[1], &ph.p[2], &ph.p[3], rgb.data(), 18, 6, 4, 1, nullptr);
  for (int c = 0; c < 6; ++c) EXPECT_EQ(rgb[c], 130);  // 1.164 x 112 = 130.4

  // RGB16 phases: interleaved unchanged without conversion, grey stays grey with it.
  PlaneImage3<int16_t> q[4];
  for (int k = 0; k < 4; ++k) {
    allocPlaneImage3(&q[k], 2, 1);
    for (int c = 0; c < 3; ++c)
      for (int x = 0; x < 2; ++x) q[k].row(c, 0)[x] = static_cast<int16_t>(1000 * k + 100 * c + x);
  }
  std::vector<uint16_t> out(4 * 3 * 2, 1);
  // The row step of 12 counts 16-bit elements, 4 pixels of 3 components, not bytes.
  exportRGB16Planes(&q[0], &q[1], &q[2], &q[3], out.data(), 12, 4, 2, 0);
  for (int Y = 0; Y < 2; ++Y)
    for (int X = 0; X < 4; ++X)
      for (int c = 0; c < 3; ++c) EXPECT_EQ(out[Y * 12 + 3 * X + c], 1000 * ((X & 1) + 2 * Y) + 100 * c + X / 2);
  // Neutral chroma is 0 in these signed planes, not 128 as in the 8-bit ones, and luma 9000 comes
  // out without offset or scaling.
  for (auto& r : q)
    for (int x = 0; x < 2; ++x) r.row(0, 0)[x] = 9000, r.row(1, 0)[x] = 0, r.row(2, 0)[x] = 0;
  exportRGB16Planes(&q[0], &q[1], &q[2], &q[3], out.data(), 12, 4, 2, 1);
  for (uint16_t v : out) EXPECT_EQ(v, 9000);
  for (auto& r : q) freePlaneImage3(&r);
}

TEST(PhasePlanes, FieldsAreEveryOtherRow) {
  // An odd height gives each field H / 2 = 2 rows; the third row of the half buffer is a guard.
  const int W = 2, H = 5;
  std::vector<uint8_t> frame(3 * W * H);
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i);
  for (int field : {0, 1}) {
    std::vector<uint8_t> half(3 * W * 3, 0xCC);
    extractFieldRGB8(field, frame.data(), W, H, half.data());
    for (int k = 0; k < 2; ++k)
      for (int b = 0; b < 3 * W; ++b) EXPECT_EQ(half[k * 3 * W + b], frame[(2 * k + field) * 3 * W + b]);
    EXPECT_EQ(half[2 * 3 * W], 0xCC);  // frame row 4 is not part of either field
    // Adding 1 makes the inserted rows differ from the frame, so both a missed row and a stray
    // write show up.
    for (auto& v : half) v = static_cast<uint8_t>(v + 1);
    std::vector<uint8_t> changed = frame;
    insertFieldRGB8(field, changed.data(), W, H, half.data());
    for (int y = 0; y < H; ++y)
      for (int b = 0; b < 3 * W; ++b) {
        const bool inField = y % 2 == field && y < 4;
        EXPECT_EQ(changed[y * 3 * W + b], static_cast<uint8_t>(frame[y * 3 * W + b] + (inField ? 1 : 0)));
      }
  }
  std::vector<uint16_t> frame16(3 * W * 4), half16(3 * W * 2);
  // Values from 40000 up exceed the signed 16-bit range, so they must be carried as unsigned.
  for (std::size_t i = 0; i < frame16.size(); ++i) frame16[i] = static_cast<uint16_t>(40000 + i);
  extractFieldRGB16(1, frame16.data(), W, 4, half16.data());
  EXPECT_EQ(half16[3 * W], frame16[3 * 3 * W]);
  // Row 1 of the half buffer, taken from frame row 3, goes to row 2 x 1 + 0 of the frame.
  insertFieldRGB16(0, frame16.data(), W, 4, half16.data());
  EXPECT_EQ(frame16[2 * 3 * W], half16[3 * W]);
  // Only 0 and 1 select a field; another value must throw.
  EXPECT_THROW(extractFieldRGB8(2, frame.data(), W, H, frame.data()), std::invalid_argument);
}

}  // namespace
