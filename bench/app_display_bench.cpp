// The application's own pixel loops on a 3000 x 2000 image: the start-up conversion of
// the source samples into the display image, and the sampler that copies the visible
// rectangle (every dec-th pixel) for each preview pass and the whole image for the final
// render.
#include <benchmark/benchmark.h>

#include <vector>

#include "display_convert.h"
#include "image_data.h"

namespace {

constexpr int kW = 3000, kH = 2000;

void BM_SamplesToDisplay(benchmark::State& state) {
  const bool sixteen = state.range(0) == 16;
  const int rowBytes = sampleRowBytes(kW, sixteen ? 3 : 1);
  std::vector<unsigned char> src(size_t(rowBytes) * kH, 77), dst(size_t(kW) * 4 * kH);
  for (auto _ : state) {
    samplesToDisplay(src.data(), rowBytes, sixteen, kW, kH, dst.data(), kW * 4);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kW) * kH);
}
BENCHMARK(BM_SamplesToDisplay)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);

void BM_GetInRectData(benchmark::State& state) {
  const int pixelType = state.range(0) == 16 ? 3 : 1;
  const int dec = int(state.range(1));
  const int rowBytes = sampleRowBytes(kW, pixelType);
  std::vector<unsigned char> src(size_t(rowBytes) * kH, 77), display(size_t(kW) * 4 * kH);
  VlImageData data(nullptr);
  data.setup(kW, kH, display.data(), kW * 4, src.data(), rowBytes, pixelType);
  const int outRowBytes = sampleRowBytes(kW / dec, pixelType);
  std::vector<unsigned char> out(size_t(outRowBytes) * (kH / dec));
  for (auto _ : state) {
    benchmark::DoNotOptimize(data.getInRectData(QRect(0, 0, kW, kH), dec, out.data(), outRowBytes));
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kW / dec) * (kH / dec));
}
BENCHMARK(BM_GetInRectData)->Args({8, 1})->Args({8, 4})->Args({16, 1})->Args({16, 4})->Unit(benchmark::kMillisecond);

}  // namespace
