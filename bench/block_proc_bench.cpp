// Full walk of a 24-megapixel RGB image (6000 x 4000) through BlockProcC3P3 in planar
// mode with blocks of 1024 and the effect's overlap, every block written back untouched:
// the tiling cost of one effect pass (fetch, conversion, cross-fade, flush).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "foundation/block_fetch.h"
#include "foundation/block_proc_c3p3.h"

namespace {

constexpr int kWidth = 6000, kHeight = 4000;
constexpr float kOverlap = (16.0f + 8.0f) / 1024.0f;  // default smoothing radius

std::vector<uint8_t> image(int sampleBytes) {
  std::vector<uint8_t> img(static_cast<std::size_t>(kWidth) * kHeight * 3 * sampleBytes);
  std::mt19937 rng(1);
  for (auto& b : img) b = static_cast<uint8_t>(rng() & (sampleBytes == 2 ? 0x7f : 0xff));
  return img;
}

void fullWalk(benchmark::State& state) {
  const int type = static_cast<int>(state.range(0));
  const int sampleBytes = type == 3 ? 2 : 1;
  const std::vector<uint8_t> src = image(sampleBytes);
  std::vector<uint8_t> dst(src.size());
  const int step = kWidth * 3 * sampleBytes;
  for (auto _ : state) {
    BlockProcC3P3 proc(true);
    proc.init(type, src.data(), step, dst.data(), step, kWidth, kHeight, 1024, 1024, nullptr, nullptr, nullptr,
              kOverlap);
    while (GIMG<float>** planes = proc.nextBlock()) {
      benchmark::DoNotOptimize(planes[0]->base);
      proc.setBlock();
    }
    proc.release();
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(src.size()));
}
BENCHMARK(fullWalk)->Arg(3)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The fetch alone: one 1024 x 1024 block of 16-bit RGB into three float planes.
void fetchOneBlock(benchmark::State& state) {
  const std::vector<uint8_t> src = image(2);
  GIMG<float> a(1024, 1024), b(1024, 1024), c(1024, 1024);
  GIMG<float>* planes[3] = {&a, &b, &c};
  for (auto _ : state) {
    fetchBlock(3, src.data(), kWidth * 6, kWidth, kHeight, 2000, 1000, planes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1024 * 1024 * 6);
}
BENCHMARK(fetchOneBlock)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
