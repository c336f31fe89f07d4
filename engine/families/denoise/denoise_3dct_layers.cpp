// The layer stages of the 3-D DCT denoiser: the base, layer 2 and the guided luma layers.
#include <memory>
#include <vector>

#include "foundation/return_codes.h"
#include "families/denoise/dct_tile_stage.h"
#include "families/denoise/denoise_3dct.h"
#include "prim/arith.h"
#include "prim/copy.h"

namespace vl {
namespace {

// A view on a layer's region of interest (not owned, no guard).
std::unique_ptr<GIMG<short>> viewOf(GIMG<short>* layer) {
  return std::make_unique<GIMG<short>>(layer->roiWidth, layer->roiHeight, layer->roiOrigin, layer->step);
}

}  // namespace

void Denoise3DCT::checkPlanes() const {
  // The count is tested first because it guarantees that pyramid[0] exists before it is read.
  if (planeCount != 1 && planeCount != 3) throw VlBase::kVlrcOutOfRange;
  const GIMG<short>* luma = pyramid[0]->layer[0];
  for (int c = 1; c < planeCount; ++c) {
    const GIMG<short>* p = pyramid[c]->layer[0];
    if (p->roiWidth != luma->roiWidth || p->roiHeight != luma->roiHeight) throw VlBase::kVlrcSizeMismatch;
  }
}

std::unique_ptr<GIMG<short>> Denoise3DCT::guidePlane(int l) {
  GIMG<short>* band = pyramid[0]->layer[l];
  auto guide = std::make_unique<GIMG<short>>(band->roiWidth, band->roiHeight);
  pyramid[0]->expandInto(guide.get(), 999);
  // The guide is the band's still unfiltered detail on top of the expanded base. The sum saturates
  // and does not wrap: 30000 + 5000 becomes 32767, so a bright area cannot turn dark and mislead
  // the matcher.
  prim::addSat(guide->roiOrigin, guide->step, band->roiOrigin, band->step, guide->roiOrigin, guide->step,
               guide->roiSize());
  return guide;
}

// The inputs are views onto the bands themselves, so results go to separate outputs and are copied
// back after the last tile. A cancel therefore leaves the bands of this level as they were.
int Denoise3DCT::filterBands(int l, int planes, GIMG<short>* guide, int tilesPerTick, float numerator) {
  std::vector<std::unique_ptr<GIMG<short>>> views, outputs;
  GIMG<short>* ins[6] = {};
  GIMG<short>* outs[6] = {};
  for (int c = 0; c < planes; ++c) {
    views.push_back(viewOf(pyramid[c]->layer[l]));
    outputs.push_back(std::make_unique<GIMG<short>>(views[c]->width, views[c]->height));
    ins[c] = views[c].get();
    outs[c] = outputs[c].get();
  }
  // Placed just after the filtered planes, so that its index equals planes and runDctTiles gives
  // it a buffer of its own; with three planes it is input 3.
  if (guide) ins[planes] = guide;
  BlockProcPmPnT proc;
  proc.writeToEdges = true;
  if (!proc.init(planes + (guide ? 1 : 0), ins, planes, outs, 128, 128, 8, 2)) throw VlBase::kVlrcUnsupported;
  DctTileSettings s;
  s.trees = annTrees[l];
  s.checks = annChecks[l];
  s.step = refStep[l];
  s.profile = noiseProfile[l];
  s.gainStrength = gainStrength;
  float sigma[4];
  for (int c = 0; c < planes; ++c) sigma[c] = planeStrength[c] * levelStrength[l];
  const float tiles = static_cast<float>(proc.blocksX * proc.blocksY);
  // The numerator is spread over tiles but ticked once per tilesPerTick, so callers scale it up.
  // With a budget of 300, 100 tiles and a tick every 2, dnLayer1G passes 600: 6 a tick, 50 ticks,
  // 300 in total.
  const int amount = progress ? static_cast<int>(numerator / tiles) : 0;
  if (runDctTiles(proc, guide ? planes : 0, planes, sigma, s, progress, tilesPerTick, amount) < 0) return -1;
  for (int c = 0; c < planes; ++c) {
    GIMG<short>* band = pyramid[c]->layer[l];
    prim::copy(outputs[c]->roiOrigin, outputs[c]->step, band->roiOrigin, band->step, band->roiSize());
  }
  return 0;
}

int Denoise3DCT::dnBaseLayer() {
  checkPlanes();
  const float budget = progress ? static_cast<float>(progress->budget) : 0.0f;
  // Band 3 is matched on plane 0's own band, as nothing coarser exists to build a guide from.
  return filterBands(3, planeCount, nullptr, 1, budget);
}

int Denoise3DCT::dnLayer2() {
  checkPlanes();
  const int levels = pyramid[0]->levels;
  if (levels < 1) return 0;
  // Stages find their band from the levels left, so they depend on the collapses before them; in a
  // full run levels is 3 here and l is 2.
  const int l = levels - 1;
  auto guide = guidePlane(l);
  const float budget = progress ? static_cast<float>(progress->budget) : 0.0f;
  if (filterBands(l, planeCount, guide.get(), 1, budget) < 0) return -1;
  // The chroma pyramids collapse with the luma for the last time here; the next two stages move
  // only plane 0.
  for (int c = 0; c < planeCount; ++c) pyramid[c]->collapseTop();
  return 0;
}

int Denoise3DCT::dnLayer1G() {
  checkPlanes();
  const int levels = pyramid[0]->levels;
  if (levels < 1) return 0;
  auto guide = guidePlane(levels - 1);
  const float budget = progress ? static_cast<float>(2 * progress->budget) : 0.0f;
  if (filterBands(levels - 1, 1, guide.get(), 2, budget) < 0) return -1;
  pyramid[0]->collapseTop();
  return 0;
}

int Denoise3DCT::dnLayer0G() {
  checkPlanes();
  if (pyramid[0]->levels != 1) throw VlBase::kVlrcUnsupported;
  auto guide = guidePlane(0);
  const int budget = progress ? progress->budget : 0;
  // With a tick every second tile, 1.88 spends about 0.94 of the budget before rounding down; the
  // closing tick below adds a further tenth.
  if (filterBands(0, 1, guide.get(), 2, static_cast<float>(budget) * 1.88f) < 0) return -1;
  // Frees a full-size plane before the smoothing allocates its output and tiles.
  guide.reset();
  pyramid[0]->collapseTop();
  if (lumaBilateral > 0.0001f) dnBilateral(pyramid[0]->layer[0], lumaBilateral, lumaBilateralSpatial);
  if (progress && !dnProgressTick(progress, static_cast<int>(static_cast<float>(budget) * 0.1f))) return -1;
  return 0;
}

}  // namespace vl
