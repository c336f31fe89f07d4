/*
 * Checks Gaussian weights in three forms: float taps that sum to one, 16-bit taps scaled to a
 * given peak with their sum returned as the divisor, and square masks. Kernels go into the
 * caller's storage, while masks come back allocated and are freed with prim::freeVector. The last
 * test switches allocation failure on and must switch it off again.
 */
#include "foundation/gauss_kernel.h"

#include <gtest/gtest.h>

#include <vector>

#include "prim/core.h"

namespace {

TEST(GaussKernelFloat, NormalisedTapsOfOddAndEvenLengths) {
  struct Case {
    int length;
    float sigma;
    std::vector<float> expected;
  };
  const Case cases[] = {
      {5, 1.0f, {0.054489f, 0.244201f, 0.40262f, 0.244201f, 0.054489f}},
      {4, 1.0f, {0.057629f, 0.258274f, 0.425822f, 0.258274f}},  // centred right of the middle
      {1, 3.0f, {1.0f}},
      {3, 0.0f, {0.0f, 1.0f, 0.0f}},  // a zero sigma keeps the centre tap
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    // One extra element holds -1, so that a write past the last tap shows up.
    std::vector<float> k(c.length + 1, -1.0f);
    computeGaussFilter(k.data(), c.length, c.sigma);
    for (int i = 0; i < c.length; ++i) EXPECT_NEAR(k[i], c.expected[i], 1e-6) << i;
    EXPECT_EQ(k[c.length], -1.0f);  // nothing past the kernel
  }
  float untouched = -1.0f;
  computeGaussFilter(&untouched, 0, 1.0f);
  EXPECT_EQ(untouched, -1.0f);
}

TEST(GaussKernel16s, TapsAndDivisorsAtTheEffectsScale) {
  struct Case {
    int length;
    float sigma;
    std::vector<int16_t> taps;  // empty: only the sum is checked
    int sum;
  };
  // Taps are truncated, not rounded: for sigma 0.75 the tap beside the centre is 2048 *
  // e^(-1/1.125) = 841.9, kept as 841.
  const Case cases[] = {
      {5, 0.75f, {58, 841, 2048, 841, 58}, 3846},
      {7, 1.0f, {22, 277, 1242, 2048, 1242, 277, 22}, 5130},
      {9, 2.0f, {277, 664, 1242, 1807, 2048, 1807, 1242, 664, 277}, 10028},
      {17, 6.0f, {}, 25984},
      {21, 8.0f, {}, 33292},  // past the 16-bit range: the divisor is carried in 32 bits
      {5, 0.1f, {0, 0, 2048, 0, 0}, 2048},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    std::vector<int16_t> k(c.length);
    EXPECT_EQ(computeGaussFilter(k.data(), c.length, 2048, c.sigma), c.sum);
    if (!c.taps.empty()) {
      EXPECT_EQ(k, c.taps);
    }
    EXPECT_EQ(k[c.length / 2], 2048);
  }
}

TEST(GaussMask, ElementsOfSizeThreeMasks) {
  // Each element is 1000 * (e^(-r^2/2) - 1) truncated toward zero: -393 at distance 1, -632 on the
  // diagonal, 0 at the centre.
  int32_t* m = gaussMask32s(3, 1000, 1.0f);
  const int32_t expected[9] = {-632, -393, -632, -393, 0, -393, -632, -393, -632};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(m[i], expected[i]) << i;
  prim::freeVector(m);

  uint8_t* m8 = gaussMask8u(3, 1.0f);
  EXPECT_EQ(m8[4], 255);
  EXPECT_EQ(m8[1], 154);  // trunc(255 * e^-0.5)
  EXPECT_EQ(m8[0], 93);   // trunc(255 * e^-1)
  prim::freeVector(m8);

  uint8_t* even = gaussMask8u(2, 1.0f);  // centred between pixels: all four equal
  EXPECT_EQ(even[0], 198);               // trunc(255 * e^-0.25)
  EXPECT_EQ(even[3], 198);
  prim::freeVector(even);
}

TEST(GaussMask, FailedAllocationThrows108) {
  prim::setAllocationFailure(true);
  EXPECT_THROW(
      try { gaussMask8u(5, 1.0f); } catch (int code) {
        // EXPECT_THROW checks only the type, so the code is compared here and then rethrown.
        EXPECT_EQ(code, 108);
        throw;
      },
      int);
  EXPECT_THROW(gaussMask32s(5, 100, 1.0f), int);
  prim::setAllocationFailure(false);
}

}  // namespace
