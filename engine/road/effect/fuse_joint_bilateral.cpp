#include "road/effect/fuse_joint_bilateral.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "foundation/band_schedule.h"
#include "foundation/errors.h"
#include "foundation/kernel_clones.h"
#include "foundation/parallel.h"
#include "foundation/stage_times.h"
#include "foundation/thread_scratch.h"
#include "road/effect/chunked_separable.h"
#include "road/effect/memory_limit.h"
#include "road/effect/release_steps.h"

namespace {

struct FusionDetailRows;  // the rows of H a band's energy reads, per thread
struct FusionEnergyRows;  // the rows of T a band's weights read, per thread
struct FusionSpreadRows;  // the rows of R a band's weights read, per thread
struct FusionWeightRows;  // a band's detail weights, per thread
struct FusionTable;       // a band's row pointers for the column blurs, per thread

// The Gaussian filter object's blur (CGaussFilter::apply) as chunked passes.
ChunkedSeparable<float> passesOf(const CGaussFilter& f, int w, int h) { return {f.kernel, f.length, w, h}; }

// Throws 102 (out of memory) unless `ok`.
void check(bool ok) {
  if (!ok) throw static_cast<int>(kErrOutOfMemory);
}

// The per-pixel steps of the blend, built for AVX-512, AVX2 and the baseline processor
// (the same operations, no fused multiply-add in any).

// d := ((d - v) k)^2 along one row.
VL_KERNEL_CLONES void energyRow(float* __restrict d, const float* __restrict v,
                                int w, float k) {
  for (int x = 0; x < w; ++x) {
    const float e = (d[x] - v[x]) * k;
    d[x] = e * e;
  }
}

// One row of guide g's share: W := wt + 1e-9, Wsum (+)= W and acc[c] (+)= s[c] W; the
// last guide writes out[c] := (acc[c] + s[c] W) / Wsum instead.
VL_KERNEL_CLONES void blendRow(int g, float* __restrict wt, float* __restrict sum,
                               const float* const s[3], float* const acc[3],
                               float* const out[3], int w) {
  for (int x = 0; x < w; ++x) wt[x] += 1e-9f;
  if (g == 0) {
    std::memcpy(sum, wt, sizeof(float) * w);
  } else {
    for (int x = 0; x < w; ++x) sum[x] += wt[x];
  }
  for (int ch = 0; ch < 3; ++ch) {
    const float* __restrict sc = s[ch];
    float* __restrict a = acc[ch];
    if (g == 0) {
      for (int x = 0; x < w; ++x) a[x] = sc[x] * wt[x];
    } else if (g == 1) {
      for (int x = 0; x < w; ++x) a[x] += sc[x] * wt[x];
    } else {
      float* __restrict o = out[ch];
      for (int x = 0; x < w; ++x) o[x] = (a[x] + sc[x] * wt[x]) / sum[x];
    }
  }
}

// blendRow of the three guides at once for channel c of one row: the same sums in the
// same order, without the running sums' rows.
VL_KERNEL_CLONES void blendRow3(const float* const wt[3], const float* const s[3],
                                float* __restrict out, int w) {
  const float* __restrict w0 = wt[0];
  const float* __restrict w1 = wt[1];
  const float* __restrict w2 = wt[2];
  const float* __restrict s0 = s[0];
  const float* __restrict s1 = s[1];
  const float* __restrict s2 = s[2];
  for (int x = 0; x < w; ++x) {
    const float W0 = w0[x] + 1e-9f, W1 = w1[x] + 1e-9f, W2 = w2[x] + 1e-9f;
    const float sum = W0 + W1 + W2;
    out[x] = (s0[x] * W0 + s1[x] * W1 + s2[x] * W2) / sum;
  }
}

// Rows of a band of the blend: a few chunks, so that the rows of H, T and R it makes
// again for its neighbours' column blurs are a small share of its own.
constexpr int kBlendRows = 2 * kChunkRows;

// The rows [*first, *end) of an h-row plane that a column blur of `length` taps reads
// for rows [r0, r1) (mirrored at the plane's edges, as ChunkedSeparable::columns).
void rowsRead(int length, int r0, int r1, int h, int* first, int* end) {
  const int top = (length - 1) / 2;
  *first = h;
  *end = 0;
  for (int e = 0; e < r1 - r0 + length - 1; ++e) {
    const int y = prim::borderIndex(r0 + e - top, h, prim::kBorderMirrorR);
    *first = std::min(*first, y);
    *end = std::max(*end, y + 1);
  }
}

// The bilateral filters of guides g0 .. g0 + n - 1 (filtered side by side), their detail
// weights and their shares of the blend, each step over the guides in order:
//   S_g := the tile filtered by guide g's grid, in strips of rows, each strip with its own
//          slabs of the grid (Bands);
//   T := ((H blurred along columns) - S_g[g]) k)^2, with H := S_g[g] blurred along rows
//          by G_s, and R := T blurred along rows by G7;
//   W := (R blurred along columns) + 1e-9,
// and, row by row as W is made: Wsum (+)= W and acc[c] (+)= S_g[c] W; the last guide
// writes acc[c] / Wsum into the tile. These in bands of kBlendRows rows: a band makes
// the rows of H, T and R its column blurs read, its neighbours' too (made the same way
// whoever makes them), so none of them outlives the band.
// The strips and the bands are the steps of one band schedule: a band waits for the
// strips of the rows of S_g[g] it reads. A strip's grid reads the tile's rows beyond its
// own (the slabs it shares with its neighbours): the band that writes the tile also
// waits for every strip that reads its rows, so that no strip reads a row the band has
// written. Each band is filtered by the same steps in the same order whoever runs it,
// and the strips may follow the team size: every row comes out the same whatever the cut.
// Throws 102 when a pass found no memory for its rows.
void filterAndBlend(FusionWork& im, int g0, int n, const BilateralFilterCn::Bands* const* filters,
                    const ChannelWeights3& k, GIMG<float>* const planes[3], int w, int h, int spatialSample) {
  const vl::StageTimer timer(vl::Stage::kFusion);
  const ChunkedSeparable<float> spread = passesOf(im.spreadGauss, w, h);
  int longest = spread.length;
  for (int i = 0; i < n; ++i) longest = std::max(longest, im.guided[i].detailGauss.length);
  const long bands = (h + kChunkRows - 1) / kChunkRows;
  const long blendBands = (h + kBlendRows - 1) / kBlendRows;
  const std::size_t tableRows = static_cast<std::size_t>(kChunkRows + longest);
  // The rows of T and R a band makes, and of H.
  const std::size_t energyFloats = static_cast<std::size_t>(kBlendRows + spread.length - 1) * w;
  const std::size_t detailFloats = static_cast<std::size_t>(kBlendRows + spread.length + longest - 2) * w;
  const std::size_t bandFloats = static_cast<std::size_t>(kBlendRows) * w;
  const int rowBytes = w * static_cast<int>(sizeof(float));
  const auto rowsOfBand = [h](long b, int* r0, int* r1) {
    *r0 = static_cast<int>(b) * kBlendRows;
    *r1 = std::min(h, *r0 + kBlendRows);
  };
  // Strips of whole chunks of rows: about four filtering tasks (a strip for a guide) a
  // thread, so that a tile's small team ends its strips close together and each band's
  // blend follows soon after the strips it reads, while those rows are still in the
  // caches; and at least four cells of rows (the slabs a strip shares with its neighbours
  // cost a few cells' splat and blur).
  const long tasksWanted = std::max(1L, 4L * vl::parallelThreads() / n);
  const long stripBands = std::max(vl::chunkCount(bands, tasksWanted),
                                   vl::chunkCount(4L * spatialSample, kChunkRows));
  const long strips = vl::chunkCount(bands, stripBands);
  const auto rowsOfStrip = [&](long strip, int* r0, int* r1) {
    *r0 = static_cast<int>(strip * stripBands) * kChunkRows;
    *r1 = std::min(h, static_cast<int>(std::min(bands, (strip + 1) * stripBands)) * kChunkRows);
  };
  const auto stripOfRow = [&](int y) { return static_cast<long>(y / kChunkRows) / stripBands; };
  std::size_t stripFloats = 0;
  for (int i = 0; i < n; ++i)
    stripFloats = std::max(stripFloats, BilateralFilterCn::Bands::memoryFloats(im.guided[i].grid.shape(), 3));
  // A thread holds one block while it runs a strip. A tile filtered beside others has a
  // team that grows as the other lanes end (their threads join it), each joiner with a
  // block of its own. Under a memory limit (memory_limit.h), or when blocks are large
  // (fine range samples make blocks of several MB), it keeps its blocks within
  // kStripBytesBesideOthers instead, so that the walk's memory does not grow with the
  // range sampling and the team; the rows come out the same.
  int threads = vl::parallelThreads();
  int mostThreads = 0;  // the parallel helper's own bound
  const bool largeBlocks = stripFloats * sizeof(float) > kLargeStripBlockBytes;
  if (!im.guidesSideBySide && (largeBlocks || memoryLimited())) {
    const std::size_t blocks = std::max<std::size_t>(1, kStripBytesBesideOthers / (stripFloats * sizeof(float)));
    threads = mostThreads = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(threads), blocks));
  }
  im.blocks().reserve(stripFloats, static_cast<int>(std::min<long>(strips * n, threads)));

  // Task t: strip t / n filtered by guide t % n, S_g.
  const auto filter = [&](long t) {
    struct Held {
      FusionWork::StripBlocks& from;
      float* block;
      ~Held() { from.give(block); }
    } held{im.blocks(), im.blocks().take()};
    const int i = static_cast<int>(t % n);
    int r0, r1;
    rowsOfStrip(t / n, &r0, &r1);
    filters[i]->run(r0, r1, held.block);
  };
  // W of guide g0 + i for rows [r0, r1), into `weights` (a row every w floats).
  const auto weightsOf = [&](int i, int r0, int r1, float* weights) {
    const float** table = vl::threadScratch<FusionTable, const float*>(tableRows);
    float* detail = vl::threadScratch<FusionDetailRows>(detailFloats);
    float* energy = vl::threadScratch<FusionEnergyRows>(energyFloats);
    float* spreadRows = vl::threadScratch<FusionSpreadRows>(energyFloats);
    const FusionWork::Guided& side = im.guided[i];
    const GIMG<float>& guide = *side.s[g0 + i];
    const float gain = k.w[g0 + i];
    const ChunkedSeparable<float> low = passesOf(side.detailGauss, w, h);
    int e0, e1, d0, d1;
    rowsRead(spread.length, r0, r1, h, &e0, &e1);  // of T and R
    rowsRead(low.length, e0, e1, h, &d0, &d1);     // of H
    for (int y = d0; y < d1; y += kChunkRows)
      check(low.rows(PlaneRows<const float>{guide.row(y), guide.step},
                     PlaneRows<float>{detail + static_cast<std::size_t>(y - d0) * w, rowBytes}, 0,
                     std::min(d1 - y, kChunkRows)));
    for (int y = e0; y < e1; y += kChunkRows) {
      const int y1 = std::min(e1, y + kChunkRows);
      float* t = energy + static_cast<std::size_t>(y - e0) * w;
      check(low.columns(PlaneRows<const float>{detail, rowBytes}, t, rowBytes, y, y1, table, d0));
      for (int r = y; r < y1; ++r) energyRow(t + static_cast<std::size_t>(r - y) * w, guide.row(r), w, gain);
      check(spread.rows(PlaneRows<const float>{t, rowBytes},
                        PlaneRows<float>{spreadRows + static_cast<std::size_t>(y - e0) * w, rowBytes}, 0, y1 - y));
    }
    for (int y = r0; y < r1; y += kChunkRows)
      check(spread.columns(PlaneRows<const float>{spreadRows, rowBytes}, weights + static_cast<std::size_t>(y - r0) * w,
                           rowBytes, y, std::min(r1, y + kChunkRows), table, e0));
  };
  // Band b's weights and its share of the blend (with the three guides side by side, the
  // whole blend).
  const auto blend = [&](long b) {
    int r0, r1;
    rowsOfBand(b, &r0, &r1);
    if (n == 3) {
      float* weights = vl::threadScratch<FusionWeightRows>(3 * bandFloats);
      for (int i = 0; i < 3; ++i) weightsOf(i, r0, r1, weights + i * bandFloats);
      for (int y = r0; y < r1; ++y) {
        const std::size_t at = static_cast<std::size_t>(y - r0) * w;
        const float* const wt[3] = {weights + at, weights + bandFloats + at, weights + 2 * bandFloats + at};
        for (int c = 0; c < 3; ++c) {
          const float* const s[3] = {im.guided[0].s[c]->row(y), im.guided[1].s[c]->row(y), im.guided[2].s[c]->row(y)};
          blendRow3(wt, s, planes[c]->row(y), w);
        }
      }
      return;
    }
    float* weights = vl::threadScratch<FusionWeightRows>(bandFloats);
    for (int i = 0; i < n; ++i) {
      const FusionWork::Guided& side = im.guided[i];
      weightsOf(i, r0, r1, weights);
      for (int y = r0; y < r1; ++y) {
        const float* const s[3] = {side.s[0]->row(y), side.s[1]->row(y), side.s[2]->row(y)};
        float* const acc[3] = {im.acc[0]->row(y), im.acc[1]->row(y), im.acc[2]->row(y)};
        float* const out[3] = {planes[0]->row(y), planes[1]->row(y), planes[2]->row(y)};
        blendRow(g0 + i, weights + static_cast<std::size_t>(y - r0) * w, im.weightSum->row(y), s, acc, out, w);
      }
    }
  };

  vl::BandSchedule schedule;
  const int filtering = schedule.addStep(strips * n);
  const int blends = schedule.addStep(blendBands);
  // A band reads the rows of S_g[g] its H reaches, of every guide.
  for (long b = 0; b < blendBands; ++b) {
    int r0, r1, e0, e1, d0, d1;
    rowsOfBand(b, &r0, &r1);
    rowsRead(spread.length, r0, r1, h, &e0, &e1);
    rowsRead(longest, e0, e1, h, &d0, &d1);
    schedule.after(blends, b, filtering, stripOfRow(d0) * n, (stripOfRow(d1 - 1) + 1) * n - 1);
  }
  // Only the last guides' blend writes the tile: it waits for the strips whose grids read
  // the band's tile rows.
  if (g0 + n == 3)
    for (long t = 0; t < strips * n; ++t) {
      int r0, r1, first, end;
      rowsOfStrip(t / n, &r0, &r1);
      filters[t % n]->rowsRead(r0, r1, &first, &end);
      for (long b = first / kBlendRows; b <= (end - 1) / kBlendRows; ++b) schedule.after(blends, b, filtering, t, t);
    }
  schedule.run(
      [&](int step, long task) {
        if (step == filtering)
          filter(task);
        else
          blend(task);
      },
      mostThreads);
}

}  // namespace

void FusionWork::StripBlocks::reserve(std::size_t floats, int count) {
  std::lock_guard<std::mutex> hold(lock_);
  if (floats > floats_) {
    floats_ = floats;
    for (float* block : free_)
      all_.erase(std::find_if(all_.begin(), all_.end(), [block](const Block& b) { return b.floats.get() == block; }));
    free_.clear();
  }
  while (static_cast<int>(all_.size()) < count) free_.push_back(make());
}

float* FusionWork::StripBlocks::make() {
  std::unique_ptr<float[]> block(new (std::nothrow) float[floats_]);
  if (!block) throw static_cast<int>(kErrGridAlloc);
  free_.reserve(all_.size() + 1);  // every block can go back without allocating
  all_.push_back(Block{std::move(block), floats_});
  return all_.back().floats.get();
}

float* FusionWork::StripBlocks::take() {
  std::lock_guard<std::mutex> hold(lock_);
  if (free_.empty()) return make();
  float* block = free_.back();
  free_.pop_back();
  return block;
}

void FusionWork::StripBlocks::give(float* block) {
  std::lock_guard<std::mutex> hold(lock_);
  const auto held = std::find_if(all_.begin(), all_.end(), [block](const Block& b) { return b.floats.get() == block; });
  if (held->size < floats_)
    all_.erase(held);
  else
    free_.push_back(block);
}

std::size_t FusionWork::StripBlocks::heldBytes() {
  std::lock_guard<std::mutex> hold(lock_);
  std::size_t floats = 0;
  for (const Block& b : all_) floats += b.size;
  return floats * sizeof(float);
}

void FusionWork::StripBlocks::release() {
  std::lock_guard<std::mutex> hold(lock_);
  free_.clear();
  all_.clear();
  floats_ = 0;
}

template <class Work, class Fn>
void FusionWork::forEachPlane(Work& work, Fn fn) {
  for (auto& side : work.guided) {
    for (auto& p : side.s) fn(p);
  }
  for (auto& p : work.acc) fn(p);
  fn(work.weightSum);
}

void FusionWork::prepare(int w, int h, int guides) {
  const auto make = [w, h](std::unique_ptr<GIMG<float>>& p) {
    if (!p || p->width != w || p->height != h) {
      if (p) p->release();
      p.reset();
      p = std::make_unique<GIMG<float>>(w, h);
    }
  };
  ReleaseSteps unused;
  for (int i = 0; i < 3; ++i) {
    Guided& side = guided[i];
    for (std::unique_ptr<GIMG<float>>* p : {&side.s[0], &side.s[1], &side.s[2]}) {
      if (i < guides) {
        make(*p);
      } else if (*p) {
        unused([p] { (*p)->release(); });
        p->reset();
      }
    }
    if (i >= guides) unused([&side] { side.grid.release(); });
  }
  // The running sums carry the blend from one guide to the next: three guides side by
  // side blend in one pass without them.
  const auto sums = {&acc[0], &acc[1], &acc[2], &weightSum};
  for (std::unique_ptr<GIMG<float>>* p : sums)
    if (guides == 3 && *p) {
      unused([p] { (*p)->release(); });
      p->reset();
    }
  unused.finish();
  if (guides < 3)
    for (std::unique_ptr<GIMG<float>>* p : sums) make(*p);
}

bool FusionWork::guardsIntact() const {
  bool intact = true;
  forEachPlane(*this, [&](const std::unique_ptr<GIMG<float>>& p) {
    if (p && !p->guardIntact()) intact = false;
  });
  for (const Guided& side : guided) intact = intact && side.grid.guardsIntact();
  return intact;
}

void FusionWork::release() {
  ReleaseSteps steps;
  forEachPlane(*this, [&](std::unique_ptr<GIMG<float>>& p) {
    if (p) {
      steps([&p] { p->release(); });
      p.reset();
    }
  });
  for (Guided& side : guided) steps([&side] { side.grid.release(); });
  stripBlocks.release();
  steps.finish();
}

int32_t fuseJointBilateral3(const ChannelWeights3* weights, GIMG<float>* const planes[3], const float radii[3],
                            const float thresholds[3], FusionWork* work) {
  const int w = planes[0]->width;
  const int h = planes[0]->height;
  if (w <= 0 || h <= 0) return 0;
  FusionWork& im = *work;
  // A lone tile (such as a preview's) with a team of more than a few threads filters the
  // three guides side by side: a third of the parallel calls, each three times the work.
  // Tiles filtered beside others do too, blending without the running sums (which cost
  // more memory traffic than their planes save), unless the process runs under a memory
  // limit: there each takes one guide at a time, holding one guide's working memory.
  const bool sideBySide = im.guidesSideBySide ? vl::parallelThreads() > 4 : !memoryLimited();
  const int together = sideBySide ? 3 : 1;
  im.prepare(w, h, together);
  im.spreadGauss.setup(7, 4.0f);
  for (int g0 = 0; g0 < 3; g0 += together) {
    GIMG<float>* filtered[3][3];
    int spatialSample = 2;
    for (int i = 0; i < together; ++i) {
      const int g = g0 + i;
      FusionWork::Guided& side = im.guided[i];
      // A grid that cannot be set up would filter with the dimensions of an earlier one.
      spatialSample = std::max(spatialSample, static_cast<int>(radii[g] + 0.25f));
      if (side.grid.setupBands(3, w, h, static_cast<int>(radii[g] + 0.25f), 0.0f, 1.0f, thresholds[g]) != 0)
        throw static_cast<int>(kErrGridAlloc);
      const float sigma = std::max(1.0f, std::min(64.0f, 0.55f * radii[g]));
      side.detailGauss.setup(2 * static_cast<int>(1.0f + sigma) + 1, sigma);
      for (int c = 0; c < 3; ++c) filtered[i][c] = side.s[c].get();
    }
    std::unique_ptr<BilateralFilterCn::Bands> bands[3];
    const BilateralFilterCn::Bands* filters[3] = {};
    for (int i = 0; i < together; ++i) {
      bands[i] = std::make_unique<BilateralFilterCn::Bands>(im.guided[i].grid, planes, filtered[i], planes[g0 + i]);
      filters[i] = bands[i].get();
    }
    filterAndBlend(im, g0, together, filters, *weights, planes, w, h, spatialSample);
  }
  return 0;
}

int32_t fuseJointBilateral3(const ChannelWeights3* weights, GIMG<float>* const planes[3], const float radii[3],
                            const float thresholds[3]) {
  FusionWork work;
  fuseJointBilateral3(weights, planes, radii, thresholds, &work);
  work.release();
  return 0;
}
