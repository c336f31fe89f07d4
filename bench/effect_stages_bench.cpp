// The effect's whole-image stages and its tiles' fetch and write-back, each on its own, at
// the final render's size (24 megapixels, 6000 x 4000, 16 bits in 0..32768): the import
// into both working images, the texture stage (high pass, then boost and add) and, as in
// a pass, 24 tiles of 1024 fetched into float planes and their sole parts written back by
// 8 lanes of 4 threads (the filtering itself left out). The working images are kept from
// run to run, so no figure includes page faults. cpu_ms: the processor time of all the
// process's threads a run (less sensitive than the wall time to other programs' load).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/block_fetch.h"
#include "foundation/block_proc_c3p3.h"
#include "foundation/host_pixels.h"
#include "foundation/img.h"
#include "foundation/parallel.h"
#include "photo_like.h"
#include "process_time.h"
#include "road/effect/rgb15_image.h"
#include "road/effect/texture_stage.h"

namespace {

constexpr int kWidth = 6000, kHeight = 4000;
constexpr int kRowBytes = kWidth * 6 / 16 * 16 + 16;
constexpr float kOverlap = (16.0f + 8.0f) / 1024.0f;  // radius 8, as the render's

struct Images {
  std::vector<uint8_t> src = photoLike(kWidth, kHeight, true, kRowBytes);
  std::vector<uint8_t> a = std::vector<uint8_t>(src.size()), b = src;
  Rgb16Image imageA() { return {a.data(), kRowBytes, kWidth, kHeight}; }
  Rgb16Image imageB() { return {b.data(), kRowBytes, kWidth, kHeight}; }
  HostRgb source() const { return {src.data(), kRowBytes, false}; }
  // B as the passes leave it, for the texture stage: here the source two rows lower, so
  // that the texture found has a photograph's range of values.
  void resetB() {
    for (int y = 0; y < kHeight; ++y)
      std::memcpy(b.data() + static_cast<std::size_t>(y) * kRowBytes,
                  src.data() + static_cast<std::size_t>(std::min(y + 2, kHeight - 1)) * kRowBytes, kRowBytes);
  }
};

// Runs `call` once a benchmark iteration and sets the cpu_ms counter.
template <class Call>
void timeCalls(benchmark::State& state, Call call) {
  const double start = processSeconds();
  for (auto _ : state) {
    call();
    benchmark::ClobberMemory();
  }
  state.counters["cpu_ms"] = (processSeconds() - start) * 1e3 / static_cast<double>(state.iterations());
}

Images& images() {
  static Images img;
  return img;
}

void BM_ImportIntoBoth(benchmark::State& state) {
  Images& img = images();
  const Rgb16Image a = img.imageA(), b = img.imageB();
  timeCalls(state, [&] { importRgb15(img.source(), a, &b); });
}
BENCHMARK(BM_ImportIntoBoth)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

void BM_Texture(benchmark::State& state) {
  Images& img = images();
  img.resetB();
  const Rgb16Image a = img.imageA(), b = img.imageB();
  timeCalls(state, [&] {
    const int magnitude = highPassTexture(img.source(), a, b, 2.0f);
    addTexture(a, b, magnitude, 0.5f, static_cast<float>(1.0 / 1.5));
  });
}
BENCHMARK(BM_Texture)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

void BM_TextureAdd(benchmark::State& state) {
  Images& img = images();
  img.resetB();
  const Rgb16Image a = img.imageA(), b = img.imageB();
  const int magnitude = highPassTexture(img.source(), a, b, 2.0f);
  timeCalls(state, [&] { addTexture(a, b, magnitude, 0.5f, static_cast<float>(1.0 / 1.5)); });
}
BENCHMARK(BM_TextureAdd)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

void BM_TextureHighPass(benchmark::State& state) {
  Images& img = images();
  img.resetB();
  const Rgb16Image a = img.imageA(), b = img.imageB();
  timeCalls(state, [&] { benchmark::DoNotOptimize(highPassTexture(img.source(), a, b, 2.0f)); });
}
BENCHMARK(BM_TextureHighPass)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

void BM_TileFetchAndSole(benchmark::State& state) {
  Images& img = images();
  BlockProcC3P3 proc(true);
  proc.init(kHostRgb16, img.src.data(), kRowBytes, img.b.data(), kRowBytes, kWidth, kHeight, 1024, 1024, nullptr,
            nullptr, nullptr, kOverlap, false);
  std::vector<std::pair<int, int>> origins;
  BlockGrid walker = proc;
  do origins.emplace_back(walker.curX, walker.curY);
  while (walker.advanceBlock());
  constexpr int kLanes = 8;
  std::vector<std::unique_ptr<GIMG<float>>> planes;
  for (int i = 0; i < 3 * kLanes; ++i) planes.push_back(std::make_unique<GIMG<float>>(proc.blockWidth, proc.blockHeight));
  const long tiles = static_cast<long>(origins.size());
  timeCalls(state, [&] {
    vl::parallelTeams(kLanes, 1, 4, [&](long lane, long, long) {
      GIMG<float>* p[3] = {planes[3 * lane].get(), planes[3 * lane + 1].get(), planes[3 * lane + 2].get()};
      for (long t = lane; t < tiles; t += kLanes) {
        fetchBlock(kHostRgb16, img.src.data(), kRowBytes, kWidth, kHeight, origins[t].first, origins[t].second, p);
        proc.setSole(p, origins[t].first, origins[t].second);
      }
    });
  });
  proc.release();
}
BENCHMARK(BM_TileFetchAndSole)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

}  // namespace
