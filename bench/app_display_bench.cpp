// The application's own pixel loops on a 3000 x 2000 image: the start-up conversion of
// the source samples into the display image, and the sampler that copies the visible
// rectangle (every dec-th pixel) for each preview pass and the whole image for the final
// render; and the canvas's reduction of a 4000 x 3000 view image to the 1259 x 944 pixels
// of the fit zoom, quiet and with 2 and 8 busy threads.
#include <benchmark/benchmark.h>

#include <QImage>

#include <vector>

#include "busy_threads.h"
#include "display_convert.h"
#include "image_data.h"
#include "vl_image.h"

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

void BM_CanvasReduction(benchmark::State& state) {
  constexpr int w = 4000, h = 3000, outW = 1259, outH = 944;
  QImage view(w, h, QImage::Format_ARGB32);
  for (int y = 0; y < h; ++y) {
    unsigned char* row = view.scanLine(y);
    for (int i = 0; i < w * 4; ++i) {
      const size_t k = size_t(y) * w * 4 + size_t(i);
      row[i] = i % 4 == 3 ? 255 : static_cast<unsigned char>((k * 7919) >> 5);
    }
  }
  QImage shown(outW, outH, QImage::Format_RGB32);
  BusyThreads busy(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    VlImage::reduce(view, view.rect(), shown);
    benchmark::DoNotOptimize(shown.constBits());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(w) * h);
}
BENCHMARK(BM_CanvasReduction)->ArgName("busy")->Arg(0)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
