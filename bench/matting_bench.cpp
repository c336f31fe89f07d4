// Closed-form alpha matting of a photograph (coffee.png enlarged 2x to 800 x 1200) with a
// synthetic trimap: an ellipse of known foreground on known background with an unknown
// band 12 pixels wide along its outline, about 30,000 unknown pixels. The trimap driver
// with the sparse direct solve (the default) and with conjugate gradients; quiet and
// with 2 and 8 threads of the benchmark's own busy on other work (busy:N). Counter:
// unknown pixels a second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "busy_threads.h"
#include "families/enhance/matting_solver.h"
#include "noisy_photo.h"

namespace {

struct Scene {
  int width = 0, height = 0, unknown = 0;
  std::vector<uint8_t> planes, trimap;
  Scene() {
    const noisyphoto::Rgb coffee = noisyphoto::loadPhoto("coffee.png");
    if (coffee.empty()) return;
    const noisyphoto::Rgb large = noisyphoto::enlarge(coffee, 2.0);
    width = large.width;
    height = large.height;
    const std::size_t n = static_cast<std::size_t>(width) * height;
    planes.resize(3 * n);
    trimap.resize(n);
    for (int c = 0; c < 3; ++c)
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
          planes[c * n + static_cast<std::size_t>(y) * width + x] =
              static_cast<uint8_t>(std::clamp(large.p[c]->row(y)[x] * 255.0f + 0.5f, 0.0f, 255.0f));
    const double cx = 0.5 * width, cy = 0.45 * height, rx = 0.33 * width, ry = 0.3 * height;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        // Distance from the outline, roughly in pixels.
        const double r = std::hypot((x - cx) / rx, (y - cy) / ry);
        const double d = (r - 1.0) * std::min(rx, ry);
        uint8_t v = d < -6 ? 255 : d > 6 ? 0 : 128;
        trimap[static_cast<std::size_t>(y) * width + x] = v;
        unknown += v == 128;
      }
  }
};

const Scene& scene() {
  static const Scene s;
  return s;
}

void matte(benchmark::State& state, bool direct) {
  const Scene& s = scene();
  if (s.planes.empty()) {
    state.SkipWithError("coffee.png is not in the photo cache (scripts/install-deps.sh)");
    return;
  }
  const std::size_t n = static_cast<std::size_t>(s.width) * s.height;
  const uint8_t* planes[3] = {s.planes.data(), s.planes.data() + n, s.planes.data() + 2 * n};
  std::vector<uint8_t> trimap = s.trimap;
  BusyThreads busy(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    trimap = s.trimap;
    state.ResumeTiming();
    CMattingSolver solver;
    solver.useDirect = direct;
    GIMG<uint8_t> map(s.width, s.height, trimap.data(), s.width);
    if (solver.matteFromTrimap8u(planes, s.width, s.width, s.height, &map) != 0) {
      state.SkipWithError("the matte was not solved");
      return;
    }
  }
  state.counters["unknown_px_per_s"] =
      benchmark::Counter(s.unknown, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_MatteTrimapDirect(benchmark::State& state) { matte(state, true); }
void BM_MatteTrimapConjugateGradients(benchmark::State& state) { matte(state, false); }

#define MATTING_BENCH(fn) \
  BENCHMARK(fn)->ArgName("busy")->Arg(0)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()
MATTING_BENCH(BM_MatteTrimapDirect);
MATTING_BENCH(BM_MatteTrimapConjugateGradients);

}  // namespace
