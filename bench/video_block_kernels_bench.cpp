// Per-block video kernels on a five-frame sequence made from a real photograph
// (coffee.png enlarged to 1920 x 1080 luma and chroma planes, frame k shifted by k x
// (2, -2) samples): the linear block motion search (32 x 32 blocks, ranges 4 and 4, two
// frames either side) and the reference-pair cost map with box smoothing for the
// candidate pair at the known motion, each run over every block of the frame in parallel
// chunks of block rows, as a multi-frame kernel does. Quiet and with 2 and 8 threads of
// the benchmark's own busy on other work (busy:N). Counters: MP_per_s; found (share of
// blocks whose search returned the true motion).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "busy_threads.h"
#include "foundation/parallel.h"
#include "noisy_photo.h"
#include "families/video/block_motion_search.h"
#include "families/video/candidate_cost_maps.h"

namespace {

constexpr int kW = 1920, kH = 1080, kMargin = 16, kBlock = 32, kN = 2, kVx = 2, kVy = -2;
constexpr int kBlocksX = (kW - 2 * kMargin) / kBlock, kBlocksY = (kH - 2 * kMargin) / kBlock;

struct Sequence {
  PlaneImage3<uint8_t> frames[2 * kN + 1];
  bool ok = false;
  Sequence() {
    const noisyphoto::Rgb coffee = noisyphoto::loadPhoto("coffee.png");
    if (coffee.empty()) return;
    const noisyphoto::Rgb large = noisyphoto::enlarge(coffee, 3.2);
    for (int k = -kN; k <= kN; ++k) {
      PlaneImage3<uint8_t>& f = frames[k + kN];
      allocPlaneImage3(&f, kW, kH);
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          // Frame k shows the photo moved by k x (kVx, kVy).
          const int sx = std::clamp(x - k * kVx + 8, 0, large.width - 1);
          const int sy = std::clamp(y - k * kVy + 8, 0, large.height - 1);
          const float r = 255 * large.p[0]->row(sy)[sx], g = 255 * large.p[1]->row(sy)[sx],
                      b = 255 * large.p[2]->row(sy)[sx];
          const float ycc[3] = {0.299f * r + 0.587f * g + 0.114f * b, 128 - 0.1687f * r - 0.3313f * g + 0.5f * b,
                                128 + 0.5f * r - 0.4187f * g - 0.0813f * b};
          for (int c = 0; c < 3; ++c) f.row(c, y)[x] = static_cast<uint8_t>(std::clamp(std::lround(ycc[c]), 0L, 255L));
        }
    }
    ok = true;
  }
  ~Sequence() {
    for (auto& f : frames) freePlaneImage3(&f);
  }
};

const Sequence& sequence() {
  static const Sequence s;
  return s;
}

template <class Block>
void overBlocks(benchmark::State& state, Block block) {
  if (!sequence().ok) {
    state.SkipWithError("coffee.png is not in the photo cache (scripts/install-deps.sh)");
    return;
  }
  BusyThreads busy(static_cast<int>(state.range(0)));
  std::atomic<long> found{0};
  for (auto _ : state) {
    found = 0;
    vl::parallelFor(kBlocksY, 2, [&](long r0, long r1) { found += block(static_cast<int>(r0), static_cast<int>(r1)); });
  }
  state.counters["MP_per_s"] = benchmark::Counter(double(kW) * kH / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["found"] = static_cast<double>(found.load()) / (kBlocksX * kBlocksY);
}

void BM_LinearMotionSearch(benchmark::State& state) {
  overBlocks(state, [](int r0, int r1) {
    long hits = 0;
    for (int by = r0; by < r1; ++by)
      for (int bx = 0; bx < kBlocksX; ++bx) {
        int dx = 0, dy = 0;
        searchMotionLinear8u(sequence().frames, kN, kMargin + bx * kBlock, kMargin + by * kBlock, {kBlock, kBlock}, 4,
                             4, &dx, &dy);
        hits += dx == kVx && dy == kVy;
      }
    return hits;
  });
}

void BM_ReferencePairCostBox(benchmark::State& state) {
  overBlocks(state, [](int r0, int r1) {
    PlaneImage<uint8_t> M, A, T;
    PlaneImage3<uint8_t> O;
    allocPlaneImage(&M, kBlock, kBlock);
    allocPlaneImage(&A, kBlock, kBlock);
    allocPlaneImage(&T, kBlock, kBlock);
    allocPlaneImage3(&O, kBlock, kBlock);
    long hits = 0;
    const auto& f = sequence().frames;
    for (int by = r0; by < r1; ++by)
      for (int bx = 0; bx < kBlocksX; ++bx) {
        const int x = kMargin + bx * kBlock, y = kMargin + by * kBlock;
        refPairCostMedBox2F8u(&f[kN], &f[kN - 1], &f[kN + 1], 64, 64, x, y, x - kVx, y - kVy, x + kVx, y + kVy, &M, &O,
                              &A, &T);
        hits += M.row(kBlock / 2)[kBlock / 2] < 8;  // the true motion costs (almost) nothing
      }
    freePlaneImage(&M);
    freePlaneImage(&A);
    freePlaneImage(&T);
    freePlaneImage3(&O);
    return hits;
  });
}

#define VIDEO_BENCH(fn) \
  BENCHMARK(fn)->ArgName("busy")->Arg(0)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()
VIDEO_BENCH(BM_LinearMotionSearch);
VIDEO_BENCH(BM_ReferencePairCostBox);

}  // namespace
