// JPEG artefact removal of float RGB planes on a 1920 x 1080 photograph (coffee.png
// enlarged and cropped), saved first at quality 30 with chroma halved both ways: all 64
// placements (step 1) and 16 (step 2), quiet and with 2 and 8 threads of the benchmark's
// own busy on other work (busy:N). Counter: MP_per_s.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "busy_threads.h"
#include "families/enhance/jpeg_artefact_removal.h"
#include "families/enhance/jpeg_round_trip.h"
#include "noisy_photo.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080, kQuality = 30, kSubsampling = 2;

// The photo as saved by a camera at a low quality.
const noisyphoto::Rgb& photo() {
  static const noisyphoto::Rgb saved = [] {
    const noisyphoto::Rgb coffee = noisyphoto::loadPhoto("coffee.png");
    if (coffee.empty()) return noisyphoto::Rgb{};
    noisyphoto::Rgb rgb = noisyphoto::crop(noisyphoto::enlarge(coffee, 3.2), 0, 0, kWidth, kHeight);
    std::vector<uint8_t> bytes(static_cast<std::size_t>(kWidth) * kHeight * 3);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        for (int c = 0; c < 3; ++c)
          bytes[(static_cast<std::size_t>(y) * kWidth + x) * 3 + c] =
              static_cast<uint8_t>(std::clamp(rgb.p[c]->row(y)[x] * 255.0f + 0.5f, 0.0f, 255.0f));
    std::vector<uint8_t> buffer(bytes.size() + 4096);
    jpegRoundTrip(bytes.data(), 3 * kWidth, kWidth, kHeight, buffer.data(), static_cast<int>(buffer.size()), 1,
                  kSubsampling, kQuality);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        for (int c = 0; c < 3; ++c)
          rgb.p[c]->row(y)[x] = bytes[(static_cast<std::size_t>(y) * kWidth + x) * 3 + c] / 255.0f;
    return rgb;
  }();
  return saved;
}

void BM_HolmirRGB(benchmark::State& state) {
  if (photo().empty()) {
    state.SkipWithError("coffee.png is not in the photo cache (scripts/install-deps.sh)");
    return;
  }
  noisyphoto::Rgb image = noisyphoto::cloneRgb(photo());
  HolmirRGB filter;
  filter.shiftStep = static_cast<int>(state.range(1));
  filter.quality = kQuality;
  filter.subsampling = kSubsampling;
  BusyThreads busy(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    image = noisyphoto::cloneRgb(photo());
    state.ResumeTiming();
    filter.Proc(image.ptrs());
  }
  state.counters["MP_per_s"] =
      benchmark::Counter(kWidth * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_HolmirRGB)
    ->ArgNames({"busy", "step"})
    ->ArgsProduct({{0, 2, 8}, {1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
