// The YUV edge enhancement and the log-Gabor noise filter on a real photograph
// (coffee.png enlarged three times, 1800 x 1200):
//   BM_EnhEdgeYUVPlanes  luma enhancement (sigma 1.5, edge gain 2), chroma blur 1.0 and
//                        the luma-guided chroma step with guide sigmas g (radius g),
//                        on float Y, Cb, Cr planes;
//   BM_LogGaborFilter    six orientations, 5 x 5 median low-pass: noise measurement and
//                        filtering of the luma (8 bits, noise sigma 8 added).
// Quiet, and with half the machine's threads kept busy by other threads ("loaded").
// Counter: s_per_MP (seconds per megapixel).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <thread>

#include "busy_threads.h"
#include "families/filters/edge_enhance_yuv.h"
#include "families/filters/log_gabor_bank.h"
#include "noisy_photo.h"

using namespace noisyphoto;

namespace {

std::unique_ptr<BusyThreads> loadFor(const benchmark::State& state) {
  return std::make_unique<BusyThreads>(state.range(0) ? static_cast<int>(std::thread::hardware_concurrency() / 2) : 0);
}

const Rgb& photoYCbCr() {
  static const Rgb p = [] {
    const Rgb src = loadPhoto("coffee.png");
    if (src.empty()) return Rgb{};
    Rgb big = enlarge(src, 3.0);
    toYCbCr(big);
    return big;
  }();
  return p;
}

void copyInto(const GIMG<float>& src, PlaneImage<float>& dst) {
  for (int y = 0; y < src.height; ++y) std::copy(src.row(y), src.row(y) + src.width, dst.row(y));
}

void setMegapixelRate(benchmark::State& state, int w, int h) {
  state.counters["s_per_MP"] = benchmark::Counter(static_cast<double>(state.iterations()) * w * h / 1e6,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_EnhEdgeYUVPlanes(benchmark::State& state) {
  const Rgb& p = photoYCbCr();
  if (p.empty()) return state.SkipWithError("photo not available");
  const int w = p.width, h = p.height;
  PlaneHolder<PlaneImage<float>> planes[3];
  for (auto& pl : planes) allocPlaneImage(pl.get(), w, h);
  const float guide = static_cast<float>(state.range(1));
  auto busy = loadFor(state);
  for (auto _ : state) {
    state.PauseTiming();
    for (int c = 0; c < 3; ++c) copyInto(*p.p[c], *planes[c]);
    state.ResumeTiming();
    EnhEdgeYUVSettings s(1.5f, 1.5f, 0.01f, 1.0, 1.0);
    s.filter.edgeGain = 2.0f;
    s.filter.baseGain = -1.5f;
    s.chromaBlurX = s.chromaBlurY = 1.0f;
    s.guide = {guide, guide, 0.005f};
    enhEdgeYUVPlanes(&s, planes[0].get(), planes[1].get(), planes[2].get());
    benchmark::ClobberMemory();
  }
  setMegapixelRate(state, w, h);
}
BENCHMARK(BM_EnhEdgeYUVPlanes)
    ->ArgNames({"loaded", "guide"})
    ->ArgsProduct({{0, 1}, {2, 6}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_LogGaborFilter(benchmark::State& state) {
  const Rgb& p = photoYCbCr();
  if (p.empty()) return state.SkipWithError("photo not available");
  const int w = p.width, h = p.height;
  PlaneHolder<PlaneImage<uint8_t>> luma;
  allocPlaneImage(luma.get(), w, h);
  Plane noisy = clonePlane(*p.p[0]);
  addNoise(*noisy, 8.0, 11);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      luma->row(y)[x] = static_cast<uint8_t>(std::clamp(noisy->row(y)[x] * 255.0f + 0.5f, 0.0f, 255.0f));
  LogGaborBank bank(6);
  bank.lowpassMode = 1;
  const float q[4] = {0.8f, 0.8f, 0.6f, 0.5f};
  bank.setQuantiles(q);
  auto busy = loadFor(state);
  for (auto _ : state) {
    bank.measureNoise(*luma);
    bank.filterNoise();
    benchmark::DoNotOptimize(bank.output().data[0]);
  }
  setMegapixelRate(state, w, h);
}
BENCHMARK(BM_LogGaborFilter)->ArgName("loaded")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
