#include "foundation/block_proc_c3p3.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <tuple>
#include <random>
#include <vector>

#include "foundation/block_layout.h"
#include <type_traits>

namespace {

// A packed RGB host image of 8- or 16-bit samples with a padded row step.
struct HostImage {
  int w, h, sampleBytes, step;
  std::vector<uint8_t> bytes;
  HostImage(int w_, int h_, int sb) : w(w_), h(h_), sampleBytes(sb), step(w_ * 3 * sb + 10) {
    bytes.assign(static_cast<std::size_t>(step) * h + 16, 0);
  }
  uint8_t* data() { return bytes.data(); }
  int sample(int x, int y, int c) const {
    const uint8_t* p = bytes.data() + static_cast<std::size_t>(y) * step + (3 * x + c) * sampleBytes;
    if (sampleBytes == 1) return *p;
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  }
  void set(int x, int y, int c, int v) {
    uint8_t* p = bytes.data() + static_cast<std::size_t>(y) * step + (3 * x + c) * sampleBytes;
    if (sampleBytes == 1) {
      *p = static_cast<uint8_t>(v);
    } else {
      const uint16_t s = static_cast<uint16_t>(v);
      std::memcpy(p, &s, 2);
    }
  }
  bool samePixels(const HostImage& o) const {
    for (int y = 0; y < h; ++y)
      if (std::memcmp(&bytes[static_cast<std::size_t>(y) * step], &o.bytes[static_cast<std::size_t>(y) * step],
                      static_cast<std::size_t>(w) * 3 * sampleBytes) != 0)
        return false;
    return true;
  }
};

HostImage randomImage(int w, int h, int pixelType, unsigned seed) {
  HostImage img(w, h, pixelType == 3 ? 2 : 1);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> d(0, pixelType == 3 ? 32768 : 255);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) img.set(x, y, c, d(rng));
  return img;
}

// Walks every block through fn(block) (when fn takes that mode's block) and setBlock;
// returns the number of blocks.
template <class Fn>
int walk(BlockProcC3P3& p, Fn fn) {
  int n = 0;
  if (p.planar) {
    while (GIMG<float>** planes = p.nextBlock()) {
      if constexpr (std::is_invocable_v<Fn, GIMG<float>**>) fn(planes);
      EXPECT_EQ(p.setBlock(), 1);
      ++n;
    }
  } else {
    while (IMG3<float>* block = p.nextBlockC3()) {
      if constexpr (std::is_invocable_v<Fn, IMG3<float>*>) fn(block);
      EXPECT_EQ(p.setBlock(), 1);
      ++n;
    }
  }
  return n;
}

struct WalkCase {
  int w, h, block;
  float overlap;
};

TEST(BlockProcC3P3, UntouchedWalkReturnsTheSourceExactly) {
  const WalkCase cases[] = {{50, 40, 64, 0.1f},  {100, 97, 64, 0.1f},  {150, 200, 64, 0.1f},
                            {257, 130, 32, 0.2f}, {300, 33, 32, 0.03f}, {2000, 1600, 1024, 24.0f / 1024}};
  for (const WalkCase& c : cases)
    for (int type : {1, 3})
      for (bool planar : {true, false}) {
        if (c.w > 1000 && (type == 1 || !planar)) continue;  // the large walk once, as the effect runs it
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " type " << type << (planar ? " planar" : " C3"));
        const HostImage src = randomImage(c.w, c.h, type, c.w + c.h);
        HostImage dst(c.w, c.h, src.sampleBytes);
        BlockProcC3P3 p(planar);
        ASSERT_EQ(p.init(type, src.bytes.data(), src.step, dst.data(), dst.step, c.w, c.h, c.block, c.block, nullptr,
                         nullptr, nullptr, c.overlap),
                  1);
        const int blocks = walk(p, [](auto) {});
        EXPECT_GE(blocks, p.blocksX * p.blocksY);
        EXPECT_TRUE(dst.samePixels(src));
        EXPECT_NO_THROW(p.release());
      }
}

// A walk over the caller's planes writes what a walk over its own writes, and leaves the
// caller's planes allocated and usable, walk after walk.
TEST(BlockProcC3P3, CallersPlanesServeAsTheBlock) {
  const HostImage src = randomImage(150, 97, 3, 9);
  const auto darken = [](GIMG<float>** planes) {
    for (int c = 0; c < 3; ++c)
      for (int y = 0; y < planes[c]->height; ++y)
        for (int x = 0; x < planes[c]->width; ++x) planes[c]->row(y)[x] *= 0.5f + 0.1f * c;
  };
  HostImage want(150, 97, 2);
  BlockProcC3P3 own(true);
  ASSERT_EQ(own.init(3, src.bytes.data(), src.step, want.data(), want.step, 150, 97, 64, 64, nullptr, nullptr,
                     nullptr, 0.1f),
            1);
  walk(own, darken);
  own.release();

  std::vector<std::unique_ptr<GIMG<float>>> kept;
  for (int pass = 0; pass < 2; ++pass) {
    HostImage got(150, 97, 2);
    BlockProcC3P3 p(true);
    ASSERT_EQ(p.init(3, src.bytes.data(), src.step, got.data(), got.step, 150, 97, 64, 64, nullptr, nullptr, nullptr,
                     0.1f, false),
              1);
    EXPECT_EQ(p.nextBlock(), nullptr);  // no block before the caller's planes
    if (kept.empty())
      for (int c = 0; c < 3; ++c) kept.push_back(std::make_unique<GIMG<float>>(p.blockWidth, p.blockHeight));
    GIMG<float>* planes[3] = {kept[0].get(), kept[1].get(), kept[2].get()};
    p.usePlanes(planes);
    EXPECT_EQ(walk(p, darken), p.blocksX * p.blocksY);
    EXPECT_NO_THROW(p.release());
    EXPECT_TRUE(got.samePixels(want)) << "pass " << pass;
  }
  for (auto& plane : kept) EXPECT_TRUE(plane->guardIntact());
}

// With the sole parts apart, a walk whose sole parts are written by setSole, in any order
// before or after the blocks' setBlock, writes what the plain walk writes; every block's
// sole part is what no other block covers, and the sole parts and the overlaps tile the
// image. Blocks are filled with a value of their own (so a pixel a wrong block wrote, or
// one nobody wrote, differs) plus a ramp.
// How the sole parts go apart from the in-order setBlock: from the block's planes before
// it or after the whole walk, or row by row as a filter makes the block (setSoleRow, the
// rest of the block packed for setBlock(rest)).
enum class SoleWay { kFirst, kLast, kRowByRow };

TEST(BlockProcC3P3, SolePartsWrittenApartGiveThePlainWalk) {
  const WalkCase cases[] = {{50, 40, 64, 0.1f},     {100, 97, 64, 0.1f},   {257, 130, 32, 0.2f},
                            {300, 33, 32, 0.03f},   {130, 260, 32, 0.45f}, {1111, 1000, 256, 40.0f / 256},
                            {6000, 90, 1024, 24.0f / 1024}};
  for (const WalkCase& c : cases)
    for (int type : {1, 3})
      for (SoleWay way : {SoleWay::kFirst, SoleWay::kLast, SoleWay::kRowByRow}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " type " << type << " way "
                                        << static_cast<int>(way));
        const HostImage src = randomImage(c.w, c.h, type, c.w * 7 + c.h);
        int index = 0;
        const auto value = [](float v, int x, int y, int ch) {
          return v + 0.0007f * static_cast<float>(x + 2 * y + ch);
        };
        const auto mark = [&](GIMG<float>** planes) {
          const float v = 0.1f + 0.03f * static_cast<float>(index++ % 20);
          for (int ch = 0; ch < 3; ++ch)
            for (int y = 0; y < planes[ch]->height; ++y)
              for (int x = 0; x < planes[ch]->width; ++x) planes[ch]->row(y)[x] = value(v, x, y, ch);
        };
        HostImage want(c.w, c.h, src.sampleBytes), got(c.w, c.h, src.sampleBytes);
        BlockProcC3P3 plain(true);
        ASSERT_EQ(plain.init(type, src.bytes.data(), src.step, want.data(), want.step, c.w, c.h, c.block, c.block,
                             nullptr, nullptr, nullptr, c.overlap),
                  1);
        walk(plain, mark);
        plain.release();

        // Each block's planes are kept until the end, for the sole parts written last.
        BlockProcC3P3 p(true);
        ASSERT_EQ(p.init(type, src.bytes.data(), src.step, got.data(), got.step, c.w, c.h, c.block, c.block, nullptr,
                         nullptr, nullptr, c.overlap, false),
                  1);
        p.soleApart = true;
        std::vector<std::unique_ptr<GIMG<float>>> kept;
        std::vector<std::pair<int, int>> origins;
        std::vector<float> rest;
        index = 0;
        for (int b = 0;; ++b) {
          for (int ch = 0; ch < 3; ++ch) kept.push_back(std::make_unique<GIMG<float>>(p.blockWidth, p.blockHeight));
          GIMG<float>* planes[3] = {kept[3 * b].get(), kept[3 * b + 1].get(), kept[3 * b + 2].get()};
          p.usePlanes(planes);
          GIMG<float>** block = p.nextBlock();
          if (!block) break;
          origins.emplace_back(p.curX, p.curY);
          if (way == SoleWay::kRowByRow) {
            // The rows come from elsewhere: what the planes held before must not show.
            const float v = 0.1f + 0.03f * static_cast<float>(index++ % 20);
            for (int ch = 0; ch < 3; ++ch)
              for (int y = 0; y < p.blockHeight; ++y) std::fill_n(block[ch]->row(y), p.blockWidth, 7.0f);
            std::vector<float> rows(3 * static_cast<std::size_t>(p.blockWidth));
            // The rest is read as it was written: a float beyond it stands out.
            rest.assign(p.restFloats(p.curX, p.curY) + 1, 5.0f);
            for (int y = 0; y < p.blockHeight; ++y) {
              const float* channels[3] = {rows.data(), rows.data() + p.blockWidth, rows.data() + 2 * p.blockWidth};
              for (int ch = 0; ch < 3; ++ch)
                for (int x = 0; x < p.blockWidth; ++x) rows[ch * p.blockWidth + x] = value(v, x, y, ch);
              EXPECT_EQ(p.setSoleRow(channels, p.curX, p.curY, y, got.data(), got.step, rest.data()), 1);
            }
            EXPECT_EQ(rest.back(), 5.0f);
            EXPECT_EQ(p.setBlock(rest.data()), 1);
            continue;
          }
          mark(block);
          if (way == SoleWay::kFirst) {
            EXPECT_EQ(p.setSole(block, p.curX, p.curY), 1);
          }
          EXPECT_EQ(p.setBlock(), 1);
        }
        if (way == SoleWay::kLast)
          for (std::size_t b = origins.size(); b-- > 0;) {  // in reverse, as lanes may end
            GIMG<float>* planes[3] = {kept[3 * b].get(), kept[3 * b + 1].get(), kept[3 * b + 2].get()};
            EXPECT_EQ(p.setSole(planes, origins[b].first, origins[b].second), 1);
          }
        EXPECT_NO_THROW(p.release());
        EXPECT_TRUE(got.samePixels(want));

        // The sole spans along x: inside their block, clear of its neighbours, and with the gaps
        // the whole width.
        ASSERT_EQ(p.soleX.size(), p.startsX.size());
        int covered = 0;
        for (std::size_t i = 0; i < p.soleX.size(); ++i) {
          if (p.soleX[i].end == p.soleX[i].begin) continue;  // three blocks meet (an axis with large overlaps)
          EXPECT_GE(p.soleX[i].begin, p.startsX[i]);
          EXPECT_LE(p.soleX[i].end, std::min(c.w, p.startsX[i] + p.blockWidth));
          if (i > 0) {
            EXPECT_GE(p.soleX[i].begin, std::min(c.w, p.startsX[i - 1] + p.blockWidth));
          }
          if (i + 1 < p.soleX.size()) {
            EXPECT_LE(p.soleX[i].end, p.startsX[i + 1]);
          }
          covered += p.soleX[i].end - p.soleX[i].begin;
        }
        for (const BlockSpan& g : p.keepX) covered += g.end - g.begin;
        EXPECT_EQ(covered, c.w);
      }
  // A position that is no block origin writes nothing.
  HostImage src = randomImage(100, 97, 3, 1), dst(100, 97, 2);
  BlockProcC3P3 p(true);
  ASSERT_EQ(p.init(3, src.data(), src.step, dst.data(), dst.step, 100, 97, 64, 64, nullptr, nullptr, nullptr, 0.1f), 1);
  EXPECT_EQ(p.setSole(p.blockPlanes, 5, 0), 0);
  const float* rows[3] = {p.blockPlanes[0]->row(0), p.blockPlanes[1]->row(0), p.blockPlanes[2]->row(0)};
  float rest = 0;
  EXPECT_EQ(p.restFloats(0, 5), 0u);
  EXPECT_EQ(p.setSoleRow(rows, 0, 5, 0, dst.data(), dst.step, &rest), 0);
  EXPECT_EQ(p.setBlock(&rest), 0);  // the sole parts are not apart
  EXPECT_TRUE(dst.samePixels(HostImage(100, 97, 2)));
}

TEST(BlockProcC3P3, FetchScalesWithTheCentringOffsetAndReplicatesEdges) {
  // 20 x 10 pixels in one block of 32 x 16: columns 20.. and rows 10.. repeat the edge.
  HostImage src = randomImage(20, 10, 1, 3);
  src.set(19, 9, 1, 255);
  HostImage dst(20, 10, 1);
  BlockProcC3P3 p(true);
  p.init(1, src.data(), src.step, dst.data(), dst.step, 20, 10, 64, 64, nullptr, nullptr, nullptr, 0.1f);
  ASSERT_EQ(p.blockWidth, 32);
  ASSERT_EQ(p.blockHeight, 16);
  GIMG<float>** planes = p.nextBlock();
  ASSERT_NE(planes, nullptr);
  EXPECT_EQ(planes[1]->row(9)[19], (255 + 0.49f) / 256);
  EXPECT_EQ(planes[0]->row(3)[5], static_cast<float>(src.sample(5, 3, 0)) / 256 + 0.49f / 256);
  EXPECT_EQ(planes[2]->row(4)[31], planes[2]->row(4)[19]);
  EXPECT_EQ(planes[2]->row(15)[7], planes[2]->row(9)[7]);
  EXPECT_EQ(planes[1]->row(15)[31], planes[1]->row(9)[19]);
}

// rowsDone sees every row of the block once, already final (padding included: 20 x 10
// pixels in a block of 32 x 16, 700 x 600 in one of 704 x 608 in several bands).
TEST(BlockProcC3P3, FetchHandsOverEveryRowOnceWhenFinal) {
  for (const auto& [w, h, block] : {std::tuple{20, 10, 64}, {700, 600, 512}}) {
    SCOPED_TRACE(testing::Message() << w << " x " << h);
    const HostImage src = randomImage(w, h, 3, 5);
    HostImage dst(w, h, 2);
    BlockProcC3P3 p(true);
    ASSERT_EQ(p.init(3, src.bytes.data(), src.step, dst.data(), dst.step, w, h, block, block, nullptr, nullptr,
                     nullptr, 0.1f),
              1);
    std::mutex lock;
    std::vector<int> seen(static_cast<std::size_t>(p.blockHeight), 0);
    std::vector<std::vector<float>> rows(static_cast<std::size_t>(p.blockHeight));
    int bands = 0;
    const FetchRowsDone rowsDone = [&](int r0, int r1) {
      const std::lock_guard<std::mutex> guard(lock);
      ++bands;
      for (int r = r0; r < r1; ++r) {
        ++seen[static_cast<std::size_t>(r)];
        for (int c = 0; c < 3; ++c)
          rows[static_cast<std::size_t>(r)].insert(rows[static_cast<std::size_t>(r)].end(), p.blockPlanes[c]->row(r),
                                                   p.blockPlanes[c]->row(r) + p.blockWidth);
      }
    };
    GIMG<float>** planes = p.nextBlock(&rowsDone);
    ASSERT_NE(planes, nullptr);
    EXPECT_EQ(seen, std::vector<int>(static_cast<std::size_t>(p.blockHeight), 1));
    for (int r = 0; r < p.blockHeight; ++r)
      for (int c = 0; c < 3; ++c)
        ASSERT_EQ(0, std::memcmp(rows[static_cast<std::size_t>(r)].data() + c * p.blockWidth, planes[c]->row(r),
                                 sizeof(float) * static_cast<std::size_t>(p.blockWidth)))
            << "row " << r << " channel " << c;
    if (w > block) {
      EXPECT_GT(bands, 1);
    }
  }
}

// Two blocks along one axis, the first filled with A, the second with B (already on the
// host scale, so no centring offset): the overlap takes round(A (1 - W) + B W).
TEST(BlockProcC3P3, OverlapsAreCrossFadedAlongBothAxes) {
  const float A = 40, B = 200;
  for (bool horizontal : {true, false}) {
    SCOPED_TRACE(horizontal ? "horizontal" : "vertical");
    const int w = horizontal ? 100 : 40, h = horizontal ? 40 : 100;
    HostImage src(w, h, 1), dst(w, h, 1);
    BlockProcC3P3 p(true);
    p.init(1, src.data(), src.step, dst.data(), dst.step, w, h, 64, 64, nullptr, nullptr, nullptr, 0.1f);
    // Layout 100 -> two blocks of 64 at 0 and 36: an overlap of 28.
    int index = 0;
    walk(p, [&](GIMG<float>** planes) {
      const float v = (index++ == 0 ? A : B) / 256;
      for (int c = 0; c < 3; ++c)
        for (int y = 0; y < planes[c]->height; ++y)
          for (int x = 0; x < planes[c]->width; ++x) planes[c]->row(y)[x] = v;
    });
    ASSERT_EQ(index, 2);
    std::vector<float> W(28);
    crossFadeRamp(28, -0.05f, W.data());
    for (int i = 0; i < 100; ++i) {
      const int x = horizontal ? i : 7, y = horizontal ? 7 : i;
      const int expected = i < 36    ? A
                           : i >= 64 ? B
                                     : static_cast<int>(std::nearbyint(A * (1 - W[i - 36]) + B * W[i - 36]));
      EXPECT_EQ(dst.sample(x, y, 2), expected) << i;
    }
    EXPECT_EQ(dst.sample(horizontal ? 36 : 3, horizontal ? 3 : 36, 0), A);  // W[0] = 0
    EXPECT_EQ(dst.sample(horizontal ? 62 : 3, horizontal ? 3 : 62, 1), B);  // W[26] = 1
  }
}

TEST(BlockProcC3P3, WriteBackRoundsToEvenAndSaturates) {
  struct Case {
    int type;
    float value;  // on the host scale
    int expected;
  };
  const Case cases[] = {{1, 254.5f, 254}, {1, 255.0f, 255}, {1, 300.0f, 255}, {1, 0.0f, 0},       {1, -5.0f, 0},
                        {1, 2.5f, 2},     {3, 65535.0f, 65535}, {3, 70000.0f, 65535}, {3, 32768.0f, 32768},
                        {3, -1.0f, 0},    {3, 3.5f, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " " << c.value);
    HostImage src(8, 4, c.type == 3 ? 2 : 1), dst(8, 4, src.sampleBytes);
    BlockProcC3P3 p(true);
    p.init(c.type, src.data(), src.step, dst.data(), dst.step, 8, 4, 32, 32, nullptr, nullptr, nullptr, 0.1f);
    const float scale = c.type == 3 ? 32768.0f : 256.0f;
    walk(p, [&](GIMG<float>** planes) { planes[1]->row(2)[5] = c.value / scale; });
    EXPECT_EQ(dst.sample(5, 2, 1), c.expected);
  }
}

TEST(BlockProcC3P3, SingleBlockImageIsOneBlockAndWrongModesGiveNothing) {
  HostImage src = randomImage(1500, 40, 3, 9), dst(1500, 40, 2);
  BlockProcC3P3 p(true);
  ASSERT_EQ(p.init(3, src.data(), src.step, dst.data(), dst.step, 1500, 40, 1024, 1024, nullptr, nullptr, nullptr,
                   0.03f),
            1);
  EXPECT_EQ(p.nextBlockC3(), nullptr);  // interleaved twin in planar mode
  ASSERT_NE(p.nextBlock(), nullptr);
  EXPECT_EQ(p.setBlock(), 1);
  EXPECT_TRUE(dst.samePixels(src));
  EXPECT_EQ(p.nextBlock(), nullptr);

  BlockProcC3P3 c3(false);
  c3.init(3, src.data(), src.step, dst.data(), dst.step, 1500, 40, 1024, 1024, nullptr, nullptr, nullptr, 0.03f);
  EXPECT_EQ(c3.nextBlock(), nullptr);

  BlockProcC3P3 gray(true);  // a pixel type other than 1 or 3 passes init but yields no block
  EXPECT_EQ(gray.init(7, src.data(), src.step, dst.data(), dst.step, 100, 40, 64, 64, nullptr, nullptr, nullptr, 0.1f),
            1);
  EXPECT_EQ(gray.nextBlock(), nullptr);
  EXPECT_EQ(gray.setBlock(), 0);
}

struct Callbacks {
  static inline int allocs = 0, frees = 0;
  static void* alloc(long n) {
    ++allocs;
    return ::operator new(static_cast<std::size_t>(n));
  }
  static void free(void* p, void*) {
    ++frees;
    ::operator delete(p);
  }
};

TEST(BlockProcC3P3, StripComesFromTheCallbacksAndGuardsAreChecked) {
  HostImage src = randomImage(70, 50, 1, 4), dst(70, 50, 1);
  int ctx = 0;
  {
    BlockProcC3P3 p(true);
    p.init(1, src.data(), src.step, dst.data(), dst.step, 70, 50, 64, 64, Callbacks::alloc, Callbacks::free, &ctx,
           0.1f);
    EXPECT_EQ(p.stripRowBytes, 70 * 3 / 8 * 8 + 8);
    const uint8_t* const first = p.strip->data;
    p.init(1, src.data(), src.step, dst.data(), dst.step, 70, 50, 64, 64, Callbacks::alloc, Callbacks::free, &ctx,
           0.1f);  // a second walk of the image keeps the strip
    EXPECT_EQ(p.strip->data, first);
    EXPECT_EQ(Callbacks::allocs, 1);
    EXPECT_EQ(Callbacks::frees, 0);
    p.init(1, src.data(), src.step, dst.data(), dst.step, 70, 40, 64, 32, Callbacks::alloc, Callbacks::free, &ctx,
           0.1f);  // lower blocks: the strip is made anew
    EXPECT_EQ(Callbacks::allocs, 2);
    EXPECT_EQ(Callbacks::frees, 1);
    p.strip->data[p.strip->guardOffset] = 0;  // damaged before the next walk: reported, not kept
    uint8_t* damaged = p.strip->data;
    EXPECT_THROW(p.init(1, src.data(), src.step, dst.data(), dst.step, 70, 40, 64, 32, Callbacks::alloc,
                        Callbacks::free, &ctx, 0.1f),
                 int);
    Callbacks::free(damaged, &ctx);
    p.init(1, src.data(), src.step, dst.data(), dst.step, 70, 40, 64, 32, Callbacks::alloc, Callbacks::free, &ctx,
           0.1f);
    damaged = p.strip->data;
    damaged[p.strip->guardOffset] = 0;  // a block filter wrote past the strip
    try {
      p.release();
      FAIL() << "damaged strip not reported";
    } catch (int code) {
      EXPECT_EQ(code, 104);
    }
    Callbacks::free(damaged, &ctx);  // damaged storage is left to its owner
  }
  BlockProcC3P3 q(false);
  q.init(1, src.data(), src.step, dst.data(), dst.step, 70, 50, 64, 64, nullptr, nullptr, nullptr, 0.1f);
  IMG3<float>* block = q.nextBlockC3();
  block->row(block->height)[0] = 0;  // into the guard row
  ASSERT_TRUE(block->ippAllocated);
  float* damaged = block->base;
  EXPECT_THROW(q.release(), int);
  EXPECT_EQ(q.blockC3, nullptr);
  EXPECT_EQ(q.strip, nullptr);
  prim::freeImage(damaged);
}

}  // namespace
