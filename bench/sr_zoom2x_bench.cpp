// Multi-frame 2x zoom of one plane on a real photograph: coffee.png's luma enlarged to a
// 1920 x 1080 scene of seven frames moving half a pixel per frame (tests/support/
// shifted_sequence.h), 960 x 540 frames enlarged to 1920 x 1080. The frame is cut into
// blocks of 128 x 128 with a margin of 38 (replicated at the frame's edges), worked on
// side by side as the block front ends do: each block copies its seven windows (the
// kernel sharpens them in place) and runs the kernel (both candidate kinds, 4 + 4 slots).
// Quiet and with 2 and 8 threads of the benchmark's own busy on other work (busy:N).
// Counter: output MP_per_s. BM_OneBlock: one block on one thread, busy:N likewise.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "busy_threads.h"
#include "foundation/parallel.h"
#include "foundation/plane_image.h"
#include "shifted_sequence.h"
#include "families/video/sr_zoom2x_kernel.h"

namespace {

constexpr int kWidth = 960, kHeight = 540, kBlock = 128, kPad = 38;

const ShiftedSequence& sequence() {
  static const ShiftedSequence s = makeShiftedSequence("coffee.png", kWidth, kHeight, 7, 3.3, 16, 16);
  return s;
}

struct Frames8u {
  std::vector<std::vector<uint8_t>> f;
  Frames8u() {
    const ShiftedSequence& s = sequence();
    for (int k = 0; k < s.frames; ++k) {
      f.emplace_back(s.frame[0][k].size());
      std::transform(s.frame[0][k].begin(), s.frame[0][k].end(), f.back().begin(),
                     [](float v) { return static_cast<uint8_t>(v + 0.5f); });
    }
  }
};

const Frames8u& frames8u() {
  static const Frames8u f;
  return f;
}

const float kNoise[4] = {6, 6, 6, 6}, kSelf[4] = {1 / 255.0f, 1 / 255.0f, 1 / 255.0f, 1 / 255.0f};
const float kBias[4] = {0.5f, 0.5f, 0.5f, 0.5f};
const int kCounts[2] = {4, 4};

// Block (bx, by) with its margin, from all seven frames, through the kernel.
void zoomBlock(int bx, int by) {
  const int w = kBlock + 2 * kPad, h = kBlock + 2 * kPad;
  PlaneHolder<PlaneImage<uint8_t>> win[7], out[4];
  PlaneImage<uint8_t> frames[7];
  for (int k = 0; k < 7; ++k) {
    allocPlaneImage(win[k].get(), w, h);
    const std::vector<uint8_t>& src = frames8u().f[k];
    for (int y = 0; y < h; ++y) {
      const int sy = std::clamp(by * kBlock - kPad + y, 0, kHeight - 1);
      uint8_t* row = win[k]->row(y);
      for (int x = 0; x < w; ++x) row[x] = src[static_cast<std::size_t>(sy) * kWidth +
                                               std::clamp(bx * kBlock - kPad + x, 0, kWidth - 1)];
    }
    frames[k] = *win[k];
  }
  for (auto& o : out) allocPlaneImage(o.get(), w, h);
  srZoom2XKernel8u(frames, 3, out[0].get(), out[1].get(), out[2].get(), out[3].get(), 1.2f, kNoise, kSelf, kCounts,
                   kBias, 0);
  benchmark::DoNotOptimize(out[3]->data);
}

void BM_Frame(benchmark::State& state) {
  if (sequence().empty()) {
    state.SkipWithError("coffee.png is not in the photo cache (scripts/install-deps.sh)");
    return;
  }
  const int bw = (kWidth + kBlock - 1) / kBlock, bh = (kHeight + kBlock - 1) / kBlock;
  BusyThreads busy(static_cast<int>(state.range(0)));
  for (auto _ : state)
    vl::parallelFor(long(bw) * bh, 1, [&](long b0, long b1) {
      for (long b = b0; b < b1; ++b) zoomBlock(static_cast<int>(b % bw), static_cast<int>(b / bw));
    });
  state.counters["MP_per_s"] =
      benchmark::Counter(4.0 * kWidth * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_OneBlock(benchmark::State& state) {
  if (sequence().empty()) {
    state.SkipWithError("coffee.png is not in the photo cache (scripts/install-deps.sh)");
    return;
  }
  BusyThreads busy(static_cast<int>(state.range(0)));
  // As a block worker runs it: its primitives stay on this thread.
  const int threads = omp_get_max_threads();
  omp_set_num_threads(1);
  for (auto _ : state) zoomBlock(3, 2);
  omp_set_num_threads(threads);
  state.counters["MP_per_s"] =
      benchmark::Counter(4.0 * kBlock * kBlock / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_Frame)->ArgName("busy")->Arg(0)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OneBlock)->ArgName("busy")->Arg(0)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
