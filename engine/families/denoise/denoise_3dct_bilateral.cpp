// The final edge-preserving smoothing of a 16-bit plane, tile by tile on a bilateral grid;
// tiles go through the shared batch loop (side by side, saved in order).
#include <algorithm>
#include <memory>
#include <vector>

#include "foundation/return_codes.h"
#include "foundation/block_proc_pmpn_t.h"
#include "families/denoise/denoise_3dct.h"
#include "families/denoise/tile_batches.h"
#include "families/filters/bilateral_filter.h"
#include "prim/copy.h"

namespace vl {

int Denoise3DCT::dnBilateral(GIMG<short>* plane, float strength, float spatial) {
  short m = 32767, M = -32768;
  for (int y = 0; y < plane->roiHeight; ++y) {
    const short* r = plane->roiRow(y);
    for (int x = 0; x < plane->roiWidth; ++x) {
      m = std::min(m, r[x]);
      M = std::max(M, r[x]);
    }
  }
  // The guide (clipped to +-0.64 of full scale) indexes the grid; the values keep their level.
  const float lo = std::max(-0.64f, m / 32767.0f), hi = std::min(0.64f, M / 32767.0f);
  if (!(hi > lo)) return 1;  // constant (or fully clipped) plane: nothing to smooth
  const float norm = 1.0f / (hi - lo);
  const float rangeSample = std::max(0.0040816325f, strength * norm);
  GIMG<short> out(plane->roiWidth, plane->roiHeight);
  GIMG<short> view(plane->roiWidth, plane->roiHeight, plane->roiOrigin, plane->step);
  GIMG<short>* ins[1] = {&view};
  GIMG<short>* outs[1] = {&out};
  BlockProcPmPnT proc;
  proc.writeToEdges = true;
  if (!proc.init(1, ins, 1, outs, 400, 400, 40, 16)) throw VlBase::kVlrcUnsupported;
  const int w = proc.blockWidth, h = proc.blockHeight;
  struct Slot {
    BilateralFilter filter;
    GIMG<float> tile, guide;
    Slot(int w, int h) : tile(w, h), guide(w, h) {}
  };
  const int slots = tileSlots(proc, 8);  // grids are large: a few tiles at once, each with a team
  std::vector<std::unique_ptr<Slot>> work;
  for (int i = 0; i < slots; ++i) {
    work.push_back(std::make_unique<Slot>(w, h));
    work.back()->filter.setup(w, h, static_cast<int>(spatial), 0, 0.0f, 1.0f, rangeSample);
  }
  runTileBatches(
      proc, slots,
      [&](int slot, TilePos at) {
        GIMG<float>& tile = work[slot]->tile;
        GIMG<float>& guide = work[slot]->guide;
        proc.getBlockPlane(at.x, at.y, 0, &tile);
        for (int r = 0; r < tile.height; ++r) {
          float* t = tile.row(r);
          float* g = guide.row(r);
          for (int c = 0; c < tile.width; ++c) {
            g[c] = (std::min(std::max(t[c], lo), hi) - lo) * norm;
            t[c] = (t[c] - lo) * norm;
          }
        }
        work[slot]->filter.proc(&tile, &guide, 0.0f);
        for (int r = 0; r < tile.height; ++r) {
          float* t = tile.row(r);
          for (int c = 0; c < tile.width; ++c) t[c] = t[c] * (hi - lo) + lo;
        }
      },
      [&](int slot, TilePos at) { return proc.saveOutBlock(at.x, at.y, 0, &work[slot]->tile) != 0; });
  prim::copy(out.roiOrigin, out.step, plane->roiOrigin, plane->step, plane->roiSize());
  return 1;
}

}  // namespace vl
