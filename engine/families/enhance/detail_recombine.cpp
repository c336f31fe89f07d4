// Details::procResult: the six layers back into RGB with the look's curves.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/block_proc_pnc3.h"
#include "foundation/borders.h"
#include "families/filters/colour_twist.h"
#include "foundation/parallel.h"
#include "families/filters/deblur_lr.h"
#include "families/enhance/curve_table.h"
#include "families/enhance/details.h"

namespace {

// dst := dst + k src over dst's region.
void addScaled(GIMG<float>* dst, const GIMG<float>* src, float k) {
  const int w = dst->roiWidth;
  vl::parallelRows(dst->roiHeight, w, 2.0, [&](long y0, long y1) {
    for (long y = y0; y < y1; ++y) {
      float* d = dst->roiRow(static_cast<int>(y));
      const float* s = src->roiRow(static_cast<int>(y));
      for (int x = 0; x < w; ++x) d[x] += k * s[x];
    }
  });
}

void copyRows(const GIMG<float>* src, GIMG<float>* dst) {
  for (int y = 0; y < src->roiHeight; ++y)
    std::memcpy(dst->roiRow(y), src->roiRow(y), sizeof(float) * src->roiWidth);
}

// D1 sharpened by Lucy-Richardson deconvolution through two bordered planes.
void deblur(GIMG<float>* d1, GIMG<float>* a, GIMG<float>* b, int iterations, float sigma) {
  const int w = d1->roiWidth, h = d1->roiHeight;
  // The block sits at (8, 8), leaving an eight-pixel margin on each side, so a and b must measure
  // at least w + 16 by h + 16.
  for (int y = 0; y < h; ++y) std::memcpy(a->row(y + 8) + 8, d1->roiRow(y), sizeof(float) * w);
  GIMG<float> inner(w + 16, h + 16, a->base, a->step);
  padReplicate(&inner, 8, 8, 8, 8);
  // D1 is a signed difference, but Lucy-Richardson works with ratios of non-negative values, so
  // zero detail moves to 0.5: a sample of -0.1 enters as 0.4. The copy back subtracts the same
  // 0.5.
  for (int y = 0; y < h + 16; ++y)
    for (int x = 0; x < w + 16; ++x) a->row(y)[x] += 0.5f;
  DeblurLR lr;
  lr.Setup(iterations, sigma, -1.0f);
  GIMG<float> from(w + 16, h + 16, a->base, a->step), to(w + 16, h + 16, b->base, b->step);
  lr.proc(&from, &to);
  for (int y = 0; y < h; ++y) {
    const float* s = b->row(y + 8) + 8;
    float* d = d1->roiRow(y);
    for (int x = 0; x < w; ++x) d[x] = s[x] - 0.5f;
  }
}

// Steps after the deblurring on one band of the six block planes (D1, D2, D3, base, C1,
// C2), which leaves R, G, B in planes 0, 1, 2.
void applyLook(GIMG<float>* const b[6], const DetailLook& look, const float layerScale[3],
               const float layerBoost[3]) {
  CurveTable table;
  for (int k = 0; k < 3; ++k)
    table.applyDetailGain(b[k], look.detailGamma[k], look.detailGain[k], layerScale[k], -0.75f, 0.75f,
                          layerBoost[k]);
  // The base takes its tone curve before the sums below, so brightness and contrast leave the
  // detail layers alone.
  table.applyBaseTone(b[3], look.brightness, look.contrast, 1.5f, 0.35f);
  addScaled(b[0], b[1], 1.0f);
  addScaled(b[0], b[2], 1.0f);
  addScaled(b[0], b[3], 1.0f);
  const float* mix = look.colourMix;
  // Red adds C2, green subtracts both chroma planes and blue adds C1, each at three times its
  // weight: mix[0] = 0.1 adds 0.3 C2.
  if (std::fabs(mix[0]) > 0.001f) addScaled(b[0], b[5], 3.0f * mix[0]);
  if (std::fabs(mix[1]) > 0.001f) {
    addScaled(b[0], b[5], -3.0f * mix[1]);
    addScaled(b[0], b[4], -3.0f * mix[1]);
  }
  if (std::fabs(mix[2]) > 0.001f) addScaled(b[0], b[4], 3.0f * mix[2]);
  table.applyShadowsHighlights(b[0], look.shadows, look.highlights);
  // Chroma overwrites D2 and D3 here, so this must follow the sums that read them; the mix above
  // still needed C1 and C2 unaltered.
  copyRows(b[4], b[1]);
  copyRows(b[5], b[2]);
  table.applyChroma(b[1], b[2], look.saturation, look.saturationGamma, look.hueShift, 0.0f, 0.0f);
  colorTwistYuvToRgb(b, true);
}

}  // namespace

int Details::procResult(const DetailHostImage& dst, DetailRegion region, const DetailLook& look) {
  const int scale = std::max(1, region.scale);
  const int X = region.x * scale, Y = region.y * scale;
  int w = region.w, h = region.h;
  // With width 1000, scale 4, x 200 and w 100, X is 800 and the end 1200 passes 1048, so w becomes
  // 248 / 4 = 62. A start beyond the border yields zero or less and is refused below.
  if (X + w * scale > width + kBorder) w = (width + kBorder - X) / scale;
  if (Y + h * scale > height + kBorder) h = (height + kBorder - Y) / scale;
  const bool colour = dst.pixelType == 1 || dst.pixelType == 3;
  if (region.x < 0 || region.y < 0 || w < 1 || h < 1 || !colour || !dst.data ||
      std::any_of(planes, planes + 6, [](int16_t* p) { return p == nullptr; }))
    return -1;
  auto report10k = [&](int done) {
    if (progressFn) progressFn(done, 10000, progressCtx);
  };
  report10k(10);

  // Source planes: views of the bordered planes, or nearest-neighbour reductions.
  auto at = [&](int plane, int x, int y) {
    // planeStep counts bytes, so rows are stepped on a byte pointer and x is added in samples.
    return reinterpret_cast<int16_t*>(reinterpret_cast<uint8_t*>(planes[plane]) +
                                      static_cast<std::ptrdiff_t>(y) * planeStep) + x;
  };
  std::vector<std::unique_ptr<GIMG<short>>> reduced;
  const int16_t* src[6];
  int srcStep = planeStep;
  for (int p = 0; p < 6; ++p) src[p] = at(p, kBorder + X, kBorder + Y);
  if (scale > 1) {
    for (int p = 0; p < 6; ++p) reduced.emplace_back(new GIMG<short>(w, h));
    // One index runs over the rows of all six planes: with h = 100, i = 250 is row 50 of plane 2.
    vl::parallelFor(6L * h, std::max(1L, h / 4L), [&](long i0, long i1) {
      for (long i = i0; i < i1; ++i) {
        const int p = static_cast<int>(i / h), r = static_cast<int>(i % h);
        const int16_t* s = at(p, kBorder + X, kBorder + Y + r * scale);
        short* d = reduced[p]->row(r);
        for (int c = 0; c < w; ++c) d[c] = s[c * scale];
      }
    });
    for (int p = 0; p < 6; ++p) src[p] = reduced[p]->base;
    srcStep = reduced[0]->step;
  }
  report10k(110);

  BlockProcPnC3 bp;
  bp.windowAlpha = 0.01f;
  if (bp.init(6, src, srcStep, dst.pixelType, dst.data, dst.rowBytes, w, h, 348, 348, allocFn, freeFn, allocCtx,
              0.1f) != 1)
    return -2;
  // Each block reports twice, so its share of 9790 is halved. Six blocks give 1631 / 2 = 815 a
  // step, ending at 110 + 12 x 815 = 9890.
  const int step = (9790 / std::max(1, bp.blocksX * bp.blocksY)) / 2;
  GIMG<float>** b = bp.nextBlock();
  if (!b) return -1;
  const bool sharpen = scale == 1 && look.deblurIterations > 0 && look.deblurSigma > 0.5f;
  GIMG<float> blurA(bp.blockWidth + 16, bp.blockHeight + 16), blurB(bp.blockWidth + 16, bp.blockHeight + 16);
  int count = 110;
  const int bw = bp.blockWidth, bh = bp.blockHeight;
  // Bands hold about 16384 pixels: a block 512 wide is cut into bands of 32 rows.
  const long bandRows = std::max(1, 16384 / std::max(1, bw));
  while (b) {
    // Deconvolution needs neighbouring rows, so it runs on the whole block before the split;
    // inside a band it would leave seams.
    if (sharpen) deblur(b[0], &blurA, &blurB, look.deblurIterations, look.deblurSigma);
    // Every later step acts pixel by pixel: one pass over bands of rows, each band with
    // its own curve tables (the tables depend on the controls only).
    vl::parallelFor(bh, bandRows, [&](long y0, long y1) {
      std::unique_ptr<GIMG<float>> views[6];
      GIMG<float>* band[6];
      for (int p = 0; p < 6; ++p) {
        views[p].reset(new GIMG<float>(bw, static_cast<int>(y1 - y0), b[p]->row(static_cast<int>(y0)), b[p]->step));
        band[p] = views[p].get();
      }
      applyLook(band, look, layerScale, layerBoost);
    });
    count += step;
    report10k(count);
    // Planes 0 to 2 hold the finished RGB only after every band is done, and nextBlock() then
    // replaces b, so this call belongs between the two.
    bp.setBlock();
    b = bp.nextBlock();
    count += step;
    report10k(count);
  }
  blurA.release();
  blurB.release();
  for (auto& r : reduced) r->release();
  // Rounding down in step leaves count short of the total, so completion is reported explicitly.
  report10k(10000);
  bp.release();
  return 1;
}
