// The directional kernel bank of the wavelet filters and the frame they share.
//
// Bank: D directions (4 or 8), each a pair of k x k kernels (7 x 7 or 9 x 9): an even,
// line-shaped kernel (a positive ridge along the direction with negative flanks) and an
// odd, edge-shaped kernel, its quadrature partner. Direction d detects lines turned from
// the vertical by d x 180 / D degrees, counter-clockwise on the screen (y grows
// downwards): 0 vertical, D/4 top-left to bottom-right, D/2 horizontal, 3D/4 bottom-left
// to top-right. Even kernels are point-symmetric, odd kernels point-antisymmetric; the
// kernels of direction D/2 - d are the transposes of those of d, those of D - d their
// left-right mirror images (odd kernels up to their sign). The sum of all even kernels
// is a compact centre-weighted kernel, so the even responses of all directions add up
// to a slightly smoothed copy of the detail.
//
// Frame: the filters split a 16-bit plane into a low-pass and a float detail, filter
// the detail with the bank over the interior (origin (8, 8), size (w - 16) x (h - 16);
// the kernels then read at most 4 or 5 pixels inside the plane), accumulate per pixel
// over the directions and write the rebuilt detail back into the interior.
//
// Sums run over the directions in ascending order at every pixel, and over each kernel's
// taps in one fixed order (below), whatever the thread count: rows are spread over the
// threads, never the directions of one pixel, so results are reproducible bit for bit
// and a serial run (parallel = false) gives the same result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "foundation/chunk_scratch.h"
#include "foundation/errors.h"
#include "foundation/kernel_clones.h"
#include "foundation/parallel.h"
#include "foundation/plane_image.h"
#include "prim/core.h"

// The hot loops of the directional filters are built for AVX-512, AVX2 and the baseline
// processor, and the loader picks one (foundation/kernel_clones.h). All give identical
// results: the same operations per pixel, and no fused multiply-add in any.
#define VL_DIRECTIONAL_CLONES VL_KERNEL_CLONES

struct DirectionalBank {
  int directions;      // D
  int size;            // k
  int anchor;          // (k - 1) / 2: the kernel centre lies on the filtered pixel
  const float* taps;   // D pairs: even kernel, then odd kernel, k x k taps each, row by row

  int taps2() const { return size * size; }
  const float* even(int d) const { return taps + static_cast<std::size_t>(2 * d) * taps2(); }
  const float* odd(int d) const { return even(d) + taps2(); }
};

// The bank of `directions` (4: 7 x 7 kernels, 8: 9 x 9); null for any other count.
const DirectionalBank* directionalKernels(int directions);

// Ring of pixels along each edge of the plane that the directional filters leave alone.
constexpr int kDirectionalBorder = 8;
// Most detail planes one pass of the bank filters together.
constexpr int kDirectionalMaxPlanes = 3;

// Interiors smaller than this run on one thread.
constexpr long kDirectionalParallelPixels = 1L << 14;
// Interior rows are worked on in segments of at most this many pixels, so that one
// segment's pair sums stay in the first-level cache.
constexpr int kDirectionalSegment = 64;

// Every kernel is applied through its point symmetry: tap t (row by row) and tap
// k * k - 1 - t are paired, t < half = (k * k - 1) / 2, and the centre tap is tap half.
// For one row segment of n pixels the pairs give, once for all directions,
//   S_t[x] = p_t[x] + p'_t[x] and T_t[x] = p_t[x] - p'_t[x]
// (p_t, p'_t: the two samples under the pair's taps for output x), and each direction's
//   even[x] = ke[half] * centre[x] + sum_t ke[t] * S_t[x]   (t ascending)
//   odd[x]  = sum_t ko[t] * T_t[x]                          (t ascending)
// which equal the full correlations because even kernels are point-symmetric and odd
// ones antisymmetric. `rows[j]` points at the kernel's column 0 for output 0 in source
// row j; `pairs` holds 2 * half rows of kDirectionalSegment floats (S then T).
void directionalPairs(const DirectionalBank& bank, const float* const* rows, int n, float* pairs);
void directionalResponses(const DirectionalBank& bank, int direction, const float* pairs, const float* centre,
                          int n, float* even, float* odd);
// The even response alone, the same value directionalResponses gives.
void directionalEvenResponse(const DirectionalBank& bank, int direction, const float* pairs, const float* centre,
                             int n, float* even);

// All directions of a segment at once, through the bank's mirror symmetry: the kernels
// of direction D - d are the left-right mirror images of those of d, and those of 0 and
// D/2 are their own (up to the odd kernel's sign). For every group of four taps that the
// point and the mirror symmetry map onto each other, (y, x), (k-1-y, k-1-x), (y, k-1-x)
// and (k-1-y, x) with y, x < anchor (samples a, b, c, d), the segment's basis holds
//   (a + b) + (c + d), (a + b) - (c + d), (a - b) + (c - d), (a - b) - (c - d),
// and for the taps of the middle column and row that these miss, sample plus and minus
// its point partner: k * k - 1 rows of kDirectionalSegment floats, as many as the pairs.
// Every response is a fixed sum of basis rows times coefficients made from the kernel
// (zero coefficients left out); a mirror pair of directions shares one sum of the terms
// they have alike and one of those they have with opposite signs (their responses are
// the sum plus and minus the other), so the bank costs about half its taps a pixel.
// Results match the tap-by-tap correlation to float rounding and are the same on every
// run and thread count. `responses` gets 2 D rows: even(d) at row 2d, odd(d) at 2d + 1.
void directionalBasis(const DirectionalBank& bank, const float* const* rows, int n, float* basis);
void directionalAllResponses(const DirectionalBank& bank, const float* basis, const float* centre, int n,
                             float* responses);

// One interior row segment as the accumulators see it: the responses of the current
// direction for each detail plane, and the accumulator's own rows for this band of rows.
struct DirectionalSegment {
  int y = 0;      // image row
  int x = 0;      // image column of the segment's first pixel
  int width = 0;  // pixels in the segment
  const float* even[kDirectionalMaxPlanes] = {};
  const float* odd[kDirectionalMaxPlanes] = {};
  float* scratch = nullptr;  // scratchRows x kDirectionalSegment floats, the accumulator's

  float* scratchRow(int i) const { return scratch + static_cast<std::size_t>(i) * kDirectionalSegment; }
};

// Runs the bank over the interior of `planes` float detail planes (equal sizes, at least
// 17 x 17). For every segment of every interior row (rows in parallel when `parallel`
// and the interior is large; the segments of a row in order):
//   acc.begin(seg); then for d = 0 .. D - 1 in order: the responses of direction d for
//   every plane, acc.direction(d, seg); finally acc.end(seg).
// The accumulator gets `scratchRows` segment rows of its own per band of rows. The
// working memory comes from `reserved` (blocks of directionalSegmentFloats floats, taken
// before the caller changed anything) when given, else it is allocated before any acc
// call (MemoryException).
inline std::size_t directionalSegmentFloats(const DirectionalBank& bank, int planeCount, int scratchRows) {
  const std::size_t planeFloats = static_cast<std::size_t>(bank.taps2() - 1 + 2 * bank.directions) * kDirectionalSegment;
  return planeCount * planeFloats + static_cast<std::size_t>(scratchRows) * kDirectionalSegment;
}

// An accumulator may also have bandDone(y0, y1): it then gets every band of image rows
// [y0, y1) once all their segments ended, in the band's chunk.
template <class Acc, class = void>
struct HasBandDone : std::false_type {};
template <class Acc>
struct HasBandDone<Acc, std::void_t<decltype(std::declval<Acc&>().bandDone(0, 0))>> : std::true_type {};

// The segments of interior image rows [y0, y1) in order, as forEachDirectionalSegment
// runs them, on the calling thread: image row y of plane p is planes[p].row(y - firstRow)
// (planes that hold only the rows the kernels read), `mine` a block of
// directionalSegmentFloats(bank, planeCount, scratchRows) floats and `width` the
// interior's width.
template <class Acc>
void directionalRows(const DirectionalBank& bank, const PlaneImage<float>* planes, int planeCount, int firstRow,
                     int width, int y0, int y1, float* mine, Acc& acc) {
  const std::size_t basisFloats = static_cast<std::size_t>(bank.taps2() - 1) * kDirectionalSegment;
  const std::size_t planeFloats = basisFloats + static_cast<std::size_t>(2 * bank.directions) * kDirectionalSegment;
  const int reach = kDirectionalBorder - bank.anchor;  // first column the kernels read
  float* basis[kDirectionalMaxPlanes];
  float* responses[kDirectionalMaxPlanes];
  DirectionalSegment seg;
  for (int p = 0; p < planeCount; ++p) {
    basis[p] = mine + p * planeFloats;
    responses[p] = basis[p] + basisFloats;
  }
  seg.scratch = mine + planeCount * planeFloats;
  const float* rows[9];
  for (int y = y0; y < y1; ++y) {
    seg.y = y;
    for (int x = 0; x < width; x += kDirectionalSegment) {
      seg.x = kDirectionalBorder + x;
      seg.width = width - x < kDirectionalSegment ? width - x : kDirectionalSegment;
      for (int p = 0; p < planeCount; ++p) {
        for (int j = 0; j < bank.size; ++j) rows[j] = planes[p].row(y - firstRow - bank.anchor + j) + reach + x;
        directionalBasis(bank, rows, seg.width, basis[p]);
        directionalAllResponses(bank, basis[p], planes[p].row(y - firstRow) + seg.x, seg.width, responses[p]);
      }
      acc.begin(seg);
      for (int d = 0; d < bank.directions; ++d) {
        for (int p = 0; p < planeCount; ++p) {
          seg.even[p] = responses[p] + static_cast<std::size_t>(2 * d) * kDirectionalSegment;
          seg.odd[p] = seg.even[p] + kDirectionalSegment;
        }
        acc.direction(d, seg);
      }
      acc.end(seg);
    }
  }
}

// A row of the bank costs about (pairs + directions x taps) operations a pixel and plane.
inline double directionalRowCost(const DirectionalBank& bank, int planeCount) {
  return static_cast<double>(planeCount) * ((bank.taps2() - 1) + bank.directions * (bank.taps2() + 4.0));
}

template <class Acc>
void forEachDirectionalSegment(const DirectionalBank& bank, const PlaneImage<float>* planes, int planeCount,
                               int scratchRows, bool parallel, Acc& acc, vl::ChunkScratch* reserved = nullptr) {
  const int width = planes[0].size.width - 2 * kDirectionalBorder;
  const int height = planes[0].size.height - 2 * kDirectionalBorder;
  if (width <= 0 || height <= 0) return;
  parallel = parallel && static_cast<long>(width) * height >= kDirectionalParallelPixels;
  std::optional<vl::ChunkScratch> own;
  vl::ChunkScratch& scratch =
      reserved ? *reserved : own.emplace(directionalSegmentFloats(bank, planeCount, scratchRows), parallel ? 0 : 1);
  const long grain = vl::rowGrain(height, width, directionalRowCost(bank, planeCount));
  vl::parallelFor(height, grain, [&](long band0, long band1) {
    const vl::ChunkScratch::Lease lease(scratch);
    const int y0 = kDirectionalBorder + static_cast<int>(band0), y1 = kDirectionalBorder + static_cast<int>(band1);
    directionalRows(bank, planes, planeCount, 0, width, y0, y1, lease.get(), acc);
    if constexpr (HasBandDone<Acc>::value) acc.bandDone(y0, y1);
  }, parallel ? 0 : 1);
}

// ---- the one-plane frame ----

// The low-pass and detail planes of a one-plane filter. With the split (sigma[0],
// widened to double, at least 0.2) lowPass is a copy of the plane smoothed by the
// nine-tap Gaussian (sigma[0] horizontal, sigma[1] vertical) and detail the int16
// difference plane - lowPass, saturated, as float; without it detail is the plane as
// float and lowPass stays empty. Both cover the whole plane.
struct DirectionalSplit {
  PlaneHolder<PlaneImage<int16_t>> lowPass;
  PlaneHolder<PlaneImage<float>> detail;
  PlaneHolder<PlaneImage<int16_t>> scratch;  // the low-pass filter's
  bool split = false;
  std::unique_ptr<vl::ChunkScratch> bands;  // for filters that split band by band: each band's rows
};

// Makes the low-pass and detail planes the plane's size (planes of that size that `out`
// already holds are kept), runs the median of `medianSelector` (1 .. 4) on the plane
// itself, then splits it. Throws MemoryException.
void splitDetail(PlaneImage<int16_t>& plane, const float sigma[2], int medianSelector, DirectionalSplit* out);

// Rows [y0, y1) of what splitDetail (without the median) makes of `plane`, into rows of
// the caller's, from row 0 on: the low-pass (with the split only; through as many scratch
// rows) and the detail. On the calling thread, for bands of rows split side by side.
void splitDetailRows(const PlaneImage<int16_t>& plane, const float sigma[2], int y0, int y1, int16_t* low,
                     int lowStep, int16_t* scratch, int scratchStep, float* detail, int detailStep);
// True when sigma splits the plane (sigma[0], widened to double, at least 0.2).
bool splitsDetail(const float sigma[2]);

// Writes one rebuilt segment back: plane(x0 + i, y) := rebuilt[i] rounded to nearest
// (ties to even) and saturated to int16, then, with the split, plus the low-pass, added
// in int16 with saturation; i = 0 .. n - 1.
void writeRebuilt(PlaneImage<int16_t>& plane, const DirectionalSplit& split, int x0, int y, const float* rebuilt,
                  int n);
// The same on raw samples: out[i] := sat(round(rebuilt[i])) (+ low[i], saturated, when
// low is not null).
void writeRebuiltSpan(int16_t* out, const int16_t* low, const float* rebuilt, int n);
