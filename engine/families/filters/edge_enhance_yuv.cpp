/*
 * Enhances the luma of a three-plane float frame, then blurs, shifts and re-aligns its chroma in
 * place, each stage running only when its settings ask for it. Luma comes first, so the guided
 * chroma step at the end compares against the enhanced luma, not the one passed in. That step
 * smooths a copy of the luma, searches it around each pixel for the best match and takes the
 * chroma found there. The shift and the guided step read neighbouring pixels, so they work through
 * temporary planes.
 */
#include "families/filters/edge_enhance_yuv.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/parallel.h"
#include "families/filters/edge_detail_gains.h"
#include "families/filters/seven_tap_blur.h"
#include "foundation/plane_copy.h"

namespace {

constexpr int kMaxShift = 7;
constexpr int kMaxGuideRadius = 6;

// plane(x, y) := copy(clamp(x - sx), clamp(y - sy)).
void shiftPlane(PlaneImage<float>& plane, const PlaneImage<float>& copy, int sx, int sy) {
  const int w = plane.size.width, h = plane.size.height;
  vl::parallelRows(h, w, 1.0, [&](long y0, long y1) {
    for (int y = static_cast<int>(y0); y < y1; ++y) {
      const float* s = copy.row(std::clamp(y - sy, 0, h - 1));
      float* d = plane.row(y);
      // Columns x with 0 <= x - sx < w are a straight copy; the rest repeat an edge.
      const int x0 = std::clamp(sx, 0, w), x1 = std::clamp(w + sx, 0, w);
      // With w = 10, sx = 3 gives x0 = 3 and x1 = 10: three copies of s[0], then seven floats from
      // s. sx = -3 gives x0 = 0 and x1 = 7: seven floats from s + 3, then three copies of s[9].
      std::fill(d, d + x0, s[0]);
      if (x1 > x0) std::memcpy(d + x0, s + (x0 - sx), sizeof(float) * (x1 - x0));
      std::fill(d + std::max(x0, x1), d + w, s[w - 1]);
    }
  });
}

struct Offset {
  int dx, dy;
  float weight;
};

}  // namespace

int lumaGuidedChroma(const LumaGuideSettings* guide, const PlaneImage<float>* Y, const PlaneImage<float>* Cb,
                     const PlaneImage<float>* Cr, PlaneImage<float>* outCb, PlaneImage<float>* outCr) {
  const IppiSize size = Y->size;
  const int w = size.width, h = size.height;
  PlaneHolder<PlaneImage<float>> blurred;
  allocPlaneImage(blurred.get(), w, h);
  ensurePlaneImageSize(outCb, w, h);
  ensurePlaneImageSize(outCr, w, h);
  if (w <= 0 || h <= 0) return 1;
  copyInBands(*Y, *blurred, size);
  planefilter::gaussBlur32f(*blurred, guide->guideSigmaX, guide->guideSigmaY);

  // A sigma of 1.7 gives radius 2; one of 0.5 gives 0, so that direction is not searched.
  const int rx = std::min(static_cast<int>(guide->guideSigmaX + 0.4f), kMaxGuideRadius);
  const int ry = std::min(static_cast<int>(guide->guideSigmaY + 0.4f), kMaxGuideRadius);
  // No inner region is left, as with w = 12 and rx = 6: the chroma passes through unchanged.
  if (rx < 0 || ry < 0 || w - 2 * rx <= 0 || h - 2 * ry <= 0) {
    copyInBands(*Cb, *outCb, size);
    copyInBands(*Cr, *outCr, size);
    return 1;
  }
  std::vector<Offset> offsets;
  for (int dy = -ry; dy <= ry; ++dy)
    for (int dx = -rx; dx <= rx; ++dx) {
      // Farther offsets weigh more, so near ties go to the closer position. With rx = ry = 1 the
      // centre weighs 1, a side neighbour 1.15 and a corner 1.3; the test avoids 0 / 0 when both
      // radii are 0.
      const double spread = rx + ry > 0 ? 0.3 * (std::abs(dx) + std::abs(dy)) / (rx + ry) : 0.0;
      offsets.push_back({dx, dy, static_cast<float>(1.0 + spread)});
    }

  const int x0 = rx, x1 = w - rx;
  const float flat = guide->flatThreshold;
  const PlaneImage<float>& b = *blurred;
  // Every row in one pass: outside the inner region (and where nothing is picked or the
  // pixel is flat) the output takes the pixel's own chroma.
  vl::parallelRows(h, x1 - x0, 3.0 * static_cast<double>(offsets.size()), [&](long r0, long r1) {
    std::vector<float> best(static_cast<std::size_t>(w));
    std::vector<int> pick(static_cast<std::size_t>(w));
    const int xa = x0, xb = x1;
    for (int y = static_cast<int>(r0); y < r1; ++y) {
      float* cbOut = outCb->row(y);
      float* crOut = outCr->row(y);
      std::memcpy(cbOut, Cb->row(y), sizeof(float) * static_cast<std::size_t>(w));
      std::memcpy(crOut, Cr->row(y), sizeof(float) * static_cast<std::size_t>(w));
      // Border rows stop at the copy, because an offset could leave the plane there.
      if (y < ry || y >= h - ry) continue;
      const float* __restrict yv = Y->row(y);
      float* __restrict bestRow = best.data();
      int* __restrict pickRow = pick.data();
      std::fill(bestRow + x0, bestRow + x1, 1.0e9f);
      std::fill(pickRow + x0, pickRow + x1, -1);
      for (int k = 0; k < static_cast<int>(offsets.size()); ++k) {
        const float* __restrict bv = b.row(y + offsets[static_cast<std::size_t>(k)].dy) +
                                     offsets[static_cast<std::size_t>(k)].dx;
        const float weight = offsets[static_cast<std::size_t>(k)].weight;
        for (int x = xa; x < xb; ++x) {  // branch-free, so that it vectorises
          const float m = std::fabs(bv[x] - yv[x]) * weight, old = bestRow[x];
          // All ones when m is smaller, else 0, so the mask keeps either k or the earlier pick.
          // The strict test lets the first of equal offsets stand.
          const int better = -static_cast<int>(m < old);
          bestRow[x] = std::min(old, m);  // m where m < old
          pickRow[x] = (k & better) | (pickRow[x] & ~better);
        }
      }
      const float* bOwn = b.row(y);
      for (int x = x0; x < x1; ++x) {
        const int k = pickRow[x];
        // The flat test takes the unweighted difference at the pixel itself; a flatThreshold of 0
        // switches it off.
        if (k < 0 || std::fabs(bOwn[x] - yv[x]) < flat) continue;  // keeps its own chroma
        const Offset o = offsets[static_cast<std::size_t>(k)];
        // Reads the input planes at a neighbour, so outCb and outCr must not share memory with Cb
        // and Cr.
        cbOut[x] = Cb->row(y + o.dy)[x + o.dx];
        crOut[x] = Cr->row(y + o.dy)[x + o.dx];
      }
    }
  });
  return 1;
}

int enhEdgeYUVPlanes(EnhEdgeYUVSettings* s, PlaneImage<float>* Y, PlaneImage<float>* Cb, PlaneImage<float>* Cr) {
  const IppiSize size = Y->size;
  const int w = size.width, h = size.height;
  EnhEdge& f = s->filter;

  if (f.baseGain > 1.0f || f.edgeGain > 1.0f || f.sigmaX > 0.45f || f.sigmaY > 0.45f) {
    const bool resamples = std::fabs(f.scaleX - 1.0) > 0.0001 || std::fabs(f.scaleY - 1.0) > 0.0001;
    if (!resamples) {
      applyDetailGains(f, *Y, *Y, f.baseGain, f.edgeGain);  // the filter works on a copy of its source
    } else {
      // The resampled result can differ in size from Y, so it gets a plane of its own. With w =
      // 100 and scaleX = 0.5 only the left 50 columns of Y are replaced.
      PlaneHolder<PlaneImage<float>> t;
      allocPlaneImage(t.get(), w, h);
      applyDetailGains(f, *Y, *t, f.baseGain, f.edgeGain);
      const IppiSize common{std::min(w, t->size.width), std::min(h, t->size.height)};
      if (!prim::isEmpty(common)) copyInBands(*t, *Y, common);
    }
  }

  if (s->chromaBlurX > 0.4f || s->chromaBlurY > 0.4f) {
    planefilter::gaussBlur32f(*Cb, s->chromaBlurX, s->chromaBlurY);
    planefilter::gaussBlur32f(*Cr, s->chromaBlurX, s->chromaBlurY);
  }

  if (s->chromaShiftX != 0 || s->chromaShiftY != 0) {
    s->chromaShiftX = std::clamp(s->chromaShiftX, -kMaxShift, kMaxShift);
    s->chromaShiftY = std::clamp(s->chromaShiftY, -kMaxShift, kMaxShift);
    if (w > 0 && h > 0) {
      PlaneHolder<PlaneImage<float>> copy;
      allocPlaneImage(copy.get(), w, h);
      // One copy serves both planes in turn; shifting without it would read pixels already
      // overwritten.
      for (PlaneImage<float>* c : {Cb, Cr}) {
        copyInBands(*c, *copy, size);
        shiftPlane(*c, *copy, s->chromaShiftX, s->chromaShiftY);
      }
    }
  }

  if (s->guide.guideSigmaX <= 0.4f && s->guide.guideSigmaY <= 0.4f) return 1;
  PlaneHolder<PlaneImage<float>> cb, cr;
  allocPlaneImage(cb.get(), w, h);
  allocPlaneImage(cr.get(), w, h);
  lumaGuidedChroma(&s->guide, Y, Cb, Cr, cb.get(), cr.get());
  if (w > 0 && h > 0) {
    copyInBands(*cb, *Cb, size);
    copyInBands(*cr, *Cr, size);
  }
  return 1;
}
