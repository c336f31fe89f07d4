#include "road/effect/sorbel_effect.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/block_fetch.h"
#include "foundation/block_proc_c3p3.h"
#include "foundation/errors.h"
#include "road/effect/export.h"
#include "foundation/guarded_buffer.h"
#include "foundation/host_pixels.h"
#include "foundation/parallel.h"
#include "foundation/stage_times.h"
#include "road/effect/lane_memory.h"
#include "road/effect/release_steps.h"
#include "road/effect/rgb15_image.h"
#include "road/effect/sizing/effect_memory.h"
#include "road/effect/sorbel_block_step.h"
#include "road/effect/sorbel_plan.h"
#include "road/effect/texture_stage.h"
#include "road/effect/tile_lanes.h"
#include "vlisorbel30.h"

static_assert(std::is_same_v<decltype(&vlSorbelRGB2), VlSorbelRGB2Fn>, "one signature for the effect");

namespace {

constexpr int kPassUnits = 10000;     // progress units of one pass
constexpr int kTextureUnits = 2000;   // progress units of the texture stage
using vleffect::kTileLength;

// Bytes of one interleaved R, G, B row of the pixel type's samples.
int64_t rowBytesOf(const EngineImageDesc& d) {
  return static_cast<int64_t>(d.width) * 3 * pixelTypeSampleBytes(d.pixelType);
}

// Row step of the working images: that of a 16-bit RGB row.
int64_t workRowBytesOf(int width) { return vlRowStep(static_cast<int64_t>(width) * 6); }

bool validDescriptor(const EngineImageDesc* d) {
  if (!d || !d->src || !d->dst) return false;
  if (d->pixelType != kHostRgb8 && d->pixelType != kHostRgb16) return false;
  if (d->width <= 0 || d->height <= 0 || d->scale < 1) return false;
  const int64_t row = rowBytesOf(*d);
  if (d->srcRowBytes < row || d->dstRowBytes < row) return false;
  // The working images' rows and sizes must be addressable.
  return workRowBytesOf(d->width) <= std::numeric_limits<int32_t>::max() - 64;
}

// Arguments the effect can honour: finite numbers, radii and texture size within
// kMaxRadius pixels, amounts whose products and casts stay in range, and a positive
// exponent of the boost curve (a negative one overflows its knots).
constexpr float kMaxRadius = 1000.0f;
constexpr float kMaxAmount = 1000.0f;  // sharpness and guide weights
constexpr float kMaxTexture = 16.0f;   // texture x 1024 must fit 16 bits

bool within(float v, float limit) { return std::isfinite(v) && std::fabs(v) <= limit; }

bool validArguments(const float* thresholds, const float* weights, float radius, float edgeRadius, float sharpness,
                    float texture, float invBoost, float textureSize) {
  for (int c = 0; c < 3; ++c)
    if (!std::isfinite(thresholds[c]) || !within(weights[c], kMaxAmount)) return false;
  return within(radius, kMaxRadius) && within(edgeRadius, kMaxRadius) && within(textureSize, kMaxRadius) &&
         within(sharpness, kMaxAmount) && within(texture, kMaxTexture) && std::isfinite(invBoost) && invBoost > 0;
}

// True when the byte ranges of the source and destination images meet.
bool buffersOverlap(const EngineImageDesc& d) {
  const int64_t row = rowBytesOf(d);
  const uint8_t* srcEnd = d.src + static_cast<int64_t>(d.srcRowBytes) * (d.height - 1) + row;
  const uint8_t* dstEnd = d.dst + static_cast<int64_t>(d.dstRowBytes) * (d.height - 1) + row;
  return d.src < dstEnd && d.dst < srcEnd;
}

// Reports done out of total to the caller's progress callback. done only grows and never
// passes total.
class EffectProgress {
 public:
  EffectProgress(EngineProgressFn fn, void* ctx, int total) : fn_(fn), ctx_(ctx), total_(total) {}

  // done := min(done + step, limit, total), then reports; false when the caller cancels.
  bool advance(int step, int limit) {
    done_ = std::min({done_ + step, limit, total_});
    return report();
  }
  // done := max(done, min(value, total)) without a report.
  void reach(int value) { done_ = std::max(done_, std::min(value, total_)); }
  bool report() const { return !fn_ || fn_(done_, total_, ctx_) != 0; }

 private:
  EngineProgressFn fn_;
  void* ctx_;
  int total_;
  int done_ = 0;
};

// The call's guarded working buffers. release() checks every guard and frees them all,
// then throws the first damaged guard's code; on any other way out the destructors free
// the intact ones quietly, so no buffer is released twice.
struct WorkBuffers {
  std::unique_ptr<GuardedBuffer> a, b, source;

  void release() {
    ReleaseSteps steps;
    for (GuardedBuffer* buffer : {a.get(), b.get(), source.get()}) steps([buffer] { releaseGuardedBuffer(buffer); });
    steps.finish();
  }
};

// The call's arguments every pass takes as given (the range samples and radii are the
// plan's, pass by pass).
struct PassArgs {
  const float* weights;
  int accent;
  float reservedFloat;
};

// Pass k of a call: the image it reads and the one it writes.
struct PassImages {
  const Rgb16Image* input;
  const Rgb16Image* output;
};

// The walk of pass k over its images in tiles of kTileLength (the block planes are the
// lanes', kept from call to call, not the walk's own). Returns as BlockProcC3P3::init.
int initPassWalk(BlockProcC3P3& proc, const PassImages& pass, const SorbelPlan& plan, const EngineImageDesc& d) {
  return proc.init(kHostRgb16, pass.input->base, static_cast<int>(pass.input->step), pass.output->base,
                   static_cast<int>(pass.output->step), d.width, d.height, kTileLength, kTileLength, d.alloc, d.free,
                   d.ctx, plan.overlap, false);
}

// For each tile of a pass's walk (block origins in walk order, blocks of bh rows, the
// image h rows high): how many tiles of the pass before it must have been written back
// before it is fetched. A tile reads the rows of the block rows up to the last that meets
// it: they are final once that block row is written back (a block row reaches the image
// when its last block is written back, and the next one cross-fades their shared rows),
// and so no tile of the pass before that reads what the tile writes is still to be
// fetched. The walk goes row by row, so those are the tiles of the pass before whose
// origins lie above the tile's last row. A tile that reaches past the image's last row
// reads mirrored rows: it waits for the whole pass.
std::vector<int> tilesBeforeRead(const std::vector<std::pair<int, int>>& origins, int bh, int h) {
  std::vector<int> before(origins.size(), static_cast<int>(origins.size()));
  for (std::size_t tile = 0; tile < origins.size(); ++tile) {
    const int end = origins[tile].second + bh;
    if (end > h) continue;
    const auto past = std::partition_point(origins.begin(), origins.end(),
                                           [end](const std::pair<int, int>& o) { return o.second < end; });
    before[tile] = static_cast<int>(past - origins.begin());
  }
  return before;
}

// The smoothing passes over their tiles. With one lane, every tile on the calling thread
// with every thread of the call, pass after pass (oneLane). With several (tile_lanes.h),
// the tiles of all passes in one walk: a tile of the next pass starts as soon as the
// tiles of the pass before it whose pixels it reads are written back, and those that
// still read what it writes have fetched their own, while the last tiles of the pass
// before still run (lanes). Tiles are admitted (progress) on the calling thread and
// written back in walk order (overlaps cross-faded by each pass's own walk), so the
// result is that of passes one after the other. Both return 1, 0 when cancelled, -1 when
// the tiling yields no block.
struct PassWalk {
  const SorbelPlan& plan;
  const PassArgs& args;
  const EngineImageDesc& d;
  const std::vector<PassImages>& passes;
  EffectProgress& progress;
  LaneMemory& memory;
  BlockProcC3P3& proc;  // initialised for pass 0
  std::vector<std::pair<int, int>> origins;  // the block origins of a pass's walk, in order
  int tileStep, bw, bh;

  PassWalk(const SorbelPlan& plan, const PassArgs& args, const EngineImageDesc& d,
           const std::vector<PassImages>& passes, EffectProgress& progress, LaneMemory& memory, BlockProcC3P3& proc)
      : plan(plan), args(args), d(d), passes(passes), progress(progress), memory(memory), proc(proc),
        tileStep(kPassUnits / std::max(1, proc.blocksX * proc.blocksY)), bw(proc.blockWidth), bh(proc.blockHeight) {
    BlockGrid walker = proc;  // the same in every pass
    do origins.emplace_back(walker.curX, walker.curY);
    while (walker.advanceBlock());
  }

  void step(int k, GIMG<float>* const planes[3], SorbelTileWork& work) const {
    sorbelBlockStep(planes, plan.edges, args.accent, plan.smooth, plan.thresholds[k], args.weights, plan.eS,
                    1.0f + plan.edgeExtra[k], args.reservedFloat, plan.radius[k], &work);
    if (effectdetail::tileStepHook()) effectdetail::tileStepHook()(planes);
  }
  // With the edge step on, the tile's luma (the step's first step) is made in the fetch's
  // bands, while their rows are warm.
  FetchRowsDone fetchLuma(GIMG<float>* const planes[3], SorbelTileWork& work) const {
    if (plan.edges) work.startLuma(bw, bh);
    return FetchRowsDone([planes, &work](int r0, int r1) { work.lumaRows(planes, r0, r1); });
  }
  void lumaDone(SorbelTileWork& work) const { work.lumaReady = plan.edges; }

  int oneLane() {
    GIMG<float>* block[3];
    memory.slot(0, bw, bh, block);
    SorbelTileWork& work = memory.work(0);
    work.fusion.guidesSideBySide = true;
    const FetchRowsDone luma = fetchLuma(block, work);
    const FetchRowsDone* rowsDone = plan.edges ? &luma : nullptr;
    for (std::size_t k = 0; k < passes.size(); ++k) {
      if (k > 0 && initPassWalk(proc, passes[k], plan, d) != 1) return -1;
      proc.usePlanes(block);
      const int passEnd = static_cast<int>(k + 1) * kPassUnits;
      GIMG<float>** planes = proc.nextBlock(rowsDone);
      if (!planes) return -1;
      for (; planes; planes = proc.nextBlock(rowsDone)) {
        if (!progress.advance(tileStep, passEnd)) return 0;
        lumaDone(work);
        step(static_cast<int>(k), planes, work);
        const vl::StageTimer timer(vl::Stage::kTileIo);
        proc.setBlock();
      }
      progress.reach(passEnd);
    }
    return 1;
  }

  // Side by side, each lane writes its tile's sole part (the pixels no other tile
  // overlaps) itself, into its pass's image, as the smoothing blends its rows (when the
  // pass smooths; else after the step); the in-order write-back is left the overlaps, and
  // restarts the walk over the next pass's images at its first tile.
  int lanes(int threads, int lanes) {
    proc.soleApart = true;
    const int tiles = static_cast<int>(origins.size());
    const int all = static_cast<int>(passes.size()) * tiles;
    const std::vector<int> passNeeds = tilesBeforeRead(origins, bh, d.height);
    const auto needs = [&](int t) {
      const int k = t / tiles;
      return k == 0 ? 0 : (k - 1) * tiles + passNeeds[static_cast<std::size_t>(t % tiles)];
    };
    const int slots = tileSlots(all, lanes);
    // A smoothed tile hands the pixels outside its sole part to the write-back in its
    // slot's rest, packed, where the write-back reads them as a stream (it finishes the
    // tile on other threads, after the tile's rows left the caches of its own).
    std::size_t restFloats = 0;
    for (const std::pair<int, int>& o : origins) restFloats = std::max(restFloats, proc.restFloats(o.first, o.second));
    for (int i = 0; i < slots; ++i) {
      GIMG<float>* planes[3];
      memory.slot(i, bw, bh, planes);
      if (plan.smooth) memory.rest(i, restFloats);
    }
    for (int i = 0; i < lanes; ++i) memory.work(i).fusion.guidesSideBySide = false;
    const auto admit = [&](int t) {
      const int k = t / tiles;
      if (t % tiles == 0) progress.reach(k * kPassUnits);
      return progress.advance(tileStep, (k + 1) * kPassUnits);
    };
    const auto work = [&](int lane, int t) {
      const int k = t / tiles, tile = t % tiles;
      const PassImages& pass = passes[static_cast<std::size_t>(k)];
      const Rgb16Image& input = *pass.input;
      GIMG<float>* planes[3];
      memory.slot(t % slots, bw, bh, planes);
      SorbelTileWork& work = *memory.works[static_cast<std::size_t>(lane)];
      {
        const vl::StageTimer timer(vl::Stage::kTileIo);
        const FetchRowsDone luma = fetchLuma(planes, work);
        fetchBlock(kHostRgb16, input.base, static_cast<int>(input.step), d.width, d.height, origins[tile].first,
                   origins[tile].second, planes, plan.edges ? &luma : nullptr);
      }
      lumaDone(work);
      const int x = origins[tile].first, y = origins[tile].second;
      uint8_t* into = pass.output->base;
      const int intoStep = static_cast<int>(pass.output->step);
      if (!plan.smooth) {
        step(k, planes, work);
        const vl::StageTimer timer(vl::Stage::kTileIo);
        proc.setSole(planes, x, y, into, intoStep);
        return;
      }
      // The smoothing, the step's last, hands the tile over row by row as it blends.
      struct Handing {
        FusionWork& fusion;
        ~Handing() { fusion.rowsOut = nullptr; }
      } handing{work.fusion};
      float* rest = memory.rests[static_cast<std::size_t>(t % slots)].data();
      work.fusion.rowsOut = [&](int r, const float* const* rows) {
        proc.setSoleRow(rows, x, y, r, into, intoStep, rest);
      };
      step(k, planes, work);
    };
    const auto finish = [&](int t) {
      const int k = t / tiles, tile = t % tiles;
      const vl::StageTimer timer(vl::Stage::kTileIo);
      if (tile > 0) {
        proc.advanceBlock();
      } else if (k > 0) {
        const PassImages& pass = passes[static_cast<std::size_t>(k)];
        proc.restart(pass.input->base, static_cast<int>(pass.input->step), pass.output->base,
                     static_cast<int>(pass.output->step));
      }
      if (plan.smooth) {
        proc.setBlock(memory.rests[static_cast<std::size_t>(t % slots)].data());
        return;
      }
      GIMG<float>* planes[3];
      memory.slot(t % slots, bw, bh, planes);
      proc.usePlanes(planes);
      proc.setBlock();
    };
    // Once every tile is admitted, the caller still hears a stop between its tiles.
    const auto goOn = [&] { return progress.report(); };
    const bool done =
        runTileLanes(all, lanes, vleffect::laneThreads(threads, lanes), admit, work, finish, goOn, needs);
    progress.reach(static_cast<int>(passes.size()) * kPassUnits);
    return done ? 1 : 0;
  }
};

// The passes' walk (PassWalk) with one lane or with several, as the threads and tiles
// allow.
int walkPasses(const SorbelPlan& plan, const PassArgs& args, const EngineImageDesc& d,
               const std::vector<PassImages>& passes, EffectProgress& progress, LaneMemory& memory,
               BlockProcC3P3& proc) {
  if (initPassWalk(proc, passes[0], plan, d) != 1) return -1;
  PassWalk walk(plan, args, d, passes, progress, memory, proc);
  const int threads = vl::parallelThreads();
  const int lanes = vleffect::effectLanes(threads, static_cast<int>(walk.origins.size()));
  return lanes <= 1 ? walk.oneLane() : walk.lanes(threads, lanes);
}

// The smoothing passes, alternating between the working images: pass k reads the one
// the pass before wrote, so that the last pass writes B when the first reads A for an odd
// number of passes and B for an even number; each pass takes its range samples and
// radius from the plan. The passes share one block processor, and with it the
// write-back strip; its guards are checked on every way out but an exception. The first
// pass reads `first` instead when given (the source itself, when it is in the working
// form). Returns as walkPasses.
int runPasses(const SorbelPlan& plan, const PassArgs& args, const EngineImageDesc& d, const Rgb16Image& a,
              const Rgb16Image& b, const Rgb16Image* first, EffectProgress& progress) {
  const LaneMemoryKey key{d.width, d.height};  // every tile of the call has the same size
  std::unique_ptr<LaneMemory> kept = takeLaneMemory(key);
  const Rgb16Image* in = plan.passes % 2 ? &a : &b;
  const Rgb16Image* out = plan.passes % 2 ? &b : &a;
  std::vector<PassImages> passes;
  for (int k = 0; k < plan.passes; ++k) {
    passes.push_back({k == 0 && first ? first : in, out});
    std::swap(in, out);
  }
  int rc = 1;
  {
    BlockProcC3P3 proc(true);
    rc = walkPasses(plan, args, d, passes, progress, *kept, proc);
    proc.release();
  }
  returnLaneMemory(std::move(kept), key);
  return rc;
}

struct EffectArgs {
  PassArgs pass;
  float texture;
  float invBoost;
};

int runEffect(const EngineImageDesc& d, const SorbelPlan& plan, const EffectArgs& args) {
  const bool eightBit = pixelTypeSampleBytes(d.pixelType) != 2;
  const int64_t workRowBytes = workRowBytesOf(d.width);
  const std::size_t workBytes = static_cast<std::size_t>(workRowBytes) * (static_cast<std::size_t>(d.height) + 1);
  WorkBuffers buffers;
  buffers.a = std::make_unique<GuardedBuffer>(workBytes, d.alloc, d.free, d.ctx);
  const Rgb16Image a{buffers.a->data, workRowBytes, d.width, d.height};

  HostRgb source{d.src, d.srcRowBytes, eightBit};
  Rgb16Image b{d.dst, d.dstRowBytes, d.width, d.height};
  if (eightBit) {
    buffers.b = std::make_unique<GuardedBuffer>(workBytes, d.alloc, d.free, d.ctx);
    b = Rgb16Image{buffers.b->data, workRowBytes, d.width, d.height};
  } else if (buffersOverlap(d)) {
    // dst is the working image: an in-place render keeps the source for the texture stage.
    buffers.source = std::make_unique<GuardedBuffer>(workBytes, d.alloc, d.free, d.ctx);
    const Rgb16Image copy{buffers.source->data, workRowBytes, d.width, d.height};
    importRgb15(source, copy);
    source = HostRgb{copy.base, copy.step, false};
  }
  // The passes start from A when there is an odd number of them, so that the last one
  // writes B; a 16-bit B (dst) still receives the source first. A 16-bit source whose
  // samples lie on their alignment is already in the working form: the first pass reads
  // it instead of a copy in A. The working image that the import leaves unfilled gets its
  // memory in the import's pass, not page by page in the lanes of the pass that fills it.
  const bool sourceIsWorkForm = !eightBit && reinterpret_cast<std::uintptr_t>(source.base) % alignof(uint16_t) == 0 &&
                                source.step % static_cast<int64_t>(alignof(uint16_t)) == 0;
  const Rgb16Image sourceImage{const_cast<uint8_t*>(source.base), source.step, d.width, d.height};
  {
    const vl::StageTimer timer(vl::Stage::kImport);
    const bool intoA = plan.passes % 2 != 0 && !sourceIsWorkForm, intoB = plan.passes % 2 == 0 || !eightBit;
    if (intoA)
      importRgb15(source, a, intoB ? &b : nullptr, intoB ? nullptr : &b);  // B is dst only with intoB
    else
      importRgb15(source, b, nullptr, &a);  // intoB: the passes read B or the source first
  }

  const int total = plan.passes * kPassUnits + (plan.texture ? kTextureUnits : 0);
  EffectProgress progress(d.progress, d.ctx, total);
  int rc = runPasses(plan, args.pass, d, a, b, sourceIsWorkForm ? &sourceImage : nullptr, progress);

  if (rc == 1 && plan.texture) {
    const int magnitude = highPassTexture(source, a, b, plan.tS);
    progress.reach(plan.passes * kPassUnits + kTextureUnits / 2);
    if (!progress.report()) {
      rc = 0;
    } else {
      addTexture(a, b, magnitude, args.texture, args.invBoost);
    }
  }
  if (rc == 1) {
    progress.reach(total);
    if (!progress.report()) rc = 0;
  }
  if (rc == 1) {
    // The working copies go first, so that a damaged guard among them leaves dst unwritten.
    releaseGuardedBuffer(buffers.a.get());
    releaseGuardedBuffer(buffers.source.get());
    if (eightBit)
      exportRgb8(b, d.dst, d.dstRowBytes);
    else if (!plan.texture)  // the texture stage leaves every sample at most 32768
      clampRgb16(b, 32768);
  }
  buffers.release();
  return rc;
}

}  // namespace

VL_EXPORT int vlSorbelRGB2(const EngineImageDesc* desc, int /*reservedInt*/, int strength, const float* thresholds,
                           const float* weights, int accent, float radius, float edgeRadius, float sharpness,
                           float reservedFloat, float texture, float invBoost, float textureSize) {
  if (!validDescriptor(desc) || !thresholds || !weights ||
      !validArguments(thresholds, weights, radius, edgeRadius, sharpness, texture, invBoost, textureSize))
    return -3;
  try {
    const SorbelPlan plan = planSorbel(strength, thresholds, accent, radius, edgeRadius, sharpness, texture,
                                       invBoost, textureSize, desc->scale);
    if (plan.passes == 0) return 1;
    return runEffect(*desc, plan, EffectArgs{{weights, accent, reservedFloat}, texture, invBoost});
  } catch (int code) {
    return code - 1000;
  } catch (const MemoryException&) {
    return kErrOutOfMemory - 1000;
  } catch (const std::bad_alloc&) {
    return kErrOutOfMemory - 1000;
  } catch (...) {
    return -1000;
  }
}
