#include "road/effect/fuse_joint_bilateral.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "foundation/band_schedule.h"
#include "foundation/errors.h"
#include "foundation/parallel.h"
#include "foundation/stage_times.h"
#include "road/effect/chunked_separable.h"
#include "road/effect/fusion_steps.h"
#include "road/effect/memory_limit.h"
#include "road/effect/release_steps.h"

namespace {

using fusion::GuideDetail;

// Rows of a band of the blend: six chunks, so that the rows of H, T and R it makes
// again for its neighbours' column blurs (about the two Gaussians' lengths) are, for
// the usual radii, a third of its own, not as many again as with two chunks, while a
// tile still has a band for each of its threads several times over.
constexpr int kBlendRows = 6 * kChunkRows;

// A tile's h rows cut into the schedule's tasks: strips of whole chunks of rows for the
// filtering, bands of kBlendRows rows for the blend.
struct FusionCut {
  int h;
  long chunks, stripChunks, strips, bands;

  BlockSpan strip(long s) const {
    return {static_cast<int>(s * stripChunks) * kChunkRows,
            std::min(h, static_cast<int>(std::min(chunks, (s + 1) * stripChunks)) * kChunkRows)};
  }
  BlockSpan band(long b) const {
    const int r0 = static_cast<int>(b) * kBlendRows;
    return {r0, std::min(h, r0 + kBlendRows)};
  }
  long stripOf(int y) const { return static_cast<long>(y / kChunkRows) / stripChunks; }
};

// Strips of about four filtering tasks (a strip for a guide) a thread for n guides side
// by side, so that a tile's small team ends its strips close together and, in a lone
// tile's schedule, each band's blend follows soon after the strips it reads, while those
// rows are still in the caches; and of at least four cells of rows (the slabs a strip
// shares with its neighbours cost a few cells' splat and blur).
FusionCut cutOf(int h, int n, int spatialSample) {
  FusionCut cut{h, (h + kChunkRows - 1) / kChunkRows, 0, 0, (h + kBlendRows - 1) / kBlendRows};
  const long tasksWanted = std::max(1L, 4L * vl::parallelThreads() / n);
  cut.stripChunks = std::max(vl::chunkCount(cut.chunks, tasksWanted), vl::chunkCount(4L * spatialSample, kChunkRows));
  cut.strips = vl::chunkCount(cut.chunks, cut.stripChunks);
  return cut;
}

// The threads that filter strips of `stripFloats` floats at once, 0 for the parallel
// helper's own bound. A thread holds one block while it runs a strip. A tile filtered
// beside others has a team that grows as the other lanes end (their threads join it),
// each joiner with a block of its own. Under a memory limit (memory_limit.h), or when
// blocks are large (fine range samples make blocks of several MB), it keeps its blocks
// within kStripBytesBesideOthers instead, so that the walk's memory does not grow with
// the range sampling and the team; the rows come out the same.
int stripThreads(const FusionWork& im, std::size_t stripFloats) {
  const std::size_t stripBytes = stripFloats * sizeof(float);
  if (im.guidesSideBySide || (stripBytes <= kLargeStripBlockBytes && !memoryLimited())) return 0;
  const std::size_t blocks = std::max<std::size_t>(1, kStripBytesBesideOthers / stripBytes);
  return static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(vl::parallelThreads()), blocks));
}

// The bilateral filters of guides g0 .. g0 + n - 1 (filtered side by side), their detail
// weights and their shares of the blend (fuse_joint_bilateral.h), in two steps:
//   filtering, task t: strip t / n of the tile filtered by guide g0 + t % n, S_g
//     (fusion::filterStrip);
//   blending, task b: band b's weights of every guide, from the rows of S_g[g] they
//     read, and its share of the blend (fusion::blendBand). A band makes the rows of H,
//     T and R its column blurs read, its neighbours' too (made the same way whoever makes
//     them), so none of them outlives the band.
// A band waits for the strips of the rows of S_g[g] it reads. A strip's grid reads the
// tile's rows beyond its own (the slabs it shares with its neighbours): the band that
// writes the tile also waits for every strip that reads its rows, so that no strip reads
// a row the band has written. A lone tile's team runs both steps as one band schedule,
// each band soon after its strips. A tile filtered beside others runs every strip, then
// every band, each step as one parallel call: threads of lanes that ended join a call
// while some of its tasks are still to start, and in the schedule they found none once
// its strips had started, so its bands ran on the tile's own team alone while those
// threads waited for the next pass (6 MP renders, two rows of three tiles a pass, took
// 4-8 % less time). Each band is filtered by the same steps in the same order whoever
// runs it, and the strips may follow the team size: every row comes out the same
// whatever the cut. Throws kErrOutOfMemory when a pass found no memory for its rows.
void filterAndBlend(FusionWork& im, int g0, int n, const BilateralFilterCn::Bands* const* filters,
                    const ChannelWeights3& k, GIMG<float>* const planes[3], int spatialSample) {
  const vl::StageTimer timer(vl::Stage::kFusion);
  const FusionCut cut = cutOf(planes[0]->height, n, spatialSample);
  GuideDetail details[3];
  std::size_t stripFloats = 0;
  for (int i = 0; i < n; ++i) {
    details[i] = fusion::guideDetail(im, g0, i, k);
    stripFloats = std::max(stripFloats, BilateralFilterCn::Bands::memoryFloats(im.guided[i].grid.shape(), 3));
  }
  const int mostThreads = stripThreads(im, stripFloats);
  im.blocks().reserve(stripFloats,
                      static_cast<int>(std::min<long>(cut.strips * n, mostThreads ? mostThreads : vl::parallelThreads())));

  const auto filter = [&](long task) { fusion::filterStrip(*filters[task % n], cut.strip(task / n), im.blocks()); };
  const auto blend = [&](long band) { fusion::blendBand(im, details, g0, n, planes, cut.band(band)); };
  if (!im.guidesSideBySide) {
    vl::parallelFor(
        cut.strips * n, 1,
        [&](long t0, long t1) {
          for (long t = t0; t < t1; ++t) filter(t);
        },
        mostThreads);
    vl::parallelFor(cut.bands, 1, [&](long b0, long b1) {
      for (long b = b0; b < b1; ++b) blend(b);
    });
    return;
  }
  vl::BandSchedule schedule;
  const int filtering = schedule.addStep(cut.strips * n);
  const int blends = schedule.addStep(cut.bands);
  for (long b = 0; b < cut.bands; ++b) {
    BlockSpan read = details[0].rowsRead(cut.band(b));
    for (int i = 1; i < n; ++i) {
      const BlockSpan more = details[i].rowsRead(cut.band(b));
      read = BlockSpan{std::min(read.begin, more.begin), std::max(read.end, more.end)};
    }
    schedule.after(blends, b, filtering, cut.stripOf(read.begin) * n, (cut.stripOf(read.end - 1) + 1) * n - 1);
  }
  // Only the last guides' blend writes the tile.
  if (g0 + n == 3)
    for (long t = 0; t < cut.strips * n; ++t) {
      const BlockSpan read = filters[t % n]->rowsRead(cut.strip(t / n));
      for (long b = read.begin / kBlendRows; b <= (read.end - 1) / kBlendRows; ++b)
        schedule.after(blends, b, filtering, t, t);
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
    filterAndBlend(im, g0, together, filters, *weights, planes, spatialSample);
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
