// The 3-D DCT denoiser's run: the stages in order with their progress shares, the chroma
// pass in the dual-tree domain and the stand-alone single-plane wavelet pass. Their tiles
// go through the shared batch loop: worked on side by side, saved and ticked in order.
#include <memory>
#include <vector>

#include "foundation/return_codes.h"
#include "families/denoise/dct_tile_stage.h"
#include "families/denoise/denoise_3dct.h"
#include "families/denoise/dtcwt_denoisers.h"
#include "families/denoise/tile_batches.h"
#include "prim/copy.h"

namespace vl {

int Denoise3DCT::denoise() {
  if (planeCount < 1) throw VlBase::kVlrcOutOfRange;
  checkPlanes();
  if (progress && !dnProgressTick(progress, 1)) return -1;
  // Taken before the loop because the loop overwrites progress->budget with each stage's share. A
  // budget of 380 gives a unit of 10, so the stages get 10, 40, 120, 180 and 40; a budget under 38
  // gives zero units.
  const int unit = progress ? progress->budget / 38 : 0;
  struct Stage {
    int units;
    int (Denoise3DCT::*run)();
  } stages[] = {{1, &Denoise3DCT::dnBaseLayer}, {4, &Denoise3DCT::dnLayer2}, {12, &Denoise3DCT::dnLayer1G},
                {18, &Denoise3DCT::dnLayer0G},  {4, &Denoise3DCT::dnChroma}};
  for (const Stage& s : stages) {
    if (progress) progress->budget = s.units * unit;
    // Only -1 means cancelled: dnChroma returns 1 when it has run and 0 when there are too few
    // planes, and neither may stop the run.
    if ((this->*s.run)() == -1) return -1;
  }
  return 0;
}

// With levelStrength[0] 0.02, plane strengths of 1 and chromaBilateral 0.01, both chroma noises
// are 0.05 and the luma noise is 0.04 + 0.05 + 0.004 = 0.094. The constant 0.05 keeps the luma
// figure above zero when the strengths are zero.
Denoise3DCT::ChromaNoise Denoise3DCT::chromaNoise() const {
  const float base = levelStrength[0];
  ChromaNoise n;
  n.cbNoise = 2.5f * planeStrength[1] * base;
  n.crNoise = 2.5f * planeStrength[2] * base;
  n.chromaShape = n.lumaShape = 0.65f * chromaShrink;
  n.lumaNoise = 4.0f * chromaBilateral + 0.05f + 0.2f * planeStrength[0] * base;
  return n;
}

int Denoise3DCT::dnChroma() {
  if (planeCount < 3) return 0;
  checkPlanes();
  // Only the chroma pyramids are folded here; in a full run dnLayer0G has already collapsed the
  // last luma band.
  for (int c = 1; c < planeCount; ++c) {
    pyramid[c]->foldDown(1);
    pyramid[c]->collapseTop();
  }
  GIMG<short>* l0 = pyramid[0]->layer[0];
  // The results collect in separate planes because tiles are still being read from the pyramid
  // layers while earlier ones are saved.
  GIMG<short> a(l0->roiWidth, l0->roiHeight), b(l0->roiWidth, l0->roiHeight);
  GIMG<short>* ins[3] = {pyramid[0]->layer[0], pyramid[1]->layer[0], pyramid[2]->layer[0]};
  GIMG<short>* outs[2] = {&a, &b};
  BlockProcPmPnT proc;
  proc.writeToEdges = true;
  if (!proc.init(3, ins, 2, outs, 256, 256, 32, 12)) throw VlBase::kVlrcUnsupported;
  const int w = proc.blockWidth, h = proc.blockHeight;
  struct Slot {
    CDTDWT2dDnCbCr chroma;
    GIMG<float> luma, cb, cr;
    Slot(int w, int h) : luma(w, h), cb(w, h), cr(w, h) {}
  };
  const int slots = tileSlots(proc, 16);  // each slot holds three transforms
  std::vector<std::unique_ptr<Slot>> work;
  for (int i = 0; i < slots; ++i) {
    work.push_back(std::make_unique<Slot>(w, h));
    // A failed transform leaves as a plain int exception, 115 here and 116 from a tile, and not
    // through the return value.
    if (work.back()->chroma.init(w, h, 4, false) != 0) throw 115;
  }
  const ChromaNoise n = chromaNoise();
  // The cast drops the fraction: a budget of 40 over 10 tiles gives 3.76, so 3 a tile.
  const int amount =
      progress ? static_cast<int>(static_cast<float>(progress->budget) * 0.94 / (proc.blocksX * proc.blocksY)) : 0;
  const int run = runTileBatches(
      proc, slots,
      [&](int slot, TilePos at) {
        Slot& t = *work[slot];
        proc.getBlockPlane(at.x, at.y, 0, &t.luma);
        proc.getBlockPlane(at.x, at.y, 1, &t.cb);
        proc.getBlockPlane(at.x, at.y, 2, &t.cr);
        // The luma tile only steers the filtering; cb and cr hold the results that the save step
        // writes out.
        if (t.chroma.denoiseC(t.luma, t.cb, t.cr, n.cbNoise, n.crNoise, n.chromaShape, n.lumaNoise, n.lumaShape) != 0)
          throw 116;
      },
      [&](int slot, TilePos at) {
        proc.saveOutBlock(at.x, at.y, 0, &work[slot]->cb);
        proc.saveOutBlock(at.x, at.y, 1, &work[slot]->cr);
        return dnProgressTick(progress, amount) != 0;
      });
  // A cancel returns before the copy, so the chroma layers stay folded but without this pass's
  // results.
  if (run < 0) return -1;
  for (int c = 1; c < 3; ++c) {
    GIMG<short>* dst = pyramid[c]->layer[0];
    const GIMG<short>& src = c == 1 ? a : b;
    prim::copy(src.roiOrigin, src.step, dst->roiOrigin, dst->step, dst->roiSize());
  }
  // Releases the transforms before dnBilateral allocates tile slots of its own, so the two sets
  // are not held together.
  work.clear();
  for (int c = 1; c < planeCount; ++c) {
    pyramid[c]->collapseTop();
    if (chromaBilateral > 0.0001f) dnBilateral(pyramid[c]->layer[0], chromaBilateral, chromaBilateralSpatial);
  }
  return 1;
}

// The return values differ from the stages': 0 here means cancelled, where a stage returns -1. The
// result is built in a separate plane and copied back only at the end, which is what keeps the
// input unchanged on a cancel.
int Denoise3DCT::dnPlaneDTCWT(GIMG<short>* plane, float p1, float p2) {
  GIMG<short> out(plane->roiWidth, plane->roiHeight);
  GIMG<short>* ins[1] = {plane};
  GIMG<short>* outs[1] = {&out};
  BlockProcPmPnT proc;
  proc.writeToEdges = true;
  if (!proc.init(1, ins, 1, outs, 400, 400, 40, 16)) throw VlBase::kVlrcUnsupported;
  const int w = proc.blockWidth, h = proc.blockHeight;
  const int amount =
      progress ? static_cast<int>(static_cast<float>(progress->budget) * 0.47 / (proc.blocksX * proc.blocksY)) : 0;
  struct Slot {
    CDTDWT2dDenoise denoiser;
    GIMG<float> tile;
    Slot(int w, int h) : tile(w, h) {}
  };
  const int slots = tileSlots(proc, 8);
  std::vector<std::unique_ptr<Slot>> work;
  for (int i = 0; i < slots; ++i) {
    work.push_back(std::make_unique<Slot>(w, h));
    work.back()->denoiser.init(w, h, 2);
  }
  const int run = runTileBatches(
      proc, slots,
      [&](int slot, TilePos at) {
        proc.getBlockPlane(at.x, at.y, 0, &work[slot]->tile);
        work[slot]->denoiser.denoise(work[slot]->tile, p1, p2);
      },
      [&](int slot, TilePos at) {
        proc.saveOutBlock(at.x, at.y, 0, &work[slot]->tile);
        return dnProgressTick(progress, amount) != 0;
      });
  if (run < 0) return 0;
  prim::copy(out.roiOrigin, out.step, plane->roiOrigin, plane->step, plane->roiSize());
  return 1;
}

}  // namespace vl
