/*
 * Checks the plane helpers on images of a few pixels whose results can be worked out by hand:
 * converting copies, region copies, masked minimum and maximum updates, sorted insertion, blending
 * and border filling. Each test builds its planes, runs the helper, compares single pixels and
 * frees the planes itself. Several helpers update their destination in place, so later checks in a
 * test often start from the result of an earlier call.
 */
#include "foundation/plane_copy.h"

#include <gtest/gtest.h>

#include "foundation/plane_blend.h"
#include "foundation/plane_border.h"
#include "foundation/plane_fill.h"
#include "foundation/plane_masked_update.h"
#include "foundation/plane_sorted_insert.h"

namespace {

// Allocates a w x h plane and fills it row by row from the list. A short list leaves the remaining
// pixels as allocPlaneImage left them, so tests that read a pixel must set it first. The caller
// frees the plane.
template <class T>
PlaneImage<T> plane(int w, int h, std::initializer_list<T> values = {}) {
  PlaneImage<T> p;
  allocPlaneImage(&p, w, h);
  auto it = values.begin();
  for (int y = 0; y < h && it != values.end(); ++y)
    for (int x = 0; x < w && it != values.end(); ++x) p.row(y)[x] = *it++;
  return p;
}

TEST(CopyToSized, RoundingAndSaturationTable) {
  // Halves round to the even neighbour (2.5 to 2, 3.5 to 4), and values out of range clamp to the
  // destination type: 40000 becomes 255 or 32767, -1 becomes 0 only in the unsigned plane.
  PlaneImage<float> f = plane<float>(5, 1, {2.5f, 3.5f, -1.f, 300.f, 40000.f});
  PlaneImage<uint8_t> b;
  PlaneImage<int16_t> s;
  EXPECT_EQ(copyToSized(&f, &b), 0);
  EXPECT_EQ(copyToSized(&f, &s), 0);
  const int want8[5] = {2, 4, 0, 255, 255}, want16[5] = {2, 4, -1, 300, 32767};
  for (int x = 0; x < 5; ++x) {
    EXPECT_EQ(b.row(0)[x], want8[x]) << x;
    EXPECT_EQ(s.row(0)[x], want16[x]) << x;
  }
  PlaneImage<int16_t> neg = plane<int16_t>(2, 1, {-7, 400});
  EXPECT_EQ(copyToSized(&neg, &b), 0);  // size differs: reallocated as 2 x 1
  EXPECT_EQ(b.size.width, 2);
  EXPECT_EQ(b.row(0)[0], 0);
  EXPECT_EQ(b.row(0)[1], 255);
  for (auto* p : {&b}) freePlaneImage(p);
  freePlaneImage(&f);
  freePlaneImage(&s);
  freePlaneImage(&neg);
}

TEST(CopyToSized, SameSizeDestinationIsReusedWhateverItsStep) {
  PlaneImage<uint8_t> src = plane<uint8_t>(4, 2, {1, 2, 3, 4, 5, 6, 7, 8});
  PlaneImage<float> dst;
  allocPlaneImage(&dst, 40, 2);  // wide rows
  float* block = dst.data;
  const int step = dst.step;
  // Shrinking only the size leaves a 4 x 2 plane with the step of a 40 pixel row. The copy must
  // keep that block and step, and address row 1 through it.
  dst.size = {4, 2};
  EXPECT_EQ(copyToSized(&src, &dst), 0);
  EXPECT_EQ(dst.data, block);
  EXPECT_EQ(dst.step, step);
  EXPECT_EQ(dst.row(1)[3], 8.f);
  freePlaneImage(&src);
  freePlaneImage(&dst);
}

TEST(CopyToSized, PlanesPackedPixelsAndEmptySources) {
  PlaneImage3<int16_t> p3 = makePlaneImage3<int16_t>(2, 1);
  for (int k = 0; k < 3; ++k) {
    // Plane k holds 10k and 10k + 1, so a value names its plane and pixel: 21 is plane 2, pixel 1.
    p3.row(k, 0)[0] = static_cast<int16_t>(10 * k);
    p3.row(k, 0)[1] = static_cast<int16_t>(10 * k + 1);
  }
  PlaneImage<Packed3<int16_t>> packed;
  EXPECT_EQ(copyToSized(&p3, &packed), 0);
  EXPECT_EQ(packed.row(0)[1].c[2], 21);
  PlaneImage<Packed3<float>> pf;
  EXPECT_EQ(copyToSized(&packed, &pf), 0);
  EXPECT_EQ(pf.row(0)[1].c[1], 11.f);
  PlaneImage3<float> f3;
  EXPECT_EQ(copyToSized(&p3, &f3), 0);
  EXPECT_EQ(f3.row(2, 0)[0], 20.f);

  PlaneImage3<uint8_t> b3 = makePlaneImage3<uint8_t>(3, 3);
  setPlaneImage3(uint8_t{1}, uint8_t{2}, uint8_t{3}, &b3);
  PlaneImage<uint8_t> one;
  EXPECT_EQ(copyToSized(&b3, 2, &one), 0);
  EXPECT_EQ(one.row(2)[2], 3);

  PlaneImage<float> empty;
  PlaneImage<uint8_t> out = plane<uint8_t>(2, 2);
  // An empty source is an error that also releases the destination, which is why out is not freed
  // below.
  EXPECT_EQ(copyToSized(&empty, &out), -6);
  EXPECT_EQ(out.data, nullptr);
  for (auto* r : {&p3}) freePlaneImage3(r);
  freePlaneImage3(&f3);
  freePlaneImage3(&b3);
  freePlaneImage(&packed);
  freePlaneImage(&pf);
  freePlaneImage(&one);
}

TEST(CopyPlaneRoi, CopiesBlockToTopLeft) {
  PlaneImage<int16_t> src = plane<int16_t>(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  PlaneImage<int16_t> dst = plane<int16_t>(3, 3, {0, 0, 0, 0, 0, 0, 0, 0, 0});
  // The 2 x 2 block at (1, 1) holds 5, 6, 8, 9 and lands at the origin; the rest of dst and its
  // size stay as they were.
  EXPECT_EQ(copyPlaneRoi(&src, IppiRect{1, 1, 2, 2}, &dst), 0);
  EXPECT_EQ(dst.row(0)[0], 5);
  EXPECT_EQ(dst.row(1)[1], 9);
  EXPECT_EQ(dst.row(2)[2], 0);
  EXPECT_EQ(dst.size.width, 3);
  freePlaneImage(&src);
  freePlaneImage(&dst);
}

TEST(MaskedUpdates, MaxMinAndOffsetForms) {
  PlaneImage<uint8_t> a = plane<uint8_t>(3, 1, {5, 1, 9}), b = plane<uint8_t>(3, 1, {3, 3, 3});
  PlaneImage<uint8_t> mask = plane<uint8_t>(3, 1);
  EXPECT_EQ(copyWhereGreater(&a, &b, &mask), 0);
  EXPECT_EQ(b.row(0)[0], 5);
  EXPECT_EQ(b.row(0)[1], 3);
  EXPECT_EQ(b.row(0)[2], 9);
  // b is now {5, 3, 9}, so only the middle pixel of a is smaller; equal pixels do not change.
  EXPECT_EQ(copyWhereLess(&a, &b, &mask), 0);
  EXPECT_EQ(b.row(0)[1], 1);

  PlaneImage<int16_t> big = plane<int16_t>(3, 2, {0, 0, 0, 0, -4, 8});
  PlaneImage<int16_t> small = plane<int16_t>(2, 1, {0, 0});
  // The offset (1, 1) lines small up with the pixels -4 and 8 of big; only -4 is below 0 and gets
  // copied.
  EXPECT_EQ(copyWhereLess(&big, 1, 1, &small, &mask), 0);
  EXPECT_EQ(small.row(0)[0], -4);
  EXPECT_EQ(small.row(0)[1], 0);

  PlaneImage3<uint8_t> a3 = makePlaneImage3<uint8_t>(2, 1), b3 = makePlaneImage3<uint8_t>(2, 1);
  setPlaneImage3(uint8_t{9}, uint8_t{8}, uint8_t{7}, &a3);
  setPlaneImage3(uint8_t{5}, &b3);
  a3.row(0, 0)[1] = 1;  // plane 0 decides: pixel 1 not greater
  EXPECT_EQ(copyWhereGreater(&a3, 0, 0, &b3, &mask), 0);
  EXPECT_EQ(b3.row(2, 0)[0], 7);
  // Plane 2 keeps 5 although 7 is greater, because the comparison in plane 0 (1 against 5) holds
  // for the whole pixel.
  EXPECT_EQ(b3.row(2, 0)[1], 5);
  for (auto* p : {&a, &b, &mask}) freePlaneImage(p);
  freePlaneImage(&big);
  freePlaneImage(&small);
  freePlaneImage3(&a3);
  freePlaneImage3(&b3);
}

TEST(InsertSortedPlanes, KeepsTheSmallestValuesInOrder) {
  // Each case is one pixel column whose entries start as 10, 20, 30. Inserting 15 shifts 20 down
  // and drops 30; 40 is above them all and changes nothing.
  struct Case {
    int16_t a;
    int16_t want[3];
  } cases[] = {{15, {10, 15, 20}}, {40, {10, 20, 30}}, {5, {5, 10, 20}}, {25, {10, 20, 25}}};
  PlaneImage<int16_t> entries[3];
  for (auto& e : entries) allocPlaneImage(&e, 4, 1);
  PlaneImage<int16_t> a = plane<int16_t>(4, 1);
  PlaneImage<uint8_t> mask = plane<uint8_t>(4, 1);
  for (int x = 0; x < 4; ++x) {
    // The entries must already ascend from plane to plane for the insertion to keep them sorted.
    for (int i = 0; i < 3; ++i) entries[i].row(0)[x] = static_cast<int16_t>(10 * (i + 1));
    a.row(0)[x] = cases[x].a;
  }
  EXPECT_EQ(insertSortedPlanes(&a, entries, 3, &mask), 0);
  for (int x = 0; x < 4; ++x)
    for (int i = 0; i < 3; ++i) EXPECT_EQ(entries[i].row(0)[x], cases[x].want[i]) << "a=" << cases[x].a;
  for (auto& e : entries) freePlaneImage(&e);
  freePlaneImage(&a);
  freePlaneImage(&mask);
}

TEST(BlendPlanes8u, WeightsAndRounding) {
  PlaneImage3<uint8_t> a = makePlaneImage3<uint8_t>(2, 1), b = makePlaneImage3<uint8_t>(2, 1);
  setPlaneImage3(uint8_t{200}, uint8_t{17}, uint8_t{0}, &a);
  setPlaneImage3(uint8_t{200}, uint8_t{99}, uint8_t{255}, &b);
  // The weights are out of 255 and need not add up to it: 128 + 128 = 256 lifts 200 to 201.
  PlaneImage<uint8_t> alpha = plane<uint8_t>(2, 1, {128, 255}), beta = plane<uint8_t>(2, 1, {128, 0});
  // Whatever the work plane holds on entry, here 7, must not show in the result.
  PlaneImage<float> work = plane<float>(2, 1, {7.f, 7.f});
  EXPECT_EQ(blendPlanes8u(&a, &alpha, &b, &beta, &work), 0);
  EXPECT_EQ(b.row(0, 0)[0], 201);  // 200 x 256 / 255 = 200.78
  EXPECT_EQ(b.row(0, 0)[1], 200);  // alpha 255, beta 0: a reproduced
  EXPECT_EQ(b.row(1, 0)[1], 17);
  EXPECT_EQ(b.row(2, 0)[0], 128);  // 255 x 128 / 255
  EXPECT_EQ(b.row(2, 0)[1], 0);
  freePlaneImage3(&a);
  freePlaneImage3(&b);
  freePlaneImage(&alpha);
  freePlaneImage(&beta);
  freePlaneImage(&work);
}

TEST(ReplicateBorder, RowsThenColumnsAndTheFloatForm) {
  PlaneImage<uint8_t> p = plane<uint8_t>(4, 5);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 4; ++x) p.row(y)[x] = static_cast<uint8_t>(10 * y + x);
  // This form takes top, bottom, left, right: rows 0 and 1 become copies of row 2, the first inner
  // row.
  replicateBorder(&p, 2, 0, 0, 0);
  EXPECT_EQ(p.row(0)[3], 23);
  EXPECT_EQ(p.row(1)[0], 20);
  // Rows are filled before columns, so the corners end up with values from the inner corners: row
  // 4 copies row 3, then column 3 copies column 2.
  replicateBorder(&p, 1, 1, 1, 1);
  EXPECT_EQ(p.row(0)[0], p.row(1)[1]);
  EXPECT_EQ(p.row(4)[3], 32);  // corner takes the inner corner (3, 2)

  // float form: (left, right, top, bottom), corners kept
  PlaneImage<float> f = plane<float>(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  replicateBorder(&f, 1, 0, 1, 0);
  EXPECT_EQ(f.row(0)[0], 4.f);  // corner: copied with row 1, not refilled from (1, 1)
  EXPECT_EQ(f.row(0)[1], 5.f);  // top band from row 1
  EXPECT_EQ(f.row(1)[0], 5.f);  // left band in inner rows
  EXPECT_EQ(f.row(2)[0], 8.f);

  PlaneImage3<int16_t> p3 = makePlaneImage3<int16_t>(3, 2);
  setPlaneImage3(int16_t{0}, &p3);
  p3.row(2, 1)[1] = 6;
  // Top, left and right are one pixel wide, so (1, 1) is the only inner pixel and its 6 spreads
  // over the whole plane.
  replicateBorder(&p3, 1, 0, 1, 1);
  EXPECT_EQ(p3.row(2, 0)[0], 6);
  EXPECT_EQ(p3.row(2, 0)[2], 6);
  freePlaneImage(&p);
  freePlaneImage(&f);
  freePlaneImage3(&p3);
}

TEST(CopyBorderFrame, CopiesBandsAndLeavesInterior) {
  PlaneImage<float> src = plane<float>(5, 5), dst = plane<float>(5, 5);
  setPlaneImage(1.f, &src);
  setPlaneImage(0.f, &dst);
  // The side bands are 1 wide and the top and bottom bands 2 high. With ones copied over zeros,
  // the sum counts the copied pixels: 25 - 3 = 22.
  copyBorderFrame(&src, &dst, 1, 2);
  float sum = 0;
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) sum += dst.row(y)[x];
  EXPECT_EQ(sum, 5 * 5 - 3 * 1);  // interior: row 2, columns 1..3
  EXPECT_EQ(dst.row(2)[2], 0.f);
  EXPECT_EQ(dst.row(2)[4], 1.f);
  freePlaneImage(&src);
  freePlaneImage(&dst);
}

}  // namespace
