// The 3-D DCT denoiser's run: the stages in order with their progress shares, the chroma
// pass in the dual-tree domain and the stand-alone single-plane wavelet pass.
#include <algorithm>
#include <memory>
#include <vector>

#include "core/parallel.h"
#include "core/return_codes.h"
#include "denoise/dct_tile_stage.h"
#include "denoise/denoise_3dct.h"
#include "denoise/dtcwt_denoisers.h"
#include "prim/copy.h"

namespace vl {

int Denoise3DCT::denoise() {
  if (planeCount < 1) throw VlBase::kVlrcOutOfRange;
  checkPlaneCount();
  if (progress && !dnProgressTick(progress, 1)) return -1;
  // Taken before the loop because each stage's share overwrites progress->budget. A budget of 3800
  // gives unit 100, and dnLayer0G then runs with 1800.
  const int unit = progress ? progress->budget / 38 : 0;
  struct Stage {
    int units;
    int (Denoise3DCT::*run)();
  } stages[] = {{1, &Denoise3DCT::dnBaseLayer}, {4, &Denoise3DCT::dnLayer2}, {12, &Denoise3DCT::dnLayer1G},
                {18, &Denoise3DCT::dnLayer0G},  {4, &Denoise3DCT::dnChroma}};
  for (const Stage& s : stages) {
    if (progress) progress->budget = s.units * unit;
    // Only -1 stops the run. dnChroma's 0 for a skipped pass and 1 for a finished one both let it
    // go on.
    if ((this->*s.run)() == -1) return -1;
  }
  return 0;
}

int Denoise3DCT::dnChroma() {
  if (planeCount < 3) return 0;
  checkPlaneCount();
  for (int c = 1; c < planeCount; ++c) {
    // Moves band 1 into layer 0, then folds the top level down, so that the tiles see both bands
    // together. With two levels, layer 1 is left holding just the expanded layer 2, which bypasses
    // the denoiser until the closing collapseTop adds it back.
    pyramid[c]->foldDown(1);
    pyramid[c]->collapseTop();
  }
  GIMG<short>* l0 = pyramid[0]->layer[0];
  // Separate result images let later batches still read undenoised chroma. They have the luma's
  // size, so the chroma layers must not be larger for the copy back to stay inside them.
  GIMG<short> a(l0->roiWidth, l0->roiHeight), b(l0->roiWidth, l0->roiHeight);
  GIMG<short>* ins[3] = {pyramid[0]->layer[0], pyramid[1]->layer[0], pyramid[2]->layer[0]};
  GIMG<short>* outs[2] = {&a, &b};
  BlockProcPmPnT proc;
  proc.writeToEdges = true;
  if (!proc.init(3, ins, 2, outs, 256, 256, 32, 12)) throw VlBase::kVlrcUnsupported;
  const float base = levelStrength[0];
  const float cbNoise = 2.5f * planeStrength[1] * base, crNoise = 2.5f * planeStrength[2] * base;
  const float shape = 0.65f * chromaShrink;
  // The constant keeps this above zero when both strengths are zero. With chromaBilateral 0.1,
  // planeStrength[0] 0.5 and base 1 it is 0.4 + 0.05 + 0.1 = 0.55.
  const float lumaNoise = 4.0f * chromaBilateral + 0.05f + 0.2f * planeStrength[0] * base;
  const long tiles = static_cast<long>(proc.blocksX) * proc.blocksY;
  // Truncated to whole ticks: a budget of 400 over 100 tiles gives 3.76, so each tile ticks 3.
  const int amount = progress ? static_cast<int>(static_cast<float>(progress->budget) * 0.94f / tiles) : 0;
  // Tiles in batches of a fixed size, side by side, each on its own denoiser and tile
  // images; saved and ticked in tile order on this thread.
  struct TileWork {
    CDTDWT2dDnCbCr chroma;
    std::unique_ptr<GIMG<float>> l, cb, cr;
    int code = 0;
    int x = 0, y = 0;
  };
  const int slots = static_cast<int>(std::min<long>(8, tiles));
  std::vector<std::unique_ptr<TileWork>> work;
  for (int i = 0; i < slots; ++i) {
    auto t = std::make_unique<TileWork>();
    if (t->chroma.init(proc.blockWidth, proc.blockHeight, 4, false) != 0) throw 115;
    t->l = std::make_unique<GIMG<float>>(proc.blockWidth, proc.blockHeight);
    t->cb = std::make_unique<GIMG<float>>(proc.blockWidth, proc.blockHeight);
    t->cr = std::make_unique<GIMG<float>>(proc.blockWidth, proc.blockHeight);
    work.push_back(std::move(t));
  }
  for (;;) {
    // Locations are drawn on this thread before the batch starts. n < slots is tested first, so no
    // location is taken without a slot to hold it.
    int n = 0;
    while (n < slots && proc.getABlockLoc(&work[n]->x, &work[n]->y)) ++n;
    if (n == 0) break;
    parallelFor(n, 1, [&](long b, long e) {
      for (long i = b; i < e; ++i) {
        TileWork& t = *work[i];
        proc.getBlockPlane(t.x, t.y, 0, t.l.get());
        proc.getBlockPlane(t.x, t.y, 1, t.cb.get());
        proc.getBlockPlane(t.x, t.y, 2, t.cr.get());
        t.code = t.chroma.denoiseC(*t.l, *t.cb, *t.cr, cbNoise, crNoise, shape, lumaNoise, shape);
      }
    });
    for (int i = 0; i < n; ++i) {
      TileWork& t = *work[i];
      if (t.code != 0) throw 116;
      proc.saveOutBlock(t.x, t.y, 0, t.cb.get());
      proc.saveOutBlock(t.x, t.y, 1, t.cr.get());
      // Stopping here skips the copy back, but the chroma pyramids stay folded.
      if (!dnProgressTick(progress, amount)) return -1;
    }
  }
  for (int c = 1; c < 3; ++c) {
    GIMG<short>* dst = pyramid[c]->layer[0];
    const GIMG<short>& src = c == 1 ? a : b;
    prim::copy(src.roiOrigin, src.step, dst->roiOrigin, dst->step, dst->roiSize());
  }
  for (int c = 1; c < planeCount; ++c) {
    pyramid[c]->collapseTop();
    if (chromaBilateral > 0.0001f) dnBilateral(pyramid[c]->layer[0], chromaBilateral, chromaBilateralSpatial);
  }
  return 1;
}

// Denoises one plane through a separate output image, so a stopped run returns 0 with the plane
// unchanged. A finished one returns 1.
int Denoise3DCT::dnPlaneDTCWT(GIMG<short>* plane, float p1, float p2) {
  GIMG<short> out(plane->roiWidth, plane->roiHeight);
  GIMG<short>* ins[1] = {plane};
  GIMG<short>* outs[1] = {&out};
  BlockProcPmPnT proc;
  proc.writeToEdges = true;
  if (!proc.init(1, ins, 1, outs, 400, 400, 40, 16)) throw VlBase::kVlrcUnsupported;
  const int amount =
      progress ? static_cast<int>(static_cast<float>(progress->budget) * 0.47f / (proc.blocksX * proc.blocksY)) : 0;
  // One denoiser and one tile image serve all tiles, which therefore run one after another.
  CDTDWT2dDenoise d;
  d.init(proc.blockWidth, proc.blockHeight, 2);
  GIMG<float> tile(proc.blockWidth, proc.blockHeight);
  int x, y;
  while (proc.getABlockLoc(&x, &y)) {
    proc.getBlockPlane(x, y, 0, &tile);
    d.denoise(tile, p1, p2);
    proc.saveOutBlock(x, y, 0, &tile);
    if (!dnProgressTick(progress, amount)) return 0;
  }
  prim::copy(out.roiOrigin, out.step, plane->roiOrigin, plane->step, plane->roiSize());
  return 1;
}

}  // namespace vl
