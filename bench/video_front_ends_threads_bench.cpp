// The video family's multi-frame front ends and the steps built on them, called at the
// top level with 1 and with 32 threads allowed (threads:N, the runtime's thread count of
// the calling thread), on frames made from a real photograph (motorcycle_left.png moving
// 2 pixels right and 1 row down a frame): the block front ends on one block of 128 x 128
// of 720 x 576 frames (as the drivers call them, one block a call), the whole-frame front
// ends and the steps on 360 x 288 frames. No call may be slower with threads than on one.
// Counter: MP_per_s (input megapixels a second).
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "interlaced_frames.h"
#include "plane_records.h"
#include "families/video/denoise_enlarge_steps.h"
#include "families/video/sr_packed_front_ends.h"

namespace {

// The block covers columns 256 to 383 and rows 192 to 319, so at least 192 pixels of the frame
// surround it on each side.
constexpr int kBigW = 720, kBigH = 576, kSmallW = 360, kSmallH = 288, kBlock = 128, kBx = 256, kBy = 192;

const float kNoise[4] = {8, 8, 8, 8}, kSelf[4] = {1 / 255.0f, 1 / 255.0f, 1 / 255.0f, 1 / 255.0f};
const float kChroma[4] = {1, 1, 1, 1}, kBias[4] = {0.62f, 0.62f, 0.62f, 0.62f}, kSigmas[4] = {1, 1, 1, 1};
const float kCostSigmas[2] = {1, 1}, kEstimate[3] = {4, 2, 2};
const int kCounts[2] = {4, 4};

// Nine frames of 4-byte pixels (R, G, B in bytes 0..2), their 3-byte copies and their luma.
struct Sequence {
  int w = 0, h = 0;
  std::vector<interlaced::Frame> argb;
  std::vector<std::vector<uint8_t>> rgb;
  std::vector<std::unique_ptr<OwnedPlane<uint8_t>>> y8;
  std::vector<std::unique_ptr<OwnedPlane<int16_t>>> y16;
  std::vector<const uint8_t*> argbPtrs, rgbPtrs;  // ARGB: one byte before the first pixel
  // Writable pointers to the pixels that argb owns. A call that wrote through them would change
  // the input of every later benchmark on the same sequence.
  std::vector<uint8_t*> framePtrs;
  std::vector<int> steps;
  std::vector<const PlaneImage<uint8_t>*> planes8;
  std::vector<const PlaneImage<int16_t>*> planes16;

  // Works in two passes, frames first and pointer lists second, because growing argb moves its
  // Frame objects and pointers taken earlier could go stale. Without the photo every list stays
  // empty, which empty() reports.
  Sequence(int width, int height) : w(width), h(height) {
    const interlaced::Photo photo = interlaced::loadPhoto("motorcycle_left.png");
    if (photo.empty()) return;
    for (int f = 0; f < 9; ++f) {
      argb.push_back(interlaced::fieldTimePicture(photo, w, h, {1, 0, 300, 200 + f}, 2 * f));
      std::vector<uint8_t> packed(static_cast<std::size_t>(3) * w * h);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          for (int c = 0; c < 3; ++c) packed[(static_cast<std::size_t>(y) * w + x) * 3 + c] = argb.back().at(x, y)[c];
      rgb.push_back(std::move(packed));
      const interlaced::Frame& a = argb.back();
      // The weights sum to 220, so the result stays within 16..235 and fits both plane types:
      // black gives 128 / 256 + 16 = 16, white gives 56228 / 256 + 16 = 219 + 16 = 235. The lambda
      // refers to the newest frame in argb, so it must be used before the next push_back.
      const auto luma = [&a](int x, int y) {
        const uint8_t* p = a.at(x, y);
        return (66 * p[0] + 129 * p[1] + 25 * p[2] + 128) / 256 + 16;
      };
      y8.push_back(std::make_unique<OwnedPlane<uint8_t>>(w, h, luma));
      y16.push_back(std::make_unique<OwnedPlane<int16_t>>(w, h, luma));
    }
    for (int f = 0; f < 9; ++f) {
      argbPtrs.push_back(argb[f].data() - 1);
      rgbPtrs.push_back(rgb[f].data());
      framePtrs.push_back(argb[f].data());
      steps.push_back(argb[f].stride);
      planes8.push_back(&y8[f]->rec);
      planes16.push_back(&y16[f]->rec);
    }
  }
  bool empty() const { return argb.empty(); }
};

// Built on the first call and kept, so the photo is loaded and converted once, ahead of the timed
// loop of whichever benchmark asks first. The five block benchmarks share these frames.
Sequence& big() {
  static Sequence s(kBigW, kBigH);
  return s;
}
Sequence& small() {
  static Sequence s(kSmallW, kSmallH);
  return s;
}

// Runs call() with the calling thread's thread count at state.range(0).
void run(benchmark::State& state, Sequence& s, double pixels, const std::function<void()>& call) {
  // Returns before the thread count is touched, so there is nothing to restore on this path.
  if (s.empty()) {
    state.SkipWithError("motorcycle_left.png is not in the photo cache (scripts/install-deps.sh)");
    return;
  }
  // The setting belongs to the calling thread and outlives the benchmark, so it is put back after
  // the loop. parallelThreads() reads the same value, so it limits the engine's own pool as well
  // as OpenMP regions: at 1, runChunks runs all chunks on the caller.
  const int saved = omp_get_max_threads();
  omp_set_num_threads(static_cast<int>(state.range(0)));
  for (auto _ : state) call();
  omp_set_num_threads(saved);
  // The library multiplies the value by the iterations and divides by the measured time. A block
  // is 16384 pixels or 0.016384 MP, so calls of 4 ms each would show about 4.1 MP_per_s.
  state.counters["MP_per_s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// Pixels of one input picture only: a call that reads seven frames still counts its block or frame
// once.
constexpr double kBlockPixels = double(kBlock) * kBlock, kSmallPixels = double(kSmallW) * kSmallH;

void BM_SrZoom2XFront8u(benchmark::State& state) {
  Sequence& s = big();
  // Holds the whole enlarged frame, 1440 x 1152, although a call handles a single block. It is
  // allocated outside the timed loop.
  OwnedPlane<uint8_t> dst(2 * kBigW, 2 * kBigH);
  run(state, s, kBlockPixels, [&] {
    // Starting at 1 with a count of 7 passes frames 1 to 7, whose middle one is frame 4 of 0 to 8.
    srZoom2XFront8u(s.planes8.data() + 1, 7, kBx, kBy, kBlock, kBlock, &dst.rec, kNoise, kSelf, kCounts, kBias, 1.2f);
  });
}

void BM_SrZoom2XFront16s(benchmark::State& state) {
  Sequence& s = big();
  OwnedPlane<int16_t> dst(2 * kBigW, 2 * kBigH);
  run(state, s, kBlockPixels, [&] {
    srZoom2XFront16s(s.planes16.data() + 1, 7, kBx, kBy, kBlock, kBlock, &dst.rec, kNoise, kSelf, kCounts, kBias,
                     1.2f);
  });
}

void BM_SrZoom2XFrontARGB(benchmark::State& state) {
  Sequence& s = big();
  // 16 bytes for each input pixel: twice the width, twice the height and 4 bytes a pixel. The row
  // step of 8 * 720 = 5760 bytes times 1152 rows gives the same 6635520 bytes.
  std::vector<uint8_t> dst(static_cast<std::size_t>(16) * kBigW * kBigH);
  run(state, s, kBlockPixels, [&] {
    srZoom2XFrontARGB(s.argbPtrs.data() + 1, s.steps.data() + 1, kBigW, kBigH, 7, kBx, kBy, kBlock, kBlock,
                      dst.data(), 8 * kBigW, kNoise, kSelf, kCounts, kBias, 0, 1.2f);
  });
}

void BM_SrDenoise2XFrontARGB(benchmark::State& state) {
  Sequence& s = big();
  std::vector<uint8_t> dst(static_cast<std::size_t>(16) * kBigW * kBigH);
  run(state, s, kBlockPixels, [&] {
    srDenoise2XFrontARGB(s.argbPtrs.data() + 1, s.steps.data() + 1, kBigW, kBigH, 7, kBx, kBy, kBlock, kBlock,
                         dst.data(), 8 * kBigW, kNoise, kSelf, kChroma, kCounts, kBias, 0, 1.2f);
  });
}

void BM_SrDenoiseFrontARGB(benchmark::State& state) {
  Sequence& s = big();
  std::vector<uint8_t> dst(static_cast<std::size_t>(4) * kBigW * kBigH);
  run(state, s, kBlockPixels, [&] {
    // Frames 2 to 6, so the middle one is again frame 4. The output keeps the input size, hence a
    // row step of 4 bytes a pixel.
    srDenoiseFrontARGB(0, s.argbPtrs.data() + 2, s.steps.data() + 2, kBigW, kBigH, 5, kBx, kBy, kBlock, kBlock,
                       dst.data(), 4 * kBigW, kCounts, 0, 8, 1.2f, 0.1f, 1, 0.62f);
  });
}

void BM_Sr2X7FrameFront(benchmark::State& state) {
  Sequence& s = small();
  // 3-byte pixels at twice the width and height take 12 bytes for each input pixel.
  std::vector<uint8_t> dst(static_cast<std::size_t>(12) * kSmallW * kSmallH);
  run(state, s, kSmallPixels,
      [&] { sr2X7FrameFront(s.rgbPtrs.data() + 1, 3, kSmallW, kSmallH, dst.data(), kNoise, kSelf, 4, 0); });
}

void BM_SrDenoise2XFront(benchmark::State& state) {
  Sequence& s = small();
  std::vector<uint8_t> dst(static_cast<std::size_t>(12) * kSmallW * kSmallH);
  run(state, s, kSmallPixels, [&] {
    srDenoise2XFront(s.rgbPtrs.data() + 1, 3, kSmallW, kSmallH, dst.data(), kNoise, kSelf, kChroma, kCounts, kBias,
                     kSigmas, kSigmas, 0, 1.2f);
  });
}

void BM_SrDenoiseFront(benchmark::State& state) {
  Sequence& s = small();
  // The front end writes its result over the centre frame: each call works on copies.
  std::vector<std::vector<uint8_t>> copies(5);
  std::vector<uint8_t*> ptrs(5);
  run(state, s, kSmallPixels, [&] {
    // The copying is part of the measured time, at 5 x 311040 bytes a call. The first round
    // allocates the copies and later ones reuse that storage. Working on s.rgb itself would feed
    // each call the previous result and alter the frames the other benchmarks read.
    for (int i = 0; i < 5; ++i) {
      copies[i] = s.rgb[i + 2];
      ptrs[i] = copies[i].data();
    }
    srDenoiseFront(ptrs.data(), 2, kSmallW, kSmallH, kCounts, kCostSigmas, 0, 8, 1.2f, 0.1f, 1, 0.62f);
  });
}

void BM_DenoiseAndEnhanceV5(benchmark::State& state) {
  Sequence& s = small();
  interlaced::Frame dst(kSmallW, kSmallH);
  run(state, s, kSmallPixels, [&] {
    // A single row step is passed for all five frames, so they must share the stride of frame 0.
    denoiseAndEnhance_v5(s.framePtrs.data() + 2, 5, s.steps[0], kSmallW, kSmallH, dst.data(), dst.stride, kEstimate,
                         nullptr, nullptr, 0, 1000, 1.0f, 1.2f);
  });
}

void BM_DenoiseAnd2XV5(benchmark::State& state) {
  Sequence& s = small();
  interlaced::Frame dst(2 * kSmallW, 2 * kSmallH);
  run(state, s, kSmallPixels, [&] {
    denoiseAnd2X_v5(s.framePtrs.data() + 1, 7, s.steps[0], kSmallW, kSmallH, dst.data(), dst.stride, kEstimate,
                    nullptr, nullptr, 0, 1000, 1.0f, 1.2f);
  });
}

void BM_DenoiseAndEnhanceTiled(benchmark::State& state) {
  Sequence& s = small();
  interlaced::Frame dst(kSmallW, kSmallH);
  run(state, s, kSmallPixels, [&] {
    // Takes the same frames and settings as BM_DenoiseAndEnhanceV5, so the two timings can be
    // compared directly.
    denoiseAndEnhanceTiled(s.framePtrs.data() + 2, 5, s.steps[0], kSmallW, kSmallH, dst.data(), dst.stride, kEstimate,
                           nullptr, nullptr, 0, 1000, 1.0f, 1.2f);
  });
}

void BM_DenoiseAnd2XTiled(benchmark::State& state) {
  Sequence& s = small();
  interlaced::Frame dst(2 * kSmallW, 2 * kSmallH);
  run(state, s, kSmallPixels, [&] {
    // Matches the arguments of BM_DenoiseAnd2XV5 in the same way.
    denoiseAnd2XTiled(s.framePtrs.data() + 1, 7, s.steps[0], kSmallW, kSmallH, dst.data(), dst.stride, kEstimate,
                      nullptr, nullptr, 0, 1000, 1.0f, 1.2f);
  });
}

// Each Arg becomes state.range(0) in run(). Wall-clock time is needed because CPU time would not
// show what the caller spends waiting for helper threads.
#define VL_THREADS_BENCH(fn) \
  BENCHMARK(fn)->ArgName("threads")->Arg(1)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.3)

VL_THREADS_BENCH(BM_SrZoom2XFront8u);
VL_THREADS_BENCH(BM_SrZoom2XFront16s);
VL_THREADS_BENCH(BM_SrZoom2XFrontARGB);
VL_THREADS_BENCH(BM_SrDenoise2XFrontARGB);
VL_THREADS_BENCH(BM_SrDenoiseFrontARGB);
VL_THREADS_BENCH(BM_Sr2X7FrameFront);
VL_THREADS_BENCH(BM_SrDenoise2XFront);
VL_THREADS_BENCH(BM_SrDenoiseFront);
VL_THREADS_BENCH(BM_DenoiseAndEnhanceV5);
VL_THREADS_BENCH(BM_DenoiseAnd2XV5);
VL_THREADS_BENCH(BM_DenoiseAndEnhanceTiled);
VL_THREADS_BENCH(BM_DenoiseAnd2XTiled);

}  // namespace
