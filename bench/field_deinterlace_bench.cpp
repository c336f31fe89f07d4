// Field deinterlacing on fields of a real photograph moving by a known velocity
// (coffee.png enlarged 3.4x, 1920 x 540 fields of 1080-line frames, moving 3 columns and
// 2 frame lines per field time). Single kernel calls on one tile (the five-field YCbCr
// kernel with the settings of the tiled driver, the nine-field and the direct five-field
// kernels), and a whole field through the five-field YCbCr kernel in tiles run by the
// engine's parallel helper as a driver does; quiet and with 2 or 8 threads of the
// benchmark's own busy on other work (busy:N). Counter: MP_per_s of rebuilt output.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "busy_threads.h"
#include "foundation/parallel.h"
#include "interlaced_photo.h"
#include "families/video/block_arith.h"
#include "families/video/five_field_direct_deinterlace.h"
#include "families/video/five_field_ycbcr_deinterlace.h"
#include "families/video/nine_field_deinterlace.h"

namespace {

constexpr int kFieldW = 1920, kFieldH = 540;

const InterlacedPhoto& clip() {
  static const InterlacedPhoto c("coffee.png", kFieldW, kFieldH, 3, 2, 40, 40, 3.4);
  return c;
}

// The w x h window at (x, y) of every field t = -4..4 (index t + 4), as private copies.
struct Windows {
  std::unique_ptr<OwnedPlanes3<uint8_t>> f[9];
  Windows(int x, int y, int w, int h) {
    for (int t = -4; t <= 4; ++t) {
      f[t + 4] = std::make_unique<OwnedPlanes3<uint8_t>>(w, h);
      const PlaneImage3<uint8_t>* src = clip().field(t);
      for (int c = 0; c < 3; ++c)
        vblock::copy<uint8_t>({w, h}, vblock::at(src, c, x, y), vblock::at(&f[t + 4]->rec, c));
    }
  }
  const PlaneImage3<uint8_t>* operator()(int t) const { return &f[t + 4]->rec; }
};

int fiveFieldYCbCr(const Windows& in, DeinterlacedOutputs& out) {
  const float sigmas[2] = {4.0f, 4.0f};
  return srDeinterlace5YCbCr(in(0), in(-1), in(-2), in(-3), in(-4), in(1), in(2), in(3), in(4), &out.own.rec,
                             &out.missing.rec, 2, sigmas, 0, 6.0f, 0.05f, 1.0f, 0.62f);
}

template <class Run>
void measure(benchmark::State& state, double pixels, Run run) {
  if (clip().empty()) {
    state.SkipWithError("coffee.png is not in the photo cache (scripts/install-deps.sh)");
    return;
  }
  BusyThreads busy(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(run());
  state.counters["MP_per_s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// One tile of 256 x 160 rebuilt pixels and the kernel's margins.
void BM_FiveFieldYCbCrTile(benchmark::State& state) {
  const Windows in(400, 200, 256 + 64, 160 + 64);
  DeinterlacedOutputs out(256 + 64, 160 + 64);
  measure(state, 256.0 * 160, [&] { return fiveFieldYCbCr(in, out); });
}

void BM_NineFieldTile(benchmark::State& state) {
  const Windows in(400, 200, 256 + 56, 160 + 36);
  DeinterlacedOutputs out(256 + 56, 160 + 36);
  measure(state, 256.0 * 160, [&] {
    return sr_DI9YFieldYCbCr(in(0), in(-1), in(-2), in(-3), in(-4), in(1), 2.0f, 6.0f, 1.0f, 0.05f, in(2), in(3),
                             in(4), &out.own.rec, &out.missing.rec, 0, 2);
  });
}

void BM_DirectFiveFieldTile(benchmark::State& state) {
  const Windows in(400, 200, 256 + 40, 160 + 28);
  DeinterlacedOutputs out(256 + 40, 160 + 28);
  measure(state, 256.0 * 160, [&] {
    return sr_DI5YFieldYCbCr(in(0), in(-1), in(-2), in(1), in(2), &out.own.rec, 2.0f, 6.0f, 1.0f, 0.05f,
                             &out.missing.rec, 0, 0);
  });
}

// The whole field's inner region in tiles of 256 x 160 rebuilt pixels, each tile's
// windows copied out, deinterlaced and its missing lines written back, one tile a chunk.
void BM_FiveFieldYCbCrField(benchmark::State& state) {
  constexpr int kTileW = 256, kTileH = 160;
  const int cols = (kFieldW - 64) / kTileW, rows = (kFieldH - 64) / kTileH;
  OwnedPlanes3<uint8_t> missing(kFieldW, kFieldH);
  measure(state, double(cols) * kTileW * rows * kTileH, [&] {
    vl::parallelFor(cols * rows, 1, [&](long begin, long end) {
      for (long k = begin; k < end; ++k) {
        const int x = 32 + static_cast<int>(k % cols) * kTileW, y = 32 + static_cast<int>(k / cols) * kTileH;
        const Windows in(x - 32, y - 32, kTileW + 64, kTileH + 64);
        DeinterlacedOutputs out(kTileW + 64, kTileH + 64);
        fiveFieldYCbCr(in, out);
        for (int c = 0; c < 3; ++c)
          vblock::copy<uint8_t>({kTileW, kTileH}, vblock::at(&out.missing.rec, c, 32, 32),
                                vblock::at(&missing.rec, c, x, y));
      }
    });
    return missing.at(0, 100, 100);
  });
}

BENCHMARK(BM_FiveFieldYCbCrTile)->ArgName("busy")->Arg(0)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NineFieldTile)->ArgName("busy")->Arg(0)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DirectFiveFieldTile)->ArgName("busy")->Arg(0)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FiveFieldYCbCrField)
    ->ArgName("busy")
    ->Arg(0)
    ->Arg(2)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
