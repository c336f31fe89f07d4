// Windowed bilateral filters: three float planes (joint, common weight) and 8-bit planes.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "families/filters/bilateral_3cn_joint.h"
#include "families/filters/bilateral_8u_planes.h"

namespace {

void BM_BLF3CnJoint(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const float sigma = static_cast<float>(state.range(1));
  // The fixed seed gives every run the same noise, so timings of different builds compare like
  // with like.
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  std::vector<std::unique_ptr<GIMG<float>>> planes;
  for (int c = 0; c < 3; ++c) {
    planes.push_back(std::make_unique<GIMG<float>>(n, n));
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) planes[c]->row(y)[x] = u(rng);
  }
  // These are borrowed pointers; the vector above owns the planes and must outlive the loop.
  GIMG<float>* p[3] = {planes[0].get(), planes[1].get(), planes[2].get()};
  // One sigma per plane, all equal here, but a single range value for the three, passed by
  // address.
  const float sig[3] = {sigma, sigma, sigma}, range = 0.1f;
  BLF3CnJoint f;
  // The same three planes go in as both plane arguments, and DoNotOptimize keeps the returned
  // value in use.
  for (auto _ : state) benchmark::DoNotOptimize(f.Proc(p, p, &range, sig));
  state.SetItemsProcessed(state.iterations() * n * n);
}
BENCHMARK(BM_BLF3CnJoint)->Args({1024, 1})->Args({1024, 3})->Args({1024, 5})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CBLFRGB(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int radius = static_cast<int>(state.range(1));
  std::mt19937 rng(1);
  // Widening n before multiplying makes the size a size_t product. Rows are packed without
  // padding, so each takes exactly n bytes.
  std::vector<std::vector<uint8_t>> planes(3, std::vector<uint8_t>(static_cast<size_t>(n) * n));
  // The cast keeps the low 8 bits of each draw, so samples cover 0 to 255.
  for (auto& p : planes)
    for (auto& v : p) v = static_cast<uint8_t>(rng());
  uint8_t* p[3] = {planes[0].data(), planes[1].data(), planes[2].data()};
  for (auto _ : state) benchmark::DoNotOptimize(CBLFRGB(n, n, p, n, 3, p, 30.0f, 1.5f, 1.0f, n, 3, radius));
  state.SetItemsProcessed(state.iterations() * n * n);
}
BENCHMARK(BM_CBLFRGB)->Args({1024, 1})->Args({1024, 3})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
