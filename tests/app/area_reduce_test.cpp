#include <gtest/gtest.h>
#include <omp.h>

#include <cstdint>
#include <vector>

#include "area_reduce.h"

namespace {

// One row of pixels whose four bytes are all v.
std::vector<unsigned char> greyRow(std::initializer_list<int> values) {
  std::vector<unsigned char> row;
  for (int v : values)
    for (int c = 0; c < 4; ++c) row.push_back(static_cast<unsigned char>(v));
  return row;
}

// Each output pixel is the mean of the source it covers, a source pixel split between two
// outputs counting in each by the part under it.
TEST(ReduceByArea, OutputPixelsAreTheMeansOfTheAreasTheyCover) {
  const struct {
    std::vector<int> src;
    int outW;
    std::vector<int> want;
  } cases[] = {
      {{0, 90, 180}, 2, {30, 150}},             // 1.5 pixels each: (0 + 45) / 1.5, (45 + 180) / 1.5
      {{10, 20, 30, 40}, 2, {15, 35}},          // whole pairs
      {{0, 0, 240, 240, 240, 240}, 4, {0, 160, 240, 240}},
      {{7, 8, 9}, 1, {8}},
      {{0, 1}, 1, {1}},                         // halves round up
      {{200, 100}, 2, {200, 100}},              // same size
  };
  for (const auto& k : cases) {
    const int w = int(k.src.size());
    std::vector<unsigned char> src;
    for (int v : k.src)
      for (int c = 0; c < 4; ++c) src.push_back(static_cast<unsigned char>(c == 3 ? 255 : v + c));
    std::vector<unsigned char> out(size_t(k.outW) * 4 + 4, 0xA5);
    reduceByArea(src.data(), w * 4, w, 1, out.data(), k.outW * 4, k.outW, 1);
    for (int x = 0; x < k.outW; ++x) {
      EXPECT_EQ(out[4 * x], k.want[x]) << w << " -> " << k.outW << " at " << x;
      EXPECT_EQ(out[4 * x + 2], k.want[x] + 2) << w << " -> " << k.outW << " at " << x;
      EXPECT_EQ(out[4 * x + 3], 255);
    }
    EXPECT_EQ(out[size_t(k.outW) * 4], 0xA5);  // nothing past the row
  }
  // Down as across: rows 0..2 of a column reduced to two rows.
  const std::vector<unsigned char> column[] = {greyRow({0}), greyRow({90}), greyRow({180})};
  std::vector<unsigned char> src;
  for (const auto& r : column) src.insert(src.end(), r.begin(), r.end());
  unsigned char out[8];
  reduceByArea(src.data(), 4, 1, 3, out, 4, 1, 2);
  EXPECT_EQ(out[0], 30);
  EXPECT_EQ(out[4], 150);
}

TEST(ReduceByArea, ResultDoesNotDependOnTheThreadCount) {
  constexpr int w = 1013, h = 701, outW = 319, outH = 220;
  std::vector<unsigned char> src(size_t(w) * 4 * h);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<unsigned char>((i * 7919) >> 5);
  std::vector<unsigned char> one(size_t(outW) * 4 * outH), many(one.size());
  const int saved = omp_get_max_threads();
  omp_set_num_threads(1);
  reduceByArea(src.data(), w * 4, w, h, one.data(), outW * 4, outW, outH);
  omp_set_num_threads(32);
  reduceByArea(src.data(), w * 4, w, h, many.data(), outW * 4, outW, outH);
  omp_set_num_threads(saved);
  EXPECT_EQ(one, many);
}

}  // namespace
