// Edge enhancement, unsharp masks and cored sharpening on one 1536 x 1536 plane.
#include <benchmark/benchmark.h>

#include <cmath>

#include "families/filters/edge_enhance.h"
#include "families/filters/gauss_sharpen.h"
#include "families/filters/unsharp_mask.h"

namespace {

// Times three filters on a synthetic pattern, which one function defines and a template scales to
// each pixel type. Every benchmark allocates and fills its plane before the timed loop, so the
// setup stays out of the measurement. Throughput is reported in pixels per second.
constexpr int kSize = 1536;

// The value stays within 0.2 to 0.9: scaled by 255 it reaches at most 229, by 30000 at most 27000,
// so neither overflows its pixel type.
double sample(int x, int y) {
  return 0.5 + 0.3 * std::sin(0.011 * x + 0.004 * y) * std::cos(0.017 * y) + 0.1 * ((x / 13 + y / 17) % 2);
}

template <class T>
void fill(PlaneImage<T>& p, double scale) {
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) p.row(y)[x] = static_cast<T>(scale * sample(x, y));
}

void BM_EnhEdgeApply(benchmark::State& state) {
  PlaneHolder<PlaneImage<float>> src, dst;
  allocPlaneImage(src.get(), kSize, kSize);
  fill(*src, 1.0);
  const double scale = state.range(0) ? 2.0 : 1.0;
  EnhEdge e(1.2f, 1.2f, 0.01f, scale, scale);
  e.edgeGain = 2.0f;
  for (auto _ : state) {
    e.apply(*src, *dst);
    // Makes the compiler treat memory as read here, so it can't drop the filter's writes as
    // unused.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kSize * kSize);
}
BENCHMARK(BM_EnhEdgeApply)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UnsharpMask8u(benchmark::State& state) {
  PlaneHolder<PlaneImage<uint8_t>> img;
  allocPlaneImage(img.get(), kSize, kSize);
  fill(*img, 255.0);
  planefilter::UnsharpWork<uint8_t> work;
  for (auto _ : state) {
    planefilter::unsharpMask8u(work, *img, 1.5f, static_cast<int>(state.range(0)));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kSize * kSize);
}
BENCHMARK(BM_UnsharpMask8u)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GaussSharpen16s(benchmark::State& state) {
  PlaneHolder<PlaneImage<int16_t>> img;
  allocPlaneImage(img.get(), kSize, kSize);
  fill(*img, 30000.0);
  const float sigma[2] = {1.5f, 1.5f};
  for (auto _ : state) {
    planefilter::gaussSharpen16s(*img, sigma, 1.5f, 20.0f, 1.0f);
    benchmark::ClobberMemory();
  }
  // The 64-bit iteration count comes first, so the whole product is 64-bit; at 2359296 pixels a
  // pass, an int would overflow after 910 iterations.
  state.SetItemsProcessed(state.iterations() * kSize * kSize);
}
BENCHMARK(BM_GaussSharpen16s)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
