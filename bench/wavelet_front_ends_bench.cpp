// The wavelet enhancement front end for packed RGB on a 1920 x 1080 photograph
// (coffee.png enlarged and cropped, 8-bit): the whole frame less the 8-pixel margin, in
// luma and colour difference with the eight-direction wavelet pass, the EnhEdge stage
// (amount 2) and the chroma stage (sigma 1, saturation 1.2); quiet and with 2 and 8
// threads of the benchmark's own busy on other work (busy:N). Counter: MP_per_s.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "busy_threads.h"
#include "noisy_photo.h"
#include "families/video/wavelet_front_ends.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

const std::vector<uint8_t>& photo() {
  static const std::vector<uint8_t> packed = [] {
    std::vector<uint8_t> v;
    const noisyphoto::Rgb coffee = noisyphoto::loadPhoto("coffee.png");
    if (coffee.empty()) return v;
    const noisyphoto::Rgb rgb = noisyphoto::crop(noisyphoto::enlarge(coffee, 3.2), 0, 0, kWidth, kHeight);
    v.resize(static_cast<size_t>(kWidth) * kHeight * 3);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        for (int c = 0; c < 3; ++c)
          v[3 * (static_cast<size_t>(y) * kWidth + x) + c] =
              static_cast<uint8_t>(std::clamp(rgb.p[c]->row(y)[x] * 255.0f + 0.5f, 0.0f, 255.0f));
    return v;
  }();
  return packed;
}

void BM_WaveletEnhanceRGB(benchmark::State& state) {
  if (photo().empty()) {
    state.SkipWithError("coffee.png is not in the photo cache (scripts/install-deps.sh)");
    return;
  }
  const float sigma[2] = {1.5f, 1.5f}, chroma[2] = {1.0f, 1.0f};
  const float weights[8] = {0.5f, 1, 1, 1, 0.5f, 1, 1, 1};
  std::vector<uint8_t> image(photo().size());
  BusyThreads busy(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    image = photo();
    state.ResumeTiming();
    const int r = waveletEnhanceRGB(0, image.data(), kWidth, kHeight, 8, 8, kWidth - 16, kHeight - 16, 0, sigma, 8,
                                    kEnhanceInYuv | kEnhanceFilter, chroma, 2.0f, 1, weights, 4.0f, 1.5f, 0.7f, 0.0f,
                                    1.5f, 2.0f, 1.0f, 1.2f);
    benchmark::DoNotOptimize(r);
  }
  state.counters["MP_per_s"] =
      benchmark::Counter(kWidth * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(BM_WaveletEnhanceRGB)->ArgName("busy")->Arg(0)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
