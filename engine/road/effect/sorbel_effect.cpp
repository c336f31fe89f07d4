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

// Row step of the working images: a 16-bit RGB row rounded down to 16 bytes, plus 16.
int64_t workRowBytesOf(int width) { return static_cast<int64_t>(width) * 6 / 16 * 16 + 16; }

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

struct PassArgs {
  const float* thresholds;
  const float* weights;
  int accent;
  float reservedFloat;
};

// One pass: walks `a` in tiles with `proc` and writes the filtered tiles into `b`. Returns
// 1, 0 when cancelled, -1 when the tiling yields no block. With enough threads and tiles, several tiles are
// filtered side by side (tile_lanes.h); the tiles are still admitted (progress) on this
// thread and written back in walk order, so the result is the same.
int runPass(int k, const SorbelPlan& plan, const PassArgs& args, const float thresholds[3], float r,
            const EngineImageDesc& d, const Rgb16Image& a, const Rgb16Image& b, EffectProgress& progress,
            LaneMemory& memory, BlockProcC3P3& proc) {
  // The block planes are the lanes' (kept from call to call), not the walk's own.
  if (proc.init(kHostRgb16, a.base, static_cast<int>(a.step), b.base, static_cast<int>(b.step), d.width, d.height,
                kTileLength, kTileLength, d.alloc, d.free, d.ctx, plan.overlap, false) != 1)
    return -1;
  const int passEnd = (k + 1) * kPassUnits;
  const int tileStep = kPassUnits / std::max(1, proc.blocksX * proc.blocksY);
  const auto admit = [&](int) { return progress.advance(tileStep, passEnd); };
  const auto step = [&](GIMG<float>* const planes[3], SorbelTileWork& work) {
    sorbelBlockStep(planes, plan.edges, args.accent, plan.smooth, thresholds, args.weights, plan.eS,
                    1.0f + plan.edgeExtra[k], args.reservedFloat, r, &work);
    if (effectdetail::tileStepHook()) effectdetail::tileStepHook()(planes);
  };

  // The block origins of the walk, in order.
  std::vector<std::pair<int, int>> origins;
  BlockGrid walker = proc;
  do origins.emplace_back(walker.curX, walker.curY);
  while (walker.advanceBlock());
  const int tiles = static_cast<int>(origins.size());
  const int threads = vl::parallelThreads();
  const int lanes = vleffect::effectLanes(threads, tiles);

  int rc = 1;
  const int bw = proc.blockWidth, bh = proc.blockHeight;
  // With the edge step on, the tile's luma (the step's first step) is made in the fetch's
  // bands, while their rows are warm.
  const auto fetchLuma = [&](GIMG<float>* const planes[3], SorbelTileWork& work) {
    if (plan.edges) work.startLuma(bw, bh);
    return FetchRowsDone([planes, &work](int r0, int r1) { work.lumaRows(planes, r0, r1); });
  };
  const auto lumaDone = [&](SorbelTileWork& work) { work.lumaReady = plan.edges; };
  // Side by side, each lane writes its tile's sole part (the pixels no other tile
  // overlaps) itself; the in-order write-back is left the overlaps.
  proc.soleApart = lanes > 1;
  if (lanes <= 1) {
    GIMG<float>* block[3];
    memory.slot(0, bw, bh, block);
    proc.usePlanes(block);
    SorbelTileWork& work = memory.work(0);
    work.fusion.guidesSideBySide = true;
    const FetchRowsDone luma = fetchLuma(block, work);
    const FetchRowsDone* rowsDone = plan.edges ? &luma : nullptr;
    GIMG<float>** planes = proc.nextBlock(rowsDone);
    if (!planes) rc = -1;
    for (; planes; planes = proc.nextBlock(rowsDone)) {
      if (!admit(0)) {
        rc = 0;
        break;
      }
      lumaDone(work);
      step(planes, work);
      const vl::StageTimer timer(vl::Stage::kTileIo);
      proc.setBlock();
    }
  } else {
    const int slots = tileSlots(tiles, lanes);
    for (int i = 0; i < slots; ++i) {
      GIMG<float>* planes[3];
      memory.slot(i, bw, bh, planes);
    }
    for (int i = 0; i < lanes; ++i) memory.work(i).fusion.guidesSideBySide = false;
    const auto work = [&](int lane, int tile) {
      GIMG<float>* planes[3];
      memory.slot(tile % slots, bw, bh, planes);
      SorbelTileWork& work = *memory.works[static_cast<std::size_t>(lane)];
      {
        const vl::StageTimer timer(vl::Stage::kTileIo);
        const FetchRowsDone luma = fetchLuma(planes, work);
        fetchBlock(kHostRgb16, a.base, static_cast<int>(a.step), d.width, d.height, origins[tile].first,
                   origins[tile].second, planes, plan.edges ? &luma : nullptr);
      }
      lumaDone(work);
      step(planes, work);
      const vl::StageTimer timer(vl::Stage::kTileIo);
      proc.setSole(planes, origins[tile].first, origins[tile].second);
    };
    const auto finish = [&](int tile) {
      const vl::StageTimer timer(vl::Stage::kTileIo);
      if (tile > 0) proc.advanceBlock();
      GIMG<float>* planes[3];
      memory.slot(tile % slots, bw, bh, planes);
      proc.usePlanes(planes);
      proc.setBlock();
    };
    // Once a pass's tiles are all admitted, the caller still hears a stop between its tiles.
    const auto goOn = [&] { return progress.report(); };
    if (!runTileLanes(tiles, lanes, threads / lanes, admit, work, finish, goOn)) rc = 0;
  }
  progress.reach(passEnd);
  return rc;
}

// The smoothing passes, alternating between the working images: pass k reads the one
// the pass before wrote, so that the last pass writes B when the first reads A for an odd
// number of passes and B for an even number; each pass takes its range samples and
// radius from the plan. The passes share one block processor, and with it the write-back
// strip; its guards are checked on every way out but an exception. The first pass reads
// `first` instead when given (the source itself, when it is in the working form). Returns
// as runPass.
int runPasses(const SorbelPlan& plan, const PassArgs& args, const EngineImageDesc& d, const Rgb16Image& a,
              const Rgb16Image& b, const Rgb16Image* first, EffectProgress& progress) {
  const LaneMemoryKey key{d.width, d.height};  // every tile of the call has the same size
  std::unique_ptr<LaneMemory> kept = takeLaneMemory(key);
  LaneMemory& memory = *kept;
  const Rgb16Image* in = plan.passes % 2 ? &a : &b;
  const Rgb16Image* out = plan.passes % 2 ? &b : &a;
  int rc = 1;
  {
    BlockProcC3P3 proc(true);
    for (int k = 0; k < plan.passes && rc == 1; ++k) {
      const Rgb16Image& input = k == 0 && first ? *first : *in;
      rc = runPass(k, plan, args, plan.thresholds[k], plan.radius[k], d, input, *out, progress, memory, proc);
      std::swap(in, out);
    }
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
    return runEffect(*desc, plan, EffectArgs{{thresholds, weights, accent, reservedFloat}, texture, invBoost});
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
