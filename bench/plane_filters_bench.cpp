// The older library's plane-record filters on one 1536 x 1536 tile: the nine-tap
// Gaussian of the edge accent (16-bit, in place), the median pre-filters by selector,
// the 8-bit square median and rectangular maximum of the primitives, and the engine's
// separable filter (float and 16-bit, by kernel length: the row and column passes of the
// effect's blurs), and on one thread the column pass over tables of rows in bands of
// eight rows and the 16-bit integer column filter (its rounding at one tap), as the
// effect's band loops call them.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstdint>
#include <initializer_list>
#include <type_traits>
#include <vector>

#include "busy_threads.h"
#include "foundation/plane_image.h"
#include "foundation/sep_filter.h"
#include "road/filters/gauss9_filter.h"
#include "road/filters/median_filter.h"
#include "prim/linear_filter.h"
#include "prim/median.h"
#include "prim/morphology.h"
#include "prim/pipeline_filter.h"

namespace {

constexpr int kTile = 1536;

template <class T>
struct Tile {
  PlaneImage<T> rec;
  Tile() {
    allocPlaneImage(&rec, kTile, kTile);
    for (int y = 0; y < kTile; ++y)
      for (int x = 0; x < kTile; ++x) rec.row(y)[x] = static_cast<T>((x * 2654435761u + y * 977u) % 251u);
  }
  ~Tile() { freePlaneImage(&rec); }
};

void BM_Gauss9Filter16s(benchmark::State& state) {
  Tile<int16_t> tile;
  const float sigma = static_cast<float>(state.range(0)) / 10.0f;
  for (auto _ : state) benchmark::DoNotOptimize(planefilter::guass9Filter(tile.rec, sigma, sigma));
  state.SetItemsProcessed(state.iterations() * kTile * kTile);
}
BENCHMARK(BM_Gauss9Filter16s)->Arg(5)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);

void BM_MedianFilter16s(benchmark::State& state) {
  Tile<int16_t> tile;
  const int selector = static_cast<int>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(planefilter::medianFilter16s(tile.rec, selector));
  state.SetItemsProcessed(state.iterations() * kTile * kTile);
}
BENCHMARK(BM_MedianFilter16s)->DenseRange(1, 4)->Unit(benchmark::kMillisecond);

void BM_PrimMedian8u(benchmark::State& state) {
  Tile<uint8_t> src, dst;
  const int k = static_cast<int>(state.range(0)), r = k / 2;
  const prim::Size roi{kTile - 2 * r, kTile - 2 * r};
  for (auto _ : state)
    prim::filterMedian(src.rec.row(r) + r, src.rec.step, dst.rec.row(r) + r, dst.rec.step, roi,
                       prim::Size{k, k}, r, r);
  state.SetItemsProcessed(state.iterations() * kTile * kTile);
}
BENCHMARK(BM_PrimMedian8u)->Arg(3)->Arg(5)->Arg(11)->Unit(benchmark::kMillisecond);

void BM_PrimMax8u(benchmark::State& state) {
  Tile<uint8_t> src, dst;
  const int k = static_cast<int>(state.range(0)), r = k / 2;
  const prim::Size roi{kTile - 2 * r, kTile - 2 * r};
  for (auto _ : state)
    prim::filterMax(src.rec.row(r) + r, src.rec.step, dst.rec.row(r) + r, dst.rec.step, roi, prim::Size{k, k}, r, r);
  state.SetItemsProcessed(state.iterations() * kTile * kTile);
}
BENCHMARK(BM_PrimMax8u)->Arg(3)->Arg(15)->Unit(benchmark::kMillisecond);

template <class T>
void sepFilterBench(benchmark::State& state) {
  Tile<T> src, dst;
  const int length = static_cast<int>(state.range(0));
  std::vector<T> kernel(static_cast<std::size_t>(length), T(1));
  const prim::Size roi{kTile, kTile};
  BusyThreads busy(static_cast<int>(state.range(1)));
  for (auto _ : state) {
    if constexpr (std::is_same_v<T, float>)
      benchmark::DoNotOptimize(sepFilter32f(src.rec.data, src.rec.step, dst.rec.data, dst.rec.step, roi, kernel.data(),
                                            length, kernel.data(), length, 2, 0.0f));
    else
      benchmark::DoNotOptimize(sepFilter16s(src.rec.data, src.rec.step, dst.rec.data, dst.rec.step, roi, kernel.data(),
                                            length, kernel.data(), length, 2, 0, length * length));
  }
  state.SetItemsProcessed(state.iterations() * kTile * kTile);
}
void BM_SepFilter32f(benchmark::State& state) { sepFilterBench<float>(state); }
void BM_SepFilter16s(benchmark::State& state) { sepFilterBench<int16_t>(state); }

// Kernel lengths, each quiet and with 2 and 8 busy threads.
void lengthsAndLoads(benchmark::internal::Benchmark* b, std::initializer_list<int> lengths) {
  for (int length : lengths)
    for (int busy : {0, 2, 8}) b->Args({length, busy});
  b->ArgNames({"length", "busy"})->Unit(benchmark::kMillisecond)->UseRealTime();
}
BENCHMARK(BM_SepFilter32f)->Apply([](benchmark::internal::Benchmark* b) { lengthsAndLoads(b, {7, 15}); });
BENCHMARK(BM_SepFilter16s)->Apply([](benchmark::internal::Benchmark* b) { lengthsAndLoads(b, {7, 15}); });

// One row pass and one column pass of a float kernel over the tile's interior.
void BM_Convolution32f(benchmark::State& state) {
  Tile<float> src, dst;
  const int length = static_cast<int>(state.range(0)), half = length / 2;
  std::vector<float> kernel(static_cast<std::size_t>(length), 1.0f / static_cast<float>(length));
  const prim::Size roi{kTile - 2 * half, kTile - 2 * half};
  BusyThreads busy(static_cast<int>(state.range(1)));
  for (auto _ : state) {
    prim::filterRow32f(src.rec.row(half) + half, src.rec.step, dst.rec.row(half) + half, dst.rec.step, roi,
                       kernel.data(), length, half);
    prim::filterColumn32f(dst.rec.row(half) + half, dst.rec.step, src.rec.row(half) + half, src.rec.step, roi,
                          kernel.data(), length, half);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kTile * kTile);
}
BENCHMARK(BM_Convolution32f)->Apply([](benchmark::internal::Benchmark* b) { lengthsAndLoads(b, {7, 15, 31}); });

// The column pass of a 1536-wide plane in bands of eight rows, each band over its table
// of rows (mirrored at the plane's ends), on one thread.
template <class T>
void columnBandsBench(benchmark::State& state) {
  Tile<T> src, dst;
  const int length = static_cast<int>(state.range(0)), top = (length - 1) / 2;
  std::vector<T> kernel(static_cast<std::size_t>(length), T(1));
  kernel[static_cast<std::size_t>(top)] = T(3);
  std::vector<const T*> table(static_cast<std::size_t>(8 + length - 1));
  const int saved = omp_get_max_threads();
  omp_set_num_threads(1);
  for (auto _ : state) {
    for (int r0 = 0; r0 < kTile; r0 += 8) {
      for (int e = 0; e < 8 + length - 1; ++e)
        table[static_cast<std::size_t>(e)] = src.rec.row(prim::borderIndex(r0 + e - top, kTile, prim::kBorderMirrorR));
      if constexpr (std::is_same_v<T, float>)
        prim::filterColumnRows(table.data(), dst.rec.row(r0), dst.rec.step, prim::Size{kTile, 8}, kernel.data(), length);
      else
        prim::filterColumnRows(table.data(), dst.rec.row(r0), dst.rec.step, prim::Size{kTile, 8}, kernel.data(), length,
                               length + 2);
    }
    benchmark::ClobberMemory();
  }
  omp_set_num_threads(saved);
  state.SetItemsProcessed(state.iterations() * kTile * kTile);
}
void BM_ColumnBands32f(benchmark::State& state) { columnBandsBench<float>(state); }
void BM_ColumnBands16s(benchmark::State& state) { columnBandsBench<int16_t>(state); }
BENCHMARK(BM_ColumnBands32f)->Arg(9)->Arg(17)->Arg(25)->ArgName("length")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColumnBands16s)->Arg(9)->Arg(17)->ArgName("length")->Unit(benchmark::kMillisecond);

// The 16-bit integer column filter over the tile's interior on one thread: at one tap
// mostly the rounding of the sums over the divisor, at nine the nine-tap Gaussian's pass.
void BM_IntegerColumn16s(benchmark::State& state) {
  Tile<int16_t> src, dst;
  const int length = static_cast<int>(state.range(0)), half = length / 2;
  std::vector<int32_t> kernel(static_cast<std::size_t>(length), 37);
  kernel[static_cast<std::size_t>(half)] = 512;
  const int divisor = 37 * (length - 1) + 512;
  const prim::Size roi{kTile, kTile - 2 * half};
  const int saved = omp_get_max_threads();
  omp_set_num_threads(1);
  for (auto _ : state) {
    prim::filterColumn32s(src.rec.row(half), src.rec.step, dst.rec.row(half), dst.rec.step, roi, kernel.data(), length,
                          half, divisor);
    benchmark::ClobberMemory();
  }
  omp_set_num_threads(saved);
  state.SetItemsProcessed(state.iterations() * kTile * kTile);
}
BENCHMARK(BM_IntegerColumn16s)->Arg(1)->Arg(9)->ArgName("length")->Unit(benchmark::kMillisecond);

}  // namespace
