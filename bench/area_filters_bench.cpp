// The max-tree area filters on a 1920 x 1080 photograph (coffee.png enlarged and
// cropped): the area opening of the 8-bit luminance (area 500), the alternating area
// filter of one float plane (area 500, three scales) and the three-plane simplification
// with a fractional toggle (area 500, toggle 1.5); quiet and with 2 and 8 threads of the
// benchmark's own busy on other work (busy:N). Counter: MP_per_s.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

#include "busy_threads.h"
#include "families/enhance/area_opening.h"
#include "families/enhance/morphology_filter.h"
#include "noisy_photo.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

struct Photo {
  noisyphoto::Rgb rgb;
  std::unique_ptr<GIMG<unsigned char>> grey;
  Photo() {
    const noisyphoto::Rgb coffee = noisyphoto::loadPhoto("coffee.png");
    if (coffee.empty()) return;
    rgb = noisyphoto::crop(noisyphoto::enlarge(coffee, 3.2), 0, 0, kWidth, kHeight);
    grey = std::make_unique<GIMG<unsigned char>>(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const float lum = 0.299f * rgb.p[0]->row(y)[x] + 0.587f * rgb.p[1]->row(y)[x] + 0.114f * rgb.p[2]->row(y)[x];
        grey->row(y)[x] = static_cast<unsigned char>(std::clamp(lum * 255.0f + 0.5f, 0.0f, 255.0f));
      }
  }
};

const Photo& photo() {
  static const Photo p;
  return p;
}

template <class Prepare, class Run>
void measure(benchmark::State& state, Prepare prepare, Run run) {
  if (!photo().grey) {
    state.SkipWithError("coffee.png is not in the photo cache (scripts/install-deps.sh)");
    return;
  }
  BusyThreads busy(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    prepare();
    state.ResumeTiming();
    run();
  }
  state.counters["MP_per_s"] =
      benchmark::Counter(kWidth * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_AreaOpening(benchmark::State& state) {
  GIMG<unsigned char> image(kWidth, kHeight);
  AreaOpening opening;
  opening.area = 500;
  measure(
      state,
      [&] {
        for (int y = 0; y < kHeight; ++y) std::copy_n(photo().grey->row(y), kWidth, image.row(y));
      },
      [&] { opening.apply(&image); });
}

void BM_AlternatingAreaFilter(benchmark::State& state) {
  noisyphoto::Plane plane;
  MorphologyFilter filter;
  measure(
      state, [&] { plane = noisyphoto::clonePlane(*photo().rgb.p[1]); },
      [&] { filter.alternatingAreaFilter(plane.get(), 500); });
}

void BM_Simplify(benchmark::State& state) {
  noisyphoto::Rgb planes;
  MorphologyFilter filter;
  measure(
      state, [&] { planes = noisyphoto::cloneRgb(photo().rgb); },
      [&] { filter.Simplify(planes.ptrs(), 500, 1.5f); });
}

#define AREA_BENCH(fn) \
  BENCHMARK(fn)->ArgName("busy")->Arg(0)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()
AREA_BENCH(BM_AreaOpening);
AREA_BENCH(BM_AlternatingAreaFilter);
AREA_BENCH(BM_Simplify);

}  // namespace
