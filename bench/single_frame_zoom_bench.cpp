// Single-frame 2x zoom of a 960 x 540 frame (coffee.png enlarged 1.6x and cropped) to
// 1920 x 1080: the 8-bit kernel on YCbCr planes (four phases, two refinement passes each,
// clamped twice) and the in-place RGB8 front end around it, quiet and with 2 and 8
// threads of the benchmark's own busy on other work (busy:N). Counter: MP_per_s of output pixels.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "busy_copy_run.h"
#include "noisy_photo.h"
#include "families/video/frame_layout.h"
#include "families/video/single_frame_zoom.h"
#include "families/video/single_frame_zoom_rgb_front.h"

namespace {

constexpr int kW = 960, kH = 540;
const float kSigma[4] = {12, 12, 12, 12};
const float kLevel[4] = {0.5f, 0.5f, 0.5f, 0.5f};

// The 2x buffer with the photo in its top-left quarter.
const std::vector<uint8_t>& buffer() {
  static const std::vector<uint8_t> buf = [] {
    std::vector<uint8_t> b;
    const noisyphoto::Rgb coffee = noisyphoto::loadPhoto("coffee.png");
    if (coffee.empty()) return b;
    const noisyphoto::Rgb large = noisyphoto::enlarge(coffee, 1.6);
    b.assign(static_cast<std::size_t>(3) * 4 * kW * kH, 0);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        for (int c = 0; c < 3; ++c)
          b[(static_cast<std::size_t>(y) * 2 * kW + x) * 3 + c] =
              static_cast<uint8_t>(std::clamp(255.0f * large.p[c]->row(y)[x], 0.0f, 255.0f) + 0.5f);
    return b;
  }();
  return buf;
}

void BM_Kernel8u(benchmark::State& state) {
  const std::vector<uint8_t>& buf = buffer();
  if (buf.empty()) {
    state.SkipWithError("coffee.png is not in the photo cache (scripts/install-deps.sh)");
    return;
  }
  PlaneHolder<PlaneImage3<uint8_t>> src, p00, p10, p01, p11;
  allocPlaneImage3(src.get(), kW, kH);
  rgb8ToYCbCrPlanes(buf.data(), 6 * kW, kW, kH, src.get(), nullptr);
  for (auto* p : {p00.get(), p10.get(), p01.get(), p11.get()}) allocPlaneImage3(p, kW, kH);
  BusyThreads busy(static_cast<int>(state.range(0)));
  for (auto _ : state)
    zoom2XKernel8u(src.get(), p00.get(), p10.get(), p01.get(), p11.get(), kSigma, kLevel, 1);
  state.counters["MP_per_s"] = benchmark::Counter(4.0 * kW * kH / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_FrontRGB8(benchmark::State& state) {
  measureOnCopies(state, buffer(), 4.0 * kW * kH, [](uint8_t* data) {
    zoom2XFrontRGB8(data, 2 * kW, 2 * kH, kSigma, kLevel, 1, 1.0f, 1.0f, 1.0f, 0);
  });
}

#define ZOOM_BENCH(fn) \
  BENCHMARK(fn)->ArgName("busy")->Arg(0)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()
ZOOM_BENCH(BM_Kernel8u);
ZOOM_BENCH(BM_FrontRGB8);

}  // namespace
