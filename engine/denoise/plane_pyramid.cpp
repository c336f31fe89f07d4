/*
 * Splits a 16-bit plane into difference bands and a low-pass top layer, and adds them back
 * together. The constructor turns the caller's plane into band 0 in place, so the plane holds the
 * picture again only once the levels above are folded back. collapseTop removes the top level,
 * while foldDown empties an inner one and keeps its place. Sums and differences saturate at 16
 * bits, and folding expands rounded layers, so the result can differ slightly from the input.
 */
#include "denoise/plane_pyramid.h"

#include "prim/arith.h"
#include "prim/convert.h"
#include "prim/fill.h"
#include "prim/pyramid_layer.h"

namespace vl {
namespace {

// dst (its region) := round(src), saturated.
void storeRounded(const GIMG<float>& src, GIMG<short>* dst) {
  prim::convert(src.roiOrigin, src.step, dst->roiOrigin, dst->step, dst->roiSize());
}

std::unique_ptr<GIMG<float>> floatCopy(const GIMG<short>* src) {
  auto f = std::make_unique<GIMG<float>>(src->roiWidth, src->roiHeight);
  prim::convert(src->roiOrigin, src->step, f->roiOrigin, f->step, src->roiSize());
  return f;
}

}  // namespace

// A depth above 7 becomes -1, which builds no level and leaves the plane untouched. layer[0] is
// borrowed from the caller; owned_ holds the others.
PlanePyramid::PlanePyramid(GIMG<short>* plane, int lv) : levels(lv > 7 ? -1 : lv) {
  layer[0] = plane;
  for (int i = 1; i <= levels; ++i) {
    GIMG<short>* below = layer[i - 1];
    const prim::Size size = prim::pyramidDownSize(below->roiSize());
    // Copied before the layer below is overwritten with its band; the same float image later
    // receives the expansion.
    auto f = floatCopy(below);
    GIMG<float> reduced(size.width, size.height);
    prim::pyramidReduce32f(f->roiOrigin, f->step, below->roiSize(), reduced.roiOrigin, reduced.step, kernel);
    owned_[i] = std::make_unique<GIMG<short>>(size.width, size.height);
    layer[i] = owned_[i].get();
    storeRounded(reduced, layer[i]);
    // The band: the layer below minus the unrounded reduction expanded back.
    prim::pyramidExpand32f(reduced.roiOrigin, reduced.step, size, f->roiOrigin, f->step, below->roiSize(), kernel);
    GIMG<short> up(below->roiWidth, below->roiHeight);
    storeRounded(*f, &up);
    prim::subSat(below->roiOrigin, below->step, up.roiOrigin, up.step, below->roiOrigin, below->step, below->roiSize());
    up.release();
    reduced.release();
    f->release();
  }
}

void PlanePyramid::expandLayer(int k, GIMG<short>* dst) const {
  auto f = floatCopy(layer[k]);
  GIMG<float> up(dst->roiWidth, dst->roiHeight);
  prim::pyramidExpand32f(f->roiOrigin, f->step, layer[k]->roiSize(), up.roiOrigin, up.step, dst->roiSize(), kernel);
  storeRounded(up, dst);
  up.release();
  f->release();
}

// Expands layer min(k, levels) into dst, which must have the size of the layer below it. With 3
// levels, k = 5 expands layer 3 and returns 2.
int PlanePyramid::expandInto(GIMG<short>* dst, int k) {
  const int kk = k < levels ? k : levels;
  if (kk < 1) return 0;
  const GIMG<short>* target = layer[kk - 1];
  if (dst->roiWidth != target->roiWidth || dst->roiHeight != target->roiHeight) return 0;
  expandLayer(kk, dst);
  return kk - 1;
}

int PlanePyramid::collapseTop() {
  if (levels < 1) return 0;
  GIMG<short>* below = layer[levels - 1];
  GIMG<short> up(below->roiWidth, below->roiHeight);
  expandLayer(levels, &up);
  prim::addSat(below->roiOrigin, below->step, up.roiOrigin, up.step, below->roiOrigin, below->step, below->roiSize());
  up.release();
  owned_[levels].reset();
  layer[levels] = nullptr;
  return --levels;
}

// The top level is refused here and left to collapseTop.
int PlanePyramid::foldDown(int k) {
  if (k <= 0 || k >= levels) return 0;
  GIMG<short>* below = layer[k - 1];
  GIMG<short> up(below->roiWidth, below->roiHeight);
  expandLayer(k, &up);
  prim::addSat(below->roiOrigin, below->step, up.roiOrigin, up.step, below->roiOrigin, below->step, below->roiSize());
  up.release();
  // Layer k now lives in the layer below; without the zeroing a later collapse would add it twice.
  prim::set<short>(0, layer[k]->roiOrigin, layer[k]->step, layer[k]->roiSize());
  return levels;
}

}  // namespace vl
