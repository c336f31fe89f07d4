/*
 * Walks images block by block through three processors: packed RGB to planes, planes to planes,
 * and planes to packed RGB. A walk is init(), then nextBlock() until it returns null, with one
 * setBlock() after each block to write it back. The round-trip tests pass the samples through
 * unchanged, so overlapping blocks must blend back to exact values. Planes and Host supply the
 * buffers, both with padded rows, so that mistaking the width for the row step gives wrong
 * samples. The last test gives each block its own constant, which makes the blend weights visible.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "foundation/block_proc_c3pn.h"
#include "foundation/block_proc_pmpn.h"
#include "foundation/block_proc_pnc3.h"

namespace {

// n signed 16-bit planes of w x h with a padded row step.
struct Planes {
  // step counts bytes, (w + 3) * 2, while at() counts samples, w + 3. The two must change
  // together.
  int w, h, step;
  std::vector<std::vector<int16_t>> data;
  Planes(int n, int w_, int h_, int16_t fill = 0) : w(w_), h(h_), step((w_ + 3) * 2) {
    data.assign(n, std::vector<int16_t>(static_cast<std::size_t>(w_ + 3) * h_, fill));
  }
  int16_t& at(int i, int x, int y) { return data[i][static_cast<std::size_t>(y) * (w + 3) + x]; }
  // The pointers lead into data's own vectors, so they hold only as long as data is not resized or
  // reassigned.
  std::vector<int16_t*> ptrs() {
    std::vector<int16_t*> p;
    for (auto& d : data) p.push_back(d.data());
    return p;
  }
  std::vector<const int16_t*> cptrs() {
    std::vector<const int16_t*> p;
    for (auto& d : data) p.push_back(d.data());
    return p;
  }
  // Both limits are included. The three padding samples of a row keep the constructor's fill
  // value.
  void randomise(int lo, int hi, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(lo, hi);
    for (std::size_t i = 0; i < data.size(); ++i)
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) at(static_cast<int>(i), x, y) = static_cast<int16_t>(d(rng));
  }
};

// A packed RGB host image (8 or 16 bits) with a padded step.
struct Host {
  int w, h, sb, step;
  std::vector<uint8_t> bytes;
  Host(int w_, int h_, int sb_) : w(w_), h(h_), sb(sb_), step(w_ * 3 * sb_ + 6) {
    bytes.assign(static_cast<std::size_t>(step) * h_, 0);
  }
  // The 16-bit sample is copied out with memcpy because the byte buffer gives no right to read it
  // through a uint16_t pointer.
  int get(int x, int y, int c) const {
    const uint8_t* p = &bytes[static_cast<std::size_t>(y) * step + (3 * x + c) * sb];
    if (sb == 1) return *p;
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  }
  void set(int x, int y, int c, int v) {
    uint8_t* p = &bytes[static_cast<std::size_t>(y) * step + (3 * x + c) * sb];
    if (sb == 1) {
      *p = static_cast<uint8_t>(v);
    } else {
      const uint16_t s = static_cast<uint16_t>(v);
      std::memcpy(p, &s, 2);
    }
  }
};

struct Shape {
  int w, h, block;
  float overlap;
};
// The first shape is smaller than its block in both directions; the last is one row higher than
// its block.
const Shape kShapes[] = {{50, 40, 64, 0.1f}, {150, 200, 64, 0.1f}, {257, 130, 32, 0.2f}, {300, 33, 32, 0.03f}};

TEST(BlockProcC3Pn, UntouchedWalkGivesTheHostSamplesOnThe16BitScale) {
  for (const Shape& s : kShapes)
    for (int type : {1, 3}) {
      SCOPED_TRACE(testing::Message() << s.w << "x" << s.h << " type " << type);
      Host src(s.w, s.h, type == 3 ? 2 : 1);
      std::mt19937 rng(s.w);
      // 16-bit samples stop at 32767 because the output planes are signed. 8-bit ones reach at
      // most 128 * 255 + 63 = 32703, which fits too.
      std::uniform_int_distribution<int> d(0, type == 3 ? 32767 : 255);
      for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x)
          for (int c = 0; c < 3; ++c) src.set(x, y, c, d(rng));
      // With 8-bit input the smallest expected value is 63, so a sample left at 7 is sure to show.
      Planes out(4, s.w, s.h, 7);
      auto ptrs = out.ptrs();
      BlockProcC3Pn p;
      ASSERT_EQ(p.init(type, src.bytes.data(), src.step, 4, ptrs.data(), out.step, s.w, s.h, s.block, s.block,
                       nullptr, nullptr, nullptr, s.overlap),
                1);
      // Blocks 0 to 2 arrive holding the host channels and are written to planes 0 to 2 as they
      // are. Block 3 has no input channel and must be filled here.
      while (GIMG<float>** b = p.nextBlock()) {
        for (int y = 0; y < b[3]->height; ++y)  // plane 3: minus the red channel
          for (int x = 0; x < b[3]->width; ++x) b[3]->row(y)[x] = -b[0]->row(y)[x];
        ASSERT_EQ(p.setBlock(), 1);
      }
      for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x)
          for (int c = 0; c < 3; ++c) {
            // 16-bit: (v + 0.49) rounds to v; 8-bit: (v + 0.49) * 128 = 128 v + 62.72 -> 128 v + 63
            const int v = src.get(x, y, c);
            const int expected = type == 3 ? v : 128 * v + 63;
            ASSERT_EQ(out.at(c, x, y), expected) << x << "," << y << "," << c;
            if (c == 0) {
              // Rounding to nearest is symmetric about zero: for v = 1, 190.72 gives 191 and
              // -190.72 gives -191.
              ASSERT_EQ(out.at(3, x, y), -expected);
            }
          }
      EXPECT_NO_THROW(p.release());
    }
}

TEST(BlockProcPmPn, CopyingInputBlocksToOutputBlocksGivesTheInputsBack) {
  for (const Shape& s : kShapes) {
    SCOPED_TRACE(testing::Message() << s.w << "x" << s.h);
    Planes in(2, s.w, s.h), out(2, s.w, s.h);
    in.randomise(-32768, 32767, s.h);
    // Both ends of the 16-bit range are set by hand, since the random draw need not contain them;
    // they must come back without clamping or wrapping.
    in.at(0, 0, 0) = -32768;
    in.at(1, 1, 0) = 32767;
    auto ins = in.cptrs();
    auto outs = out.ptrs();
    BlockProcPmPn p;
    ASSERT_EQ(p.init(2, ins.data(), in.step, 2, outs.data(), out.step, s.w, s.h, s.block, s.block, nullptr, nullptr,
                     nullptr, s.overlap),
              1);
    while (GIMG<float>** b = p.nextBlock()) {
      // The two input blocks come first in b and the two output blocks after them, so input i
      // belongs to b[2 + i]. Copying row by row lets the blocks differ in row step.
      for (int i = 0; i < 2; ++i)
        for (int y = 0; y < b[i]->height; ++y)
          std::memcpy(b[2 + i]->row(y), b[i]->row(y), sizeof(float) * b[i]->width);
      ASSERT_EQ(p.setBlock(), 1);
    }
    // Whole buffers are compared, padding included. It is 0 on both sides, so a write past the row
    // width would fail here.
    EXPECT_EQ(out.data, in.data);
  }
}

TEST(BlockProcPnC3, PlanesComeBackAsHostSamplesOfEitherDepth) {
  for (const Shape& s : kShapes)
    for (int type : {1, 3}) {
      SCOPED_TRACE(testing::Message() << s.w << "x" << s.h << " type " << type);
      Planes in(3, s.w, s.h);
      std::mt19937 rng(s.h);
      std::uniform_int_distribution<int> d(0, type == 3 ? 32767 : 255);
      std::vector<int> values;
      for (int i = 0; i < 3; ++i)
        for (int y = 0; y < s.h; ++y)
          for (int x = 0; x < s.w; ++x) {
            const int v = d(rng);
            // 8-bit values are stored as multiples of 128, at most 32640, so the division by 128
            // in the check below is exact.
            in.at(i, x, y) = static_cast<int16_t>(type == 3 ? v : 128 * v);
          }
      Host dst(s.w, s.h, type == 3 ? 2 : 1);
      auto ins = in.cptrs();
      BlockProcPnC3 p;
      ASSERT_EQ(p.init(3, ins.data(), in.step, type, dst.bytes.data(), dst.step, s.w, s.h, s.block, s.block, nullptr,
                       nullptr, nullptr, s.overlap),
                1);
      while (p.nextBlock()) ASSERT_EQ(p.setBlock(), 1);
      for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x)
          for (int c = 0; c < 3; ++c)
            ASSERT_EQ(dst.get(x, y, c), type == 3 ? in.at(c, x, y) : in.at(c, x, y) / 128) << x << "," << y;
    }
}

TEST(BlockProcPnC3, PixelTypeWithoutRgbLayoutHandsOutBlocksButWritesNothing) {
  Planes in(3, 40, 20, 1000);
  auto ins = in.cptrs();
  Host dst(40, 20, 1);
  // The padding bytes are set to 9 as well, so the final loop also notices writes outside the
  // pixels.
  std::fill(dst.bytes.begin(), dst.bytes.end(), 9);
  BlockProcPnC3 p;
  ASSERT_EQ(p.init(3, ins.data(), in.step, 7, dst.bytes.data(), dst.step, 40, 20, 32, 32, nullptr, nullptr, nullptr,
                   0.1f),
            1);
  int blocks = 0;
  // setBlock() returning 0 must not stall the walk: nextBlock() still moves on and ends with null.
  while (p.nextBlock()) {
    EXPECT_EQ(p.setBlock(), 0);
    ++blocks;
  }
  EXPECT_GT(blocks, 0);
  for (uint8_t v : dst.bytes) ASSERT_EQ(v, 9);
}

TEST(BlockProcPmPn, StraightRampBlendsAnOverlapOfFiveColumnsInQuarters) {
  // Width 59, block 32, overlap 0.05: two blocks of 32 at 0 and 27 overlap by 5 columns,
  // which the straight ramp blends with 0, 0.25, 0.5, 0.75, 1.
  Planes in(1, 59, 10), out(1, 59, 10);
  auto ins = in.cptrs();
  auto outs = out.ptrs();
  BlockProcPmPn p;
  p.windowAlpha = 0.01f;
  ASSERT_EQ(p.init(1, ins.data(), in.step, 1, outs.data(), out.step, 59, 10, 32, 32, nullptr, nullptr, nullptr,
                   0.05f),
            1);
  int index = 0;
  while (GIMG<float>** b = p.nextBlock()) {
    // Relies on the left block being handed out first. 256 / 32768 is exact in float and its
    // quarters land on whole samples, so rounding cannot hide a wrong weight.
    const float v = index++ == 0 ? 0.0f : 256.0f / 32768;
    for (int y = 0; y < b[1]->height; ++y)
      for (int x = 0; x < b[1]->width; ++x) b[1]->row(y)[x] = v;
    ASSERT_EQ(p.setBlock(), 1);
  }
  ASSERT_EQ(index, 2);
  // Columns 27 to 31 lie in both blocks: column 28 has weight 0.25 and gives 256 * 0.25 = 64.
  // Column 26 belongs to the first block alone, columns 32 and 33 to the second.
  const int expected[8] = {0, 0, 64, 128, 192, 256, 256, 256};  // columns 26 .. 33
  for (int x = 26; x < 34; ++x) EXPECT_EQ(out.at(0, x, 5), expected[x - 26]) << x;
}

}  // namespace
