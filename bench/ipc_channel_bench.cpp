// Creating and opening the pixel pair of the shared-memory channel, at photo sizes.
#include "ipc/vlipc.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

struct Folder {
  Folder() {
    char tmpl[] = "/tmp/vlipc_bench_XXXXXX";
    path = mkdtemp(tmpl);
    setenv("VL_IPC_DIR", (path + "/segments").c_str(), 1);
  }
  ~Folder() { (void)!std::system(("rm -rf '" + path + "'").c_str()); }
  std::string path;
};

std::uint64_t pixelCount(int megapixels) {
  const int width = 4000, height = megapixels * 250;
  return ipcPixelCount(height, ipcRowBytes(width, 2));
}

// Create (remove stale names, create, reserve, map, guard) and destroy, 16-bit pixels.
void BM_CreatePixelPair(benchmark::State& state) {
  Folder folder;
  const std::uint64_t n = pixelCount(int(state.range(0)));
  for (auto _ : state) {
    CVLIPC<unsigned char> rgb(IPCNameRgb, n);
    benchmark::DoNotOptimize(rgb.data);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations() * n));
}
BENCHMARK(BM_CreatePixelPair)->Arg(1)->Arg(12)->Arg(24)->Unit(benchmark::kMillisecond);

// Open and check an existing pair (the application's side), without touching the pixels.
void BM_OpenPixelPair(benchmark::State& state) {
  Folder folder;
  CVLIPC<unsigned char> rgb(IPCNameRgb, pixelCount(int(state.range(0))));
  for (auto _ : state) {
    CVLIPC<unsigned char> opened(IPCNameRgb, 0);
    benchmark::DoNotOptimize(opened.data);
    opened.dataObject.reset();  // keep the names for the next round
    opened.infoObject.reset();
  }
}
BENCHMARK(BM_OpenPixelPair)->Arg(24)->Unit(benchmark::kMicrosecond);

}  // namespace
