// One whole filter run through the stand-in host and the plug-in with the tests' fake
// application (which only inverts the pixels): what the plug-in's side of a run costs
// (segments, row copies in and out, starting and reaping the child) at photo sizes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "host/plugin_host.h"

namespace {

void BM_FilterRun(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1)), depth = int(state.range(2));
  char dir[] = "/tmp/vlplugin_bench_XXXXXX";
  if (!mkdtemp(dir)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  setenv("VL_IPC_DIR", (std::string(dir) + "/segments").c_str(), 1);
  setenv("VL_APP_PATH", VL_BENCH_FAKE_APP, 1);
  setenv("VL_FAKE_APP_MODE", "done", 1);
  unsetenv("VLTRACE");
  PluginHost host;
  std::string error;
  if (!host.load(VL_BENCH_PLUGIN, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  HostDocument doc = HostDocument::blank(w, h, depth);
  for (size_t i = 0; i < doc.pixels.size(); ++i) doc.pixels[i] = uint8_t(i * 31);
  HostRunOptions options;
  options.playAction = true;
  for (auto _ : state) {
    const HostRunResult r = host.run(doc, options);
    if (r.result != 0) state.SkipWithError("the run failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.pixels.size()));
  (void)!std::system((std::string("rm -rf ") + dir).c_str());
}
BENCHMARK(BM_FilterRun)
    ->Args({640, 480, 8})
    ->Args({3000, 2000, 8})
    ->Args({3000, 2000, 16})
    ->Args({6000, 4000, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
