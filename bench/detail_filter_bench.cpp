// The detail filter on a real photograph (coffee.png enlarged three times, 8-bit RGB):
// the least-squares smoother alone on one 256 x 256 block and on a 1024 x 1024 plane,
// the decomposition, and the full-size recombination with every control acting (with
// and without the deblurring of the fine layer).
// Quiet, and with half the machine's threads kept busy by other threads ("loaded").
//
// Counter: s_per_MP (seconds per megapixel of the photo or plane).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include "busy_threads.h"
#include "families/enhance/details.h"
#include "families/enhance/sparse_ls_smooth.h"
#include "noisy_photo.h"

using namespace noisyphoto;

namespace {

// The first benchmark argument picks the load: 0 gives zero busy threads, anything else half the
// hardware threads. The caller has to keep the returned pointer until its timing loop ends,
// because the load lasts only as long as the object.
std::unique_ptr<BusyThreads> loadFor(const benchmark::State& state) {
  return std::make_unique<BusyThreads>(state.range(0) ? static_cast<int>(std::thread::hardware_concurrency() / 2) : 0);
}

struct Photo {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
};

const Photo& photo() {
  // Built on the first call and kept, so loading and enlarging happen once per process. If the
  // photo can't be loaded, rgb stays empty, and the photo benchmarks test for that before using
  // it.
  static const Photo p = [] {
    Photo out;
    const Rgb src = loadPhoto("coffee.png");
    if (src.empty()) return out;
    const Rgb big = enlarge(src, 3.0);
    out.w = big.width;
    out.h = big.height;
    out.rgb.resize(3 * static_cast<std::size_t>(out.w) * out.h);
    // Turns three float planes into packed RGB rows of 3 * w bytes with no padding. Adding 0.5
    // rounds before the cast truncates: 0.5 becomes 128.0 and is stored as 128, while a value
    // above 1 is held at 255.
    for (int y = 0; y < out.h; ++y)
      for (int x = 0; x < out.w; ++x)
        for (int c = 0; c < 3; ++c)
          out.rgb[3 * (static_cast<std::size_t>(y) * out.w + x) + c] =
              static_cast<uint8_t>(std::clamp(big.p[c]->roiRow(y)[x] * 255.0f + 0.5f, 0.0f, 255.0f));
    return out;
  }();
  return p;
}

// Owner of a Details object's six bordered planes.
struct DetailPlanes {
  std::vector<int16_t> store;
  Details d;
  // Lays the six planes end to end in one buffer, each widened by kBorder on all four sides;
  // planes[k] points at the corner of the border, not at the first photo pixel. The pointers refer
  // to store, so store must not be resized afterwards.
  explicit DetailPlanes(const Photo& p) {
    const int stride = p.w + 2 * Details::kBorder, rows = p.h + 2 * Details::kBorder;
    store.resize(6 * static_cast<std::size_t>(stride) * rows);
    d.width = p.w;
    d.height = p.h;
    // In bytes, hence twice the stride, which counts int16_t samples.
    d.planeStep = 2 * stride;
    for (int k = 0; k < 6; ++k) d.planes[k] = store.data() + static_cast<std::size_t>(k) * stride * rows;
  }
  // The host image takes a writable pointer, so the const photo needs the cast. BM_Recombine
  // accepts only a result of 1 as success.
  int decompose(const Photo& p) {
    const float lambda[3] = {0.3f, 0.6f, 1.0f}, alpha[3] = {1.2f, 1.2f, 1.2f}, overlap[3] = {0.1f, 0.1f, 0.1f};
    return d.decompose(DetailCallbacks{}, DetailHostImage{1, const_cast<uint8_t*>(p.rgb.data()), 3 * p.w}, lambda,
                       alpha, 256, overlap);
  }
};

void fillPlane(GIMG<float>& g, unsigned seed) {
  for (int y = 0; y < g.roiHeight; ++y)
    for (int x = 0; x < g.roiWidth; ++x) {
      // Unsigned wrap-around makes this a repeatable hash of position and seed. Its top 24 bits
      // divided by 2^24 give noise from 0 up to 0.2, laid over a checkerboard of 37 x 53 cells at
      // 0 or 0.5; x = 37, y = 0 falls in a 0.5 cell.
      const unsigned h = ((static_cast<unsigned>(x) * 73856093u) ^ (static_cast<unsigned>(y) * 19349663u) ^ seed) * 2654435761u;
      g.roiRow(y)[x] = (x / 37 + y / 53) % 2 * 0.5f + 0.2f * static_cast<float>(h >> 8) / 16777216.0f;
    }
}

void BM_Smoother(benchmark::State& state) {
  const int side = static_cast<int>(state.range(1));
  GIMG<float> f(side, side), u(side, side), g(side, side);
  CSparseLSSmooth s;
  auto busy = loadFor(state);
  for (auto _ : state) {
    // smooth() receives writable pointers to all three planes, so they are refilled off the clock
    // and each iteration starts from equal data.
    state.PauseTiming();
    fillPlane(f, 1);
    fillPlane(u, 1);
    fillPlane(g, 1);
    state.ResumeTiming();
    s.smooth(&f, &u, &g, true, 30, 0.3f / 3.5f, 1.2f);
    benchmark::DoNotOptimize(u.roiRow(0)[0]);
  }
  // The value counts megapixels; kIsRate divides it by the time and kInvert turns that into
  // seconds per megapixel. At side 256 one iteration adds 0.065536.
  state.counters["s_per_MP"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * side * side / 1e6,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Smoother)->ArgNames({"loaded", "side"})->ArgsProduct({{0, 1}, {256, 1024}})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Decompose(benchmark::State& state) {
  const Photo& p = photo();
  if (p.rgb.empty()) return state.SkipWithError("photo not available");
  DetailPlanes planes(p);
  auto busy = loadFor(state);
  for (auto _ : state) benchmark::DoNotOptimize(planes.decompose(p));
  state.counters["s_per_MP"] = benchmark::Counter(static_cast<double>(state.iterations()) * p.w * p.h / 1e6,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// The count is fixed at three iterations instead of being left to the library.
BENCHMARK(BM_Decompose)->ArgName("loaded")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Recombine(benchmark::State& state) {
  const Photo& p = photo();
  if (p.rgb.empty()) return state.SkipWithError("photo not available");
  // Static, so the four argument combinations share one decomposition, made before any busy
  // threads start and outside the timing. The order matters: ready is computed from planes, and
  // both come after the check for a missing photo.
  static DetailPlanes planes(p);
  static const int ready = planes.decompose(p);
  if (ready != 1) return state.SkipWithError("decomposition failed");
  DetailLook look;
  look.detailGamma[0] = 0.3f;
  look.detailGain[0] = 0.5f;
  look.detailGain[1] = 0.3f;
  look.detailGain[2] = -0.2f;
  look.colourMix[0] = 0.2f;
  look.brightness = 0.1f;
  look.contrast = 0.2f;
  look.shadows = 0.3f;
  look.highlights = 0.2f;
  look.saturation = 0.2f;
  look.hueShift = 0.1f;
  look.deblurIterations = state.range(1) ? 10 : 0;
  look.deblurSigma = 1.0f;
  std::vector<uint8_t> out(p.rgb.size());
  auto busy = loadFor(state);
  for (auto _ : state)
    benchmark::DoNotOptimize(planes.d.procResult(DetailHostImage{1, out.data(), 3 * p.w}, {0, 0, p.w, p.h, 1}, look));
  state.counters["s_per_MP"] = benchmark::Counter(static_cast<double>(state.iterations()) * p.w * p.h / 1e6,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Recombine)
    ->ArgNames({"loaded", "deblur"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
