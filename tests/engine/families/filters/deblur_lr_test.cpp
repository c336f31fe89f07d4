/*
 * Tests an iterative deblurring filter for a given blur sigma. Setup builds a normalised kernel
 * and picks the iteration count and threshold; proc then filters source into destination, copies a
 * border band unchanged and uses up the kernel. Each successful proc therefore needs its own
 * Setup. The cases cover the choices made from sigma, the refusals, the border, the threshold, and
 * a real photo that must get closer to its sharp original with identical bytes at different thread
 * counts.
 */
#include "families/filters/deblur_lr.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>

#include "families/filters/gauss_blur.h"
#include "noisy_photo.h"

using namespace noisyphoto;

namespace {

// An iteration count of 0 and a negative threshold ask Setup to choose. The sigmas sit close to
// the switching points, and kernel and border switch at different ones: from 0.9 to 0.91 the
// kernel grows from 5 to 7 while the border stays 5, and from 1.41 to 1.5 the border goes from 6
// to 8 while the kernel stays 9.
TEST(DeblurLR, SetupChoosesKernelIterationsAndBorderBySigma) {
  struct Case {
    float sigma;
    int size, iterations, border;
  } cases[] = {{0.011f, 3, 5, 4}, {0.6f, 5, 10, 4},  {0.62f, 5, 10, 4}, {0.9f, 5, 10, 5},  {0.91f, 7, 15, 5},
               {1.0f, 7, 15, 6},  {1.4f, 7, 15, 6},  {1.41f, 9, 20, 6}, {1.5f, 9, 20, 8},  {3.0f, 9, 20, 8}};
  for (const Case& c : cases) {
    DeblurLR d;
    ASSERT_EQ(d.Setup(0, c.sigma, -1.0f), 0) << c.sigma;
    EXPECT_EQ(d.kernelSize, c.size) << c.sigma;
    EXPECT_EQ(d.iterations, c.iterations) << c.sigma;
    EXPECT_EQ(DeblurLR::borderForSigma(c.sigma), c.border) << c.sigma;
    EXPECT_EQ(d.threshold, 1e-4f);
    EXPECT_EQ(d.sigma, c.sigma);
    // Sums to 1, symmetric both ways.
    const int n = d.kernelSize;
    double sum = 0;
    for (int r = 0; r < n; ++r)
      for (int col = 0; col < n; ++col) {
        sum += d.kernel[r * n + col];
        // Compares with the transposed entry, then with the one mirrored through the centre.
        EXPECT_FLOAT_EQ(d.kernel[r * n + col], d.kernel[col * n + r]);
        EXPECT_FLOAT_EQ(d.kernel[r * n + col], d.kernel[(n - 1 - r) * n + (n - 1 - col)]);
      }
    EXPECT_NEAR(sum, 1.0, 1e-6) << c.sigma;
    DeblurLR probe;
    EXPECT_EQ(probe.iterationsForSigma(c.sigma), c.iterations);
  }
}

TEST(DeblurLR, SetupKeepsGivenValuesAndRefusesTinySigmas) {
  DeblurLR d;
  // A threshold of 0 is a value in its own right; only a negative one is replaced by 1e-4.
  EXPECT_EQ(d.Setup(7, 1.0f, 0.0f), 0);
  EXPECT_EQ(d.iterations, 7);
  EXPECT_EQ(d.threshold, 0.0f);
  d.release();
  EXPECT_EQ(d.kernelSize, 0);
  EXPECT_EQ(d.kernel, nullptr);
  d.release();  // a second release does nothing more
  // 0.01 itself is refused while 0.011 is accepted. NaN fails every ordered comparison, so the
  // sigma check must be written so that NaN ends up refused.
  for (float s : {0.01f, 0.0f, -1.0f, std::nanf("")}) {
    DeblurLR r;
    EXPECT_EQ(r.Setup(0, s, -1.0f), 4) << s;
    EXPECT_EQ(r.kernel, nullptr);
    EXPECT_EQ(r.iterations, 20);
    EXPECT_EQ(r.threshold, 1e-4f);
  }
  // A second Setup replaces the kernel (the first is released, not leaked: ASan).
  DeblurLR twice;
  twice.Setup(0, 0.5f, -1.0f);
  twice.Setup(0, 1.5f, -1.0f);
  EXPECT_EQ(twice.kernelSize, 9);
}

TEST(DeblurLR, ProcRefusesWithoutKernelOrRoom) {
  Plane src = newPlane(30, 20, 0.5f);
  Plane small = newPlane(29, 20, 7.0f);
  Plane dst = newPlane(30, 20, 7.0f);
  DeblurLR d;
  EXPECT_EQ(d.proc(src.get(), dst.get()), 4);
  EXPECT_EQ(dst->row(0)[0], 7.0f);  // nothing written, borders included
  ASSERT_EQ(d.Setup(0, 1.0f, -1.0f), 0);
  // A size refusal must not use up the kernel: the next call succeeds without another Setup.
  EXPECT_EQ(d.proc(src.get(), small.get()), 2);
  EXPECT_EQ(small->row(0)[0], 7.0f);
  EXPECT_EQ(d.proc(src.get(), dst.get()), 0);
  EXPECT_EQ(d.kernelSize, 0);  // consumed
  EXPECT_EQ(d.proc(src.get(), dst.get()), 4);
}

TEST(DeblurLR, ConstantStaysConstantAndTheBorderIsTheSource) {
  Plane flat = newPlane(40, 36, 0.25f);
  Plane out = newPlane(40, 36);
  DeblurLR d;
  d.Setup(0, 1.2f, -1.0f);
  ASSERT_EQ(d.proc(flat.get(), out.get()), 0);
  for (int y = 0; y < 36; ++y)
    for (int x = 0; x < 40; ++x) EXPECT_NEAR(out->row(y)[x], 0.25f, 1e-5f);

  Plane ramp = newPlane(40, 36);
  for (int y = 0; y < 36; ++y)
    for (int x = 0; x < 40; ++x) ramp->row(y)[x] = 0.1f + 0.02f * ((x * 7 + y * 3) % 11);
  Plane res = newPlane(40, 36, -1.0f);
  // The first proc released the kernel, so the same object has to be set up again.
  d.Setup(0, 1.2f, -1.0f);  // border 6
  d.proc(ramp.get(), res.get());
  for (int y = 0; y < 36; ++y)
    for (int x = 0; x < 40; ++x) {
      // The border of 6 on a 40 by 36 plane leaves columns 6 .. 33 and rows 6 .. 29 to the filter.
      // The -1 filled in beforehand shows whether those were written.
      const bool band = x < 6 || y < 6 || x >= 34 || y >= 30;
      if (band) EXPECT_EQ(res->row(y)[x], ramp->row(y)[x]) << x << "," << y;
      else EXPECT_NE(res->row(y)[x], -1.0f);
    }
}

// Values not above the threshold come out as 0; denominators not above it give ratio 0.
TEST(DeblurLR, ThresholdZeroesSmallOutputs) {
  // The value is half the default threshold of 1e-4, so the inside goes to 0 while the copied
  // border keeps 5e-5.
  Plane src = newPlane(30, 30, 5e-5f);
  Plane out = newPlane(30, 30, 1.0f);
  DeblurLR d;
  d.Setup(3, 0.5f, -1.0f);  // border 4
  d.proc(src.get(), out.get());
  EXPECT_EQ(out->row(15)[15], 0.0f);
  EXPECT_EQ(out->row(0)[0], 5e-5f);
}

TEST(DeblurLR, BlurredPhotoComesBackSharper) {
  Rgb photo = loadPhoto("camera.png");
  if (photo.empty()) GTEST_SKIP() << "photo not available";
  Rgb part = crop(photo, 150, 100, 200, 200);
  Plane sharp = lumaOf(part);
  Plane blurred = clonePlane(*sharp);
  guassFilter(blurred.get(), 1.0f, 1.0f);
  std::vector<Plane> runs;
  const int before = omp_get_max_threads();
  // One run on a single thread is the reference; the two at 32 threads must match it and so each
  // other, which catches results that depend on how rows are shared out.
  for (int threads : {1, 32, 32}) {
    omp_set_num_threads(threads);
    Plane out = newPlane(200, 200);
    DeblurLR d;
    d.Setup(0, 1.0f, -1.0f);
    d.proc(blurred.get(), out.get());
    runs.push_back(std::move(out));
  }
  // The thread count is global to the process, so it is put back before any check that could leave
  // the test early.
  omp_set_num_threads(before);
  const double in = psnr(*blurred, *sharp, 8), out = psnr(*runs[0], *sharp, 8);
  // The gain must be more than 1 dB over the blurred input.
  EXPECT_GT(out, in + 1.0) << in << " -> " << out;
  for (int i = 1; i < 3; ++i)
    for (int y = 0; y < 200; ++y)
      ASSERT_EQ(std::memcmp(runs[0]->row(y), runs[i]->row(y), 200 * sizeof(float)), 0) << i;
}

}  // namespace
