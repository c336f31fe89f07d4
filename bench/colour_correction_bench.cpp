// The HLS enhancer on a 1920 x 1080 photograph (astronaut.png enlarged and cropped), with
// every stage at work: unsharp mask of the lightness, lightness split with detail gain,
// local equaliser and brightness curve, saturation gain and power, hue turn. Quiet and with
// 2 and 8 threads of the benchmark's own busy on other work (busy:N). Counter: MP_per_s.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

#include "busy_threads.h"
#include "families/enhance/hls_enhance.h"
#include "noisy_photo.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

// The photo as an interleaved RGB image; null when the photo cache is empty.
std::unique_ptr<IMG3<float>> photo() {
  const noisyphoto::Rgb astronaut = noisyphoto::loadPhoto("astronaut.png");
  if (astronaut.empty()) return nullptr;
  const noisyphoto::Rgb large = noisyphoto::crop(noisyphoto::enlarge(astronaut, 3.75), 0, 420, kWidth, kHeight);
  auto img = std::make_unique<IMG3<float>>(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      for (int c = 0; c < 3; ++c) img->row(y)[3 * x + c] = std::clamp(large.p[c]->row(y)[x], 0.0f, 1.0f);
  return img;
}

void BM_HlsEnhance(benchmark::State& state) {
  static const std::unique_ptr<IMG3<float>> source = photo();
  if (!source) {
    state.SkipWithError("astronaut.png is not in the photo cache (scripts/install-deps.sh)");
    return;
  }
  CHlsEnhance enhance;
  enhance.sharpenAmount = 1.6f;
  enhance.hueShift = 0.02f;
  enhance.lightness.brightness = 0.5f;
  enhance.lightness.baseSigma = 0.1f;
  enhance.lightness.detailGain = 1.4f;
  enhance.lightness.detailGamma = 0.8f;
  enhance.lightness.eqAmount = 0.5f;
  enhance.saturation.contrast = 1.2f;
  enhance.saturation.gamma = 0.9f;
  IMG3<float> image(kWidth, kHeight);
  BusyThreads busy(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    for (int y = 0; y < kHeight; ++y) std::copy(source->row(y), source->row(y) + 3 * kWidth, image.row(y));
    state.ResumeTiming();
    enhance.proc(&image);
  }
  state.counters["MP_per_s"] =
      benchmark::Counter(kWidth * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_HlsEnhance)->ArgName("busy")->Arg(0)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
