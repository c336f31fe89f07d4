// Details::decompose and the three smooth layers.
#include <algorithm>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "families/filters/base_median_filter.h"
#include "foundation/block_fetch.h"
#include "foundation/block_proc_c3pn.h"
#include "foundation/block_proc_pmpn.h"
#include "foundation/borders.h"
#include "families/filters/colour_twist.h"
#include "foundation/img.h"
#include "foundation/parallel.h"
#include "families/enhance/blocks_in_walk_order.h"
#include "families/enhance/detail_pyramid.h"
#include "families/enhance/details.h"
#include "families/enhance/sparse_ls_smooth.h"

namespace {

using Plane16u = GIMG<unsigned short>;
using Plane16s = GIMG<short>;

Plane16s asSigned(Plane16u* p) {
  return Plane16s(p->roiWidth, p->roiHeight, reinterpret_cast<short*>(p->roiOrigin), p->step);
}

void clampAbove(Plane16u* p, unsigned short hi) {
  const int w = p->roiWidth;
  vl::parallelRows(p->roiHeight, w, 1.0, [&](long y0, long y1) {
    for (long y = y0; y < y1; ++y) {
      unsigned short* r = p->roiRow(static_cast<int>(y));
      for (int x = 0; x < w; ++x) r[x] = std::min(r[x], hi);
    }
  });
}

void clampBelow(Plane16s* p, short lo) {
  const int w = p->roiWidth;
  vl::parallelRows(p->roiHeight, w, 1.0, [&](long y0, long y1) {
    for (long y = y0; y < y1; ++y) {
      short* r = p->roiRow(static_cast<int>(y));
      for (int x = 0; x < w; ++x) r[x] = std::max(r[x], lo);
    }
  });
}

template <class A, class B>
void copyPlane(const A* src, B* dst) {
  static_assert(sizeof(*src->roiOrigin) == sizeof(*dst->roiOrigin), "same sample size");
  const std::size_t bytes = sizeof(*src->roiOrigin) * static_cast<std::size_t>(src->roiWidth);
  for (int y = 0; y < src->roiHeight; ++y) std::memcpy(dst->roiRow(y), src->roiRow(y), bytes);
}

// f of the median layers: the 5-pixel cross median of a Gaussian level (clamped to
// 32767 first), its one-pixel frame replicated from the filtered interior.
void crossMedian(Plane16u* gauss, Plane16u* work) {
  clampAbove(gauss, 32767);
  copyPlane(gauss, work);
  Plane16s view = asSigned(work);
  medianCross16s(&view, 1);
  padReplicate(&view, 1, 1, 1, 1);
}

// One smoothing pass of a layer over a working level: block by block, the smoother from
// the first guess (input 0) towards f (the last input) into T.
struct Stage {
  Plane16u* inputs[2];
  int inCount;
  int iterations;
  float lambda;
  float blend;
  int shareTimes, shareParts;  // per-block progress: (shareTimes budget / blocks) / shareParts + 1
};


// What a running block works with: its input blocks, the guide and the smoother (with
// its per-block buffers). A stage keeps one for each block running at a time.
struct BlockWork {
  BlockWork(int w, int h, int inputs) : guide(w, h) {
    for (int i = 0; i < inputs; ++i) in[i] = std::make_unique<GIMG<float>>(w, h);
  }
  std::unique_ptr<GIMG<float>> in[2];
  GIMG<float> guide;
  CSparseLSSmooth smoother;
  void release() {
    for (auto& p : in)
      if (p) p->release();
    guide.release();
  }
};

// Images of one block: planes[0 .. count - 1], count up to 3.
struct BlockPlanes {
  BlockPlanes(int w, int h, int count) {
    for (int i = 0; i < count; ++i) planes[i] = std::make_unique<GIMG<float>>(w, h);
  }
  std::unique_ptr<GIMG<float>> planes[3];
  GIMG<float>* get(int i) const { return planes[i].get(); }
  void release() {
    for (auto& p : planes)
      if (p) p->release();
  }
};

// Releases (guard checks) every working set and result of a walk.
template <class A, class B>
void releaseSets(std::vector<std::unique_ptr<A>>& as, std::vector<std::unique_ptr<B>>& bs) {
  for (auto& a : as) a->release();
  for (auto& b : bs) b->release();
}

// Writes a block's planes through a block processor standing at the block before it
// (block i > 0) or at its first block (i = 0): they stand in for the processor's own
// output blocks from `first` on meanwhile.
template <class Proc>
void writeBlock(Proc& bp, long i, GIMG<float>* const planes[], int first, int count) {
  if (i > 0) bp.advanceBlock();
  struct Lend {
    GIMG<float>** slots;
    GIMG<float>* own[3];
    int count;
    ~Lend() { std::copy(own, own + count, slots); }
  } lend{bp.blockPlanes + first, {}, count};
  std::copy(lend.slots, lend.slots + count, lend.own);
  std::copy(planes, planes + count, lend.slots);
  bp.setBlock();
}

// Runs a stage into T (zeroed first); false when no block was given, T then untouched.
// The blocks are smoothed side by side and written back in walk order, so T is the same
// for any thread count. Blocks are no longer started once the status is raised;
// progress is counted as blocks end and reported on the calling thread only.
bool runStage(Details& d, const Stage& s, Plane16s* t, int blockSize, float alpha, float overlap, int budget,
              std::thread::id caller) {
  BlockProcPmPn bp;
  bp.windowAlpha = s.blend;
  const int16_t* in[2] = {reinterpret_cast<const int16_t*>(s.inputs[0]->roiOrigin),
                          s.inCount > 1 ? reinterpret_cast<const int16_t*>(s.inputs[1]->roiOrigin) : nullptr};
  int16_t* out[1] = {t->roiOrigin};
  // Both inputs of a stage are levels of one size; the block processor reads them at one step.
  if (s.inCount > 1 && s.inputs[0]->step != s.inputs[1]->step) return false;
  if (bp.init(s.inCount, in, s.inputs[0]->step, 1, out, t->step, t->roiWidth, t->roiHeight, blockSize, blockSize,
              d.allocFn, d.freeFn, d.allocCtx, overlap) != 1)
    return false;
  const long blocks = std::max(1, bp.blocksX * bp.blocksY);
  const int step = static_cast<int>((s.shareTimes * static_cast<long>(budget) / blocks) / s.shareParts + 1);
  for (int y = 0; y < t->roiHeight; ++y) std::memset(t->roiRow(y), 0, sizeof(short) * t->roiWidth);

  // Only the calling thread reports, so the callback is never entered twice at once, and
  // not once a stop was asked for.
  const auto report = [&](int done) {
    if (d.progressFn && std::this_thread::get_id() == caller && __atomic_load_n(&d.status, __ATOMIC_RELAXED) == 0 &&
        d.progressFn(done, d.progressTotal, d.progressCtx) == 0)
      __atomic_add_fetch(&d.status, 1, __ATOMIC_RELAXED);
  };
  const int bw = bp.blockWidth, bh = bp.blockHeight;
  runBlocksInWalkOrder<BlockWork, BlockPlanes>(
      blockOrigins(bp), [&] { return std::make_unique<BlockWork>(bw, bh, s.inCount); },
      [&] { return std::make_unique<BlockPlanes>(bw, bh, 1); },
      [&] { return __atomic_load_n(&d.status, __ATOMIC_RELAXED) == 0; },
      [&](long, int x, int y, BlockWork& w, BlockPlanes& result) {
        GIMG<float>* planes[2] = {w.in[0].get(), w.in[1].get()};
        fetchBlockPlanes16s(in, s.inCount, s.inputs[0]->step, bp.width, bp.height, x, y, planes);
        GIMG<float>* f = planes[s.inCount - 1];
        GIMG<float>* u = result.get(0);
        copyPlane(planes[0], u);
        copyPlane(f, &w.guide);
        w.smoother.smooth(f, u, &w.guide, true, s.iterations, s.lambda, alpha);
      },
      [&](long i, BlockPlanes& result) {
        GIMG<float>* u = result.get(0);
        writeBlock(bp, i, &u, s.inCount, 1);
      },
      [&] { report(__atomic_add_fetch(&d.progressDone, step, __ATOMIC_RELAXED)); }, releaseSets<BlockWork, BlockPlanes>);
  // The calling thread may have run few of the blocks: it reports the stage's end too.
  report(__atomic_load_n(&d.progressDone, __ATOMIC_RELAXED));
  bp.release();
  return true;
}

// Step after a stage: T (clamped to at least 0) into work level j, enlarged into j - 1.
void finishStage(DetailPyr& pyr, Plane16s* t, int j) {
  clampBelow(t, 0);
  Plane16s work = asSigned(pyr.workLevel[j]);
  copyPlane(t, &work);
  pyr.expandLevel(j);
}

struct LayerViews {
  Plane16u y, out;
};

LayerViews views(Details& d, int plane) {
  const int W = d.width + 2 * Details::kBorder, H = d.height + 2 * Details::kBorder;
  return {Plane16u(W, H, reinterpret_cast<unsigned short*>(d.planes[0]), d.planeStep),
          Plane16u(W, H, reinterpret_cast<unsigned short*>(d.planes[plane]), d.planeStep)};
}
}  // namespace

bool Details::report(int done) {
  return !progressFn || progressFn(done, progressTotal, progressCtx) != 0;
}

namespace {

// L1 and L2: one stage at half size from f = the Gaussian level 1 of Y (L1) or its cross
// median (L2).
void halfSizeLayer(Details& d, int plane, bool median, float blend, int blockSize, int budget, float lambdaBase,
                   float alpha, float overlap, std::thread::id reporter) {
  LayerViews v = views(d, plane);
  DetailPyr pyr;
  pyr.build(&v.y, &v.out, 1);
  if (median) {
    crossMedian(pyr.gaussLevel[1], pyr.workLevel[1]);
  } else {
    copyPlane(pyr.gaussLevel[1], pyr.workLevel[1]);
    clampAbove(pyr.workLevel[1], 32767);
  }
  Plane16s t(pyr.workLevel[1]->width, pyr.workLevel[1]->height);
  const Stage s{{pyr.workLevel[1], nullptr}, 1, 30, lambdaBase / 3.5f, blend, 1, 1};
  if (runStage(d, s, &t, blockSize, alpha, overlap, budget, reporter)) finishStage(pyr, &t, 1);
  t.release();
}

}  // namespace

int Details::comL1(int blockSize, int budget, float lambdaBase, float alpha, float overlap) {
  if (__atomic_load_n(&status, __ATOMIC_RELAXED) > 0) return status;
  halfSizeLayer(*this, 1, false, 0.02f, blockSize, budget, lambdaBase, alpha, overlap, reporter);
  return 0;
}

int Details::comL2(int blockSize, int budget, float lambdaBase, float alpha, float overlap) {
  if (__atomic_load_n(&status, __ATOMIC_RELAXED) > 0) return status;
  halfSizeLayer(*this, 2, true, 0.01f, blockSize, budget, lambdaBase, alpha, overlap, reporter);
  return 0;
}

int Details::comL3(int blockSize, int budget, float lambdaBase, float alpha, float overlap) {
  if (__atomic_load_n(&status, __ATOMIC_RELAXED) > 0) return status;
  LayerViews v = views(*this, 3);
  DetailPyr pyr;
  pyr.build(&v.y, &v.out, 2);
  // Stage A at quarter size, its result enlarged into work level 1 as stage B's guess.
  crossMedian(pyr.gaussLevel[2], pyr.workLevel[2]);
  Plane16s t2(pyr.workLevel[2]->width, pyr.workLevel[2]->height);
  const Stage a{{pyr.workLevel[2], nullptr}, 1, 35, lambdaBase / 12.0f, 0.01f, 1, 4};
  if (!runStage(*this, a, &t2, blockSize, alpha, overlap, budget, reporter)) return 0;
  finishStage(pyr, &t2, 2);
  t2.release();
  clampAbove(pyr.workLevel[1], 32767);
  Plane16s t1(pyr.workLevel[1]->width, pyr.workLevel[1]->height);
  const Stage b{{pyr.workLevel[1], pyr.gaussLevel[1]}, 2, 15, lambdaBase / 3.5f, 0.01f, 3, 4};
  if (runStage(*this, b, &t1, blockSize, alpha, overlap, budget, reporter)) finishStage(pyr, &t1, 1);
  t1.release();
  return 0;
}

int Details::decompose(const DetailCallbacks& cb, const DetailHostImage& src, const float lambdaBase[3],
                       const float alpha[3], int blockSize, const float overlap[3]) {
  const int W = width + 2 * kBorder, H = height + 2 * kBorder;
  if (width < 1 || height < 1 || planeStep < 2 * W || blockSize < 8 ||
      std::any_of(planes, planes + 6, [](int16_t* p) { return p == nullptr; }))
    return -3;
  allocFn = cb.allocFn;
  freeFn = cb.freeFn;
  allocCtx = cb.allocCtx;
  progressFn = cb.progressFn;
  progressCtx = cb.progressCtx;
  progressTotal = 100000;
  progressDone = 0;
  status = 0;

  auto at = [&](int plane, int x, int y) {
    return reinterpret_cast<int16_t*>(reinterpret_cast<uint8_t*>(planes[plane]) +
                                      static_cast<std::ptrdiff_t>(y) * planeStep) + x;
  };
  {
    BlockProcC3Pn bp;
    bp.windowAlpha = 0.01f;
    int16_t* outs[3] = {at(0, kBorder, kBorder), at(4, kBorder, kBorder), at(5, kBorder, kBorder)};
    if (bp.init(src.pixelType, src.data, src.rowBytes, 3, outs, planeStep, width, height, blockSize, blockSize,
                allocFn, freeFn, allocCtx, 8.0f / blockSize) != 1)
      return -2;
    GIMG<float>** block = bp.nextBlock();
    if (!block) return -1;
    const int blocks = std::max(1, bp.blocksX * bp.blocksY);
    while (block) {
      colorTwistRgbToYuv(block, true);
      bp.setBlock();
      block = bp.nextBlock();
      progressDone += ((progressTotal - 20) / blocks) / 20;
      if (!report(progressDone)) return 0;
    }
    bp.release();
  }

  Plane16s y(width, height, at(0, kBorder, kBorder), planeStep);
  clampBelow(&y, 0);
  for (int p : {0, 4, 5}) {
    Plane16s whole(W, H, planes[p], planeStep);
    padReplicate(&whole, kBorder, kBorder, kBorder, kBorder);
  }

  const int budget = (progressTotal - progressDone - 20) / 3;
  reporter = std::this_thread::get_id();
  const int inner = std::max(1, vl::parallelThreads() / 3);
  vl::parallelTeams(3, 1, inner, [&](long, long k0, long k1) {
    for (long k = k0; k < k1; ++k) {
      if (k == 0) comL1(blockSize, budget, lambdaBase[0], alpha[0], overlap[0]);
      if (k == 1) comL2(blockSize, budget, lambdaBase[1], alpha[1], overlap[1]);
      if (k == 2) comL3(blockSize, budget, lambdaBase[2], alpha[2], overlap[2]);
    }
  });
  // The other threads may have run every layer (they take a layer the calling thread was
  // slow to start), and with them every report: the calling thread reports the layers'
  // end, so a stop asked for by then is heard before the differences are formed.
  if (status == 0 && !report(progressDone)) status = 1;
  if (status > 0) return 0;

  // Differences over the whole bordered planes, with saturation.
  const int done[3] = {progressTotal - 15, progressTotal - 7, progressTotal};
  for (int k = 0; k < 3; ++k) {
    vl::parallelRows(H, W, 1.0, [&](long y0, long y1) {
      for (long r = y0; r < y1; ++r) {
        int16_t* a = at(k, 0, static_cast<int>(r));
        const int16_t* b = at(k + 1, 0, static_cast<int>(r));
        for (int x = 0; x < W; ++x) a[x] = static_cast<int16_t>(std::clamp(a[x] - b[x], -32768, 32767));
      }
    });
    if (!report(done[k])) return 0;
  }
  return 1;
}
