// The effect's tile step on one 1024 x 1024 tile as a pass of the full render calls it:
// edges on (accent 2, edge radius 1.5, amount 1.1), smoothing with thresholds 0.05 at
// the pass radii 4 and 8; and the two halves alone. Prints megapixels per second. The full
// step at radius 8 also runs with 2 and 8 threads of the benchmark's own spinning on other
// work (busy:N), as on a desktop where other programs hold some cores.
//
// OnEveryThread runs the full step at radius 8 on `tiles` tiles at once, each on one
// thread of its own, as the render's tiles would run with nothing shared between them
// but the machine: tile_ms is the mean time of one tile's step (with tiles:1, the step
// alone on one thread). The render's 24-megapixel passes are 72 such steps, so 72 x
// tile_ms at tiles:32 over 32 threads is the time their arithmetic takes when every core
// does it.
//
// VectorArithmeticOnEveryThread runs only vector multiplies and adds, on `threads` threads
// at once: pairs_per_ns is a multiply and an add a nanosecond a thread. Its fall from
// threads:1 to threads:32 is what the machine alone takes from every kernel that keeps
// the vector units busy, before any memory is shared.
#include <benchmark/benchmark.h>

#include <omp.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "busy_threads.h"
#include "road/effect/sorbel_block_step.h"

namespace {

constexpr int kTile = 1024;

struct Planes {
  std::unique_ptr<GIMG<float>> p[3];
  GIMG<float>* planes[3];
  Planes() {
    for (int c = 0; c < 3; ++c) {
      p[c] = std::make_unique<GIMG<float>>(kTile, kTile);
      planes[c] = p[c].get();
    }
  }
};

// A photograph-like tile: smooth shading, hard-edged shapes and a little fine texture.
void fill(Planes& t) {
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < kTile; ++y)
      for (int x = 0; x < kTile; ++x) {
        const float shade = 0.4f + 0.25f * std::sin(0.007f * x + 0.9f * c) * std::cos(0.005f * y);
        const float shape = ((x / 97 + y / 61) % 3 == 0) ? 0.2f : 0.0f;
        const float grain = 0.01f * std::sin(2.1f * x + 1.3f * y + c);
        t.p[c]->row(y)[x] = shade + shape + grain;
      }
}

void copyTile(const Planes& from, Planes& to) {
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < kTile; ++y) std::memcpy(to.p[c]->row(y), from.p[c]->row(y), sizeof(float) * kTile);
}

void BM_SorbelBlockStep(benchmark::State& state) {
  const bool edges = state.range(0) != 0;
  const bool smooth = state.range(1) != 0;
  const float r = static_cast<float>(state.range(2));
  Planes src, tile;
  fill(src);
  const float thresholds[3] = {0.05f, 0.05f, 0.05f};
  const float weights[3] = {1, 1, 1};
  SorbelTileWork work;  // kept from tile to tile, as in a pass of the effect
  BusyThreads busy(static_cast<int>(state.range(3)));
  for (auto _ : state) {
    state.PauseTiming();
    copyTile(src, tile);
    state.ResumeTiming();
    sorbelBlockStep(tile.planes, edges, 2, smooth, thresholds, weights, 1.5f, 1.1f, 0.025f, r, &work);
    benchmark::ClobberMemory();
  }
  work.release();
  state.counters["MP/s"] =
      benchmark::Counter(static_cast<double>(kTile) * kTile * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}

// `count` threads of their own, each with a thread limit of one (so that the engine's
// parallel calls from it run on it alone, as in a process of one thread): run(fn) has
// thread i call fn(i) and returns when every thread has.
class OneThreadEach {
 public:
  explicit OneThreadEach(int count) {
    for (int i = 0; i < count; ++i) threads_.emplace_back([this, i] { loop(i); });
  }
  ~OneThreadEach() {
    {
      const std::lock_guard<std::mutex> hold(lock_);
      quit_ = true;
    }
    go_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  void run(const std::function<void(int)>& fn) {
    std::unique_lock<std::mutex> hold(lock_);
    fn_ = &fn;
    running_ = static_cast<int>(threads_.size());
    ++round_;
    go_.notify_all();
    done_.wait(hold, [this] { return running_ == 0; });  // every thread has run fn
  }

 private:
  void loop(int i) {
    omp_set_num_threads(1);
    long seen = 0;
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      go_.wait(hold, [&] { return quit_ || round_ != seen; });  // a round to run, or the end
      if (quit_) return;
      seen = round_;
      hold.unlock();
      (*fn_)(i);
      hold.lock();
      if (--running_ == 0) done_.notify_one();
    }
  }

  std::vector<std::thread> threads_;
  std::mutex lock_;
  std::condition_variable go_, done_;
  const std::function<void(int)>* fn_ = nullptr;
  long round_ = 0;
  int running_ = 0;
  bool quit_ = false;
};

void BM_SorbelBlockStepOnEveryThread(benchmark::State& state) {
  const int tiles = static_cast<int>(state.range(0));
  Planes src;
  fill(src);
  const float thresholds[3] = {0.05f, 0.05f, 0.05f};
  const float weights[3] = {1, 1, 1};
  std::vector<std::unique_ptr<Planes>> tile(static_cast<std::size_t>(tiles));
  std::vector<std::unique_ptr<SorbelTileWork>> work(static_cast<std::size_t>(tiles));
  std::vector<double> seconds(static_cast<std::size_t>(tiles), 0.0);
  for (int i = 0; i < tiles; ++i) {
    tile[i] = std::make_unique<Planes>();
    work[i] = std::make_unique<SorbelTileWork>();
    work[i]->fusion.guidesSideBySide = false;  // as a tile filtered beside others
  }
  OneThreadEach threads(tiles);
  const auto step = [&](int t) {
    sorbelBlockStep(tile[t]->planes, true, 2, true, thresholds, weights, 1.5f, 1.1f, 0.025f, 8.0f, work[t].get());
  };
  threads.run([&](int t) {  // once outside the timing: every tile's working memory is set up
    copyTile(src, *tile[t]);
    step(t);
  });
  for (auto _ : state) {
    state.PauseTiming();
    threads.run([&](int t) { copyTile(src, *tile[t]); });
    state.ResumeTiming();
    threads.run([&](int t) {
      const auto start = std::chrono::steady_clock::now();
      step(t);
      seconds[t] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    });
    benchmark::ClobberMemory();
  }
  double sum = 0.0;
  for (int i = 0; i < tiles; ++i) {
    sum += seconds[i];
    work[i]->release();
  }
  state.counters["tile_ms"] = sum * 1e3 / (static_cast<double>(tiles) * static_cast<double>(state.iterations()));
}

// Sixteen independent chains of a := a m + c (a multiply, then an add, as the engine's
// kernels compute them) over vectors of sixteen floats, one AVX-512 register (two AVX or
// four SSE ones in the other clones), `rounds` times: enough chains that the vector units,
// not a chain's latency, set the pace. Returns the seconds taken.
__attribute__((target_clones("avx512f", "avx2", "default"))) double multiplyAddChains(long rounds) {
  typedef float Lanes __attribute__((vector_size(64)));
  constexpr int kChains = 16;
  volatile float first = 1.0f, scale = 0.9999f, shift = 1e-4f;  // values the compiler cannot fold
  Lanes a[kChains];
  for (int i = 0; i < kChains; ++i) a[i] = Lanes{} + (first + 1e-3f * static_cast<float>(i));
  const Lanes m = Lanes{} + scale, c = Lanes{} + shift;
  const auto start = std::chrono::steady_clock::now();
  for (long k = 0; k < rounds; ++k)
    for (int i = 0; i < kChains; ++i) a[i] = a[i] * m + c;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  Lanes sum = a[0];
  for (int i = 1; i < kChains; ++i) sum += a[i];
  benchmark::DoNotOptimize(sum);
  return seconds;
}

void BM_VectorArithmeticOnEveryThread(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  constexpr long kRounds = 50000000;  // 800 M pairs of 16 lanes a thread: about 0.1 s, a render's time
  std::vector<double> seconds(static_cast<std::size_t>(count), 0.0);
  OneThreadEach threads(count);
  for (auto _ : state) threads.run([&](int t) { seconds[t] += multiplyAddChains(kRounds); });
  double sum = 0.0;
  for (double s : seconds) sum += s;
  const double pairs = 16.0 * kRounds * static_cast<double>(state.iterations());
  state.counters["pairs_per_ns"] = pairs / (sum / count) * 1e-9;
}
// The cases on every thread: 1, 8, 16 and 32 threads at once, timed by the clock.
void onEveryThread(benchmark::internal::Benchmark* b) {
  b->Arg(1)->Arg(8)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();
}
BENCHMARK(BM_VectorArithmeticOnEveryThread)->ArgNames({"threads"})->Apply(onEveryThread);
BENCHMARK(BM_SorbelBlockStepOnEveryThread)->ArgNames({"tiles"})->Apply(onEveryThread);

BENCHMARK(BM_SorbelBlockStep)
    ->ArgNames({"edges", "smooth", "r", "busy"})
    ->Args({1, 1, 4, 0})
    ->Args({1, 1, 8, 0})
    ->Args({1, 1, 8, 2})
    ->Args({1, 1, 8, 8})
    ->Args({1, 0, 4, 0})
    ->Args({0, 1, 4, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
