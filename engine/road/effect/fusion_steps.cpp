#include "road/effect/fusion_steps.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "foundation/errors.h"
#include "foundation/kernel_clones.h"
#include "foundation/thread_scratch.h"

namespace {

struct FusionDetailRows;  // the rows of H a guide's weights read, per thread
struct FusionEnergyRows;  // the rows of T a guide's weights read, per thread
struct FusionSpreadRows;  // the rows of R a guide's weights read, per thread
struct FusionWeightRows;  // a band's detail weights, per thread
struct FusionTable;       // the row pointers of a column blur, per thread
struct FusionOutRows;     // a row of the blend handed to FusionWork::rowsOut, per thread

// The Gaussian filter object's blur (CGaussFilter::apply) as chunked passes.
ChunkedSeparable<float> passesOf(const CGaussFilter& f, int w, int h) { return {f.kernel, f.length, w, h}; }

// Throws kErrOutOfMemory unless `ok`.
void check(bool ok) {
  if (!ok) throw static_cast<int>(kErrOutOfMemory);
}

// The per-pixel steps of the blend, built for AVX-512, AVX2 and the baseline processor
// (the same operations, no fused multiply-add in any).

// d := ((d - v) k)^2 along one row.
VL_KERNEL_CLONES void energyRow(float* __restrict d, const float* __restrict v, int w, float k) {
  for (int x = 0; x < w; ++x) {
    const float e = (d[x] - v[x]) * k;
    d[x] = e * e;
  }
}

// One row of guide g's share: W := wt + 1e-9, Wsum (+)= W and acc[c] (+)= s[c] W; the
// last guide writes out[c] := (acc[c] + s[c] W) / Wsum instead.
VL_KERNEL_CLONES void blendRow(int g, float* __restrict wt, float* __restrict sum, const float* const s[3],
                               float* const acc[3], float* const out[3], int w) {
  for (int x = 0; x < w; ++x) wt[x] += 1e-9f;
  if (g == 0) {
    std::memcpy(sum, wt, sizeof(float) * w);
  } else {
    for (int x = 0; x < w; ++x) sum[x] += wt[x];
  }
  for (int ch = 0; ch < 3; ++ch) {
    const float* __restrict sc = s[ch];
    float* __restrict a = acc[ch];
    if (g == 0) {
      for (int x = 0; x < w; ++x) a[x] = sc[x] * wt[x];
    } else if (g == 1) {
      for (int x = 0; x < w; ++x) a[x] += sc[x] * wt[x];
    } else {
      float* __restrict o = out[ch];
      for (int x = 0; x < w; ++x) o[x] = (a[x] + sc[x] * wt[x]) / sum[x];
    }
  }
}

// blendRow of the three guides at once for channel c of one row: the same sums in the
// same order, without the running sums' rows.
VL_KERNEL_CLONES void blendRow3(const float* const wt[3], const float* const s[3], float* __restrict out, int w) {
  const float* __restrict w0 = wt[0];
  const float* __restrict w1 = wt[1];
  const float* __restrict w2 = wt[2];
  const float* __restrict s0 = s[0];
  const float* __restrict s1 = s[1];
  const float* __restrict s2 = s[2];
  for (int x = 0; x < w; ++x) {
    const float W0 = w0[x] + 1e-9f, W1 = w1[x] + 1e-9f, W2 = w2[x] + 1e-9f;
    const float sum = W0 + W1 + W2;
    out[x] = (s0[x] * W0 + s1[x] * W1 + s2[x] * W2) / sum;
  }
}

std::size_t floatsOf(BlockSpan rows, int w) { return static_cast<std::size_t>(rows.end - rows.begin) * w; }

}  // namespace

namespace fusion {

void filterStrip(const BilateralFilterCn::Bands& filter, BlockSpan rows, FusionWork::StripBlocks& blocks) {
  struct Held {
    FusionWork::StripBlocks& from;
    float* block;
    ~Held() { from.give(block); }
  } held{blocks, blocks.take()};
  filter.run(rows.begin, rows.end, held.block);
}

GuideDetail guideDetail(const FusionWork& work, int g0, int i, const ChannelWeights3& k) {
  const GIMG<float>& guide = *work.guided[i].s[g0 + i];
  return GuideDetail{&guide, passesOf(work.guided[i].detailGauss, guide.width, guide.height),
                     passesOf(work.spreadGauss, guide.width, guide.height), k.w[g0 + i]};
}

void weighRows(const GuideDetail& g, BlockSpan rows, float* weights) {
  const int w = g.detail.w, rowBytes = w * static_cast<int>(sizeof(float));
  const BlockSpan e = g.spread.rowsRead(rows);  // of T and R
  const BlockSpan d = g.detail.rowsRead(e);     // of H
  const float** table =
      vl::threadScratch<FusionTable, const float*>(kChunkRows + std::max(g.detail.length, g.spread.length));
  float* detail = vl::threadScratch<FusionDetailRows>(floatsOf(d, w));
  float* energy = vl::threadScratch<FusionEnergyRows>(floatsOf(e, w));
  float* spread = vl::threadScratch<FusionSpreadRows>(floatsOf(e, w));
  const GIMG<float>& guide = *g.guide;
  for (int y = d.begin; y < d.end; y += kChunkRows)
    check(g.detail.rows(PlaneRows<const float>{guide.row(y), guide.step},
                        PlaneRows<float>{detail + floatsOf({d.begin, y}, w), rowBytes}, 0,
                        std::min(d.end - y, kChunkRows)));
  for (int y = e.begin; y < e.end; y += kChunkRows) {
    const int y1 = std::min(e.end, y + kChunkRows);
    float* t = energy + floatsOf({e.begin, y}, w);
    check(g.detail.columns(PlaneRows<const float>{detail, rowBytes}, t, rowBytes, y, y1, table, d.begin));
    for (int r = y; r < y1; ++r) energyRow(t + floatsOf({y, r}, w), guide.row(r), w, g.gain);
    check(g.spread.rows(PlaneRows<const float>{t, rowBytes},
                        PlaneRows<float>{spread + floatsOf({e.begin, y}, w), rowBytes}, 0, y1 - y));
  }
  for (int y = rows.begin; y < rows.end; y += kChunkRows)
    check(g.spread.columns(PlaneRows<const float>{spread, rowBytes}, weights + floatsOf({rows.begin, y}, w),
                           rowBytes, y, std::min(rows.end, y + kChunkRows), table, e.begin));
}

void blendBand(FusionWork& work, const GuideDetail* details, int g0, int n, GIMG<float>* const planes[3],
               BlockSpan rows) {
  const int w = planes[0]->width;
  const std::size_t bandFloats = floatsOf(rows, w);
  float* weights = vl::threadScratch<FusionWeightRows>(static_cast<std::size_t>(n) * bandFloats);
  // Where row y of the tile goes: the planes, or a row handed to rowsOut.
  float* handed = work.rowsOut ? vl::threadScratch<FusionOutRows>(3 * static_cast<std::size_t>(w)) : nullptr;
  const auto outRows = [&](int y, float* out[3]) {
    for (int c = 0; c < 3; ++c) out[c] = handed ? handed + static_cast<std::size_t>(c) * w : planes[c]->row(y);
  };
  if (n == 3) {
    for (int i = 0; i < 3; ++i) weighRows(details[i], rows, weights + i * bandFloats);
    for (int y = rows.begin; y < rows.end; ++y) {
      const std::size_t at = floatsOf({rows.begin, y}, w);
      const float* const wt[3] = {weights + at, weights + bandFloats + at, weights + 2 * bandFloats + at};
      float* out[3];
      outRows(y, out);
      for (int c = 0; c < 3; ++c) {
        const float* const s[3] = {work.guided[0].s[c]->row(y), work.guided[1].s[c]->row(y),
                                   work.guided[2].s[c]->row(y)};
        blendRow3(wt, s, out[c], w);
      }
      if (handed) work.rowsOut(y, out);
    }
    return;
  }
  for (int i = 0; i < n; ++i) {
    const FusionWork::Guided& side = work.guided[i];
    weighRows(details[i], rows, weights);
    for (int y = rows.begin; y < rows.end; ++y) {
      const float* const s[3] = {side.s[0]->row(y), side.s[1]->row(y), side.s[2]->row(y)};
      float* const acc[3] = {work.acc[0]->row(y), work.acc[1]->row(y), work.acc[2]->row(y)};
      float* out[3];
      outRows(y, out);
      blendRow(g0 + i, weights + floatsOf({rows.begin, y}, w), work.weightSum->row(y), s, acc, out, w);
      if (handed && g0 + i == 2) work.rowsOut(y, out);  // the last guide writes the tile
    }
  }
}

}  // namespace fusion
