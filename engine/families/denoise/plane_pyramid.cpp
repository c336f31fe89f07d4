/*
 * Splits a 16-bit plane into band-pass layers over a low-pass residual, and adds layers back into
 * the ones below. The constructor works upwards: it reduces a layer in float, stores the rounded
 * result as the next layer and subtracts the expanded reduction from the layer it came from. The
 * folding methods share expandLayer and a saturating add, and change layers in place. layer holds
 * plain pointers into owned_, apart from the caller's plane at index 0, which must outlive the
 * pyramid.
 */
#include "families/denoise/plane_pyramid.h"

#include "foundation/parallel.h"
#include "prim/arith.h"
#include "prim/convert.h"
#include "prim/fill.h"
#include "prim/pyramid_layer.h"

namespace vl {
namespace {

// f(y0, y1) over bands of `rows` rows of `width` samples, side by side; every row is
// computed on its own, so the result does not depend on the bands.
template <class F>
void rowBands(int rows, int width, double cost, F f) {
  vl::parallelRows(rows, width, cost, [&](long y0, long y1) { f(static_cast<int>(y0), static_cast<int>(y1)); });
}

// dst (its region) := round(src), saturated.
void storeRounded(const GIMG<float>& src, GIMG<short>* dst) {
  rowBands(dst->roiHeight, dst->roiWidth, 2.0, [&](int y0, int y1) {
    prim::convert(src.roiRow(y0), src.step, dst->roiRow(y0), dst->step, {dst->roiWidth, y1 - y0});
  });
}

// The copy is only as large as the source's region, so its rows line up with the region's rows,
// not with the whole image.
std::unique_ptr<GIMG<float>> floatCopy(const GIMG<short>* src) {
  auto f = std::make_unique<GIMG<float>>(src->roiWidth, src->roiHeight);
  rowBands(src->roiHeight, src->roiWidth, 2.0, [&](int y0, int y1) {
    prim::convert(src->roiRow(y0), src->step, f->roiRow(y0), f->step, {src->roiWidth, y1 - y0});
  });
  return f;
}

// a (its region) := a + b or a - b, saturated.
void addInto(GIMG<short>* a, const GIMG<short>& b, bool subtract) {
  rowBands(a->roiHeight, a->roiWidth, 1.0, [&](int y0, int y1) {
    const prim::Size band{a->roiWidth, y1 - y0};
    if (subtract)
      prim::subSat(a->roiRow(y0), a->step, b.roiRow(y0), b.step, a->roiRow(y0), a->step, band);
    else
      prim::addSat(a->roiRow(y0), a->step, b.roiRow(y0), b.step, a->roiRow(y0), a->step, band);
  });
}

// Unlike the conversions, this passes whole images plus the output range y0 .. y1, because the
// kernel also needs source rows outside the band.
void reduce(const GIMG<float>& src, GIMG<float>* dst) {
  rowBands(dst->roiHeight, src.roiWidth, 12.0, [&](int y0, int y1) {
    prim::pyramidReduce32fRows(src.roiOrigin, src.step, src.roiSize(), dst->roiOrigin, dst->step,
                               PlanePyramid::kernel, y0, y1);
  });
}

// The target size is passed explicitly since the source size does not determine it: layers 7 and 8
// wide both reduce to 4.
void expand(const GIMG<float>& src, GIMG<float>* dst) {
  rowBands(dst->roiHeight, dst->roiWidth, 6.0, [&](int y0, int y1) {
    prim::pyramidExpand32fRows(src.roiOrigin, src.step, src.roiSize(), dst->roiOrigin, dst->step, dst->roiSize(),
                               PlanePyramid::kernel, y0, y1);
  });
}

}  // namespace

// layer has eight slots, so 7 is the highest residual index. With levels at 0 or below the loop
// does not run and the plane stays as it was.
PlanePyramid::PlanePyramid(GIMG<short>* plane, int lv) : levels(lv > 7 ? -1 : lv) {
  layer[0] = plane;
  for (int i = 1; i <= levels; ++i) {
    GIMG<short>* below = layer[i - 1];
    const prim::Size size = prim::pyramidDownSize(below->roiSize());
    // Taken while the layer still holds its full low-pass content; the subtraction at the end of
    // this pass turns it into a band.
    auto f = floatCopy(below);
    GIMG<float> reduced(size.width, size.height);
    reduce(*f, &reduced);
    owned_[i] = std::make_unique<GIMG<short>>(size.width, size.height);
    layer[i] = owned_[i].get();
    storeRounded(reduced, layer[i]);
    // The band: the layer below minus the unrounded reduction expanded back.
    expand(reduced, f.get());
    // The rebuild expands the stored, rounded layers instead, so its result can differ from the
    // input by small rounding steps.
    GIMG<short> up(below->roiWidth, below->roiHeight);
    storeRounded(*f, &up);
    addInto(below, up, true);
    up.release();
    reduced.release();
    f->release();
  }
}

// dst's region sets the output size, so callers give it the size of layer k - 1. Layer k must
// still exist.
void PlanePyramid::expandLayer(int k, GIMG<short>* dst) const {
  auto f = floatCopy(layer[k]);
  GIMG<float> up(dst->roiWidth, dst->roiHeight);
  expand(*f, &up);
  storeRounded(up, dst);
  up.release();
  f->release();
}

// A k beyond levels picks the current residual, even after collapses: with levels = 3, k = 999
// expands layer[3] to layer[2]'s size and returns 2. A successful call for layer 1 also returns 0,
// so that value alone does not signal failure.
int PlanePyramid::expandInto(GIMG<short>* dst, int k) {
  const int kk = k < levels ? k : levels;
  if (kk < 1) return 0;
  const GIMG<short>* target = layer[kk - 1];
  if (dst->roiWidth != target->roiWidth || dst->roiHeight != target->roiHeight) return 0;
  expandLayer(kk, dst);
  return kk - 1;
}

// The residual is expanded before its owner is reset, as layer[levels] points to the same image.
// Collapsing the last level also returns 0.
int PlanePyramid::collapseTop() {
  if (levels < 1) return 0;
  GIMG<short>* below = layer[levels - 1];
  GIMG<short> up(below->roiWidth, below->roiHeight);
  expandLayer(levels, &up);
  addInto(below, up, false);
  up.release();
  owned_[levels].reset();
  layer[levels] = nullptr;
  return --levels;
}

int PlanePyramid::foldDown(int k) {
  if (k <= 0 || k >= levels) return 0;
  GIMG<short>* below = layer[k - 1];
  GIMG<short> up(below->roiWidth, below->roiHeight);
  expandLayer(k, &up);
  addInto(below, up, false);
  up.release();
  // Clearing the layer stops its content from being added a second time by a later fold or
  // collapse. The layer stays in place so that coarser ones can still pass through it.
  prim::set<short>(0, layer[k]->roiOrigin, layer[k]->step, layer[k]->roiSize());
  return levels;
}

}  // namespace vl
