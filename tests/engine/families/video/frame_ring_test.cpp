/*
 * Tests a ring of frame slots: storing converts packed three-channel pixels into a slot's Y, U and
 * V planes, and field extraction copies source rows chosen by scan type and field number. The
 * fixtures fill their planes from a formula in x and y, so a wrong row or column shows up as a
 * wrong number. Their destructors release whatever storage p holds, including planes that
 * extractField allocated.
 */
#include "families/video/frame_ring.h"

#include <gtest/gtest.h>

#include <vector>

#include "families/video/frame_colour8.h"

namespace {

struct Rgb {
  PlaneImage<Packed3<uint8_t>> p;
  Rgb(int w, int h) {
    allocPlaneImage(&p, w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) p.row(y)[x].c[c] = static_cast<uint8_t>(40 * c + 17 * x + 29 * y);
  }
  ~Rgb() { freePlaneImage(&p); }
};

struct Plane8 {
  PlaneImage<uint8_t> p;
  Plane8(int w, int h) {
    allocPlaneImage(&p, w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) p.row(y)[x] = static_cast<uint8_t>(10 * y + x);
  }
  Plane8() = default;
  ~Plane8() { freePlaneImage(&p); }
};

TEST(FrameRing, StoreConvertsIntoTheSlotAndReusesItsPlanes) {
  FrameRing ring(7, 5, 3, FrameRing::Progressive);
  Rgb narrow(6, 5), good(7, 5);
  EXPECT_EQ(ring.storeFrame(1, &narrow.p), 0);
  EXPECT_EQ(ring.slotY(1), nullptr);
  EXPECT_EQ(ring.storeFrame(3, &good.p), 0);  // outside the ring
  ASSERT_EQ(ring.storeFrame(1, &good.p), 1);
  // Kept across the second store into slot 1: an equal address afterwards is the evidence that the
  // slot held on to its planes.
  const uint8_t* first = ring.slotY(1)->data;
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) {
      const auto& px = good.p.row(y)[x];
      uint8_t Y, U, V;
      vcolour::rgbToYuv(px.c[0], px.c[1], px.c[2], &Y, &U, &V);
      // One step of slack, so the ring may round differently from the scalar rgbToYuv.
      EXPECT_NEAR(ring.slotY(1)->row(y)[x], Y, 1);
      EXPECT_NEAR(ring.slotU(1)->row(y)[x], U, 1);
      EXPECT_NEAR(ring.slotV(1)->row(y)[x], V, 1);
    }
  ASSERT_EQ(ring.storeFrame(1, &good.p), 1);
  EXPECT_EQ(ring.slotY(1)->data, first);
  EXPECT_EQ(ring.slotY(0), nullptr);
}

TEST(FrameRing, ExtractFieldByScanType) {
  Plane8 src(4, 5);
  struct Case {
    int scan, field, result;
    std::vector<int> rows;  // source rows expected, empty with result 0
  };
  // A frame of height 5 gives 5 / 2 = 2 rows for either field. Field 0 starts at row 0 for
  // TopFieldFirst and at row 1 for BottomFieldFirst.
  const Case cases[] = {
      {FrameRing::Progressive, 7, 1, {0, 1, 2, 3, 4}},  // field not looked at
      {FrameRing::TopFieldFirst, 0, 1, {0, 2}},         // row 4 is not copied
      {FrameRing::TopFieldFirst, 1, 1, {1, 3}},
      {FrameRing::BottomFieldFirst, 0, 1, {1, 3}},
      {FrameRing::BottomFieldFirst, 1, 1, {0, 2}},
      {FrameRing::TopFieldFirst, 2, 0, {}},
      {3, 0, 0, {}},
  };
  for (const Case& k : cases) {
    FrameRing ring(4, 5, 1, k.scan);
    Plane8 dst;
    ASSERT_EQ(ring.extractField(&src.p, k.field, &dst.p), k.result) << k.scan << "/" << k.field;
    if (!k.result) {
      EXPECT_EQ(dst.p.data, nullptr);
      continue;
    }
    ASSERT_EQ(dst.p.size.width, 4);
    ASSERT_EQ(dst.p.size.height, static_cast<int>(k.rows.size()));
    // The tens digit names the source row: 32 is row 3, column 2.
    for (size_t i = 0; i < k.rows.size(); ++i)
      for (int x = 0; x < 4; ++x) EXPECT_EQ(dst.p.row(static_cast<int>(i))[x], 10 * k.rows[i] + x);
  }
  // A source smaller than the ring's frame is refused.
  FrameRing big(4, 9, 1, FrameRing::TopFieldFirst);  // needs rows 0 .. 6
  Plane8 dst;
  EXPECT_EQ(big.extractField(&src.p, 0, &dst.p), 0);
}

}  // namespace
