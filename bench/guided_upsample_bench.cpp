// The guided 2x upsampler into a 1920 x 1080 output from a 960 x 540 plane (coffee.png
// enlarged and cropped; the low plane is its luma at half size): the mask pyramid's use
// (8-bit, three colour guides, sigma 9), the detail pyramid's use (unsigned 16-bit, one
// luma guide, sigma 1024) and the float member (three guides); quiet and with 2 and 8
// threads of the benchmark's own busy on other work (busy:N). Counter: MP_per_s of output.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "busy_threads.h"
#include "families/enhance/guided_upsample_2x.h"
#include "noisy_photo.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

template <class T>
using Owned = std::unique_ptr<GIMG<T>>;

// Guides: R, G, B and luma at full size; low: the luma at half size; samples scaled.
template <class T>
struct Planes {
  std::vector<Owned<T>> guides;
  Owned<T> low, high;
  explicit Planes(float scale) {
    const noisyphoto::Rgb coffee = noisyphoto::loadPhoto("coffee.png");
    if (coffee.empty()) return;
    const noisyphoto::Rgb large = noisyphoto::crop(noisyphoto::enlarge(coffee, 3.2), 0, 0, kWidth, kHeight);
    const noisyphoto::Plane luma = noisyphoto::lumaOf(large);
    const GIMG<float>* sources[4] = {large.p[0].get(), large.p[1].get(), large.p[2].get(), luma.get()};
    for (const GIMG<float>* src : sources) {
      guides.push_back(std::make_unique<GIMG<T>>(kWidth, kHeight));
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) guides.back()->row(y)[x] = static_cast<T>(std::clamp(src->row(y)[x], 0.0f, 1.0f) * scale);
    }
    low = std::make_unique<GIMG<T>>(kWidth / 2, kHeight / 2);
    for (int y = 0; y < kHeight / 2; ++y)
      for (int x = 0; x < kWidth / 2; ++x) low->row(y)[x] = guides[3]->row(2 * y)[2 * x];
    high = std::make_unique<GIMG<T>>(kWidth, kHeight);
  }
};

template <class T>
void measure(benchmark::State& state, float scale, std::vector<int> guideIndex, float sigma) {
  static Planes<T> planes(scale);
  if (!planes.low) {
    state.SkipWithError("coffee.png is not in the photo cache (scripts/install-deps.sh)");
    return;
  }
  GIMG<T>* low[] = {planes.low.get()};
  GIMG<T>* high[] = {planes.high.get()};
  std::vector<GIMG<T>*> guides;
  for (int g : guideIndex) guides.push_back(planes.guides[g].get());
  BusyThreads busy(static_cast<int>(state.range(0)));
  for (auto _ : state)
    CUpSampleVL2X(low, high, 1, guides.data(), static_cast<int>(guides.size()), sigma);
  state.counters["MP_per_s"] =
      benchmark::Counter(kWidth * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Upsample8uThreeGuides(benchmark::State& state) { measure<unsigned char>(state, 255, {0, 1, 2}, 9.0f); }
void BM_Upsample16uOneGuide(benchmark::State& state) { measure<unsigned short>(state, 32768, {3}, 1024.0f); }
void BM_Upsample32fThreeGuides(benchmark::State& state) { measure<float>(state, 255, {0, 1, 2}, 9.0f); }

#define UPSAMPLE_BENCH(fn) \
  BENCHMARK(fn)->ArgName("busy")->Arg(0)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()
UPSAMPLE_BENCH(BM_Upsample8uThreeGuides);
UPSAMPLE_BENCH(BM_Upsample16uOneGuide);
UPSAMPLE_BENCH(BM_Upsample32fThreeGuides);

}  // namespace
