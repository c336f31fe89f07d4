// Display conversion, ICC transform and preview auto-level on a 4000 x 3000 image, and
// the enlargement of a preview pass (the image reduced by 2 or 3) back to 4000 x 3000,
// quiet and with 2 and 8 busy threads.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "busy_threads.h"
#include "icc_profiles.h"
#include "vlisorbel30.h"

namespace {

constexpr int kW = 4000, kH = 3000;

// Owns the pixels that desc points to, so it must outlive every call given &desc.
struct Host {
  std::vector<uint8_t> bytes;
  VLPSImage desc{};
  explicit Host(int type, int w = kW, int h = kH) {
    const int sampleBytes = type == 3 ? 2 : 1;
    desc.pixelType = type;
    desc.width = w;
    desc.height = h;
    // Rounds the row down to a multiple of 16 bytes and adds 16, so there is always some padding:
    // 4000 pixels of type 1 take 12016 bytes, and 1333 pixels of type 3 take 8000.
    desc.rowBytes = w * 3 * sampleBytes / 16 * 16 + 16;
    bytes.resize(static_cast<size_t>(desc.rowBytes) * h);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>((i * 7919) >> 5);
    // Clears the top bit of each odd byte, the high half of a little-endian sample, which keeps
    // 16-bit values at or below 32767.
    if (type == 3)
      for (size_t i = 1; i < bytes.size(); i += 2) bytes[i] &= 0x7f;
    desc.data = bytes.data();
  }
};

void BM_Display(benchmark::State& state) {
  Host host(static_cast<int>(state.range(0)));
  // The scale arrives as a percentage because benchmark arguments are integers: 25 becomes 0.25
  // and a 1000 x 750 output.
  const float scale = static_cast<float>(state.range(1)) / 100.0f;
  const int w = static_cast<int>(kW * scale), h = static_cast<int>(kH * scale);
  std::vector<uint8_t> dst(static_cast<size_t>(w) * 4 * h);
  for (auto _ : state) benchmark::DoNotOptimize(PSImage2QImage(&host.desc, dst.data(), 4 * w, w, h, scale));
  // Counts source pixels whatever the output size, so the 25 percent run is rated on the full 12
  // megapixels.
  state.SetItemsProcessed(state.iterations() * int64_t(kW) * kH);
}
BENCHMARK(BM_Display)->Args({1, 100})->Args({3, 100})->Args({1, 25})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DisplayPreviewEnlarged(benchmark::State& state) {
  const int step = static_cast<int>(state.range(0));
  // The source shrinks by integer division, to 1333 x 1000 for step 3, and the step is then passed
  // as the scale.
  Host host(3, kW / step, kH / step);
  std::vector<uint8_t> dst(static_cast<size_t>(kW) * 4 * kH);
  BusyThreads busy(static_cast<int>(state.range(1)));
  for (auto _ : state)
    benchmark::DoNotOptimize(PSImage2QImage(&host.desc, dst.data(), 4 * kW, kW, kH, static_cast<float>(step)));
  // Here the count is of output pixels, not of the reduced source.
  state.SetItemsProcessed(state.iterations() * int64_t(kW) * kH);
}
BENCHMARK(BM_DisplayPreviewEnlarged)
    ->ArgNames({"step", "busy"})
    ->ArgsProduct({{2, 3}, {0, 2, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_DisplayIcc(benchmark::State& state) {
  Host host(1);
  const std::vector<uint8_t> profile = wideProfile();
  // The pair only points into profile, which must stay alive through the loop.
  const IccProfilePair pair{profile.data(), static_cast<int64_t>(profile.size()), nullptr, 0};
  std::vector<uint8_t> dst(static_cast<size_t>(kW) * 4 * kH);
  for (auto _ : state)
    benchmark::DoNotOptimize(PSImageICC2QImage(&pair, &host.desc, dst.data(), 4 * kW, kW, kH, 1.0f));
  state.SetItemsProcessed(state.iterations() * int64_t(kW) * kH);
}
BENCHMARK(BM_DisplayIcc)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AutoLevel(benchmark::State& state) {
  std::vector<uint8_t> rgb(static_cast<size_t>(kW) * 3 * kH);
  const int view = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    // Refilled off the clock with values 0 to 60, since the call is given a writable buffer and
    // each iteration should see the same input.
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i % 61);
    state.ResumeTiming();
    benchmark::DoNotOptimize(vlRGB2YCbCrAutoLevel(rgb.data(), 3 * kW, kW, kH, view, 100));
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kW) * kH);
}
BENCHMARK(BM_AutoLevel)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
