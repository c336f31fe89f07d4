// The video enhancement pipeline on progressive 720 x 576 frames made from a real
// photograph (motorcycle_left.png moving 2 pixels right and 1 row down a frame, 4-byte
// pixels): one output frame from eight, at the input size (the 1x denoise, 7 x 6 blocks
// in parallel) and enlarged to 1440 x 1152 (the denoise-and-2x, 3 x 4 blocks), mode 1
// (progressive), no grain. Quiet and with 2 and 8 threads of the benchmark's own busy on
// other work (busy:N). Counter: MP_per_s (output megapixels a second).
#include <benchmark/benchmark.h>

#include <vector>

#include "busy_threads.h"
#include "interlaced_frames.h"
#include "families/video/video_enhance_pipeline.h"

namespace {

constexpr int kW = 720, kH = 576;

std::vector<interlaced::Frame> sequence() {
  std::vector<interlaced::Frame> frames;
  const interlaced::Photo photo = interlaced::loadPhoto("motorcycle_left.png");
  if (photo.empty()) return frames;
  for (int f = 0; f < 8; ++f)
    frames.push_back(interlaced::fieldTimePicture(photo, kW, kH, {1, 0, 300, 200 + f}, 2 * f));
  return frames;
}

void BM_VideoEnhance(benchmark::State& state) {
  std::vector<interlaced::Frame> frames = sequence();
  if (frames.empty()) {
    state.SkipWithError("motorcycle_left.png is not in the photo cache (scripts/install-deps.sh)");
    return;
  }
  const int scale = static_cast<int>(state.range(0));
  BusyThreads busy(static_cast<int>(state.range(1)));
  std::vector<uint8_t*> ptrs;
  for (auto& f : frames) ptrs.push_back(f.data());
  interlaced::Frame dst(scale * kW, scale * kH);
  for (auto _ : state)
    videoEnhanceFrames(ptrs.data(), 8, frames[0].stride, kW, kH, dst.data(), dst.stride, dst.width, dst.height, 0, 0,
                       0, 0, 1, 1.0f, 0.5f, 0.5f, 0.5f, 0, nullptr, nullptr);
  state.counters["MP_per_s"] =
      benchmark::Counter(double(dst.width) * dst.height / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_VideoEnhance)
    ->ArgNames({"scale", "busy"})
    ->Args({1, 0})
    ->Args({1, 2})
    ->Args({1, 8})
    ->Args({2, 0})
    ->Args({2, 2})
    ->Args({2, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace
