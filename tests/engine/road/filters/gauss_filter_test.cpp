/*
 * Exercises a Gaussian filter on float images whose setup() builds one one-dimensional kernel for
 * both axes and whose apply() writes nothing without that kernel.
 */
#include "road/filters/gauss_filter.h"

#include <gtest/gtest.h>

#include "prim/core.h"

namespace {

TEST(CGaussFilter, SetupAcceptsThreeTo512Taps) {
  CGaussFilter f;
  struct Case {
    int length, status, keptLength;
  };
  // The cases run in order on one filter: a rejected length returns 4 and keeps the last accepted
  // one, so 2 and 513 leave 512, and -1 leaves 7.
  const Case cases[] = {{3, 0, 3}, {512, 0, 512}, {2, 4, 512}, {513, 4, 512}, {7, 0, 7}, {-1, 4, 7}};
  for (const Case& c : cases) {
    EXPECT_EQ(f.setup(c.length, 4.0f), c.status) << c.length;
    EXPECT_EQ(f.length, c.keptLength);
  }
  float sum = 0;
  for (int i = 0; i < f.length; ++i) sum += f.kernel[i];
  EXPECT_NEAR(sum, 1.0f, 1e-6);
}

TEST(CGaussFilter, FailedAllocationThrows20AndLeavesNoKernel) {
  CGaussFilter f;
  ASSERT_EQ(f.setup(9, 2.0f), 0);
  prim::setAllocationFailure(true);
  EXPECT_THROW(
      try { f.setup(11, 2.0f); } catch (int code) {
        EXPECT_EQ(code, 20);
        throw;
      },
      int);
  prim::setAllocationFailure(false);
  EXPECT_EQ(f.kernel, nullptr);
  // The old length survives the failure, so the kernel pointer and not the length tells whether
  // the filter can run.
  EXPECT_EQ(f.length, 9);
  GIMG<float> a(8, 8), b(8, 8);
  b.row(0)[0] = 5.0f;
  EXPECT_EQ(f.apply(&a, &b), 0);  // no kernel: nothing written
  EXPECT_EQ(b.row(0)[0], 5.0f);
  a.release();
  b.release();
}

TEST(CGaussFilter, ImpulseResponseWithMirroredEdges) {
  CGaussFilter f;
  ASSERT_EQ(f.setup(7, 4.0f), 0);
  const float* k = f.kernel;
  GIMG<float> src(16, 12), dst(16, 12);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 16; ++x) src.row(y)[x] = 0.0f;
  src.row(6)[8] = 1.0f;  // interior impulse: the outer product of the kernel
  src.row(0)[0] = 1.0f;  // corner impulse: the edge is repeated, so taps 3 and 4 add up
  EXPECT_EQ(f.apply(&src, &dst), 0);
  for (int dy = -3; dy <= 3; ++dy)
    for (int dx = -3; dx <= 3; ++dx) EXPECT_NEAR(dst.row(6 + dy)[8 + dx], k[3 + dy] * k[3 + dx], 1e-7);
  EXPECT_NEAR(dst.row(0)[0], (k[3] + k[4]) * (k[3] + k[4]), 1e-7);
  // One row down, the impulse lies under tap 2 and its mirrored copy under tap 1, which equals tap
  // 5.
  EXPECT_NEAR(dst.row(1)[0], (k[2] + k[5]) * (k[3] + k[4]), 1e-7);
  src.release();
  dst.release();
}

}  // namespace
