// The effect export vlSorbelRGB2 as the application calls it: through the shared
// library's C interface (dlsym). The injected failures call the statically linked copy,
// whose test hooks the test can set.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "address_space_limit.h"
#include "busy_threads.h"
#include "foundation/block_layout.h"
#include "foundation/errors.h"
#include "foundation/img.h"
#include "road/effect/lane_memory.h"
#include "road/effect/sorbel_effect.h"
#include "engine_lib.h"
#include "road/filters/bilateral_grid.h"
#include "road/filters/bilateral_grid_cn.h"
#include "prim/core.h"
#include "vlimageio.h"
#include "vlisorbel30.h"

// Failure injection for the engine's non-throwing array allocations (guarded buffers and
// the grid slabs of the fusion's strips): while armed, a request of exactly gFailBytes bytes fails.
namespace {
std::size_t gFailBytes = 0;
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  if (gFailBytes != 0 && n == gFailBytes) return nullptr;
  return std::malloc(n ? n : 1);
}
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void* operator new[](std::size_t n) {
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}

namespace {

// The effect's arguments; the defaults are the application's default parameters.
struct Settings {
  int strength = 0;
  float threshold = 0.05f;  // all three thresholds
  int accent = 0;
  float radius = 8.0f;
  float edgeRadius = 1.5f;
  float sharpness = 1.0f;
  float texture = 0.0f;
  float invBoost = 1.0f;
  float textureSize = 2.0f;
  float weights[3] = {1, 1, 1};
  float thresholds[3] = {0, 0, 0};  // used instead of threshold when thresholds[0] > 0
};

// The settings of the full render: strength 3, radius 8, threshold 0.5 (0.05), accent 2,
// edge radius 1.5, sharpness 1.2, texture 0.5, boost 1.5, texture size 2.
Settings fullRender() {
  Settings s;
  s.strength = 3;
  s.accent = 2;
  s.sharpness = 1.2f;
  s.texture = 0.5f;
  s.invBoost = static_cast<float>(1.0 / 1.5);
  return s;
}

// Caller state handed to the callbacks through ctx.
struct Caller {
  std::vector<int> done, totals;
  int cancelAt = -1;           // report number that returns 0
  bool damageFirstBlock = false;  // overwrite the guard byte of the first allocation at the first report
  bool allocThrows = false;
  bool allocReturnsNull = false;
  std::vector<std::pair<void*, long>> blocks;  // live allocations
  int frees = 0, doubleFrees = 0;
};
Caller* gCaller = nullptr;  // alloc has no context argument

void* testAlloc(long n) {
  if (gCaller->allocThrows) throw std::bad_alloc();
  if (gCaller->allocReturnsNull) return nullptr;
  void* p = std::malloc(static_cast<std::size_t>(n));
  gCaller->blocks.emplace_back(p, n);
  return p;
}
void testFree(void* p, void* ctx) {
  auto* c = static_cast<Caller*>(ctx);
  ++c->frees;
  auto it = std::find_if(c->blocks.begin(), c->blocks.end(), [p](const auto& b) { return b.first == p; });
  if (it == c->blocks.end()) {
    ++c->doubleFrees;
    return;
  }
  c->blocks.erase(it);
  std::free(p);
}
int testProgress(int done, int total, void* ctx) {
  auto* c = static_cast<Caller*>(ctx);
  c->done.push_back(done);
  c->totals.push_back(total);
  if (c->damageFirstBlock && c->done.size() == 1) {
    auto& first = c->blocks.front();
    static_cast<uint8_t*>(first.first)[first.second - 1] ^= 0xff;
  }
  return static_cast<int>(c->done.size()) - 1 == c->cancelAt ? 0 : 1;
}

// A photograph-like RGB image: shading, hard-edged shapes, fine texture and noise.
// 16-bit samples in 0..32768, 8-bit ones the same divided by 128.
struct Image {
  int width, height, pixelType, rowBytes;
  std::vector<uint8_t> bytes;

  Image(int w, int h, int type) : width(w), height(h), pixelType(type) {
    rowBytes = w * 3 * (type == 3 ? 2 : 1) + 10;  // rows with a gap after them
    bytes.assign(static_cast<std::size_t>(rowBytes) * h, 0);
  }
  uint8_t* data() { return bytes.data(); }
  int sample(int x, int y, int c) const {
    const uint8_t* row = bytes.data() + static_cast<std::size_t>(rowBytes) * y;
    if (pixelType == 1) return row[3 * x + c];
    uint16_t v;
    std::memcpy(&v, row + 2 * (3 * x + c), 2);
    return v;
  }
  void set(int x, int y, int c, int v) {
    uint8_t* row = bytes.data() + static_cast<std::size_t>(rowBytes) * y;
    if (pixelType == 1) {
      row[3 * x + c] = static_cast<uint8_t>(v);
    } else {
      const uint16_t s = static_cast<uint16_t>(v);
      std::memcpy(row + 2 * (3 * x + c), &s, 2);
    }
  }
  bool samePixels(const Image& o) const {
    for (int y = 0; y < height; ++y)
      if (std::memcmp(bytes.data() + static_cast<std::size_t>(rowBytes) * y,
                      o.bytes.data() + static_cast<std::size_t>(rowBytes) * y, width * 3 * (pixelType == 3 ? 2 : 1)))
        return false;
    return true;
  }
  int worstDiff(const Image& o) const {
    int worst = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(sample(x, y, c) - o.sample(x, y, c)));
    return worst;
  }
};

Image photoLike(int w, int h, int type, unsigned seed = 3) {
  Image img(w, h, type);
  std::mt19937 rng(seed);
  std::normal_distribution<float> noise(0.0f, 500.0f);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        float v = 9000 + 6000 * std::sin(0.01f * x + c) * std::cos(0.013f * y) + 1200 * std::sin(1.7f * x + 0.9f * y);
        if ((x / 37 + y / 23) % 3 == 0) v += 9000 - 2000 * c;
        v += noise(rng);
        v = std::min(32768.0f, std::max(0.0f, v));
        img.set(x, y, c, type == 3 ? static_cast<int>(v) : static_cast<int>(v) / 128);
      }
  return img;
}

Image filled(int w, int h, int type, int value) {
  Image img(w, h, type);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) img.set(x, y, c, value);
  return img;
}

// Fills dst's samples and the gaps after its rows with 0xab.
void poison(Image& dst) { std::fill(dst.bytes.begin(), dst.bytes.end(), uint8_t{0xab}); }

EngineImageDesc descFor(Image& src, Image& dst, Caller* caller, int scale = 1, bool withProgress = true) {
  gCaller = caller;
  return EngineImageDesc{src.pixelType, src.data(),  src.rowBytes, dst.data(),
                         dst.rowBytes,  src.width,   src.height,   scale,
                         testAlloc,     testFree,    withProgress ? testProgress : nullptr, caller};
}

int run(VlSorbelRGB2Fn fn, const EngineImageDesc& d, const Settings& s) {
  const float t[3] = {s.threshold, s.threshold, s.threshold};
  const float* thresholds = s.thresholds[0] > 0 ? s.thresholds : t;
  return fn(&d, 1, s.strength, thresholds, s.weights, s.accent, s.radius, s.edgeRadius, s.sharpness, 0.025f,
            s.texture, s.invBoost, s.textureSize);
}

class SorbelEffect : public ::testing::Test {
 protected:
  void SetUp() override {
    library = openEngineLibrary();
    ASSERT_NE(library, nullptr) << dlerror();
    effect = reinterpret_cast<VlSorbelRGB2Fn>(dlsym(library, "vlSorbelRGB2"));
    ASSERT_NE(effect, nullptr);
  }
  void TearDown() override {
    if (library) dlclose(library);
  }
  // Renders src into a poisoned copy-sized dst; returns the result.
  int render(Image& src, Image& dst, const Settings& s, Caller* caller = nullptr, int scale = 1) {
    Caller local;
    Caller* c = caller ? caller : &local;
    const int rc = run(effect, descFor(src, dst, c, scale), s);
    EXPECT_TRUE(c->blocks.empty()) << "working memory left allocated";
    EXPECT_EQ(c->doubleFrees, 0);
    return rc;
  }
  void* library = nullptr;
  VlSorbelRGB2Fn effect = nullptr;
};

TEST_F(SorbelEffect, NothingToDoReturnsOneWithoutWritingDst) {
  struct Case {
    const char* what;
    Settings s;
  } cases[] = {{"defaults", Settings{}}, {"texture alone", Settings{}}, {"edge radius below 0.6", Settings{}}};
  cases[1].s.texture = 0.5f;
  cases[1].s.invBoost = 0.5f;
  cases[2].s.accent = 3;
  cases[2].s.edgeRadius = 0.5f;
  for (int type : {1, 3})
    for (const Case& k : cases) {
      Image src = photoLike(50, 40, type);
      Image dst(50, 40, type);
      poison(dst);
      const Image before = dst;
      Caller caller;
      EXPECT_EQ(render(src, dst, k.s, &caller), 1) << k.what;
      EXPECT_TRUE(dst.samePixels(before)) << k.what << ", type " << type;
      EXPECT_TRUE(caller.done.empty()) << k.what;
    }
}

TEST_F(SorbelEffect, PassesWithBothHalvesOffGiveTheImageBack) {
  // Edges off, strength 2, one threshold below 0.005: both passes walk every tile and
  // write it back unchanged up to the float round trip (the vertical cross-fade truncates).
  Settings s;
  s.strength = 2;
  s.thresholds[0] = 0.05f;
  s.thresholds[1] = 0.004f;
  s.thresholds[2] = 0.05f;
  for (int type : {1, 3}) {
    Image src = photoLike(1700, 1600, type);
    Image dst(1700, 1600, type);
    poison(dst);
    Caller caller;
    EXPECT_EQ(render(src, dst, s, &caller), 1);
    EXPECT_LE(dst.worstDiff(src), type == 1 ? 0 : 1);
    // 2 x 2 tiles in each pass, each a quarter of the pass's 10000 units, then the closing
    // report of the total (the lanes may repeat a value between tiles, to hear a stop).
    std::vector<int> values = caller.done;
    values.erase(std::unique(values.begin(), values.end()), values.end());
    EXPECT_EQ(values, (std::vector<int>{2500, 5000, 7500, 10000, 12500, 15000, 17500, 20000}));
    EXPECT_GE(caller.done.size(), 2u * 4u + 1u);
  }
}

// Every pass wrote its tiles back through a strip of its own: three passes over a
// 24-megapixel image asked the caller for 37 MB three times and faulted it in anew. The
// passes share one; the caller is asked for the working images and that strip.
TEST_F(SorbelEffect, ThePassesShareOneWriteBackStrip) {
  for (int type : {1, 3}) {
    Image src = photoLike(1100, 700, type);  // 2 x 1 tiles
    Image dst(1100, 700, type);
    Caller caller;
    EXPECT_EQ(render(src, dst, fullRender(), &caller), 1);  // three passes
    EXPECT_EQ(caller.frees, type == 1 ? 3 : 2) << "type " << type << ": working images A (and B) and one strip";
  }
}

TEST_F(SorbelEffect, CancelStopsAtTheReport) {
  // One tile, and 4 tiles in a row that are filtered side by side.
  struct Case {
    int width, height, cancelAt;
  } cases[] = {{120, 90, 0}, {3070, 24, 0}, {3070, 24, 2}, {3070, 24, 5}};
  for (const Case& k : cases)
    for (int type : {1, 3}) {
      Image src = photoLike(k.width, k.height, type);
      Image dst(k.width, k.height, type);
      poison(dst);
      const Image before = dst;
      Caller caller;
      caller.cancelAt = k.cancelAt;
      EXPECT_EQ(render(src, dst, fullRender(), &caller), 0);
      EXPECT_EQ(caller.done.size(), static_cast<std::size_t>(k.cancelAt) + 1);
      // 8-bit dst is written only at the end; 16-bit dst is the working image and holds
      // the source when no tile was processed.
      if (type == 1) {
        EXPECT_TRUE(dst.samePixels(before));
      } else if (k.cancelAt == 0) {
        EXPECT_TRUE(dst.samePixels(src));
      }
    }
}

TEST_F(SorbelEffect, ProgressIsMonotoneAndEndsAtTotal) {
  struct Case {
    int width, height;
    Settings s;
    int total;
  } cases[] = {
      {200, 150, fullRender(), 3 * 10000 + 2000},
      // 3070 pixels with an overlap of (16 + 14.72) / 1024 = 0.03: three tiles counted,
      // four visited, so each pass would report one tile step past its share.
      {3070, 24, Settings{}, 2 * 10000},
      // Strength beyond the 12 passes that the per-pass schedule holds runs 12 passes.
      {60, 40, fullRender(), 12 * 10000 + 2000},
  };
  cases[1].s.strength = 2;
  cases[1].s.radius = 14.72f;
  cases[2].s.strength = 20;
  for (const Case& k : cases) {
    Image src = photoLike(k.width, k.height, 1);
    Image dst(k.width, k.height, 1);
    Caller caller;
    EXPECT_EQ(render(src, dst, k.s, &caller), 1);
    ASSERT_FALSE(caller.done.empty());
    for (int t : caller.totals) EXPECT_EQ(t, k.total);
    for (size_t i = 1; i < caller.done.size(); ++i) EXPECT_GE(caller.done[i], caller.done[i - 1]);
    for (int d : caller.done) EXPECT_LE(d, k.total);
    EXPECT_EQ(caller.done.back(), k.total);
  }
}

TEST_F(SorbelEffect, DescriptorIsValidated) {
  Image src = photoLike(40, 30, 3);
  Image dst(40, 30, 3);
  Caller caller;
  const EngineImageDesc good = descFor(src, dst, &caller);
  struct Case {
    const char* what;
    void (*change)(EngineImageDesc&);
  } cases[] = {
      {"null src", [](EngineImageDesc& d) { d.src = nullptr; }},
      {"null dst", [](EngineImageDesc& d) { d.dst = nullptr; }},
      {"zero width", [](EngineImageDesc& d) { d.width = 0; }},
      {"negative width", [](EngineImageDesc& d) { d.width = -5; }},
      {"negative height", [](EngineImageDesc& d) { d.height = -1; }},
      {"zero src row bytes", [](EngineImageDesc& d) { d.srcRowBytes = 0; }},
      {"src rows shorter than a row", [](EngineImageDesc& d) { d.srcRowBytes = 40 * 6 - 2; }},
      {"dst rows shorter than a row", [](EngineImageDesc& d) { d.dstRowBytes = 40 * 6 - 1; }},
      {"scale 0", [](EngineImageDesc& d) { d.scale = 0; }},
      {"pixel type 5", [](EngineImageDesc& d) { d.pixelType = 5; }},
      {"pixel type 8", [](EngineImageDesc& d) { d.pixelType = 8; }},
  };
  const Settings s = fullRender();
  const float t[3] = {0.05f, 0.05f, 0.05f};
  for (const Case& k : cases) {
    EngineImageDesc d = good;
    k.change(d);
    EXPECT_EQ(run(effect, d, s), -3) << k.what;
  }
  EXPECT_EQ(effect(nullptr, 1, 3, t, s.weights, 2, 8, 1.5f, 1.2f, 0.025f, 0.5f, 0.66f, 2), -3);
  EXPECT_EQ(effect(&good, 1, 3, nullptr, s.weights, 2, 8, 1.5f, 1.2f, 0.025f, 0.5f, 0.66f, 2), -3);
  EXPECT_EQ(effect(&good, 1, 3, t, nullptr, 2, 8, 1.5f, 1.2f, 0.025f, 0.5f, 0.66f, 2), -3);
  EXPECT_TRUE(caller.done.empty());
}

TEST_F(SorbelEffect, FlatGreyComesBackFlat) {
  Settings strong = fullRender();
  strong.strength = 8;
  strong.sharpness = 3.0f;
  strong.accent = 5;
  strong.invBoost = 0.3f;
  strong.texture = 1.0f;
  Settings noTexture = fullRender();
  noTexture.texture = 0;
  noTexture.invBoost = 1;
  for (int type : {1, 3})
    for (const Settings& s : {fullRender(), strong, noTexture})
      for (const int grey : {0, 97, 12345, 32768}) {
        if (type == 1 && grey > 255) continue;
        Image src = filled(130, 70, type, grey);
        for (int y = 0; y < 70; ++y)  // a grey of three different samples
          for (int x = 0; x < 130; ++x) src.set(x, y, 2, grey / 2);
        Image dst(130, 70, type);
        EXPECT_EQ(render(src, dst, s), 1);
        // Each channel comes back as one value, within a step per pass of the source.
        for (int y = 0; y < 70; ++y)
          for (int x = 0; x < 130; ++x)
            for (int c = 0; c < 3; ++c) ASSERT_EQ(dst.sample(x, y, c), dst.sample(0, 0, c)) << x << "," << y;
        EXPECT_LE(dst.worstDiff(src), type == 1 ? 0 : s.strength)
            << "type " << type << ", grey " << grey << ", strength " << s.strength;
      }
}

TEST_F(SorbelEffect, SixteenBitWhiteStaysWhiteAndNothingExceedsFullScale) {
  for (const float texture : {0.0f, 0.5f}) {
    Settings s = fullRender();
    s.texture = texture;
    Image white = filled(90, 60, 3, 32768);
    Image whiteOut(90, 60, 3);
    EXPECT_EQ(render(white, whiteOut, s), 1);
    EXPECT_TRUE(whiteOut.samePixels(white)) << "texture " << texture;

    // A white band inside a photograph, and samples beyond full scale at the right.
    // (The edge accent's ringing reaches some 25 pixels into the band over three passes.)
    Image src = photoLike(240, 100, 3);
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 240; ++x)
        for (int c = 0; c < 3; ++c) {
          if (x >= 30 && x < 170) src.set(x, y, c, 32768);
          if (x >= 210) src.set(x, y, c, 65535);
        }
    Image dst(240, 100, 3);
    EXPECT_EQ(render(src, dst, s), 1);
    int darkest = 32768, brightest = 0;
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 240; ++x)
        for (int c = 0; c < 3; ++c) {
          if (x >= 62 && x < 138) darkest = std::min(darkest, dst.sample(x, y, c));
          brightest = std::max(brightest, dst.sample(x, y, c));
        }
    EXPECT_EQ(darkest, 32768) << "texture " << texture;
    EXPECT_LE(brightest, 32768) << "texture " << texture;
  }
}

TEST_F(SorbelEffect, InPlaceAndOutOfPlaceAgree) {
  Image src = photoLike(1700, 300, 3);
  Image out(1700, 300, 3);
  EXPECT_EQ(render(src, out, fullRender()), 1);
  Image inPlace = src;
  Caller caller;
  EngineImageDesc d = descFor(inPlace, inPlace, &caller);
  EXPECT_EQ(run(effect, d, fullRender()), 1);
  EXPECT_TRUE(caller.blocks.empty());
  EXPECT_TRUE(inPlace.samePixels(out));
  EXPECT_FALSE(out.samePixels(src));
}

// A 16-bit source whose samples lie on their alignment is read in place by the first pass;
// one at an odd address, or with an odd row step, is read through a copy: the same bytes,
// for an odd and an even number of passes.
TEST_F(SorbelEffect, SixteenBitSourceAtAnyAddressGivesTheSameBytes) {
  const int w = 1100, h = 90;
  Image src = photoLike(w, h, 3);
  for (const int strength : {3, 2}) {
    Settings settings = fullRender();
    settings.strength = strength;
    Image expected(w, h, 3);
    ASSERT_EQ(render(src, expected, settings), 1);
    for (const int shift : {1, 0}) {
      // shift 1: every row one byte further on (an odd address); 0: rows of odd length.
      const int rowBytes = shift ? src.rowBytes : src.rowBytes + 1;
      std::vector<uint8_t> moved(static_cast<std::size_t>(rowBytes) * h + 1);
      for (int y = 0; y < h; ++y)
        std::memcpy(moved.data() + shift + static_cast<std::size_t>(rowBytes) * y,
                    src.data() + static_cast<std::size_t>(src.rowBytes) * y, static_cast<std::size_t>(w) * 6);
      Image out(w, h, 3);
      Caller caller;
      gCaller = &caller;
      const EngineImageDesc d{3, moved.data() + shift, rowBytes, out.data(), out.rowBytes, w, h, 1,
                              testAlloc, testFree, testProgress, &caller};
      EXPECT_EQ(run(effect, d, settings), 1);
      EXPECT_TRUE(caller.blocks.empty());
      EXPECT_TRUE(out.samePixels(expected)) << "strength " << strength << ", shift " << shift;
    }
  }
}

TEST_F(SorbelEffect, SameResultAcrossRunsAndThreadCounts) {
  Image src = photoLike(1700, 200, 1);
  Image first(1700, 200, 1), again(1700, 200, 1);
  const int threads = omp_get_max_threads();
  EXPECT_EQ(render(src, first, fullRender()), 1);
  EXPECT_EQ(render(src, again, fullRender()), 1);
  EXPECT_TRUE(first.samePixels(again));
  for (int count : {1, 7, 16, 32}) {
    Image other(1700, 200, 1);
    omp_set_num_threads(count);
    EXPECT_EQ(render(src, other, fullRender()), 1);
    omp_set_num_threads(threads);
    EXPECT_TRUE(first.samePixels(other)) << count << " threads";
  }
}

// A grid of 3 x 2 tiles, on teams whose lanes take the tiles in turns (2 and 3 lanes), in
// one go (6 lanes) or one after the other (one thread): the same bytes, run after run, so
// neither the order the lanes end their tiles, nor which lane writes a tile's sole part,
// nor the second pass's tiles starting while the first pass's last ones still run
// shows. 16-bit, where the last pass writes the caller's image.
TEST_F(SorbelEffect, SameBytesOnAGridOfTilesWhateverOrderTheLanesTakeThem) {
  Image src = photoLike(3200, 2200, 3);
  Image reference(3200, 2200, 3);
  Settings s = fullRender();
  s.strength = 2;
  const int threads = omp_get_max_threads();
  omp_set_num_threads(1);
  EXPECT_EQ(render(src, reference, s), 1);
  for (int count : {4, 7, 32})
    for (int run = 0; run < 2; ++run) {
      Image other(3200, 2200, 3);
      omp_set_num_threads(count);
      EXPECT_EQ(render(src, other, s), 1);
      EXPECT_TRUE(reference.samePixels(other))
          << count << " threads, run " << run << ": up to " << reference.worstDiff(other) << " apart";
    }
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)  // shadow memory exceeds any limit
  {
    // Under a memory limit the lanes' smoothing takes one guide at a time.
    const AddressSpaceLimit limit;
    if (limit.set()) {
      Image other(3200, 2200, 3);
      omp_set_num_threads(32);
      EXPECT_EQ(render(src, other, s), 1);
      EXPECT_TRUE(reference.samePixels(other))
          << "under a memory limit: up to " << reference.worstDiff(other) << " apart";
    }
  }
#endif
  omp_set_num_threads(threads);
}

// Every radius the fusion's strips cut differently (8 up to a few cells of rows beyond
// a strip's own) and several passes, at 8 and 16 bits, on one tile and on two tiles side
// by side: two runs at each thread count give the one-thread result byte for byte.
// The race detector reports a race whatever its outcome, ten times as slowly: under it,
// one run at strength 2 and one team size (two tiles in two lanes, one tile in one team).
struct DeterminismCase {
  int radius, strength, pixelType;
};
// How a case reads in test names and failures.
void PrintTo(const DeterminismCase& c, std::ostream* os) {
  *os << "radius " << c.radius << ", strength " << c.strength << ", " << (c.pixelType == 3 ? 16 : 8) << "-bit";
}
#ifdef __SANITIZE_THREAD__
const std::vector<int> kDeterminismTeams = {7};
constexpr int kDeterminismRuns = 1;
const std::vector<int> kDeterminismStrengths = {2};
#else
const std::vector<int> kDeterminismTeams = {1, 4, 7, 32};
constexpr int kDeterminismRuns = 2;
const std::vector<int> kDeterminismStrengths = {2, 5, 8};
#endif
class SorbelDeterminism : public SorbelEffect, public ::testing::WithParamInterface<DeterminismCase> {};

TEST_P(SorbelDeterminism, SameBytesForEveryThreadCountAndRun) {
  const DeterminismCase c = GetParam();
  Settings s = fullRender();
  s.radius = static_cast<float>(c.radius);
  s.strength = c.strength;
  const int threads = omp_get_max_threads();
  // Strips of radius-40 grids are 160 rows or more: 256 rows hold two of them.
  const int height = 256;
  for (const int width : {384, 1600}) {
    Image src = photoLike(width, height, c.pixelType);
    Image reference(width, height, c.pixelType);
    omp_set_num_threads(1);
    EXPECT_EQ(render(src, reference, s), 1);
    for (const int count : kDeterminismTeams)
      for (int run = count == 1 ? 1 : 0; run < kDeterminismRuns; ++run) {
        Image other(width, height, c.pixelType);
        omp_set_num_threads(count);
        EXPECT_EQ(render(src, other, s), 1);
        EXPECT_TRUE(reference.samePixels(other))
            << width << " px wide, " << count << " threads, run " << run << ": up to "
            << reference.worstDiff(other) << " apart";
      }
    omp_set_num_threads(threads);
  }
}

std::vector<DeterminismCase> determinismCases() {
  std::vector<DeterminismCase> cases;
  for (const int radius : {8, 9, 12, 30, 40})
    for (const int strength : kDeterminismStrengths)
      for (const int pixelType : {1, 3}) cases.push_back({radius, strength, pixelType});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, SorbelDeterminism, ::testing::ValuesIn(determinismCases()),
                         [](const ::testing::TestParamInfo<DeterminismCase>& info) {
                           return "radius" + std::to_string(info.param.radius) + "_strength" +
                                  std::to_string(info.param.strength) +
                                  (info.param.pixelType == 1 ? "_8bit" : "_16bit");
                         });

TEST_F(SorbelEffect, SameResultWhileOtherThreadsSpin) {
  // Three tiles side by side in lanes, every stage shared out among the threads left.
  Image src = photoLike(2500, 300, 1);
  Image quiet(2500, 300, 1), loaded(2500, 300, 1);
  EXPECT_EQ(render(src, quiet, fullRender()), 1);
  {
    BusyThreads busy(static_cast<int>(std::max(2u, std::thread::hardware_concurrency() / 2)));
    EXPECT_EQ(render(src, loaded, fullRender()), 1);
  }
  EXPECT_TRUE(quiet.samePixels(loaded));
}

// ---- Injected failures (the statically linked export and its test hooks) ----

// Writes into the guard row of a tile plane; the damaged blocks stay allocated after they
// were reported, and the test frees them. Tiles may be filtered on several threads.
std::mutex gDamagedMutex;
std::set<float*> gDamagedBlocks;
void damageTileGuard(GIMG<float>* const planes[3]) {
  planes[0]->row(planes[0]->height)[0] = 7.0f;
  std::lock_guard<std::mutex> lock(gDamagedMutex);
  gDamagedBlocks.insert(planes[0]->base);
}

struct FailureCase {
  const char* what;
  int expected;
  Settings settings;
  void (*arm)(Caller&, const Image&);
};

std::size_t workBufferBytes(const Image& img) {
  const std::size_t rowBytes = static_cast<std::size_t>(img.width) * 6 / 16 * 16 + 16;
  return rowBytes * (img.height + 1) + 1;
}

Settings smoothingOnly() {
  Settings s;
  s.strength = 1;
  return s;
}

TEST(SorbelEffectFailures, InjectedFailuresReturnTheirCodes) {
  const FailureCase cases[] = {
      {"no working buffer from the callback or the engine", -900, fullRender(),
       [](Caller& c, const Image& img) {
         c.allocReturnsNull = true;
         gFailBytes = workBufferBytes(img);
       }},
      {"no image memory", -898, smoothingOnly(),
       [](Caller&, const Image&) {
         prim::setAllocationFailure(true);
         imgdetail::plainAllocationFails() = true;
       }},
      {"damaged tile guard row", -897, fullRender(),
       [](Caller&, const Image&) { effectdetail::tileStepHook() = damageTileGuard; }},
      {"damaged working buffer guard", -896, fullRender(),
       [](Caller& c, const Image&) { c.damageFirstBlock = true; }},
      {"no grid memory", -999, smoothingOnly(),
       [](Caller&, const Image& img) {
         // The grid slabs of a strip of a tile (a weight and three values a cell): tiles
         // overlap by (16 + radius 8) / 1024.
         int bw, bh, step;
         computeBlockLayout(img.width, 1024, &bw, &step, 24.0f / 1024);
         computeBlockLayout(img.height, 1024, &bh, &step, 24.0f / 1024);
         GridShape shape;
         gridShapeFor(bw, bh, 4, 0.0f, 1.0f, 0.05f, &shape);
         gFailBytes = BilateralFilterCn::Bands::memoryFloats(shape, 3) * sizeof(float);
       }},
      {"no kernel memory", -980, smoothingOnly(), [](Caller&, const Image&) { prim::setAllocationFailure(true); }},
      {"no edge plane (MemoryException)", -898, fullRender(),
       [](Caller&, const Image&) { prim::setAllocationFailure(true); }},
      {"allocator throws", -898, fullRender(), [](Caller& c, const Image&) { c.allocThrows = true; }},
  };
  // One tile, and 4 tiles filtered side by side.
  for (const auto& size : {std::make_pair(100, 60), std::make_pair(3070, 24)})
    for (const FailureCase& k : cases) {
      dropLaneMemory();  // no working memory kept from an earlier call: the call allocates
      Image src = photoLike(size.first, size.second, 1);
      Image dst(size.first, size.second, 1);
      poison(dst);
      const Image before = dst;
      Caller caller;
      k.arm(caller, src);
      const int rc = run(vlSorbelRGB2, descFor(src, dst, &caller), k.settings);
      gFailBytes = 0;
      prim::setAllocationFailure(false);
      imgdetail::plainAllocationFails() = false;
      effectdetail::tileStepHook() = nullptr;
      EXPECT_EQ(rc, k.expected) << k.what << ", " << size.first << " x " << size.second;
      EXPECT_TRUE(dst.samePixels(before)) << k.what;
      EXPECT_EQ(caller.doubleFrees, 0) << k.what;
      // Everything is released; a buffer with a damaged guard is left alone, once.
      EXPECT_EQ(caller.blocks.size(), k.expected == -896 ? 1u : 0u) << k.what;
      for (auto& b : caller.blocks) std::free(b.first);
      for (float* block : gDamagedBlocks) prim::freeImage(block);
      gDamagedBlocks.clear();
    }
}

// ---- A real photograph ----

std::string photoPath(const char* name) {
  const char* dir = std::getenv("VL_PHOTO_DIR");
  if (dir) return std::string(dir) + "/" + name;
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.cache/vlisorbel/photos/" + name;
}

// Luma of an 8-bit RGB image as floats.
std::vector<float> lumaOf(const Image& img) {
  std::vector<float> y(static_cast<std::size_t>(img.width) * img.height);
  for (int r = 0; r < img.height; ++r)
    for (int x = 0; x < img.width; ++x)
      y[static_cast<std::size_t>(r) * img.width + x] =
          0.299f * img.sample(x, r, 0) + 0.587f * img.sample(x, r, 1) + 0.114f * img.sample(x, r, 2);
  return y;
}

// Separable box mean of radius rad (edges clamped).
std::vector<float> boxMean(const std::vector<float>& v, int w, int h, int rad) {
  std::vector<float> tmp(v.size()), out(v.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float s = 0;
      for (int d = -rad; d <= rad; ++d) s += v[static_cast<std::size_t>(y) * w + std::clamp(x + d, 0, w - 1)];
      tmp[static_cast<std::size_t>(y) * w + x] = s / (2 * rad + 1);
    }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float s = 0;
      for (int d = -rad; d <= rad; ++d) s += tmp[static_cast<std::size_t>(std::clamp(y + d, 0, h - 1)) * w + x];
      out[static_cast<std::size_t>(y) * w + x] = s / (2 * rad + 1);
    }
  return out;
}

// Ratios after / before on a photograph: the high-frequency energy in its flat regions
// (the luma's detail beyond its 11 x 11 mean where the source has the least local
// contrast) and the contrast across its strongest edges (3 x 3 means 3 pixels apart).
struct PhotoMeasure {
  double flatDetail, edgeContrast;
};

PhotoMeasure measure(const Image& src, const Image& dst) {
  const int w = src.width, h = src.height;
  const std::vector<float> before = lumaOf(src), after = lumaOf(dst);
  const std::vector<float> coarse = boxMean(before, w, h, 2);
  const std::vector<float> wideBefore = boxMean(before, w, h, 5), wideAfter = boxMean(after, w, h, 5);
  const std::vector<float> fineBefore = boxMean(before, w, h, 1), fineAfter = boxMean(after, w, h, 1);
  const auto across = [w](const std::vector<float>& m, int x, int y) {
    const auto at = [&](int xx, int yy) { return m[static_cast<std::size_t>(yy) * w + xx]; };
    return std::max(std::fabs(at(x + 3, y) - at(x - 3, y)), std::fabs(at(x, y + 3) - at(x, y - 3)));
  };
  std::vector<float> contrast;
  for (int y = 8; y < h - 8; ++y)
    for (int x = 8; x < w - 8; ++x) contrast.push_back(across(coarse, x, y));
  std::vector<float> sorted(contrast);
  std::sort(sorted.begin(), sorted.end());
  const float flatLimit = sorted[sorted.size() * 30 / 100];
  const float edgeLimit = sorted[sorted.size() * 98 / 100];
  double detailBefore = 0, detailAfter = 0, edgeBefore = 0, edgeAfter = 0;
  std::size_t k = 0;
  for (int y = 8; y < h - 8; ++y)
    for (int x = 8; x < w - 8; ++x, ++k) {
      const std::size_t i = static_cast<std::size_t>(y) * w + x;
      if (contrast[k] <= flatLimit) {
        detailBefore += (before[i] - wideBefore[i]) * (before[i] - wideBefore[i]);
        detailAfter += (after[i] - wideAfter[i]) * (after[i] - wideAfter[i]);
      } else if (contrast[k] >= edgeLimit) {
        edgeBefore += across(fineBefore, x, y);
        edgeAfter += across(fineAfter, x, y);
      }
    }
  return {detailAfter / detailBefore, edgeAfter / edgeBefore};
}

TEST_F(SorbelEffect, SmoothsSurfacesAndKeepsEdgesOfAPhotograph) {
  Settings smoothingAlone;
  smoothingAlone.strength = 3;
  struct Case {
    const char* what;
    Settings s;
    double flatDetailBelow;  // the texture stage gives back part of the fine texture
  } cases[] = {{"full render", fullRender(), 0.95}, {"smoothing alone", smoothingAlone, 0.6}};
  for (const char* name : {"coffee.png", "astronaut.png"}) {
    ImageFileRecord rec{};
    if (vlImageLoad(photoPath(name).c_str(), &rec, nullptr, 0) != VL_IMAGEIO_OK || rec.bitsPerChannel != 8) {
      vlImageRelease(&rec);
      FAIL() << "photo " << name << " not available (scripts/install-deps.sh caches it)";
    }
    Image src(rec.width, rec.height, 1);
    for (int y = 0; y < rec.height; ++y)
      std::memcpy(src.data() + static_cast<std::size_t>(src.rowBytes) * y,
                  rec.pixels8 + static_cast<std::size_t>(rec.rowBytes) * y, static_cast<std::size_t>(rec.width) * 3);
    vlImageRelease(&rec);
    for (const Case& k : cases) {
      Image dst(src.width, src.height, 1);
      ASSERT_EQ(render(src, dst, k.s), 1);
      const PhotoMeasure m = measure(src, dst);
      EXPECT_LT(m.flatDetail, k.flatDetailBelow) << name << ", " << k.what;
      EXPECT_NEAR(m.edgeContrast, 1.0, 0.1) << name << ", " << k.what;
      RecordProperty(std::string(name) + " " + k.what,
                     "flat detail " + std::to_string(m.flatDetail) + ", edge contrast " + std::to_string(m.edgeContrast));
    }
  }
}

}  // namespace
