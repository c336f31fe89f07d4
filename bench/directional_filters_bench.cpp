// The directional wavelet filters on one 1536 x 1536 tile (three planes for the colour
// members; the four-scale denoise on 1024 x 1024): eight directions, split with sigma
// 1.5 where the filter has one. Each quiet and with 2 and 8 threads of the benchmark's own
// spinning on other work (busy:N), as on a desktop where other programs hold some cores.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

#include "busy_threads.h"
#include "families/filters/directional_coring.h"
#include "families/filters/four_scale_denoise.h"
#include "families/filters/wavelet_edge_filter.h"
#include "families/filters/wavelet_edge_planes.h"

namespace {

// The terms keep the sum between 5700 and 26300, so it fits int16_t as well as float. c shifts the
// phase, which makes the three planes differ.
float sample(int c, int x, int y) {
  return 15000 + 9000 * std::sin(0.011 * x + 0.004 * y + c) * std::cos(0.017 * y) + 2000 * ((x / 13 + y / 17) % 2) +
         300 * std::sin(1.7 * x * y + c);
}

// Keeps an untouched copy in src and hands work to the filters, which change it in place.
template <class T>
struct Tile {
  PlaneHolder<PlaneImage3<T>> src, work;
  int n;
  explicit Tile(int size) : n(size) {
    allocPlaneImage3(src.get(), n, n);
    allocPlaneImage3(work.get(), n, n);
    for (int c = 0; c < 3; ++c)
      for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) src->row(c, y)[x] = static_cast<T>(sample(c, x, y));
  }
  // Copies n samples row by row through the row pointers, so it doesn't depend on how far apart
  // the rows lie in either image.
  void reset() {
    for (int c = 0; c < 3; ++c)
      for (int y = 0; y < n; ++y) std::memcpy(work->row(c, y), src->row(c, y), sizeof(T) * n);
  }
  PlaneImage<T> plane0() { return work->plane(0); }
};

const float kSigma[2] = {1.5f, 1.5f};
const float kOnes[8] = {1, 1, 1, 1, 1, 1, 1, 1};
// These arrays serve the float and the 16-bit filters alike, since Tile stores the same sample
// range in both types.
const float kThresholds[12] = {400, 400, 400, 300, 300, 300, 200, 200, 200, 100, 100, 100};
const float kRamps[12] = {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3};
const float kMaxWeights[4] = {1, 1, 1.2f, 1.2f};

// Shared timing loop. The tile is filled before the busy threads start, and the reset is kept off
// the clock; without it, the second iteration would filter the output of the first. T has to match
// the Tile type the callback takes.
template <class T, class Fn>
void run(benchmark::State& state, int size, Fn fn) {
  Tile<T> tile(size);
  BusyThreads busy(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    tile.reset();
    state.ResumeTiming();
    fn(tile);
    // Makes the compiler treat the filtered pixels as used, so their writes are not dropped.
    benchmark::ClobberMemory();
  }
  // Counts size * size pixels once, even when three planes are filtered, so the colour members'
  // rate is per pixel and not per sample.
  state.SetItemsProcessed(state.iterations() * size * size);
}

void BM_WaveletEdgeFilter(benchmark::State& state) {
  run<int16_t>(state, 1536, [](Tile<int16_t>& t) {
    PlaneImage<int16_t> p = t.plane0();
    vdwledge_16s_C1IR(p, kSigma, 0, kOnes, 8, 300.0f, 1.2f, 0.5f, 0.1f);
  });
}
void BM_CoringSerial(benchmark::State& state) {
  run<int16_t>(state, 1536, [](Tile<int16_t>& t) {
    PlaneImage<int16_t> p = t.plane0();
    vdwledgeSerial_16s_C1IR(p, kSigma, 0, 8, 300.0f, 3.0f, 1.0f, 0.0f);
  });
}
void BM_CoringPlanes(benchmark::State& state) {
  run<int16_t>(state, 1536,
               [](Tile<int16_t>& t) { vdwledge_16s_P3IR(*t.work, kSigma, 0, kThresholds, kRamps, 8, 1.0f, 0.0f); });
}
void BM_EdgePlanes(benchmark::State& state) {
  run<int16_t>(state, 1536, [](Tile<int16_t>& t) {
    vdwledge2_16s_P3IR(*t.work, kSigma, 0, kThresholds, kRamps, kOnes, 8, 1.2f, 0.5f, 0.0f);
  });
}
void BM_FourScaleRGB(benchmark::State& state) {
  run<float>(state, 1024, [](Tile<float>& t) {
    vdwldn4scale_32fRGB_P3IR(*t.work, kThresholds, kRamps, kMaxWeights, 8, 4, 0.0f);
  });
}
// Passes the same thresholds, ramps and weights as BM_FourScaleRGB, but filters one int16_t plane
// instead of three float planes.
void BM_FourScale16sPlane(benchmark::State& state) {
  run<int16_t>(state, 1024, [](Tile<int16_t>& t) {
    PlaneImage<int16_t> p = t.plane0();
    vdwldn4scale_16s_C1IR(p, 0, kThresholds, kRamps, kMaxWeights, 8, 4, 0.0f);
  });
}

// The argument is the number of busy threads itself, not an on/off flag. Wall time is used because
// the main thread's processor time would miss work done on other threads.
BENCHMARK(BM_WaveletEdgeFilter)->ArgName("busy")->Arg(0)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CoringSerial)->ArgName("busy")->Arg(0)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CoringPlanes)->ArgName("busy")->Arg(0)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EdgePlanes)->ArgName("busy")->Arg(0)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FourScaleRGB)->ArgName("busy")->Arg(0)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FourScale16sPlane)->ArgName("busy")->Arg(0)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
