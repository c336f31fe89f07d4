// The video pipeline's deinterlacing on interlaced frames made from a real photograph
// (motorcycle_left.png panning 3 pixels right and 2 rows down per field time, even field
// first, 4-byte pixels): the field-mode detection over four 720 x 576 frames, and one
// deinterlaced 720 x 576 frame from five (deinterlace5Frames_Y: 5 x 4 blocks of about
// 146 x 148 through the five-field plane deinterlacer, the blocks in parallel), and the
// pipeline's field-rate step (DeinterlaceFrames: eight such frames into seven progressive
// ones, seven passes of those blocks; the frames restored between runs). Quiet and
// with 2 and 8 threads of the benchmark's own busy on other work (busy:N). Counter:
// MP_per_s (output megapixels a second).
#include <benchmark/benchmark.h>

#include <vector>

#include "busy_threads.h"
#include "interlaced_frames.h"
#include "families/video/deinterlace_steps.h"

namespace {

constexpr int kW = 720, kH = 576;

struct Sequence {
  std::vector<interlaced::Frame> frames;
  std::vector<uint8_t*> ptrs;
  Sequence() {
    const interlaced::Photo photo = interlaced::loadPhoto("motorcycle_left.png");
    if (photo.empty()) return;
    frames = interlaced::interlacedFrames(photo, kW, kH, {3, 2, 300, 200}, 8, true);
    for (auto& f : frames) ptrs.push_back(f.data());
  }
};

const Sequence& sequence() {
  static const Sequence s;
  return s;
}

void BM_DetectFieldMode(benchmark::State& state) {
  const Sequence& s = sequence();
  if (s.frames.empty()) {
    state.SkipWithError("motorcycle_left.png is not in the photo cache (scripts/install-deps.sh)");
    return;
  }
  BusyThreads busy(static_cast<int>(state.range(0)));
  int mode = 0;
  for (auto _ : state) mode = detectFieldMode(s.ptrs.data(), 4, s.frames[0].stride, kW, kH, 0.015f);
  state.counters["mode"] = mode;
  state.counters["MP_per_s"] = benchmark::Counter(4.0 * kW * kH / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_DeinterlaceFrame(benchmark::State& state) {
  const Sequence& s = sequence();
  if (s.frames.empty()) {
    state.SkipWithError("motorcycle_left.png is not in the photo cache (scripts/install-deps.sh)");
    return;
  }
  BusyThreads busy(static_cast<int>(state.range(0)));
  interlaced::Frame dst(kW, kH);
  for (auto _ : state)
    deinterlace5Frames_Y(s.ptrs.data(), 5, s.frames[0].stride, kW, kH, dst.data(), dst.stride, 0, 1, 6.0f);
  state.counters["MP_per_s"] = benchmark::Counter(double(kW) * kH / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_DeinterlaceFrames(benchmark::State& state) {
  const Sequence& s = sequence();
  if (s.frames.empty()) {
    state.SkipWithError("motorcycle_left.png is not in the photo cache (scripts/install-deps.sh)");
    return;
  }
  BusyThreads busy(static_cast<int>(state.range(0)));
  std::vector<interlaced::Frame> frames = s.frames;
  std::vector<uint8_t*> ptrs;
  for (auto& f : frames) ptrs.push_back(f.data());
  const float noise[3] = {6.0f, 0, 0};
  for (auto _ : state) {
    state.PauseTiming();
    for (size_t k = 0; k < frames.size(); ++k) frames[k].px = s.frames[k].px;
    state.ResumeTiming();
    DeinterlaceFrames(ptrs.data(), 8, frames[0].stride, kW, kH, noise, 3, nullptr, nullptr, 0, 1000);
  }
  state.counters["MP_per_s"] =
      benchmark::Counter(7.0 * kW * kH / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_DetectFieldMode)->ArgName("busy")->Arg(0)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DeinterlaceFrame)->ArgName("busy")->Arg(0)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Iterations(8);
BENCHMARK(BM_DeinterlaceFrames)->ArgName("busy")->Arg(0)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Iterations(3);

}  // namespace
