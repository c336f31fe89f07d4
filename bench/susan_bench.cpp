// The 8-bit SUSAN family on a 1920 x 1080 photograph (coffee.png enlarged and cropped):
// the one-plane driver (sigma 2, threshold 20, 3 passes, pre-filter), the luma-guided
// YCbCr driver, and the detector's thinned edges and corners; quiet and with 2 and 8
// threads of the benchmark's own busy on other work (busy:N). Counter: MP_per_s.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "busy_copy_run.h"
#include "noisy_photo.h"
#include "families/susan/susan_detector.h"
#include "families/susan/susan_smoothing.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

// Both buffers stay empty when the photo cannot be loaded. Otherwise they hold the top-left kWidth
// x kHeight crop of the enlargement, with rows packed without padding; the loops read it
// unclamped, so it must be at least that large.
struct Photo {
  std::vector<uint8_t> grey, ycc;
  Photo() {
    const noisyphoto::Rgb coffee = noisyphoto::loadPhoto("coffee.png");
    if (coffee.empty()) return;
    const noisyphoto::Rgb large = noisyphoto::enlarge(coffee, 3.2);
    grey.resize(static_cast<std::size_t>(kWidth) * kHeight);
    ycc.resize(grey.size() * 3);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const float r = large.p[0]->row(y)[x], g = large.p[1]->row(y)[x], b = large.p[2]->row(y)[x];
        // Clamping comes first because converting an out-of-range float to uint8_t is undefined;
        // 255 becomes 255.5 and truncates back to 255.
        const auto byte = [](float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f) + 0.5f); };
        const std::size_t i = static_cast<std::size_t>(y) * kWidth + x;
        // The planes hold samples on a 0..1 scale but lum is on 0..255, hence the 255 * b and 255
        // * r below. Pure blue gives lum 29.07, stored as 29, 255 (clamped from 255.4) and 107.
        const float lum = 255 * (0.299f * r + 0.587f * g + 0.114f * b);
        grey[i] = byte(lum);
        ycc[3 * i] = grey[i];
        ycc[3 * i + 1] = byte(128 + 0.564f * (255 * b - lum));
        ycc[3 * i + 2] = byte(128 + 0.713f * (255 * r - lum));
      }
  }
};

// Built once, on the first call, and shared read-only by all four benchmarks.
const Photo& photo() {
  static const Photo p;
  return p;
}

template <class Run>
void measure(benchmark::State& state, const std::vector<uint8_t>& source, Run run) {
  measureOnCopies(state, source, double(kWidth) * kHeight, run);
}

void BM_FilterOnePlane(benchmark::State& state) {
  // The rectangle leaves a border of 4 pixels on each side.
  measure(state, photo().grey, [](uint8_t* image) {
    susan_filter_8uC1(image, kWidth, kHeight, 4, 4, kWidth - 8, kHeight - 8, 20, 3, 1, 2.0f);
  });
}

void BM_FilterYCbCr(benchmark::State& state) {
  const int thresholds[3] = {20, 20, 20};
  const float sigmas[3] = {2.0f, 2.0f, 2.0f};
  // Here the passes and the pre-filter flag follow the sigmas, whereas the one-plane call ends
  // with its sigma.
  measure(state, photo().ycc, [&](uint8_t* image) {
    susan_filter_8uYCC(image, kWidth, kHeight, 4, 4, kWidth - 8, kHeight - 8, thresholds, sigmas, 3, 1);
  });
}

void BM_ThinnedEdges(benchmark::State& state) {
  measure(state, photo().grey,
          [](uint8_t* image) { vlsn_8u(image, kWidth, kHeight, 1, 0, 0, 1.0f, 0, 20, 1, 0, 1850, 2650); });
}

// Differs from the edge run only in the fourth argument (2, not 1) and the tenth (0, not 1).
void BM_Corners(benchmark::State& state) {
  measure(state, photo().grey,
          [](uint8_t* image) { vlsn_8u(image, kWidth, kHeight, 2, 0, 0, 1.0f, 0, 20, 0, 0, 1850, 2650); });
}

// Wall-clock time is used because the main thread's processor time would miss waits for a core.
#define SUSAN_BENCH(fn) \
  BENCHMARK(fn)->ArgName("busy")->Arg(0)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()
SUSAN_BENCH(BM_FilterOnePlane);
SUSAN_BENCH(BM_FilterYCbCr);
SUSAN_BENCH(BM_ThinnedEdges);
SUSAN_BENCH(BM_Corners);

}  // namespace
