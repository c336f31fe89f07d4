// The effect as the application runs it: the final render of a 24-megapixel 16-bit image
// (6000 x 4000) and of a 6-megapixel one (3000 x 2000) and 1-megapixel preview regions at
// scales 1 and 2, all at strength 3, radius 8, thresholds 0.05, accent 2, edge radius 1.5,
// sharpness 1.2, texture 0.5, boost 1.5 (invBoost 1 / 1.5) and texture size 2, with the
// application's malloc / free callbacks and heap setting and, for the final render, a
// progress callback. Each runs quiet and with 2 and 8 threads of the benchmark's own
// spinning on other work (busy:N), as on a desktop where other programs hold some cores.
// Prints the time per image, megapixels per second and, per stage, the milliseconds an
// image spends there (stages of tiles filtered side by side add up, so their sum may
// exceed the time per image), the processor time of all threads (cpu_ms) and the minor
// page faults (faults) of an image.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "busy_threads.h"
#include "photo_like.h"
#include "process_time.h"
#include "foundation/stage_times.h"
#include "vlisorbel30.h"

namespace {

void* allocProc(long n) { return std::malloc(static_cast<std::size_t>(n)); }
void freeProc(void* p, void*) { std::free(p); }
int progressProc(int, int, void*) { return 1; }

long minorFaults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

// As the application sets its heap: blocks up to 32 MB come from the heap and up to 128 MB
// of freed memory stays there, so that a preview's working buffers fault no pages after
// the first call (a final render's larger buffers still go back to the system).
void keepHeapLikeTheApplication() {
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 128 << 20);
}

void runEffect(benchmark::State& state, int w, int h, bool sixteen, int scale, bool progress) {
  keepHeapLikeTheApplication();
  const int rowBytes = (w * 3 * (sixteen ? 2 : 1)) / 16 * 16 + 16;
  std::vector<uint8_t> src = photoLike(w, h, sixteen, rowBytes);
  std::vector<uint8_t> dst(src.size());
  EngineImageDesc d{sixteen ? 3 : 1, src.data(), rowBytes, dst.data(), rowBytes, w, h, scale,
                    allocProc, freeProc, progress ? progressProc : nullptr, nullptr};
  const float thresholds[3] = {0.05f, 0.05f, 0.05f};
  const float weights[3] = {1, 1, 1};
  const float invBoost = static_cast<float>(1.0 / 1.5);
  {  // one call outside the timing: the engine's working memory and threads are set up
    const int rc = vlSorbelRGB2(&d, 1, 3, thresholds, weights, 2, 8.0f, 1.5f, 1.2f, 0.025f, 0.5f, invBoost, 2.0f);
    if (rc != 1) state.SkipWithError("the effect failed");
  }
  BusyThreads busy(static_cast<int>(state.range(0)));
  vl::recordStageTimes(true);
  const double cpuStart = processSeconds();
  const long faultsStart = minorFaults();
  for (auto _ : state) {
    const int rc = vlSorbelRGB2(&d, 1, 3, thresholds, weights, 2, 8.0f, 1.5f, 1.2f, 0.025f, 0.5f, invBoost, 2.0f);
    if (rc != 1) state.SkipWithError("the effect failed");
    benchmark::ClobberMemory();
  }
  const double images = static_cast<double>(state.iterations());
  state.counters["cpu_ms"] = (processSeconds() - cpuStart) * 1e3 / images;
  state.counters["faults"] = static_cast<double>(minorFaults() - faultsStart) / images;
  for (int i = 0; i < static_cast<int>(vl::Stage::kCount); ++i) {
    const auto stage = static_cast<vl::Stage>(i);
    state.counters[vl::stageName(stage)] = vl::stageSeconds(stage) * 1e3 / images;
  }
  vl::recordStageTimes(false);
  state.counters["MP/s"] =
      benchmark::Counter(static_cast<double>(w) * h * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}

// Arguments: busy threads, then (previews) the bits per sample.
void loads(benchmark::internal::Benchmark* b, bool bits) {
  for (int busy : {0, 2, 8}) {
    if (bits) {
      b->Args({busy, 16})->Args({busy, 8});
    } else {
      b->Args({busy});
    }
  }
  b->ArgNames(bits ? std::vector<std::string>{"busy", "bits"} : std::vector<std::string>{"busy"});
}

void BM_FinalRender24MP16bit(benchmark::State& state) { runEffect(state, 6000, 4000, true, 1, true); }
BENCHMARK(BM_FinalRender24MP16bit)
    ->Apply([](benchmark::internal::Benchmark* b) { loads(b, false); })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);

// The same final render of a 6-megapixel image (3000 x 2000), where the fixed costs of a
// call and of its tiles weigh more.
void BM_FinalRender6MP16bit(benchmark::State& state) { runEffect(state, 3000, 2000, true, 1, true); }
BENCHMARK(BM_FinalRender6MP16bit)
    ->Apply([](benchmark::internal::Benchmark* b) { loads(b, false); })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

void BM_Preview1MPScale1(benchmark::State& state) {
  runEffect(state, 1024, 1024, state.range(1) == 16, 1, false);
}
BENCHMARK(BM_Preview1MPScale1)
    ->Apply([](benchmark::internal::Benchmark* b) { loads(b, true); })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_Preview1MPScale2(benchmark::State& state) {
  runEffect(state, 1024, 1024, state.range(1) == 16, 2, false);
}
BENCHMARK(BM_Preview1MPScale2)
    ->Apply([](benchmark::internal::Benchmark* b) { loads(b, true); })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A 1-megapixel 8-bit preview (scale 1) after a pause of pause_ms milliseconds (a real
// sleep, untimed), as when a photographer stops between slider moves: pause_ms:0 is the
// back-to-back figure, 2500 a pause longer than the engine keeps a final render's memory.
// faults: the minor page faults of a call.
void BM_Preview1MPAfterPause(benchmark::State& state) {
  keepHeapLikeTheApplication();
  const int w = 1024, h = 1024, rowBytes = w * 3 / 16 * 16 + 16;
  std::vector<uint8_t> src = photoLike(w, h, false, rowBytes);
  std::vector<uint8_t> dst(src.size());
  EngineImageDesc d{1, src.data(), rowBytes, dst.data(), rowBytes, w, h, 1, allocProc, freeProc, nullptr, nullptr};
  const float thresholds[3] = {0.05f, 0.05f, 0.05f};
  const float weights[3] = {1, 1, 1};
  const float invBoost = static_cast<float>(1.0 / 1.5);
  const auto render = [&] {
    return vlSorbelRGB2(&d, 1, 3, thresholds, weights, 2, 8.0f, 1.5f, 1.2f, 0.025f, 0.5f, invBoost, 2.0f);
  };
  if (render() != 1) state.SkipWithError("the effect failed");
  BusyThreads busy(static_cast<int>(state.range(0)));
  const auto pause = std::chrono::milliseconds(state.range(1));
  long faults = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::this_thread::sleep_for(pause);
    const long before = minorFaults();
    state.ResumeTiming();
    if (render() != 1) state.SkipWithError("the effect failed");
    faults += minorFaults() - before;
  }
  state.counters["faults"] = static_cast<double>(faults) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Preview1MPAfterPause)
    ->ArgNames({"busy", "pause_ms"})
    ->ArgsProduct({{0, 2, 8}, {0, 2500}})
    ->Iterations(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The two passes of a preview at the fit zoom of a 4000 x 3000 8-bit photograph, as a
// slider change runs them one after the other: the quick pass (1333 x 1000, scale 3) and
// the faithful one (2000 x 1500, scale 2), each rendered in place. quick_ms and
// faithful_ms are their times (alternate:0 renders each size twice and times the second
// call, as when the sizes repeat).
void BM_PreviewAtFitPair(benchmark::State& state) {
  keepHeapLikeTheApplication();
  struct Pass {
    int w, h, scale, rowBytes;
    std::vector<uint8_t> src, work;
    double seconds = 0;
  };
  Pass passes[2] = {{1333, 1000, 3, 0, {}, {}}, {2000, 1500, 2, 0, {}, {}}};
  for (Pass& p : passes) {
    p.rowBytes = (p.w * 3) / 16 * 16 + 16;
    p.src = photoLike(p.w, p.h, false, p.rowBytes);
    p.work = p.src;
  }
  const float thresholds[3] = {0.05f, 0.05f, 0.05f};
  const float weights[3] = {1, 1, 1};
  const float invBoost = static_cast<float>(1.0 / 1.5);
  const auto render = [&](Pass& p, bool timed = true) {
    std::memcpy(p.work.data(), p.src.data(), p.src.size());
    EngineImageDesc d{1, p.work.data(), p.rowBytes, p.work.data(), p.rowBytes, p.w, p.h, p.scale,
                      allocProc, freeProc, progressProc, nullptr};
    const auto start = std::chrono::steady_clock::now();
    const int rc = vlSorbelRGB2(&d, 1, 3, thresholds, weights, 2, 8.0f, 1.5f, 1.2f, 0.025f, 0.5f, invBoost, 2.0f);
    if (timed) p.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (rc != 1) state.SkipWithError("the effect failed");
  };
  const bool alternate = state.range(1) == 1;
  render(passes[0]);
  render(passes[1]);
  passes[0].seconds = passes[1].seconds = 0;
  BusyThreads busy(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    for (Pass& p : passes) {
      if (!alternate) render(p, false);  // the size of the timed call repeats
      render(p);
    }
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["quick_ms"] = passes[0].seconds * 1e3 / n;
  state.counters["faithful_ms"] = passes[1].seconds * 1e3 / n;
}
BENCHMARK(BM_PreviewAtFitPair)
    ->ArgNames({"busy", "alternate"})
    ->ArgsProduct({{0, 2, 8}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
