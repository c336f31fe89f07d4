/*
 * Checks the first stage of the matting solver, which turns each free mask pixel with a full 3 x 3
 * neighbourhood into 45 affinity entries and adds their row sums to a degree per pixel. Colour
 * holds one image in the three layouts the builders accept, and kBuilders lets a test run the same
 * expectations over all of them. The expected numbers come from referenceWindow, which evaluates
 * the definition in double precision. Further tests cover thread independence, masks without a
 * usable centre, release after a failed allocation, and the helpers that erode masks and gather
 * windows.
 */
#include <gtest/gtest.h>
#include <omp.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "families/enhance/matting_solver.h"
#include "prim/core.h"

namespace {

using Mask = GIMG<unsigned char>;

// Three 8-bit planes of one size in one buffer (shared step), with float copies (v / 255).
struct Colour {
  // step must stay declared before bytes and interleaved, whose sizes are computed from it. It is
  // five more than the width, so a builder that takes the width for the step reads wrong pixels.
  int w, h, step;
  std::vector<unsigned char> bytes;
  const unsigned char* planes[3];
  GIMG<float> f0, f1, f2;
  std::vector<unsigned char> interleaved;
  template <class Fn>  // fn(c, x, y) -> 0 .. 255
  Colour(int width, int height, Fn fn)
      : w(width), h(height), step(width + 5), bytes(3 * static_cast<std::size_t>(step) * height),
        f0(width, height), f1(width, height), f2(width, height), interleaved(3 * static_cast<std::size_t>(step) * height) {
    GIMG<float>* f[3] = {&f0, &f1, &f2};
    for (int c = 0; c < 3; ++c) planes[c] = bytes.data() + static_cast<std::size_t>(c) * step * h;
    for (int c = 0; c < 3; ++c)
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const auto v = static_cast<unsigned char>(fn(c, x, y));
          bytes[static_cast<std::size_t>(c) * step * h + static_cast<std::size_t>(y) * step + x] = v;
          f[c]->row(y)[x] = static_cast<float>(v * 0.00392156862745098);
          // Interleaved rows are 3 * step bytes apart. In an image of width 3 the step is 8, so
          // channel 1 of pixel (1, 2) is at 2 * 24 + 3 + 1 = 52.
          interleaved[static_cast<std::size_t>(y) * 3 * step + 3 * x + c] = v;
        }
  }
  // The table is refilled at each call and belongs to this object, so the returned pointer is
  // valid only as long as the Colour is.
  const GIMG<float>* const* floats() const {
    fptr[0] = &f0;
    fptr[1] = &f1;
    fptr[2] = &f2;
    return fptr;
  }
  mutable const GIMG<float>* fptr[3];
};

// Sets the mask to 255 and then frees the listed pixels with 0. They are given as y * width + x
// and must lie inside the mask.
void fillMask(Mask& m, const std::vector<int>& zeros = {}) {
  for (int y = 0; y < m.height; ++y) std::fill(m.row(y), m.row(y) + m.width, 255);
  for (int p : zeros) m.row(p / m.width)[p % m.width] = 0;
}

// The 9 x 9 affinities of the window centred at (x, y), straight from the definition.
Eigen::Matrix<double, 9, 9> referenceWindow(const Colour& img, int x, int y, double eps) {
  Eigen::Matrix<double, 9, 3> I;
  for (int i = 0; i < 9; ++i)
    for (int c = 0; c < 3; ++c)
      I(i, c) = img.planes[c][static_cast<std::size_t>(y - 1 + i / 3) * img.step + x - 1 + i % 3] / 255.0;
  const Eigen::RowVector3d mean = I.colwise().mean();
  const Eigen::Matrix<double, 9, 3> centred = I.rowwise() - mean;
  // The eps / 9 on the diagonal keeps the matrix invertible when all nine colours are equal and
  // the covariance itself is zero.
  const Eigen::Matrix3d cov = centred.transpose() * centred / 9.0 + eps / 9.0 * Eigen::Matrix3d::Identity();
  // Centred colours add up to zero, so each row of the result sums to 1, and a pixel's degree
  // equals the number of windows that cover it.
  return ((centred * cov.inverse() * centred.transpose()).array() + 1.0).matrix() / 9.0;
}

// Without the x * y term the channels would differ only by a constant before the wrap at 256, and
// a window's colours would hardly vary independently. For example, c = 1, x = 2, y = 1 gives 74 +
// 91 + 53 + 8 = 226.
int texture(int c, int x, int y) { return (37 * x + 91 * y + 53 * c + (x * y * (c + 3)) % 17) % 256; }

struct Builder {
  const char* name;
  // A plain function pointer is enough because the lambdas below capture nothing; each one picks
  // its own layout out of the same Colour.
  int (*run)(CMattingSolver&, const Mask&, const Colour&, int*);
};

const Builder kBuilders[] = {
    {"planar8u", [](CMattingSolver& s, const Mask& m, const Colour& c, int* n) {
       return s.buildWindowsPlanar8u(&m, c.planes, c.step, n);
     }},
    {"planar32f", [](CMattingSolver& s, const Mask& m, const Colour& c, int* n) {
       return s.buildWindowsPlanar32f(&m, c.floats(), n);
     }},
    {"interleaved8u", [](CMattingSolver& s, const Mask& m, const Colour& c, int* n) {
       return s.buildWindowsInterleaved8u(&m, c.interleaved.data(), 3 * c.step, n);
     }},
};

TEST(MattingWindows, OneWindowGivesTheAffinitiesOfItsColoursInUpperTriangleOrder) {
  // A 3 x 3 image with its centre free builds exactly one window; a large epsilon makes
  // the regularisation show.
  const Colour img(3, 3, texture);
  Mask mask(3, 3);
  fillMask(mask, {4});
  for (double eps : {1e-7, 0.01}) {
    const Eigen::Matrix<double, 9, 9> G = referenceWindow(img, 1, 1, eps);
    for (const Builder& b : kBuilders) {
      SCOPED_TRACE(b.name);
      CMattingSolver s;
      s.epsilon = eps;
      // Starts at -1 so that a builder that never writes the count is noticed.
      int count = -1;
      ASSERT_EQ(b.run(s, mask, img, &count), 0);
      // The matrix is symmetric, so only its upper triangle with the diagonal is stored: 9 * 10 /
      // 2 = 45 entries.
      ASSERT_EQ(count, 45);
      int e = 0;
      // Entries run row by row: e = 0 .. 8 are (0, 0) .. (0, 8) and e = 9 is (1, 1). In an image
      // three pixels wide, a window position is also the pixel index, so i and j can be compared
      // directly.
      for (int i = 0; i < 9; ++i)
        for (int j = i; j < 9; ++j, ++e) {
          EXPECT_EQ(s.entryRow[e], i);
          EXPECT_EQ(s.entryCol[e], j);
          EXPECT_NEAR(s.entryValue[e], G(i, j), 2e-5 * std::max(1.0, std::abs(G(i, j))));
        }
      // The degree sums the full row, including the diagonal and the entries left of it that are
      // stored only as their mirror images.
      for (int i = 0; i < 9; ++i) EXPECT_NEAR(s.degree[i], G.row(i).sum(), 1e-4) << i;
    }
  }
}

// With equal colours the centred values vanish and only the constant 1 / 9 remains, whatever the
// epsilon; nine of them give a degree of 1.
TEST(MattingWindows, AFlatWindowCouplesEveryPairByANinth) {
  const Colour img(3, 3, [](int c, int, int) { return 40 + 50 * c; });
  Mask mask(3, 3);
  fillMask(mask, {4});
  CMattingSolver s;
  int count = 0;
  ASSERT_EQ(s.buildWindowsPlanar8u(&mask, img.planes, img.step, &count), 0);
  for (int e = 0; e < count; ++e) EXPECT_FLOAT_EQ(s.entryValue[e], 1.0f / 9.0f);
  for (int p = 0; p < 9; ++p) EXPECT_NEAR(s.degree[p], 1.0f, 1e-6f);
}

TEST(MattingWindows, ManyWindowsComeInCentreOrderAndSumIntoDegreeForAnyThreadCount) {
  const int w = 230, h = 41;
  const Colour img(w, h, texture);
  Mask mask(w, h);
  std::vector<int> zeros;
  // The test leaves out every fifth pixel. As the width is a multiple of 5, these form whole
  // columns, which leaves 183 centres in each of 39 inner rows: 7137 windows and 321165 entries.
  for (int p = 0; p < w * h; ++p)
    if ((p * 7919) % 5 != 0) zeros.push_back(p);  // most windows, not all
  fillMask(mask, zeros);

  std::vector<int> centres;
  for (int y = 1; y < h - 1; ++y)
    for (int x = 1; x < w - 1; ++x)
      if (mask.row(y)[x] == 0) centres.push_back(y * w + x);
  std::vector<double> degree(static_cast<std::size_t>(w) * h, 0.0);
  for (int c : centres) {
    const Eigen::Matrix<double, 9, 9> G = referenceWindow(img, c % w, c / w, 1e-7);
    int p[9];
    CMattingSolver::windowIndices(c % w, c / w, w, p);
    for (int i = 0; i < 9; ++i) degree[p[i]] += G.row(i).sum();
  }

  // Read before the loop changes the setting, so that it can be put back for the tests that
  // follow.
  const int threads = omp_get_max_threads();
  std::vector<float> first;
  for (int t : {1, 3, threads}) {
    omp_set_num_threads(t);
    CMattingSolver s;
    int count = 0;
    ASSERT_EQ(s.buildWindowsPlanar8u(&mask, img.planes, img.step, &count), 0);
    ASSERT_EQ(count, 45 * static_cast<int>(centres.size()));
    for (std::size_t k = 0; k < centres.size(); ++k) {
      // The first entry of a block is (0, 0) and the last is (8, 8), so these two checks tie block
      // k to the window of the k-th centre in row order.
      ASSERT_EQ(s.entryRow[45 * k], centres[k] - w - 1) << k;  // window pixel 0 first
      ASSERT_EQ(s.entryCol[45 * k + 44], centres[k] + w + 1) << k;
    }
    for (int p = 0; p < w * h; ++p) ASSERT_NEAR(s.degree[p], degree[p], 2e-4 * std::max(1.0, std::abs(degree[p]))) << p;
    std::vector<float> all(s.entryValue, s.entryValue + count);
    all.insert(all.end(), s.degree, s.degree + w * h);
    // The single-threaded run sets the reference, and the others must match it bit for bit. Float
    // sums depend on the order of addition, so overlapping windows must be added to degree in a
    // way that does not vary with the thread count.
    if (first.empty())
      first = all;
    else
      EXPECT_EQ(std::memcmp(first.data(), all.data(), all.size() * sizeof(float)), 0) << t << " threads";
  }
  omp_set_num_threads(threads);
}

TEST(MattingWindows, NoFreeCentreBuildsNothing) {
  const Colour img(6, 5, texture);
  struct Case {
    int w, h;
    std::vector<int> zeros;
  };
  // Zeros only on the image edge (never a centre), no zeros, and images without interior.
  for (const Case& c : {Case{6, 5, {0, 5, 24, 29}}, Case{6, 5, {}}, Case{2, 5, {0, 1, 2}}, Case{6, 1, {0, 1}}}) {
    // The mask may be smaller than the colour image, and its size alone decides whether there is
    // an interior.
    Mask mask(c.w, c.h);
    fillMask(mask, c.zeros);
    for (const Builder& b : kBuilders) {
      CMattingSolver s;
      int count = -1;
      EXPECT_EQ(b.run(s, mask, img, &count), 4) << b.name << " " << c.w << "x" << c.h;
      // The count must be overwritten with 0 even though nothing was built.
      EXPECT_EQ(count, 0);
      EXPECT_EQ(s.entryValue, nullptr);
      EXPECT_EQ(s.degree, nullptr);
    }
  }
}

TEST(MattingWindows, AllocationFailureReleasesTheRecordAndThrows130) {
  const Colour img(8, 8, texture);
  Mask mask(8, 8);
  fillMask(mask, {27, 28});
  CMattingSolver s;
  s.result = static_cast<float*>(prim::mallocVector(16));  // a buffer of an earlier problem
  int count = 0;
  // Lets two allocations through before the failure, so buffers already obtained must be released
  // too. It is set after the result buffer above, which therefore does not count.
  prim::setAllocationFailureAfter(2);
  int code = 0;
  try {
    s.buildWindowsPlanar8u(&mask, img.planes, img.step, &count);
  } catch (int c) {
    code = c;
  }
  prim::setAllocationFailure(false);
  EXPECT_EQ(code, 130);
  EXPECT_EQ(s.entryValue, nullptr);
  EXPECT_EQ(s.entryRow, nullptr);
  EXPECT_EQ(s.degree, nullptr);
  EXPECT_EQ(s.result, nullptr);
  // Releasing the buffers must not wipe the settings: epsilon still has its default.
  EXPECT_EQ(s.epsilon, 1e-7);
}

TEST(MattingWindows, ErodeMaskZeroesTheNeighbourhoodOfEveryZeroInsideTheImage) {
  struct Case {
    int zero;                  // pixel index of the only zero in a 6 x 5 mask of 200
    std::vector<int> expected;  // zeros after the erosion
  };
  const Case cases[] = {
      {14, {7, 8, 9, 13, 14, 15, 19, 20, 21}},  // interior: a 3 x 3 block
      {0, {0, 1, 6, 7}},                        // corner: 2 x 2
      {29, {22, 23, 28, 29}},                   // opposite corner
      {3, {2, 3, 4, 8, 9, 10}},                 // top edge: 3 x 2
  };
  for (const Case& c : cases) {
    Mask m(6, 5);
    for (int y = 0; y < 5; ++y) std::fill(m.row(y), m.row(y) + 6, 200);
    m.row(c.zero / 6)[c.zero % 6] = 0;
    // The erosion works in place but must grow a zero by one pixel only, so it may not pick up
    // zeros it has just written. The untouched 200 shows that other values are kept and not turned
    // into 255.
    CMattingSolver::erodeMask(&m);
    for (int p = 0; p < 30; ++p) {
      const bool zero = std::find(c.expected.begin(), c.expected.end(), p) != c.expected.end();
      EXPECT_EQ(m.row(p / 6)[p % 6], zero ? 0 : 200) << "zero at " << c.zero << ", pixel " << p;
    }
  }
}

TEST(MattingWindows, WindowUtilitiesGatherRowsSkipApart) {
  // skip is the gap between the end of one window row and the start of the next, so the row
  // distance is 3 + skip.
  const int skip = 2;  // rows 5 samples apart
  int32_t src[15];
  float fsrc[15];
  unsigned char bsrc[15], rgb[3 * 11];
  for (int k = 0; k < 15; ++k) src[k] = k, fsrc[k] = 0.5f * k, bsrc[k] = static_cast<unsigned char>(10 * k);
  for (int k = 0; k < 33; ++k) rgb[k] = static_cast<unsigned char>(k);
  int32_t d32[9];
  double df[9], db[9], drgb[27];
  CMattingSolver::gatherWindow32s(src, skip, d32);
  CMattingSolver::gatherWindow32f(fsrc, skip, df);
  CMattingSolver::gatherWindow8u(bsrc, skip, db);
  CMattingSolver::gatherWindowRGB8u(rgb, skip, drgb);  // rows 11 bytes apart
  const int at[9] = {0, 1, 2, 5, 6, 7, 10, 11, 12};
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(d32[i], at[i]);
    EXPECT_EQ(df[i], 0.5 * at[i]);
    EXPECT_DOUBLE_EQ(db[i], 10 * at[i] / 255.0);
    // For RGB the skip counts bytes, giving rows 9 + 2 = 11 apart, and the output is grouped by
    // channel: i = 4, c = 2 reads byte 11 + 3 + 2 = 16 into drgb[22].
    for (int c = 0; c < 3; ++c) EXPECT_DOUBLE_EQ(drgb[9 * c + i], ((i / 3) * 11 + 3 * (i % 3) + c) / 255.0);
  }
  int idx[9];
  // The arguments are the centre and the image width: (3, 2) in a width of 10 is pixel 23, and its
  // window starts one row up and one column left, at 12.
  CMattingSolver::windowIndices(3, 2, 10, idx);
  const int want[9] = {12, 13, 14, 22, 23, 24, 32, 33, 34};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(idx[i], want[i]);
}

}  // namespace
