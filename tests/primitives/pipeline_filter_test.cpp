/*
 * Checks prim::borderIndex and the row and column passes of a separable filter, in float and in
 * 16-bit integers with a divisor. The earlier tests use small inputs whose results can be worked
 * out by hand; the last one draws random data and demands exact equality with plain scalar sums.
 * Later expectations rest on borderIndex: plainRow reads its samples through it, and the thread
 * test fills the column pass's row table with it. The row pass writes through an array of row
 * pointers and the column pass reads through one, so the first can feed the second without a copy.
 */
#include "prim/pipeline_filter.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using prim::BorderType;

TEST(BorderIndex, SequencesOfEachTypeFoldInsideSmallRanges) {
  struct Case {
    BorderType type;
    int n;
    std::vector<int> expected;  // indices -4 .. n + 3
  };
  // Mirror does not repeat the edge sample, so its period is 2n - 2: for n = 3, index -1 gives 1
  // and -4 gives 0. MirrorR repeats it and has period 2n: -1 gives 0 and -4 gives 2. For n = 1
  // Mirror's period would be 0, so that length needs an answer of its own.
  const Case cases[] = {
      {prim::kBorderConst, 3, {-1, -1, -1, -1, 0, 1, 2, -1, -1, -1, -1}},
      {prim::kBorderRepl, 3, {0, 0, 0, 0, 0, 1, 2, 2, 2, 2, 2}},
      {prim::kBorderWrap, 3, {2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0}},
      {prim::kBorderMirror, 3, {0, 1, 2, 1, 0, 1, 2, 1, 0, 1, 2}},
      {prim::kBorderMirrorR, 3, {2, 2, 1, 0, 0, 1, 2, 2, 1, 0, 0}},
      {prim::kBorderMirrorR, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {prim::kBorderMirror, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {prim::kBorderWrap, 2, {0, 1, 0, 1, 0, 1, 0, 1, 0, 1}},
      {prim::kBorderMirrorR, 2, {0, 1, 1, 0, 0, 1, 1, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " n " << c.n);
    std::vector<int> got;
    // Starting at -4 puts the first indices more than one length outside, where a single
    // correction is not enough: Wrap with n = 3 goes from -4 to -1 and only then to 2.
    for (int i = -4; i < c.n + 4; ++i) got.push_back(prim::borderIndex(i, c.n, c.type));
    EXPECT_EQ(got, c.expected);
  }
}

// A single row [1, 2, 3, 4] through the kernel {1, 10, 100} with anchor 1:
// dst(x) = 1 * s(x + 1) + 10 * s(x) + 100 * s(x - 1).
TEST(FilterRowBorder, ConvolutionOrderAndBorderPerType) {
  const float src[4] = {1, 2, 3, 4};
  const float k[3] = {1, 10, 100};
  struct Case {
    BorderType type;
    float expected[4];
  };
  // With one sample of border on either side, Repl and MirrorR agree, since both repeat the edge.
  // Mirror differs: at x = 0 the left neighbour is s(1) = 2, which gives 2 + 10 + 200 = 212.
  const Case cases[] = {
      {prim::kBorderConst, {2 + 10 + 100 * 9, 3 + 20 + 100, 4 + 30 + 200, 9 + 40 + 300}},
      {prim::kBorderRepl, {2 + 10 + 100, 123, 234, 4 + 40 + 300}},
      {prim::kBorderWrap, {2 + 10 + 400, 123, 234, 1 + 40 + 300}},
      {prim::kBorderMirror, {2 + 10 + 200, 123, 234, 3 + 40 + 300}},
      {prim::kBorderMirrorR, {2 + 10 + 100, 123, 234, 4 + 40 + 300}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    float out[4] = {};
    float* rows[1] = {out};
    // The source step is in bytes, here the whole 16-byte row. The border value 9 may show up only
    // in the kBorderConst results.
    ASSERT_EQ(prim::filterRowBorder(src, sizeof src, rows, {4, 1}, k, 3, 1, c.type, 9.0f), prim::kOk);
    for (int x = 0; x < 4; ++x) EXPECT_FLOAT_EQ(out[x], c.expected[x]) << x;
  }
}

TEST(FilterRowBorder, SixteenBitRoundsToEvenSaturatesAndTakesLongDivisors) {
  struct Case {
    std::vector<int16_t> kernel;
    int divisor;
    std::vector<int16_t> src, expected;
  };
  // Ties show the rounding: 3 / 2 = 1.5 and 5 / 2 = 2.5 both become 2, and 32767 / 2 = 16383.5
  // becomes 16384. In the saturation case 2 x -16384 is exactly -32768, the last value that still
  // fits.
  const Case cases[] = {
      // operand order: tap / divisor, ties to even on both signs
      {{1}, 2, {1, 3, 5, -1, -3, -5}, {0, 2, 2, 0, -2, -2}},
      // saturation instead of wrapping
      {{2}, 1, {20000, -20000, 16383, -16384}, {32767, -32768, 32766, -32768}},
      // a divisor past the 16-bit range
      {{20000}, 40000, {100, -7, 32767}, {50, -4, 16384}},
  };
  for (const Case& c : cases) {
    const int w = static_cast<int>(c.src.size());
    // 123 is not among the expected values, so an output the filter skipped would fail the
    // comparison.
    std::vector<int16_t> out(w, 123);
    int16_t* rows[1] = {out.data()};
    ASSERT_EQ(prim::filterRowBorder(c.src.data(), w * 2, rows, {w, 1}, c.kernel.data(),
                                    static_cast<int>(c.kernel.size()), 0, prim::kBorderRepl, 0,
                                    c.divisor),
              prim::kOk);
    EXPECT_EQ(out, c.expected);
  }
}

TEST(FilterColumnRows, TapIMeetsTableEntryYPlusLenMinusOneMinusI) {
  const float r0[2] = {1, 2}, r1[2] = {3, 4}, r2[2] = {5, 6}, r3[2] = {7, 8};
  // Two output rows and three taps need 2 + 3 - 1 = 4 entries. The column pass takes no border
  // type; the caller expresses borders by what the pointers refer to.
  const float* table[4] = {r0, r1, r2, r3};
  const float k[3] = {1, 10, 100};
  float out[2][2] = {};
  ASSERT_EQ(prim::filterColumnRows(table, &out[0][0], sizeof out[0], {2, 2}, k, 3), prim::kOk);
  EXPECT_FLOAT_EQ(out[0][0], 5 + 30 + 100);
  EXPECT_FLOAT_EQ(out[0][1], 6 + 40 + 200);
  EXPECT_FLOAT_EQ(out[1][0], 7 + 50 + 300);

  const int16_t a[1] = {3}, b[1] = {1};
  const int16_t* table16[2] = {a, b};
  const int16_t k16[2] = {1, 2};
  int16_t out16 = 0;
  ASSERT_EQ(prim::filterColumnRows(table16, &out16, 2, {1, 1}, k16, 2, 4), prim::kOk);
  EXPECT_EQ(out16, 2);  // (1 * 1 + 2 * 3) / 4 = 1.75
}

TEST(PipelineFilter, StatusesLeaveTheOutputAlone) {
  const float src[4] = {1, 2, 3, 4};
  const float k[3] = {1, 1, 1};
  // The value 7 marks the outputs: a call that reports an error must return before it writes
  // anything.
  float out[4] = {7, 7, 7, 7};
  float* rows[1] = {out};
  const int16_t s16[4] = {};
  const int16_t k16[1] = {1};
  int16_t o16[4] = {7, 7, 7, 7};
  int16_t* rows16[1] = {o16};
  // In turn: an empty width, an empty kernel, and an anchor equal to the kernel length, one past
  // the last tap.
  EXPECT_EQ(prim::filterRowBorder(src, 16, rows, {0, 1}, k, 3, 1, prim::kBorderRepl, 0), prim::kSizeErr);
  EXPECT_EQ(prim::filterRowBorder(src, 16, rows, {4, 1}, k, 0, 0, prim::kBorderRepl, 0), prim::kSizeErr);
  EXPECT_EQ(prim::filterRowBorder(src, 16, rows, {4, 1}, k, 3, 3, prim::kBorderRepl, 0), prim::kSizeErr);
  EXPECT_EQ(prim::filterRowBorder(src, 16, rows, {4, 1}, k, 3, 1, static_cast<BorderType>(5), 0),
            prim::kBorderErr);
  // The last argument is the divisor, and zero is refused as a size error.
  EXPECT_EQ(prim::filterRowBorder(s16, 8, rows16, {4, 1}, k16, 1, 0, prim::kBorderRepl, 0, 0),
            prim::kSizeErr);
  for (float v : out) EXPECT_EQ(v, 7);
  for (int16_t v : o16) EXPECT_EQ(v, 7);
}

TEST(PipelineFilter, ResultDoesNotDependOnThreadCount) {
  const int w = 300, h = 200, len = 31;
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> d(-1, 1);
  std::vector<float> src(static_cast<std::size_t>(w) * h), k(len);
  for (float& v : src) v = d(rng);
  for (float& v : k) v = d(rng);
  auto run = [&](int threads) {
    omp_set_num_threads(threads);
    std::vector<float> a(src.size()), b(src.size());
    std::vector<float*> rows(h);
    for (int y = 0; y < h; ++y) rows[y] = &a[static_cast<std::size_t>(y) * w];
    EXPECT_EQ(prim::filterRowBorder(src.data(), w * 4, rows.data(), {w, h}, k.data(), len, 15,
                                    prim::kBorderMirrorR, 0),
              prim::kOk);
    // Entry e stands for row e - 15, so tap i of output row y meets row y + 15 - i, the same
    // centring as the row pass with anchor 15. Wrapping sends entry 0 to row 185 and the last
    // entry, 229, to row 14.
    std::vector<const float*> table(h + len - 1);
    for (int e = 0; e < h + len - 1; ++e)
      table[e] = &a[static_cast<std::size_t>(prim::borderIndex(e - 15, h, prim::kBorderWrap)) * w];
    EXPECT_EQ(prim::filterColumnRows(table.data(), b.data(), w * 4, {w, h}, k.data(), len), prim::kOk);
    return b;
  };
  const std::vector<float> one = run(1);
  const std::vector<float> many = run(16);
  // The thread count set in run() outlives it, so it is put back to the processor count for the
  // tests that follow.
  omp_set_num_threads(omp_get_num_procs());
  EXPECT_EQ(one, many);
}

// Plain sums in the passes' order (row: from the last tap to the first; column: from the
// first to the last), against which every width and kernel length must agree to the bit:
// widths around the blocks of 8 and 32 outputs (16 and 64 on processors with AVX-512),
// kernels longer than the row, anchors at either end.
float plainRow(const std::vector<float>& s, const std::vector<float>& k, int anchor, int x,
               BorderType border, float borderValue) {
  const int n = static_cast<int>(s.size()), len = static_cast<int>(k.size());
  float acc = 0;
  // Float addition is not associative, so the order of the taps is part of the expected result;
  // summing upwards could change the last bits.
  for (int i = len - 1; i >= 0; --i) {
    // A negative index comes back only for the constant border. With anchor 1 and three taps, x =
    // 0 reads index 1 for tap 0 and index -1 for tap 2.
    const int idx = prim::borderIndex(x + anchor - i, n, border);
    const float v = k[i] * (idx < 0 ? borderValue : s[idx]);
    acc = i == len - 1 ? v : acc + v;
  }
  return acc;
}

// Clamping has to come before the cast, because converting a float outside the int16_t range is
// undefined behaviour. 32767.5 rounds to 32768 and is then held at 32767.
int16_t saturated(float v) { return static_cast<int16_t>(std::clamp(std::nearbyint(v), -32768.0f, 32767.0f)); }

TEST(PipelineFilter, EveryWidthAndLengthGivesThePlainSumsBits) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> d(-1, 1);
  std::uniform_int_distribution<int> d16(-32768, 32767), taps16(-300, 900);
  for (int w : {1, 5, 8, 9, 15, 16, 17, 31, 32, 33, 47, 63, 64, 65, 71, 100}) {
    for (int len : {1, 2, 7, 13, 40}) {
      for (int anchor : {0, (len - 1) / 2, len - 1}) {
        SCOPED_TRACE(testing::Message() << "w " << w << " len " << len << " anchor " << anchor);
        std::vector<float> k(len), row(w), out(w);
        for (float& v : k) v = d(rng);
        for (float& v : row) v = d(rng);
        for (BorderType b : {prim::kBorderMirrorR, prim::kBorderConst}) {
          float* rows[1] = {out.data()};
          ASSERT_EQ(prim::filterRowBorder(row.data(), w * 4, rows, {w, 1}, k.data(), len, anchor, b, 0.25f),
                    prim::kOk);
          for (int x = 0; x < w; ++x) ASSERT_EQ(out[x], plainRow(row, k, anchor, x, b, 0.25f)) << x;
        }

        // 16 bits: integer taps over a divisor, rounded and saturated.
        std::vector<int16_t> k16(len), row16(w), out16(w);
        for (int16_t& v : k16) v = static_cast<int16_t>(taps16(rng));
        for (int16_t& v : row16) v = static_cast<int16_t>(d16(rng));
        // The divisor is small beside the taps, so saturation is exercised too: with len 1 it is
        // 4, and a tap of 900 turns a sample of 1000 into 225000.
        const int divisor = 3 * len + 1;
        std::vector<float> kf(len), rowf(row16.begin(), row16.end());
        // The tap is divided before it meets a sample. Multiplying first and dividing afterwards
        // rounds at other points and could miss the expected value at a tie.
        for (int i = 0; i < len; ++i) kf[i] = static_cast<float>(k16[i]) / static_cast<float>(divisor);
        int16_t* rows16[1] = {out16.data()};
        ASSERT_EQ(prim::filterRowBorder(row16.data(), w * 2, rows16, {w, 1}, k16.data(), len, anchor,
                                        prim::kBorderMirrorR, 0, divisor),
                  prim::kOk);
        for (int x = 0; x < w; ++x)
          ASSERT_EQ(out16[x], saturated(plainRow(rowf, kf, anchor, x, prim::kBorderMirrorR, 0))) << x;
      }

      // Column pass: 1, 2, 3 and 5 output rows over h + len - 1 table rows (rows taken
      // together must each meet their own table rows, and a row left over its own).
      for (int h : {1, 2, 3, 5}) {
        std::vector<float> k(len);
        for (float& v : k) v = d(rng);
        const int entries = h + len - 1;
        // Each table row is a vector of its own, so the filter has to follow the pointers and
        // cannot rely on a fixed distance between rows.
        std::vector<std::vector<float>> table(entries, std::vector<float>(w));
        std::vector<std::vector<int16_t>> table16(entries, std::vector<int16_t>(w));
        std::vector<const float*> rows(entries);
        std::vector<const int16_t*> rows16(entries);
        for (int e = 0; e < entries; ++e) {
          for (float& v : table[e]) v = d(rng);
          for (int16_t& v : table16[e]) v = static_cast<int16_t>(d16(rng));
          rows[e] = table[e].data();
          rows16[e] = table16[e].data();
        }
        std::vector<int16_t> k16(len);
        for (int16_t& v : k16) v = static_cast<int16_t>(taps16(rng));
        const int divisor = 2 * len + 3;
        std::vector<float> out(static_cast<std::size_t>(w) * h);
        std::vector<int16_t> out16(static_cast<std::size_t>(w) * h);
        ASSERT_EQ(prim::filterColumnRows(rows.data(), out.data(), w * 4, {w, h}, k.data(), len), prim::kOk);
        ASSERT_EQ(prim::filterColumnRows(rows16.data(), out16.data(), w * 2, {w, h}, k16.data(), len, divisor),
                  prim::kOk);
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) {
            // Here the sum starts at tap 0 and goes up, the reverse of plainRow. Output row y uses
            // entries y to y + len - 1, with tap 0 on the last of them.
            float acc = k[0] * table[y + len - 1][x], acc16 = 0;
            for (int i = 1; i < len; ++i) acc += k[i] * table[y + len - 1 - i][x];
            for (int i = 0; i < len; ++i) {
              const float v = static_cast<float>(k16[i]) / static_cast<float>(divisor) * table16[y + len - 1 - i][x];
              acc16 = i == 0 ? v : acc16 + v;
            }
            ASSERT_EQ(out[y * w + x], acc) << "w " << w << " len " << len << " h " << h << " y " << y << " x " << x;
            ASSERT_EQ(out16[y * w + x], saturated(acc16))
                << "w " << w << " len " << len << " h " << h << " y " << y << " x " << x;
          }
      }
    }
  }
}

}  // namespace
