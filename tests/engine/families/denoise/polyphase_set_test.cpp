/*
 * Splits planes into n x n interleaved components, then merges or averages them back. Each pixel
 * of the ramp input carries its own position, so a misplaced one is caught by its value. Plane
 * counts that do not match and unsupported splits must return an error code and leave the
 * destination as it was.
 */
#include "families/denoise/polyphase_set.h"

#include <gtest/gtest.h>

#include "noisy_photo.h"

using namespace noisyphoto;

namespace {

Plane ramp(int w, int h) {
  Plane p = newPlane(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p->row(y)[x] = static_cast<float>(1000 * y + x);
  return p;
}

TEST(PolyphaseSet, SplitAndMerge) {
  struct Case {
    int w, h, n;
  } cases[] = {{24, 16, 2}, {24, 24, 3}, {32, 16, 4}, {101, 75, 2}, {101, 75, 3}, {101, 75, 4}};
  for (const Case& c : cases) {
    Plane src = ramp(c.w, c.h);
    GIMG<float>* in[1] = {src.get()};
    PolyphaseSet a(1, in, c.n, c.n);
    ASSERT_EQ(a.componentCount(), c.n * c.n);
    // Rounded up: 101 columns split by 3 give 34.
    EXPECT_EQ(a.componentWidth(), (c.w + c.n - 1) / c.n);
    // component (px, py) holds (px + n i, py + n j); beyond the plane, the nearest pixel
    int px, py, p;
    a.componentIndex(c.n + 1, &px, &py, &p);
    EXPECT_EQ(px, 1);
    EXPECT_EQ(py, 1);
    // Components run row by row, so index n + 1 is offset (1, 1).
    EXPECT_EQ(a.components[c.n + 1]->row(2)[3], src->row(1 + 2 * c.n)[1 + 3 * c.n]);
    const GIMG<float>& last = *a.components[c.n * c.n - 1];
    // At 101 columns and n = 4 the last sample would be column 3 + 4 x 25 = 103, so column 100 is
    // repeated.
    EXPECT_EQ(last.row(last.height - 1)[last.width - 1],
              src->row(std::min(c.h - 1, c.n - 1 + c.n * (last.height - 1)))[std::min(c.w - 1, c.n - 1 + c.n * (last.width - 1))]);
    Plane out = newPlane(c.w, c.h, -1.0f);
    GIMG<float>* o[1] = {out.get()};
    ASSERT_EQ(a.merge(1, o), 0);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        // For n above 2, merge() writes whole n x n cells only: at 101 and n = 4, column 100 keeps
        // its -1. With n = 2 the odd edge is written too.
        const bool kept = c.n > 2 && (x >= c.w / c.n * c.n || y >= c.h / c.n * c.n);
        ASSERT_EQ(out->row(y)[x], kept ? -1.0f : src->row(y)[x]) << c.w << "x" << c.h << "/" << c.n << " " << x << "," << y;
      }
  }
}

TEST(PolyphaseSet, AverageAndRefusals) {
  Plane src = ramp(8, 6);
  GIMG<float>* in[1] = {src.get()};
  PolyphaseSet a(1, in, 2, 2);
  Plane avg = newPlane(4, 3);
  GIMG<float>* o[1] = {avg.get()};
  ASSERT_EQ(a.average(1, o), 0);
  // The 2 x 2 cell holds 2004, 2005, 3004 and 3005, whose mean is 2504.5.
  EXPECT_FLOAT_EQ(avg->row(1)[2], (src->row(2)[4] + src->row(2)[5] + src->row(3)[4] + src->row(3)[5]) / 4);
  EXPECT_EQ(a.average(2, o), 4);
  EXPECT_EQ(a.merge(2, o), 4);
  // An unsupported split leaves the set empty, and merge() then answers 7, as it does for 1 x 1.
  PolyphaseSet five(1, in, 5, 5);
  EXPECT_EQ(five.componentCount(), 0);
  Plane dst = newPlane(8, 6, 3.0f);
  GIMG<float>* d[1] = {dst.get()};
  EXPECT_EQ(five.merge(1, d), 7);
  PolyphaseSet one(1, in, 1, 1);
  EXPECT_EQ(one.merge(1, d), 7);
  EXPECT_EQ(dst->row(0)[0], 3.0f);
}

}  // namespace
