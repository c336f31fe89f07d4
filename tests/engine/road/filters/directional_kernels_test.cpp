/*
 * Checks the banks of even and odd directional kernels, first as plain tables (sizes, symmetries,
 * sums) and then through the row filters that apply them. Two helpers wrap the two routes of
 * filtering: each sets up one pointer per kernel row, fills a work buffer from those rows and
 * turns that buffer into responses, so the buffer step has to come first. The last test holds both
 * routes against a direct sum over the full kernel.
 */
#include "road/filters/directional_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

float tap(const float* k, int size, int x, int y) { return k[y * size + x]; }

TEST(DirectionalKernels, BankPerDirectionCount) {
  const DirectionalBank* four = directionalKernels(4);
  const DirectionalBank* eight = directionalKernels(8);
  ASSERT_NE(four, nullptr);
  ASSERT_NE(eight, nullptr);
  EXPECT_EQ(four->size, 7);
  EXPECT_EQ(four->anchor, 3);
  EXPECT_EQ(eight->size, 9);
  EXPECT_EQ(eight->anchor, 4);
  // Counts without a bank give null, even 16, a multiple of both valid ones, so a caller must test
  // the pointer before using it.
  for (int d : {0, 2, 3, 6, 16, -4}) EXPECT_EQ(directionalKernels(d), nullptr) << d;
}

TEST(DirectionalKernels, EvenPointSymmetricOddAntisymmetricWithSumZero) {
  for (int dirs : {4, 8}) {
    const DirectionalBank& b = *directionalKernels(dirs);
    const int k = b.size;
    for (int d = 0; d < dirs; ++d) {
      double oddSum = 0;
      for (int y = 0; y < k; ++y)
        for (int x = 0; x < k; ++x) {
          // Tap (x, y) faces tap (k-1-x, k-1-y): with 7 taps a side, (0, 2) faces (6, 4). The
          // comparison is exact because filtering by tap pairs gives the full kernel's result only
          // if both taps agree.
          EXPECT_EQ(tap(b.even(d), k, x, y), tap(b.even(d), k, k - 1 - x, k - 1 - y)) << dirs << " " << d;
          EXPECT_EQ(tap(b.odd(d), k, x, y), -tap(b.odd(d), k, k - 1 - x, k - 1 - y)) << dirs << " " << d;
          oddSum += tap(b.odd(d), k, x, y);
        }
      EXPECT_NEAR(oddSum, 0.0, 1e-6) << dirs << " " << d;
      // The centre tap faces itself, so antisymmetry leaves it no value but 0.
      EXPECT_EQ(tap(b.odd(d), k, b.anchor, b.anchor), 0.0f);
    }
  }
}

TEST(DirectionalKernels, TransposeAndMirrorRelationsHold) {
  for (int dirs : {4, 8}) {
    const DirectionalBank& b = *directionalKernels(dirs);
    const int k = b.size;
    for (int d = 0; d < dirs; ++d) {
      // In C++ the % of a negative number stays negative, hence the added dirs: with 8 directions
      // d = 6 gives -2 and then 6, its own transpose, while d = 1 goes with 3.
      const int t = ((dirs / 2 - d) % dirs + dirs) % dirs;  // transposed direction
      const int m = (dirs - d) % dirs;                       // mirrored direction
      for (bool odd : {false, true}) {
        const float* kd = odd ? b.odd(d) : b.even(d);
        const float* kt = odd ? b.odd(t) : b.even(t);
        const float* km = odd ? b.odd(m) : b.even(m);
        // Odd kernels may flip their sign; take the sign that fits.
        float worstT[2] = {0, 0}, worstM[2] = {0, 0};
        for (int y = 0; y < k; ++y)
          for (int x = 0; x < k; ++x)
            for (int s = 0; s < 2; ++s) {
              const float sign = s ? -1.0f : 1.0f;
              // Slot s keeps the worst error of the whole kernel for one sign, so a sign has to
              // fit all taps at once and cannot be picked tap by tap.
              worstT[s] = std::max(worstT[s], std::fabs(tap(kd, k, x, y) - sign * tap(kt, k, y, x)));
              worstM[s] = std::max(worstM[s], std::fabs(tap(kd, k, x, y) - sign * tap(km, k, k - 1 - x, y)));
            }
        const float tolT = odd ? std::min(worstT[0], worstT[1]) : worstT[0];
        const float tolM = odd ? std::min(worstM[0], worstM[1]) : worstM[0];
        EXPECT_LE(tolT, 3e-4f) << dirs << " dir " << d << " transpose " << t << (odd ? " odd" : " even");
        EXPECT_LE(tolM, 3e-4f) << dirs << " dir " << d << " mirror " << m << (odd ? " odd" : " even");
      }
    }
  }
}

TEST(DirectionalKernels, EvenKernelsAddUpToACompactSmoothingKernel) {
  const DirectionalBank& b7 = *directionalKernels(4);
  // The even kernels do not sum to zero. These four add up to 1.0294, which is the total of 1.029
  // expected further down.
  const float sums7[4] = {0.2399f, 0.2756f, 0.2386f, 0.2753f};
  for (int d = 0; d < 4; ++d) {
    double s = 0;
    for (int i = 0; i < 49; ++i) s += b7.even(d)[i];
    EXPECT_NEAR(s, sums7[d], 2e-3) << d;
  }
  struct Expect {
    int dirs;
    double centre, total;
  } cases[] = {{4, 0.766, 1.029}, {8, 0.765, 0.958}};
  for (const Expect& e : cases) {
    const DirectionalBank& b = *directionalKernels(e.dirs);
    const int k = b.size, a = b.anchor;
    std::vector<double> sum(k * k, 0.0);
    for (int d = 0; d < e.dirs; ++d)
      for (int i = 0; i < k * k; ++i) sum[i] += b.even(d)[i];
    double total = 0;
    for (double v : sum) total += v;
    EXPECT_NEAR(sum[a * k + a], e.centre, 2e-3) << e.dirs;
    EXPECT_NEAR(total, e.total, 5e-3) << e.dirs;
    // Direct neighbours of the centre: with k = 7 and a = 3 the centre is index 24 and these are
    // 23, 25, 17 and 31.
    for (int n : {a * k + a - 1, a * k + a + 1, (a - 1) * k + a, (a + 1) * k + a})
      EXPECT_NEAR(sum[n], 0.144, 0.01) << e.dirs;
    for (int n : {(a - 1) * k + a - 1, (a - 1) * k + a + 1, (a + 1) * k + a - 1, (a + 1) * k + a + 1})
      EXPECT_NEAR(sum[n], -0.063, 0.01) << e.dirs;
  }
}

// A thin bright line through the centre at `degrees` from the vertical, counter-clockwise
// on the screen.
std::vector<float> lineImage(int n, double degrees) {
  const double a = degrees * M_PI / 180.0;
  // 0 degrees gives (0, -1), up the screen, and 90 gives (-1, 0), to the left. The vector has
  // length 1, so the cross product below is the distance from the line in pixels.
  const double dx = -std::sin(a), dy = -std::cos(a);  // direction of the line (y down)
  std::vector<float> img(n * n);
  const double c = (n - 1) / 2.0;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const double px = x - c, py = y - c;
      const double dist = std::fabs(px * dy - py * dx);
      img[y * n + x] = static_cast<float>(std::exp(-dist * dist / 1.5));
    }
  return img;
}

// Even and odd responses of direction d for n outputs from (x0, y0) on of an image with
// rows `stride` floats apart.
void responses(const DirectionalBank& b, int d, const float* img, int stride, int x0, int y0, int n, float* e,
               float* o) {
  const float* rows[9];
  // Each pointer aims at the leftmost tap of the first output: with 9 taps, anchor 4 and an output
  // at (5, 5), rows[0] is row 1, column 1. So x0 and y0 must be at least the anchor, and each row
  // must offer n + size - 1 pixels from there.
  for (int j = 0; j < b.size; ++j) rows[j] = img + (y0 - b.anchor + j) * stride + x0 - b.anchor;
  std::vector<float> pairs((b.taps2() - 1) * kDirectionalSegment);
  directionalPairs(b, rows, n, pairs.data());
  directionalResponses(b, d, pairs.data(), img + y0 * stride + x0, n, e, o);
}

// Both responses of every direction for n outputs from (x0, y0) on, all at once through
// the mirror symmetry: even(d) at e[d * n], odd(d) at o[d * n].
void allResponses(const DirectionalBank& b, const float* img, int stride, int x0, int y0, int n, float* e, float* o) {
  const float* rows[9];
  for (int j = 0; j < b.size; ++j) rows[j] = img + (y0 - b.anchor + j) * stride + x0 - b.anchor;
  std::vector<float> basis((b.taps2() - 1) * kDirectionalSegment), out(2 * b.directions * kDirectionalSegment);
  directionalBasis(b, rows, n, basis.data());
  directionalAllResponses(b, basis.data(), img + y0 * stride + x0, n, out.data());
  for (int d = 0; d < b.directions; ++d)
    for (int x = 0; x < n; ++x) {
      // Even and odd segments take turns: direction 3 sits in segments 6 and 7. n must not exceed
      // the segment length, or the copy would run into the next segment.
      e[d * n + x] = out[(2 * d) * kDirectionalSegment + x];
      o[d * n + x] = out[(2 * d + 1) * kDirectionalSegment + x];
    }
}

TEST(DirectionalKernels, EachDirectionAnswersItsOwnLineMost) {
  for (int dirs : {4, 8}) {
    const DirectionalBank& b = *directionalKernels(dirs);
    const int n = 21, c = n / 2;
    for (int line = 0; line < dirs; ++line) {
      // A line looks the same after half a turn, so the directions share 180 degrees: steps of 45
      // for 4 directions and 22.5 for 8.
      const std::vector<float> img = lineImage(n, line * 180.0 / dirs);
      int best = -1;
      float bestResponse = -1e9f;
      for (int d = 0; d < dirs; ++d) {
        float e, o;
        responses(b, d, img.data(), n, c, c, 1, &e, &o);
        EXPECT_NEAR(o, 0.0f, 1e-3f) << "a centred line gives no edge response";
        if (e > bestResponse) {
          bestResponse = e;
          best = d;
        }
      }
      EXPECT_EQ(best, line) << dirs << " directions";
    }
  }
}

// Both ways of filtering: one direction through the tap pairs, and all directions at
// once through the mirror symmetry.
TEST(DirectionalKernels, PairedTapsAndMirroredDirectionsGiveTheFullCorrelation) {
  // Outputs start at (5, 5) and the larger kernel reaches 4 pixels, so it needs rows 1 to 9 and
  // columns up to n + 8, which 11 rows and this stride can hold.
  const int stride = kDirectionalSegment + 10, rowsN = 11;
  std::vector<float> img(rowsN * stride);
  for (size_t i = 0; i < img.size(); ++i) img[i] = std::sin(0.37f * i) * 100.0f + 20.0f * std::cos(0.05f * i);
  // Blocks of 32, 16 and 8 pixels and a one-pixel tail: 45 = 32 + 8 + 5, 63 = 32 + 16 + 8 + 7
  // (on processors with AVX-512, blocks of 64, 16 and 8: 45 = 16 + 16 + 8 + 5, 63 = 3 x 16 + 8 + 7).
  for (int n : {45, 63, kDirectionalSegment})
    for (int dirs : {4, 8}) {
      const DirectionalBank& b = *directionalKernels(dirs);
      std::vector<float> allE(dirs * n), allO(dirs * n);
      allResponses(b, img.data(), stride, 5, 5, n, allE.data(), allO.data());
      for (int d = 0; d < dirs; ++d) {
        std::vector<float> e(n), o(n);
        responses(b, d, img.data(), stride, 5, 5, n, e.data(), o.data());
        for (int x = 0; x < n; ++x) {
          double fe = 0, fo = 0;
          for (int j = 0; j < b.size; ++j)
            for (int i = 0; i < b.size; ++i) {
              const double v = img[(5 - b.anchor + j) * stride + 5 + x - b.anchor + i];
              fe += b.even(d)[j * b.size + i] * v;
              fo += b.odd(d)[j * b.size + i] * v;
            }
          EXPECT_NEAR(e[x], fe, 2e-4) << n << " " << dirs << " " << d << " " << x;
          EXPECT_NEAR(o[x], fo, 2e-4) << n << " " << dirs << " " << d << " " << x;
          EXPECT_NEAR(allE[d * n + x], fe, 2e-4) << n << " " << dirs << " " << d << " " << x;
          EXPECT_NEAR(allO[d * n + x], fo, 2e-4) << n << " " << dirs << " " << d << " " << x;
          // A lane of a block computes what the one-pixel path computes.
          float e1, o1;
          // Compared exactly, unlike the tolerance against the double sum: a pixel's value must
          // not depend on where the run of outputs starts or how long it is.
          responses(b, d, img.data(), stride, 5 + x, 5, 1, &e1, &o1);
          EXPECT_EQ(e[x], e1) << n << " " << x;
          EXPECT_EQ(o[x], o1) << n << " " << x;
          std::vector<float> allE1(dirs), allO1(dirs);
          allResponses(b, img.data(), stride, 5 + x, 5, 1, allE1.data(), allO1.data());
          EXPECT_EQ(allE[d * n + x], allE1[d]) << n << " " << x;
          EXPECT_EQ(allO[d * n + x], allO1[d]) << n << " " << x;
        }
      }
    }
}

}  // namespace
