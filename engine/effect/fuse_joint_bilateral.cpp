#include "effect/fuse_joint_bilateral.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "core/errors.h"
#include "core/parallel.h"
#include "core/stage_times.h"
#include "core/thread_scratch.h"
#include "effect/chunked_separable.h"
#include "effect/release_steps.h"

namespace {

struct FusionWeightRows;  // a band's detail weights, per thread

PlaneRows<float> rowsOf(GIMG<float>& p) { return {p.base, p.step}; }

// The Gaussian filter object's blur (CGaussFilter::apply) as chunked passes.
ChunkedSeparable<float> passesOf(const CGaussFilter& f, int w, int h) { return {f.kernel, f.length, w, h}; }

// Throws 102 (out of memory) unless `ok`.
void check(bool ok) {
  if (!ok) throw static_cast<int>(kErrOutOfMemory);
}

// The per-pixel steps of the blend, built for AVX2 and for the baseline processor (the
// same operations, no fused multiply-add in either).

// d := ((d - v) k)^2 along one row.
__attribute__((target_clones("avx2", "default"))) void energyRow(float* __restrict d, const float* __restrict v,
                                                                 int w, float k) {
  for (int x = 0; x < w; ++x) {
    const float e = (d[x] - v[x]) * k;
    d[x] = e * e;
  }
}

// One row of guide g's share: W := wt + 1e-9, Wsum (+)= W and acc[c] (+)= s[c] W; the
// last guide writes out[c] := (acc[c] + s[c] W) / Wsum instead.
__attribute__((target_clones("avx2", "default"))) void blendRow(int g, float* __restrict wt, float* __restrict sum,
                                                                const float* const s[3], float* const acc[3],
                                                                float* const out[3], int w) {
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

// H := rows [r0, r1) of S_g[g] blurred along rows by G_s, a few rows at a time.
void blurDetailRows(FusionWork& im, int g, int w, int h, int r0, int r1) {
  const ChunkedSeparable<float> low = passesOf(im.detailGauss, w, h);
  for (int y = r0; y < r1; y += kChunkRows)
    check(low.rows(rowsOf(*im.s[g]), rowsOf(*im.hpass), y, std::min(r1, y + kChunkRows)));
}

// The detail weight of guide g and its share of the blend, in two row-parallel steps
// (once the slice made H, blurDetailRows):
//   T := ((H blurred along columns) - S_g[g]) k)^2, and R := T blurred along rows by G7;
//   W := (R blurred along columns) + 1e-9,
// and, row by row as W is made: Wsum (+)= W and acc[c] (+)= S_g[c] W; the last guide
// writes acc[c] / Wsum into the tile. Throws 102 when a pass found no memory for its rows.
void blendGuide(FusionWork& im, int g, float k, GIMG<float>* const planes[3], int w, int h) {
  const vl::StageTimer timer(vl::Stage::kFusionWeights);
  GIMG<float>& sg = *im.s[g];
  const ChunkedSeparable<float> low = passesOf(im.detailGauss, w, h);
  const ChunkedSeparable<float> spread = passesOf(im.spreadGauss, w, h);
  const long chunks = (h + kChunkRows - 1) / kChunkRows;
  const std::size_t tableRows = static_cast<std::size_t>(kChunkRows + std::max(low.length, spread.length));
  // Each step in bands of kChunkRows-row chunks, a band costing about 2^16 operations.
  const auto step = [&](double cost, auto&& chunkFn) {
    const long grain = std::max(1L, vl::rowGrain(h, w, cost) / kChunkRows);
    vl::parallelFor(chunks, grain, [&](long c0, long c1) {
      std::vector<const float*> table(tableRows);
      for (long c = c0; c < c1; ++c) {
        const int r0 = static_cast<int>(c) * kChunkRows, r1 = std::min(h, r0 + kChunkRows);
        chunkFn(r0, r1, table.data());
      }
    });
  };
  step(low.length + spread.length + 3.0, [&](int r0, int r1, const float** table) {
    check(low.columns(rowsOf(*im.hpass), im.t->row(r0), im.t->step, r0, r1, table));
    for (int y = r0; y < r1; ++y) energyRow(im.t->row(y), sg.row(y), w, k);
    check(spread.rows(rowsOf(*im.t), rowsOf(*im.spreadRows), r0, r1));
  });
  step(spread.length + 10.0, [&](int r0, int r1, const float** table) {
    float* weights = vl::threadScratch<FusionWeightRows>(static_cast<std::size_t>(kChunkRows) * w);
    check(spread.columns(rowsOf(*im.spreadRows), weights, w * static_cast<int>(sizeof(float)), r0, r1, table));
    for (int y = r0; y < r1; ++y) {
      const float* const s[3] = {im.s[0]->row(y), im.s[1]->row(y), im.s[2]->row(y)};
      float* const acc[3] = {im.acc[0]->row(y), im.acc[1]->row(y), im.acc[2]->row(y)};
      float* const out[3] = {planes[0]->row(y), planes[1]->row(y), planes[2]->row(y)};
      blendRow(g, weights + static_cast<std::size_t>(y - r0) * w, im.weightSum->row(y), s, acc, out, w);
    }
  });
}

}  // namespace

void FusionWork::prepare(int w, int h) {
  for (std::unique_ptr<GIMG<float>>* p : {&s[0], &s[1], &s[2], &acc[0], &acc[1], &acc[2], &t, &hpass, &weightSum,
                                              &spreadRows})
    if (!*p || (*p)->width != w || (*p)->height != h) {
      if (*p) (*p)->release();
      p->reset();
      *p = std::make_unique<GIMG<float>>(w, h);
    }
}

bool FusionWork::guardsIntact() const {
  for (const std::unique_ptr<GIMG<float>>* p : {&s[0], &s[1], &s[2], &acc[0], &acc[1], &acc[2], &t, &hpass, &weightSum,
                                              &spreadRows})
    if (*p && !(*p)->guardIntact()) return false;
  return grid.guardsIntact();
}

void FusionWork::release() {
  ReleaseSteps steps;
  for (std::unique_ptr<GIMG<float>>* p : {&s[0], &s[1], &s[2], &acc[0], &acc[1], &acc[2], &t, &hpass, &weightSum,
                                              &spreadRows})
    if (*p) {
      steps([p] { (*p)->release(); });
      p->reset();
    }
  steps([this] { grid.release(); }).finish();
}

int32_t fuseJointBilateral3(const ChannelWeights3* weights, GIMG<float>* const planes[3], const float radii[3],
                            const float thresholds[3], FusionWork* work) {
  const int w = planes[0]->width;
  const int h = planes[0]->height;
  if (w <= 0 || h <= 0) return 0;
  FusionWork& im = *work;
  im.prepare(w, h);
  GIMG<float>* const s[3] = {im.s[0].get(), im.s[1].get(), im.s[2].get()};
  im.spreadGauss.setup(7, 4.0f);
  for (int g = 0; g < 3; ++g) {
    // A grid that cannot be set up would filter with the dimensions of an earlier one.
    if (im.grid.setup(3, w, h, static_cast<int>(radii[g] + 0.25f), 0.0f, 1.0f, thresholds[g]) != 0)
      throw static_cast<int>(kErrGridAlloc);
    const float sigma = std::max(1.0f, std::min(64.0f, 0.55f * radii[g]));
    im.detailGauss.setup(2 * static_cast<int>(1.0f + sigma) + 1, sigma);
    // The detail's row blur follows the slice band by band, while its rows are warm.
    const BilateralFilterCn::RowsDone detailRows = [&](int r0, int r1) { blurDetailRows(im, g, w, h, r0, r1); };
    im.grid.proc(planes, s, planes[g], &detailRows);
    blendGuide(im, g, weights->w[g], planes, w, h);
  }
  return 0;
}

int32_t fuseJointBilateral3(const ChannelWeights3* weights, GIMG<float>* const planes[3], const float radii[3],
                            const float thresholds[3]) {
  FusionWork work;
  fuseJointBilateral3(weights, planes, radii, thresholds, &work);
  work.release();
  return 0;
}
