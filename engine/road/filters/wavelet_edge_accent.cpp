#include "road/filters/wavelet_edge_accent.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "foundation/parallel.h"
#include "road/filters/directional_kernels.h"
#include "road/filters/median_filter.h"
#include "prim/core.h"

namespace {

enum class Exponent { kQuarter, kHalf, kOne, kTwo, kFour };

Exponent exponentOf(int accent) {
  switch (accent) {
    case 1: return Exponent::kQuarter;
    case 2: return Exponent::kHalf;
    case 4: return Exponent::kTwo;
    case 5: return Exponent::kFour;
    default: return Exponent::kOne;
  }
}

template <Exponent P>
__attribute__((always_inline)) inline float raise(float w) {
  if constexpr (P == Exponent::kQuarter) return std::sqrt(std::sqrt(w));
  if constexpr (P == Exponent::kHalf) return std::sqrt(w);
  if constexpr (P == Exponent::kTwo) return w * w;
  if constexpr (P == Exponent::kFour) {
    w = w * w;
    return w * w;
  }
  return w;
}

// One direction's share: M = |E| + |O|, W = (max(M - offset, 1e-9) x weight)^p,
// A += W E, B += W M, C += M.
template <Exponent P>
__attribute__((always_inline)) inline void addDirection(const float* __restrict e, const float* __restrict o,
                                                        float* __restrict a, float* __restrict b,
                                                        float* __restrict c, int n, float weight, float offset) {
  for (int x = 0; x < n; ++x) {
    const float m = std::fabs(e[x]) + std::fabs(o[x]);
    float w = m - offset;
    w = w < 1e-9f ? 1e-9f : w;
    w = raise<P>(w * weight);
    a[x] += w * e[x];
    b[x] += w * m;
    c[x] += m;
  }
}

VL_DIRECTIONAL_CLONES void addDirection(Exponent p, const float* e, const float* o, float* a, float* b, float* c,
                                        int n, float weight, float offset) {
  switch (p) {
    case Exponent::kQuarter: return addDirection<Exponent::kQuarter>(e, o, a, b, c, n, weight, offset);
    case Exponent::kHalf: return addDirection<Exponent::kHalf>(e, o, a, b, c, n, weight, offset);
    case Exponent::kOne: return addDirection<Exponent::kOne>(e, o, a, b, c, n, weight, offset);
    case Exponent::kTwo: return addDirection<Exponent::kTwo>(e, o, a, b, c, n, weight, offset);
    case Exponent::kFour: return addDirection<Exponent::kFour>(e, o, a, b, c, n, weight, offset);
  }
}

// A := A x (C / B) x gain.
VL_DIRECTIONAL_CLONES void weighSegment(float* __restrict a, const float* __restrict b, const float* __restrict c,
                                        int n, float gain) {
  for (int x = 0; x < n; ++x) a[x] = a[x] * (c[x] / b[x]) * gain;
}

// Per interior row segment: A = sum W E, B = 1e-12 + sum W M, C = 1e-12 + sum M over
// the directions in ascending order; then A x (C / B) x gain, plus the low-pass with the
// split, goes into `out`. low holds the band's low-pass rows from image row firstRow on.
struct AccentSegments {
  PlaneImage<int16_t>& out;
  Exponent exponent;
  const float* weights;
  float energyOffset;
  float gain;
  const int16_t* low = nullptr;  // null without the split
  int lowStep = 0;
  int firstRow = 0;

  void begin(const DirectionalSegment& r) const {
    float* a = r.scratchRow(0);
    float* b = r.scratchRow(1);
    float* c = r.scratchRow(2);
    for (int x = 0; x < r.width; ++x) {
      a[x] = 0.0f;
      b[x] = 1e-12f;
      c[x] = 1e-12f;
    }
  }

  void direction(int d, const DirectionalSegment& r) const {
    addDirection(exponent, r.even[0], r.odd[0], r.scratchRow(0), r.scratchRow(1), r.scratchRow(2), r.width,
                 weights[d], energyOffset);
  }

  void end(const DirectionalSegment& r) const {
    weighSegment(r.scratchRow(0), r.scratchRow(1), r.scratchRow(2), r.width, gain);
    writeRebuiltSpan(out.row(r.y) + r.x, low ? prim::rowPtr(low, lowStep, r.y - firstRow) + r.x : nullptr,
                     r.scratchRow(0), r.width);
  }
};

constexpr int kAccentScratchRows = 3;
// Interior rows a band at least: its split repeats the rows the kernels and the low-pass
// reach above and below it (16 in all), which sixteen rows keep to a small share of the
// band's work.
constexpr long kAccentBandRows = 16;

int rowBytes(int samples, int sampleBytes) { return (samples * sampleBytes + 63) / 64 * 64; }

// out := the accent of plane (both w x h, larger than 2 kDirectionalBorder each way). The
// interior's rows go in bands side by side; each band splits its own rows and the rows
// the kernels reach above and below them into rows of its own (so that the bands share
// only the unchanged plane), runs the bank on them and writes its rows of out, then
// rowsDone(y0, y1). The outer ring of out is the plane's.
void accentInto(const PlaneImage<int16_t>& plane, PlaneImage<int16_t>& out, const DirectionalBank& bank,
                const float sigma[2], float energyOffset, int accent, const float* weights, float gain,
                DirectionalSplit& work, const AccentRowsDone& rowsDone) {
  const int w = plane.size.width, h = plane.size.height;
  const int width = w - 2 * kDirectionalBorder, height = h - 2 * kDirectionalBorder;
  const bool parallel = static_cast<long>(width) * height >= kDirectionalParallelPixels;
  const long grain = std::min<long>(height, std::max(kAccentBandRows, vl::rowGrain(height, width,
                                                                                   directionalRowCost(bank, 1))));
  const int bandRows = static_cast<int>(grain) + 2 * bank.anchor;
  const int lowStep = rowBytes(w, 2), detailStep = rowBytes(w, 4);
  const std::size_t segmentFloats = directionalSegmentFloats(bank, 1, kAccentScratchRows);
  const std::size_t floats = segmentFloats + static_cast<std::size_t>(2 * lowStep + detailStep) * bandRows / 4;
  if (!work.bands || work.bands->floats() != floats) {
    work.bands.reset();
    work.bands = std::make_unique<vl::ChunkScratch>(floats, parallel ? 0 : 1);
  }
  const auto ringRow = [&](int y) { std::copy(plane.row(y), plane.row(y) + w, out.row(y)); };
  for (int y = 0; y < kDirectionalBorder; ++y) {
    ringRow(y);
    ringRow(h - 1 - y);
  }

  const bool split = splitsDetail(sigma);
  const AccentSegments segments{out, exponentOf(accent), weights, energyOffset, gain};
  vl::parallelFor(height, grain, [&](long band0, long band1) {
    const vl::ChunkScratch::Lease lease(*work.bands);
    float* mine = lease.get();
    uint8_t* rows = reinterpret_cast<uint8_t*>(mine + segmentFloats);
    int16_t* low = reinterpret_cast<int16_t*>(rows);
    int16_t* lowScratch = reinterpret_cast<int16_t*>(rows + static_cast<std::ptrdiff_t>(lowStep) * bandRows);
    float* detail = reinterpret_cast<float*>(rows + static_cast<std::ptrdiff_t>(2 * lowStep) * bandRows);
    const int y0 = kDirectionalBorder + static_cast<int>(band0), y1 = kDirectionalBorder + static_cast<int>(band1);
    const int first = y0 - bank.anchor, last = y1 + bank.anchor;
    splitDetailRows(plane, sigma, first, last, low, lowStep, lowScratch, lowStep, detail, detailStep);
    const PlaneImage<float> detailRows{detail, detailStep, {w, last - first}};
    AccentSegments acc = segments;
    if (split) {
      acc.low = low;
      acc.lowStep = lowStep;
      acc.firstRow = first;
    }
    directionalRows(bank, &detailRows, 1, first, width, y0, y1, mine, acc);
    for (int y = y0; y < y1; ++y) {  // the ring's columns
      std::copy(plane.row(y), plane.row(y) + kDirectionalBorder, out.row(y));
      std::copy(plane.row(y) + w - kDirectionalBorder, plane.row(y) + w, out.row(y) + w - kDirectionalBorder);
    }
    if (rowsDone) rowsDone(y0, y1);
  }, parallel ? 0 : 1);
}

bool accentRuns(const PlaneImage<int16_t>& plane, int accent) {
  return plane.size.width > 2 * kDirectionalBorder && plane.size.height > 2 * kDirectionalBorder && accent > 0;
}

}  // namespace

int vdwledgeAccent_16s_C1IR(PlaneImage<int16_t>& plane, const float sigma[2], int medianSelector,
                            float energyOffset, int accent, const float* weights, int directions, float gain) {
  DirectionalSplit split;
  return vdwledgeAccent_16s_C1IR(plane, sigma, medianSelector, energyOffset, accent, weights, directions, gain,
                                 &split);
}

int vdwledgeAccent_16s_C1IR(PlaneImage<int16_t>& plane, const float sigma[2], int medianSelector,
                            float energyOffset, int accent, const float* weights, int directions, float gain,
                            DirectionalSplit* work, const AccentRowsDone& interiorRowsDone) {
  const DirectionalBank* bank = directionalKernels(directions);
  if (!accentRuns(plane, accent) || !bank) return 0;
  const int w = plane.size.width, h = plane.size.height;
  // The accented plane, made in the low-pass plane's memory, then copied back.
  PlaneImage<int16_t>& accented = *work->lowPass;
  ensurePlaneImageSize(&accented, w, h);
  if (medianSelector >= 1 && medianSelector <= 4) planefilter::medianFilter16s(plane, medianSelector);
  accentInto(plane, accented, *bank, sigma, energyOffset, accent, weights, gain, *work, {});
  vl::parallelRows(h - 2 * kDirectionalBorder, w, 1.0, [&](long r0, long r1) {
    const int y0 = kDirectionalBorder + static_cast<int>(r0), y1 = kDirectionalBorder + static_cast<int>(r1);
    for (int y = y0; y < y1; ++y) std::copy(accented.row(y), accented.row(y) + w, plane.row(y));
    if (interiorRowsDone) interiorRowsDone(y0, y1);
  });
  return 1;
}

int vdwledgeAccent_16s_C1R(const PlaneImage<int16_t>& plane, PlaneImage<int16_t>& out, const float sigma[2],
                           float energyOffset, int accent, const float* weights, int directions, float gain,
                           DirectionalSplit* work, const AccentRowsDone& interiorRowsDone) {
  const DirectionalBank* bank = directionalKernels(directions);
  if (!accentRuns(plane, accent) || !bank) return 0;
  ensurePlaneImageSize(&out, plane.size.width, plane.size.height);
  accentInto(plane, out, *bank, sigma, energyOffset, accent, weights, gain, *work, interiorRowsDone);
  return 1;
}
