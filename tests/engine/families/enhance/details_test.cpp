#include "families/enhance/details.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

#include "families/filters/base_median_filter.h"
#include "foundation/borders.h"
#include "foundation/errors.h"
#include "families/enhance/curve_table.h"
#include "families/enhance/detail_pyramid.h"
#include "families/enhance/sparse_ls_smooth.h"
#include "prim/core.h"

namespace {

constexpr int kB = Details::kBorder;

// A Details object over bordered planes of its own, and an 8-bit RGB image.
struct Fixture {
  int w, h, stride;
  std::vector<int16_t> store;
  std::vector<uint8_t> rgb;
  Details d;

  Fixture(int width, int height, uint8_t (*pixel)(int x, int y, int c))
      : w(width), h(height), stride(width + 2 * kB),
        store(static_cast<std::size_t>(6) * stride * (height + 2 * kB), -999), rgb(3 * width * height) {
    d.width = w;
    d.height = h;
    d.planeStep = 2 * stride;
    for (int k = 0; k < 6; ++k) d.planes[k] = store.data() + static_cast<std::size_t>(k) * stride * (h + 2 * kB);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) rgb[3 * (y * w + x) + c] = pixel(x, y, c);
  }
  int16_t& at(int plane, int x, int y) { return d.planes[plane][(y + kB) * stride + x + kB]; }
  int decompose(EngineProgressFn progress = nullptr, void* ctx = nullptr, int blockSize = 64) {
    DetailCallbacks cb;
    cb.progressFn = progress;
    cb.progressCtx = ctx;
    const float lambda[3] = {0.3f, 0.6f, 1.0f}, alpha[3] = {1.2f, 1.2f, 1.2f}, overlap[3] = {0.1f, 0.1f, 0.1f};
    return d.decompose(cb, DetailHostImage{1, rgb.data(), 3 * w}, lambda, alpha, blockSize, overlap);
  }
  std::vector<uint8_t> render(const DetailLook& look, DetailRegion r, int* result) {
    std::vector<uint8_t> out(3 * static_cast<std::size_t>(r.w + 2) * (r.h + 2), 77);
    *result = d.procResult(DetailHostImage{1, out.data(), 3 * (r.w + 2)}, r, look);
    return out;
  }
};

uint8_t scene(int x, int y, int c) {
  // Two coloured halves with texture and a fine ripple.
  const int base[2][3] = {{150, 60, 40}, {60, 120, 200}};
  const unsigned hsh = (static_cast<unsigned>(x) * 73856093u) ^ (static_cast<unsigned>(y) * 19349663u) ^ (c * 83492791u);
  const int tex = static_cast<int>((hsh * 2654435761u) >> 27) - 16;
  const int ripple = static_cast<int>(12 * std::sin(x * 1.3) * std::sin(y * 0.9));
  return static_cast<uint8_t>(std::clamp(base[x >= 57][c] + tex + ripple, 0, 255));
}

uint8_t grey(int, int, int) { return 100; }

TEST(Details, NeutralLookGivesTheImageBack) {
  Fixture f(123, 91, scene);
  ASSERT_EQ(f.decompose(), 1);
  int result = 0;
  const std::vector<uint8_t> out = f.render(DetailLook{}, {0, 0, f.w, f.h, 1}, &result);
  ASSERT_EQ(result, 1);
  int worst = 0;
  for (int y = 0; y < f.h; ++y)
    for (int x = 0; x < f.w; ++x)
      for (int c = 0; c < 3; ++c)
        worst = std::max(worst, std::abs(out[3 * (y * (f.w + 2) + x) + c] - f.rgb[3 * (y * f.w + x) + c]));
  EXPECT_LE(worst, 2);
}

TEST(Details, FlatGreyHasNoDetailAndItsGreyAsBase) {
  Fixture f(70, 50, grey);
  ASSERT_EQ(f.decompose(), 1);
  const int yGrey = static_cast<int>(std::lround((100 + 0.49) / 256 * 32768));
  for (int y = -kB; y < f.h + kB; ++y)
    for (int x = -kB; x < f.w + kB; ++x) {
      ASSERT_NEAR(f.at(0, x, y), 0, 2) << x << "," << y;
      ASSERT_NEAR(f.at(1, x, y), 0, 2) << x << "," << y;
      ASSERT_NEAR(f.at(2, x, y), 0, 2) << x << "," << y;
      ASSERT_NEAR(f.at(3, x, y), yGrey, 3) << x << "," << y;
      ASSERT_NEAR(f.at(4, x, y), 0, 3) << x << "," << y;
      ASSERT_NEAR(f.at(5, x, y), 0, 3) << x << "," << y;
    }
}

TEST(Details, BaseLayerKeepsTheEdgeAndDropsTheTexture) {
  Fixture f(160, 100, scene);
  ASSERT_EQ(f.decompose(), 1);
  double jump = 0, rough = 0;
  for (int y = 10; y < 90; ++y) {
    jump += f.at(3, 64, y) - f.at(3, 50, y);
    for (int x = 10; x < 45; ++x) rough += std::abs(f.at(3, x + 1, y) - f.at(3, x, y));
  }
  jump /= 80;
  rough /= 80 * 35;
  // The luminance step between the halves is about 0.1 (3300); the texture's own
  // neighbour differences are several hundred.
  EXPECT_GT(jump, 2400) << rough;
  EXPECT_LT(rough, 60) << rough;
}

// One smoothing stage as the filter defines it, on a working level that fits one block:
// the smoother from `guess` towards f = `level`, 16-bit result clamped to 0.
void smoothLevel(GIMG<unsigned short>* level, GIMG<unsigned short>* guess, int iterations, float lambda) {
  const int w = level->width, h = level->height;
  GIMG<float> f(w, h), u(w, h), g(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      f.row(y)[x] = g.row(y)[x] = level->row(y)[x] / 32768.0f;
      u.row(y)[x] = guess->row(y)[x] / 32768.0f;
    }
  CSparseLSSmooth s;
  s.smooth(&f, &u, &g, true, iterations, lambda, 1.2f);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      guess->row(y)[x] = static_cast<unsigned short>(std::clamp(std::nearbyint(u.row(y)[x] * 32768.0f), 0.0f, 32767.0f));
}

void crossMedianOf(GIMG<unsigned short>* src, GIMG<unsigned short>* dst) {
  for (int y = 0; y < src->height; ++y)
    for (int x = 0; x < src->width; ++x) dst->row(y)[x] = src->row(y)[x];
  GIMG<short> view(dst->width, dst->height, reinterpret_cast<short*>(dst->base), dst->step);
  medianCross16s(&view, 1);
  padReplicate(&view, 1, 1, 1, 1);
}

TEST(Details, LayersAreTheSmootherOnHalfAndQuarterSizeLevels) {
  // 160 x 96 gives working levels of 128 x 96 and 64 x 48: one block each at 128.
  Fixture f(160, 96, scene);
  ASSERT_EQ(f.decompose(nullptr, nullptr, 128), 1);
  const int W = f.w + 2 * kB, H = f.h + 2 * kB;
  GIMG<unsigned short> y(W, H), layer(W, H);
  auto plane = [&](int k, int x, int yy) { return f.d.planes[k][yy * f.stride + x]; };
  for (int r = 0; r < H; ++r)
    for (int x = 0; x < W; ++x) y.row(r)[x] = plane(0, x, r) + plane(1, x, r) + plane(2, x, r) + plane(3, x, r);
  const float lambda[3] = {0.3f, 0.6f, 1.0f};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(testing::Message() << "L" << k + 1);
    DetailPyr pyr;
    pyr.build(&y, &layer, k < 2 ? 1 : 2);
    if (k == 0) {
      for (int r = 0; r < pyr.gaussLevel[1]->height; ++r)
        for (int x = 0; x < pyr.gaussLevel[1]->width; ++x) pyr.workLevel[1]->row(r)[x] = pyr.gaussLevel[1]->row(r)[x];
      smoothLevel(pyr.gaussLevel[1], pyr.workLevel[1], 30, lambda[0] / 3.5f);
    } else if (k == 1) {
      crossMedianOf(pyr.gaussLevel[1], pyr.workLevel[1]);
      smoothLevel(pyr.workLevel[1], pyr.workLevel[1], 30, lambda[1] / 3.5f);
    } else {
      crossMedianOf(pyr.gaussLevel[2], pyr.workLevel[2]);
      smoothLevel(pyr.workLevel[2], pyr.workLevel[2], 35, lambda[2] / 12.0f);
      pyr.expandLevel(2);
      smoothLevel(pyr.gaussLevel[1], pyr.workLevel[1], 15, lambda[2] / 3.5f);
    }
    pyr.expandLevel(1);
    int worst = 0;
    for (int r = 0; r < H; ++r)
      for (int x = 0; x < W; ++x) {
        int want = 0;  // L1 = D2 + D3 + base, L2 = D3 + base, L3 = base
        for (int j = k + 1; j <= 3; ++j) want += plane(j, x, r);
        worst = std::max(worst, std::abs(layer.row(r)[x] - want));
      }
    EXPECT_LE(worst, 1);
  }
}

TEST(Details, ResultsDoNotDependOnTheThreadCount) {
  auto run = [](int threads) {
    const int saved = omp_get_max_threads();
    omp_set_num_threads(threads);
    Fixture f(300, 200, scene);  // half-size levels of 198 x 148: several blocks a layer
    EXPECT_EQ(f.decompose(nullptr, nullptr, 64), 1);
    DetailLook look;
    look.detailGain[0] = 0.5f;
    look.detailGamma[1] = 0.3f;
    look.saturation = 0.2f;
    look.deblurIterations = 5;
    look.deblurSigma = 1.0f;
    int result = 0;
    std::vector<uint8_t> out = f.render(look, {0, 0, f.w, f.h, 1}, &result);
    out.insert(out.end(), reinterpret_cast<uint8_t*>(f.store.data()),
               reinterpret_cast<uint8_t*>(f.store.data() + f.store.size()));
    omp_set_num_threads(saved);
    return out;
  };
  const std::vector<uint8_t> one = run(1);
  EXPECT_TRUE(run(6) == one);
}

// The six planes of a decomposition with blocks of `blockSize` and the given overlap for
// every layer, at `threads` threads, as an FNV-1a hash of their bytes.
uint64_t planesHash(int threads, int blockSize, float overlap) {
  const int saved = omp_get_max_threads();
  omp_set_num_threads(threads);
  Fixture f(300, 200, scene);
  const float lambda[3] = {0.3f, 0.6f, 1.0f}, alpha[3] = {1.2f, 1.2f, 1.2f};
  const float overlaps[3] = {overlap, overlap, overlap};
  EXPECT_EQ(f.d.decompose(DetailCallbacks{}, DetailHostImage{1, f.rgb.data(), 3 * f.w}, lambda, alpha, blockSize,
                          overlaps),
            1);
  omp_set_num_threads(saved);
  uint64_t h = 14695981039346656037ull;
  for (int16_t v : f.store) {
    h ^= static_cast<uint16_t>(v);
    h *= 1099511628211ull;
  }
  return h;
}

TEST(Details, LayersKeepTheirBytesWhateverTheThreadCount) {
  // Blocks smoothed side by side must be written back as one after the other would: the
  // hashes are those of the walk on one thread, block after block. Small blocks give
  // every stage several block rows and columns, with a narrow and a wide overlap.
  struct Case {
    int blockSize;
    float overlap;
    uint64_t hash;
  };
  const int all = omp_get_max_threads();
  for (const Case& c : {Case{64, 0.1f, 0xbb73df2698a992e8ull}, Case{32, 0.4f, 0x17625050d5d41eull}})
    for (int threads : {1, 3, all}) {
      SCOPED_TRACE(testing::Message() << "block " << c.blockSize << ", threads " << threads);
      EXPECT_EQ(planesHash(threads, c.blockSize, c.overlap), c.hash);
    }
}

TEST(Details, ShortMemoryInTheLayersStopsWithItsCode) {
  // Allocations failing from the n-th on, in the blocks running side by side too: the
  // image's (102) or the smoother's (120) code, or a filter's MemoryException, reaches the
  // caller, whatever thread met it, and nothing is left allocated (the sanitized build
  // checks).
  int failed = 0;
  for (long n : {0L, 1L, 4L, 9L, 16L, 25L, 40L, 60L, 90L, 130L, 180L}) {
    Fixture f(300, 200, scene);
    prim::setAllocationFailureAfter(n);
    int code = 0;
    try {
      f.decompose(nullptr, nullptr, 32);
    } catch (int c) {
      code = c;
    } catch (const MemoryException&) {
      code = 102;
    } catch (...) {
      code = -1;
    }
    prim::setAllocationFailure(false);
    if (code != 0) ++failed;
    EXPECT_TRUE(code == 0 || code == 102 || code == 120) << "after " << n << " allocations: " << code;
  }
  EXPECT_GT(failed, 3);
}

struct ProgressLog {
  std::thread::id caller = std::this_thread::get_id();
  std::atomic<int> inside{0};
  bool overlapped = false, otherThread = false, stopped = false;
  int calls = 0, callsAfterStop = 0, stopAt = 1 << 30, last = 0, total = 0;
};

int logProgress(int done, int total, void* ctx) {
  auto* log = static_cast<ProgressLog*>(ctx);
  if (log->inside.fetch_add(1) != 0) log->overlapped = true;
  if (std::this_thread::get_id() != log->caller) log->otherThread = true;
  ++log->calls;
  if (log->stopped) ++log->callsAfterStop;
  log->last = done;
  log->total = total;
  const int keepOn = done < log->stopAt;
  if (!keepOn) log->stopped = true;
  log->inside.fetch_sub(1);
  return keepOn;
}

TEST(Details, ProgressComesFromTheCallingThreadAndCanStopTheWork) {
  {
    Fixture f(150, 120, scene);
    ProgressLog log;
    ASSERT_EQ(f.decompose(logProgress, &log), 1);
    EXPECT_FALSE(log.overlapped);
    EXPECT_FALSE(log.otherThread);
    EXPECT_EQ(log.last, 100000);
    EXPECT_EQ(log.total, 100000);
  }
  {
    Fixture f(150, 120, scene);
    ProgressLog log;
    log.stopAt = 1;  // the first call, after the first conversion block
    EXPECT_EQ(f.decompose(logProgress, &log), 0);
    EXPECT_EQ(log.calls, 1);
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(f.at(k, 10, 10), -999) << "layer " << k << " untouched";
  }
  {
    Fixture f(150, 120, scene);
    ProgressLog log;
    log.stopAt = 20000;  // during the layers
    EXPECT_EQ(f.decompose(logProgress, &log), 0);
    // Only a stop asked for during the layers raises the status (with the layers' blocks
    // side by side, how far the others got by then depends on the scheduler).
    EXPECT_GT(f.d.status, 0);
    EXPECT_EQ(log.callsAfterStop, 0) << "blocks still running are not reported";
    EXPECT_GT(f.at(0, 10, 10), 5000) << "plane 0 still holds Y: no differences formed";
  }
}

TEST(Details, RecombinationControlsAndPreviewScale) {
  Fixture f(130, 96, scene);
  ASSERT_EQ(f.decompose(), 1);
  int result = 0;
  const DetailRegion whole{0, 0, f.w, f.h, 1};
  const std::vector<uint8_t> neutral = f.render(DetailLook{}, whole, &result);

  // Without the detail layers: the base coloured by the chroma.
  DetailLook baseOnly;
  for (float& g : baseOnly.detailGain) g = -1.0f;
  const std::vector<uint8_t> base = f.render(baseOnly, whole, &result);
  for (int y = 0; y < f.h; y += 3)
    for (int x = 0; x < f.w; x += 3) {
      const float Y = f.at(3, x, y) / 32768.0f, c1 = f.at(4, x, y) / 32768.0f, c2 = f.at(5, x, y) / 32768.0f;
      const float want[3] = {Y + 1.88f * c2, Y - 0.4446f * c1 - 0.9576f * c2, Y + 2.289f * c1};
      for (int c = 0; c < 3; ++c)
        ASSERT_NEAR(base[3 * (y * (f.w + 2) + x) + c], std::clamp(want[c] * 256.0f, 0.0f, 255.0f), 1.5)
            << x << "," << y << " channel " << c;
    }

  // The colour mix adds 3 x weight of the chroma to the luminance: red C2, blue C1, green
  // minus both.
  DetailLook mixed;
  mixed.colourMix[0] = 0.1f;
  mixed.colourMix[1] = 0.05f;
  mixed.colourMix[2] = -0.08f;
  const std::vector<uint8_t> mix = f.render(mixed, whole, &result);
  for (int y = 0; y < f.h; y += 3)
    for (int x = 0; x < f.w; x += 3) {
      const float c1 = f.at(4, x, y) / 32768.0f, c2 = f.at(5, x, y) / 32768.0f;
      const float Y = (f.at(0, x, y) + f.at(1, x, y) + f.at(2, x, y) + f.at(3, x, y)) / 32768.0f +
                      0.3f * c2 - 0.15f * (c1 + c2) - 0.24f * c1;
      const float want[3] = {Y + 1.88f * c2, Y - 0.4446f * c1 - 0.9576f * c2, Y + 2.289f * c1};
      for (int c = 0; c < 3; ++c)
        ASSERT_NEAR(mix[3 * (y * (f.w + 2) + x) + c], std::clamp(want[c] * 256.0f, 0.0f, 255.0f), 1.5)
            << x << "," << y << " channel " << c;
    }

  // A preview at half size samples the full-size rendering, and never deblurs.
  DetailLook sharp;
  sharp.deblurIterations = 10;
  sharp.deblurSigma = 1.0f;
  const DetailRegion half{0, 0, f.w / 2, f.h / 2, 2};
  const std::vector<uint8_t> small = f.render(DetailLook{}, half, &result);
  ASSERT_EQ(result, 1);
  EXPECT_EQ(f.render(sharp, half, &result), small);
  for (int y = 0; y < f.h / 2; ++y)
    for (int x = 0; x < f.w / 2; ++x)
      for (int c = 0; c < 3; ++c)
        ASSERT_NEAR(small[3 * (y * (f.w / 2 + 2) + x) + c], neutral[3 * (2 * y * (f.w + 2) + 2 * x) + c], 1);
  // A scale of 0 counts as 1.
  EXPECT_EQ(f.render(DetailLook{}, {0, 0, f.w, f.h, 0}, &result), neutral);

  // Deblurring acts at full size only above sigma 0.5.
  const std::vector<uint8_t> sharpened = f.render(sharp, whole, &result);
  EXPECT_NE(sharpened, neutral);
  sharp.deblurSigma = 0.5f;
  EXPECT_EQ(f.render(sharp, whole, &result), neutral);
}

TEST(Details, LookCurvesActOnTheirLayersWithTheirScales) {
  // Six hand-filled layers (large D1 amplitudes reach past the detail clamp) and a look
  // that moves every curve, rendered at 16 bits in one block and compared with the
  // recombination written out from the curve members.
  Fixture f(64, 48, grey);
  auto ramp = [](int x, int y, int k) {
    const unsigned hsh = (static_cast<unsigned>(x) * 73856093u) ^ (static_cast<unsigned>(y) * 19349663u) ^ (k * 83492791u);
    return ((hsh * 2654435761u) >> 16) / 65536.0f;  // 0 .. 1
  };
  for (int y = -kB; y < f.h + kB; ++y)
    for (int x = -kB; x < f.w + kB; ++x) {
      const float v[6] = {1.8f * ramp(x, y, 0) - 0.9f, 0.2f * ramp(x, y, 1) - 0.1f, 0.2f * ramp(x, y, 2) - 0.1f,
                          0.05f + 0.9f * ramp(x, y, 3), 0.16f * ramp(x, y, 4) - 0.08f, 0.16f * ramp(x, y, 5) - 0.08f};
      for (int k = 0; k < 6; ++k) f.at(k, x, y) = static_cast<int16_t>(std::lround(v[k] * 32768.0f));
    }
  const float boost[3] = {1.5f, 1.0f, 2.0f}, scale[3] = {0.8f, 1.0f, 1.2f};
  std::copy(boost, boost + 3, f.d.layerBoost);
  std::copy(scale, scale + 3, f.d.layerScale);

  DetailLook lift;  // brighter, more contrast, shadows lifted, highlights held down
  lift.detailGamma[0] = 0.3f;
  lift.detailGamma[1] = -0.2f;
  lift.detailGain[0] = 0.4f;
  lift.detailGain[1] = 0.2f;
  lift.detailGain[2] = -0.3f;
  lift.brightness = 0.2f;
  lift.contrast = 0.4f;
  lift.shadows = 0.5f;
  lift.highlights = -0.3f;
  DetailLook flatten;  // darker, less contrast, shadows deepened, highlights lifted
  flatten.detailGain[0] = -0.5f;
  flatten.detailGamma[2] = 0.5f;
  flatten.brightness = -0.3f;
  flatten.contrast = -0.4f;
  flatten.shadows = -0.2f;
  flatten.highlights = 0.6f;

  for (const DetailLook& look : {lift, flatten}) {
    SCOPED_TRACE(look.contrast);
    GIMG<float> p[6] = {{f.w, f.h}, {f.w, f.h}, {f.w, f.h}, {f.w, f.h}, {f.w, f.h}, {f.w, f.h}};
    for (int k = 0; k < 6; ++k)
      for (int y = 0; y < f.h; ++y)
        for (int x = 0; x < f.w; ++x) p[k].row(y)[x] = f.at(k, x, y) / 32768.0f;
    CurveTable t;
    for (int k = 0; k < 3; ++k)
      t.applyDetailGain(&p[k], look.detailGamma[k], look.detailGain[k], scale[k], -0.75f, 0.75f, boost[k]);
    t.applyBaseTone(&p[3], look.brightness, look.contrast, 1.5f, 0.35f);
    for (int y = 0; y < f.h; ++y)
      for (int x = 0; x < f.w; ++x) p[0].row(y)[x] += p[1].row(y)[x] + p[2].row(y)[x] + p[3].row(y)[x];
    t.applyShadowsHighlights(&p[0], look.shadows, look.highlights);

    std::vector<uint16_t> out(3 * static_cast<std::size_t>(f.w) * f.h);
    ASSERT_EQ(f.d.procResult(DetailHostImage{3, reinterpret_cast<uint8_t*>(out.data()), 6 * f.w}, {0, 0, f.w, f.h, 1}, look), 1);
    float worst = 0;
    for (int y = 0; y < f.h; ++y)
      for (int x = 0; x < f.w; ++x) {
        const float Y = p[0].row(y)[x], c1 = p[4].row(y)[x], c2 = p[5].row(y)[x];
        const float want[3] = {Y + 1.88f * c2, Y - 0.4446f * c1 - 0.9576f * c2, Y + 2.289f * c1};
        for (int c = 0; c < 3; ++c)
          worst = std::max(worst, std::abs(out[3 * (y * f.w + x) + c] - std::clamp(want[c] * 32768.0f, 0.0f, 65535.0f)));
      }
    EXPECT_LE(worst, 2.0f);
  }
}

TEST(Details, RegionsAreCutInsideTheBorderAndBadOnesRefused) {
  Fixture f(80, 60, scene);
  ASSERT_EQ(f.decompose(), 1);
  int result = 0;
  // Asked for 200 x 200 from (50, 40): written 78 x 68 (up to 48 beyond the edges).
  std::vector<uint8_t> out(3 * 210 * 210, 77);
  result = f.d.procResult(DetailHostImage{1, out.data(), 3 * 210}, {50, 40, 200, 200, 1}, DetailLook{});
  EXPECT_EQ(result, 1);
  auto written = [&](int x, int y) {
    return out[3 * (y * 210 + x)] != 77 || out[3 * (y * 210 + x) + 1] != 77 || out[3 * (y * 210 + x) + 2] != 77;
  };
  EXPECT_TRUE(written(77, 67));
  for (int y = 0; y < 80; ++y) EXPECT_FALSE(written(78, y)) << y;
  for (int x = 0; x < 80; ++x) EXPECT_FALSE(written(x, 68)) << x;

  struct Case {
    const char* what;
    int type;
    DetailRegion r;
  } bad[] = {{"left of the image", 1, {-1, 0, 10, 10, 1}},
             {"beyond the border", 1, {130, 0, 10, 10, 1}},
             {"empty", 1, {0, 0, 0, 10, 1}},
             {"pixel type", 5, {0, 0, 10, 10, 1}}};
  for (const Case& c : bad) {
    std::vector<uint8_t> img(3 * 20 * 20, 77);
    EXPECT_EQ(f.d.procResult(DetailHostImage{c.type, img.data(), 60}, c.r, DetailLook{}), -1) << c.what;
    EXPECT_EQ(img, std::vector<uint8_t>(3 * 20 * 20, 77)) << c.what;
  }
  Details unset;
  const float v[3] = {1, 1, 1};
  EXPECT_EQ(unset.decompose(DetailCallbacks{}, DetailHostImage{1, f.rgb.data(), 240}, v, v, 64, v), -3);
  EXPECT_EQ(f.d.decompose(DetailCallbacks{}, DetailHostImage{5, f.rgb.data(), 240}, v, v, 64, v), -1);
}

}  // namespace
