#include "families/enhance/detail_pyramid.h"

#include <algorithm>
#include <cstring>

#include "foundation/borders.h"
#include "foundation/parallel.h"
#include "families/enhance/guided_upsample_2x.h"
#include "prim/linear_filter.h"

namespace {

using Plane = GIMG<unsigned short>;

// The next Gaussian level of g (region W x H): 3 x 3 Gaussian on the interior, the
// one-pixel frame copied, every second row and column; an odd side repeats its last
// row or column of the level.
void reduce(Plane* g, Plane* level) {
  const int W = g->roiWidth, H = g->roiHeight;
  Plane t(W, H);
  if (W > 2 && H > 2) {
    const std::ptrdiff_t s = g->step;
    const unsigned short* in = prim::rowPtr(g->roiOrigin, s, 1) + 1;
    prim::filterGauss3x3<uint16_t>(in, g->step, t.row(1) + 1, t.step, prim::Size{W - 2, H - 2});
  }
  Plane view(W, H, g->roiOrigin, g->step);
  copyBorderBands16u(&view, &t, 1, 1);
  const int lw = level->width, lh = level->height;
  const int cols = std::min(lw, W / 2), rows = std::min(lh, H / 2);
  vl::parallelRows(rows, cols, 1.0, [&](long y0, long y1) {
    for (long r = y0; r < y1; ++r) {
      const unsigned short* src = t.row(static_cast<int>(2 * r));
      unsigned short* dst = level->row(static_cast<int>(r));
      for (int c = 0; c < cols; ++c) dst[c] = src[2 * c];
      if (cols == 0) dst[0] = src[0];  // a one-pixel-wide plane keeps its column
    }
  });
  if (rows == 0) {
    const unsigned short* src = t.row(0);
    for (int c = 0; c < lw; ++c) level->row(0)[c] = src[std::min(2 * c, W - 1)];
  }
  if (W % 2 && lw >= 2)
    for (int r = 0; r < lh; ++r) level->row(r)[lw - 1] = level->row(r)[lw - 2];
  if (H % 2 && lh >= 2) std::memcpy(level->row(lh - 1), level->row(lh - 2), sizeof(unsigned short) * lw);
  t.release();
}

// Fills what the upsampler leaves of an output of W x H from a low plane of w x h.
void fillUnwritten(Plane* out, int lowW, int lowH) {
  const int W = out->roiWidth, H = out->roiHeight;
  const int lastX = 2 * std::min(W / 2, lowW) - 4, lastY = 2 * std::min(H / 2, lowH) - 4;
  if (lastX < 1 || lastY < 1) return;  // nothing written to fill from
  unsigned short* row0 = out->roiRow(0);
  const unsigned short* row1 = out->roiRow(1);
  for (int x = 1; x <= lastX; x += 2) row0[x] = row1[x];
  for (int y = 1; y <= lastY; y += 2) out->roiRow(y)[0] = out->roiRow(y)[1];
  replicateEdges<unsigned short>(out->roiOrigin, out->step, out->roiSize(), 0, H - 1 - lastY, 0, W - 1 - lastX);
}

}  // namespace

void DetailPyr::release() {
  gaussLevel[0] = workLevel[0] = nullptr;
  for (int k = 1; k < 4; ++k) {
    delete gaussLevel[k];
    delete workLevel[k];
    gaussLevel[k] = workLevel[k] = nullptr;
  }
  levels = -1;
}

int DetailPyr::build(Plane* input, Plane* output, int count) {
  if (count < 0 || count > 3) return 1;
  release();
  levels = count;
  gaussLevel[0] = input;
  workLevel[0] = output;
  for (int k = 1; k <= count; ++k) {
    const int W = workLevel[k - 1]->roiWidth, H = workLevel[k - 1]->roiHeight;
    gaussLevel[k] = new Plane((W + 1) / 2, (H + 1) / 2);
    reduce(gaussLevel[k - 1], gaussLevel[k]);
    workLevel[k] = new Plane((W + 1) / 2, (H + 1) / 2);
  }
  return 0;
}

void DetailPyr::expandLevel(int k) {
  if (k < 1 || levels < 1) return;
  const int j = std::min(levels, k);
  Plane* low[1] = {workLevel[j]};
  Plane* high[1] = {workLevel[j - 1]};
  Plane* guide[1] = {gaussLevel[j - 1]};
  CUpSampleVL2X(low, high, 1, guide, 1, 1024.0f);
  fillUnwritten(workLevel[j - 1], workLevel[j]->roiWidth, workLevel[j]->roiHeight);
}
