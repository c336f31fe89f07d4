// SUSAN region smoothing on a 1920 x 1080 photograph (coffee.png enlarged, with noise of
// sigma 6 on the 0..255 scale): the float plane kernel on the luma (sigma 2, threshold 12,
// one frame; classic mode and plain mean) and the multi-pass front end on the packed 8-bit
// RGB image (two passes, edge accent on), quiet and with 2 and 8 threads of the
// benchmark's own busy on other work (busy:N). Counter: MP_per_s.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "busy_copy_run.h"
#include "noisy_photo.h"
#include "families/susan/susan_front_ends.h"
#include "families/susan/susan_region_smoothing.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080, kBorder = 16;

struct Photo {
  std::vector<float> luma;
  std::vector<uint8_t> rgb;
  Photo() {
    const noisyphoto::Rgb coffee = noisyphoto::loadPhoto("coffee.png");
    if (coffee.empty()) return;
    noisyphoto::Rgb large = noisyphoto::enlarge(coffee, 3.2);
    noisyphoto::addNoise(large, 6.0, 7);
    luma.resize(static_cast<std::size_t>(kWidth) * kHeight);
    rgb.resize(luma.size() * 3);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const std::size_t i = static_cast<std::size_t>(y) * kWidth + x;
        float v[3];
        for (int c = 0; c < 3; ++c) {
          v[c] = std::clamp(255.0f * large.p[c]->row(y)[x], 0.0f, 255.0f);
          rgb[3 * i + c] = static_cast<uint8_t>(v[c] + 0.5f);
        }
        luma[i] = 0.299f * v[0] + 0.587f * v[1] + 0.114f * v[2];
      }
  }
};

const Photo& photo() {
  static const Photo p;
  return p;
}

template <class T, class Run>
void measure(benchmark::State& state, const std::vector<T>& source, Run run) {
  measureOnCopies(state, source, double(kWidth) * kHeight, run);
}

void planeKernel(benchmark::State& state, int includeCentre) {
  measure(state, photo().luma, [includeCentre](float* data) {
    PlaneImage<float> plane{data, kWidth * 4, {kWidth, kHeight}};
    const PlaneImage<float>* frames[1] = {&plane};
    const PlaneRect roi{kBorder, kBorder, kWidth - 2 * kBorder, kHeight - 2 * kBorder};
    const float weight = 1.0f;
    snSmoothPlane32f(frames, 1, &plane, &roi, 12.0f, 2.0f, &weight, includeCentre);
  });
}

void BM_PlaneClassic(benchmark::State& state) { planeKernel(state, 0); }
void BM_PlaneMean(benchmark::State& state) { planeKernel(state, 1); }

void BM_ImageRGB8uTwoPasses(benchmark::State& state) {
  measure(state, photo().rgb, [](uint8_t* data) {
    float thresholds[3] = {14, 14, 14};
    const float sigmas[3] = {1.5f, 1.5f, 1.5f};
    snSmoothImageRGB8u(data, kWidth, kHeight, kBorder, kBorder, kWidth - 2 * kBorder, kHeight - 2 * kBorder,
                       thresholds, sigmas, 1, 1.0f, 1.2f, 0.5f);
  });
}

#define SUSAN_BENCH(fn) \
  BENCHMARK(fn)->ArgName("busy")->Arg(0)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()
SUSAN_BENCH(BM_PlaneClassic);
SUSAN_BENCH(BM_PlaneMean);
SUSAN_BENCH(BM_ImageRGB8uTwoPasses);

}  // namespace
