// Host pixel conversions and base conversions on a 2048 x 2048 image.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "foundation/base_conversions.h"
#include "foundation/borders.h"
#include "foundation/host_pixels.h"

namespace {

constexpr int kW = 2048, kH = 2048;

// Builds a tightly packed image: a row is exactly kW pixels, with no padding. The i * 7 part alone
// repeats every 256 bytes, which divides the row length, so every row would be alike; i >> 11
// shifts the pattern. With 3-byte pixels a row is 6144 bytes, and its second row starts at 6144 *
// 7 + 3, which is 3 in a byte, where the first starts at 0.
std::vector<uint8_t> hostImage(int type) {
  const int step = kW * pixelTypePixelBytes(type);
  std::vector<uint8_t> bytes(static_cast<size_t>(step) * kH);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + (i >> 11));
  // The odd byte is the high one on a little-endian machine, so clearing its top bit caps a sample
  // at 0x7fff.
  if (pixelTypeSampleBytes(type) == 2)
    for (size_t i = 1; i < bytes.size(); i += 2) bytes[i] &= 0x7f;  // 16-bit samples below 32768
  return bytes;
}

void importImage(benchmark::State& state) {
  const int type = static_cast<int>(state.range(0));
  const auto host = hostImage(type);
  IMG3<float> img(kW, kH);
  for (auto _ : state) importHostImage3f(type, host.data(), kW * pixelTypePixelBytes(type), 0, 0, &img);
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(importImage)->Arg(1)->Arg(3)->Arg(5)->Arg(6)->Unit(benchmark::kMillisecond);

void exportImage(benchmark::State& state) {
  const int type = static_cast<int>(state.range(0));
  auto host = hostImage(type);
  const int step = kW * pixelTypePixelBytes(type);
  IMG3<float> img(kW, kH);
  // The refill of img is kept out of the time. It reads the buffer the previous pass exported
  // into, so only the first pass sees the generated pattern.
  for (auto _ : state) {
    state.PauseTiming();
    importHostImage3f(type, host.data(), step, 0, 0, &img);
    state.ResumeTiming();
    exportImage3f(&img, type, host.data(), step);
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(exportImage)->Arg(1)->Arg(3)->Arg(5)->Arg(6)->Unit(benchmark::kMillisecond);

void importPlanes(benchmark::State& state) {
  const auto host = hostImage(1);
  std::unique_ptr<GIMG<float>> owned[3];
  GIMG<float>* planes[3];
  // owned keeps the planes alive; the raw pointers are only the form the call takes.
  for (int c = 0; c < 3; ++c) planes[c] = (owned[c] = std::make_unique<GIMG<float>>(kW, kH)).get();
  for (auto _ : state) importPlanes3f(1, host.data(), kW * 3, planes);
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(importPlanes)->Unit(benchmark::kMillisecond);

void rgbToYuvAndBack(benchmark::State& state) {
  auto host = hostImage(1);
  std::unique_ptr<GIMG<short>> owned[3];
  GIMG<short>* planes[3];
  for (int c = 0; c < 3; ++c) planes[c] = (owned[c] = std::make_unique<GIMG<short>>(kW, kH)).get();
  // Both directions are timed together, and host is source and destination, so each pass starts
  // from the previous result.
  for (auto _ : state) {
    vlRGBToYUV(host.data(), kW * 3, kW, kH, planes);
    vlYUVToRGB(planes, host.data(), kW * 3, kW, kH);
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(rgbToYuvAndBack)->Unit(benchmark::kMillisecond);

void padReplicateBlock(benchmark::State& state) {
  GIMG<float> block(1024, 1024);
  for (auto _ : state) padReplicate(&block, 0, 0, 200, 200);
}
BENCHMARK(padReplicateBlock)->Unit(benchmark::kMicrosecond);

}  // namespace
