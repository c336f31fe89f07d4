/*
 * Smooths 8-bit and 16-bit planes with a nine-tap Gaussian, run as a vertical pass into a scratch
 * plane and then a horizontal pass out of it. The input is read completely before the first output
 * sample is written, which lets one plane serve as both source and destination. The public
 * overloads deal with empty input and with sigmas too small to filter, size the buffers and hand
 * over to ninePasses. Except in the 8-bit three-plane form, they return 1 when at least one sigma
 * lets a pass run and 0 otherwise, even for an empty image.
 */
#include "filters/gauss9_filter.h"

#include <algorithm>

#include "core/parallel.h"
#include "filters/gauss_kernels.h"
#include "filters/work_plane.h"
#include "prim/copy.h"
#include "prim/linear_filter.h"

namespace planefilter {
namespace {

// Taps on either side of the centre one, (9 - 1) / 2. It is also the width of the edge a pass
// leaves unfiltered, as the kernel would reach outside the plane there.
constexpr int kHalf = 4;

struct NoBand {
  void operator()(int, int) const {}
};

// The two passes from `in` through `scratch` into `out` (all at least w x h). When the
// horizontal pass runs, bandDone(r0, r1) follows each of its bands of rows, in its chunk.
template <class T, class BandDone = NoBand>
void ninePasses(const T* in, int inStep, T* out, int outStep, T* scratch, int scratchStep, int w,
                int h, float sigmaX, float sigmaY, BandDone bandDone = {}) {
  const prim::Size whole{w, h};
  if (gaussPassRuns(sigmaY)) {
    // The outer four rows lack a full set of nine rows around them, so they go across unfiltered.
    // With h = 20, rows 0..3 and 16..19 are copied and 4..15 filtered. With h = 6, band is 4 and
    // bottom is max(2, 4) = 4, so the second copy takes the two rows left.
    const int band = std::min(kHalf, h);
    prim::copy(in, inStep, scratch, scratchStep, prim::Size{w, band});
    const int bottom = std::max(h - kHalf, band);
    prim::copy(prim::rowPtr(in, inStep, bottom), inStep, prim::rowPtr(scratch, scratchStep, bottom),
               scratchStep, prim::Size{w, h - bottom});
    const Gauss9Kernel k = gauss9Kernel(sigmaY);
    // Bands of rows side by side: each output row reads only the unchanged input.
    vl::parallelRows(h - 2 * kHalf, w, 10.0, [&](long r0, long r1) {
      const int y = kHalf + static_cast<int>(r0);
      prim::filterColumn32s(prim::rowPtr(in, inStep, y), inStep, prim::rowPtr(scratch, scratchStep, y), scratchStep,
                            prim::Size{w, static_cast<int>(r1 - r0)}, k.taps, 9, kHalf, k.divisor);
    });
  } else {
    // Needed even with nothing to filter vertically, since the horizontal pass reads its
    // neighbours from scratch while it may be overwriting `in`.
    prim::copy(in, inStep, scratch, scratchStep, whole);
  }
  if (gaussPassRuns(sigmaX)) {
    const Gauss9Kernel k = gauss9Kernel(sigmaX);
    vl::parallelRows(h, w, 10.0, [&](long r0, long r1) {
      const int y = static_cast<int>(r0);
      // Columns 0..3 and the last four of `out` are not written here; in place they keep the
      // plane's original samples, without the vertical pass. All h rows are covered, so the rows
      // copied above still get the horizontal pass.
      prim::filterRow32s(prim::rowPtr(scratch, scratchStep, y) + kHalf, scratchStep,
                         prim::rowPtr(out, outStep, y) + kHalf, outStep, prim::Size{w - 2 * kHalf, static_cast<int>(r1 - r0)},
                         k.taps, 9, kHalf, k.divisor);
      bandDone(static_cast<int>(r0), static_cast<int>(r1));
    });
  } else {
    prim::copy(scratch, scratchStep, out, outStep, whole);
  }
}

template <class T>
int inPlaceWithScratch(PlaneImage<T>& plane, PlaneImage<T>& scratch, float sigmaX, float sigmaY) {
  if (!gaussPassRuns(sigmaX) && !gaussPassRuns(sigmaY)) return 0;
  const int w = plane.size.width, h = plane.size.height;
  if (!plane.data || w <= 0 || h <= 0) return 1;
  ensureAtLeast(scratch, w, h);
  ninePasses(plane.data, plane.step, plane.data, plane.step, scratch.data, scratch.step, w, h,
             sigmaX, sigmaY);
  return 1;
}

template <class T>
int inPlaceOwnScratch(PlaneImage<T>& plane, float sigmaX, float sigmaY) {
  if (!gaussPassRuns(sigmaX) && !gaussPassRuns(sigmaY)) return 0;
  PlaneHolder<PlaneImage<T>> scratch;
  allocPlaneImage(scratch.get(), plane.size.width, plane.size.height);
  return inPlaceWithScratch(plane, *scratch, sigmaX, sigmaY);
}

// The planes go one after another, so a single scratch serves all three. A plane whose two sigmas
// are both too small is copied to scratch and back, which leaves it as it was.
template <class T>
void threePlanes(PlaneImage3<T>& img, const float sigmaX[3], const float sigmaY[3],
                 PlaneImage<T>& scratch) {
  const int w = img.size.width, h = img.size.height;
  if (!img.data[0] || w <= 0 || h <= 0) return;
  ensureAtLeast(scratch, w, h);
  for (int c = 0; c < 3; ++c)
    ninePasses(img.data[c], img.step, img.data[c], img.step, scratch.data, scratch.step, w, h,
               sigmaX[c], sigmaY[c]);
}

}  // namespace

// A NaN sigma compares false, so it skips the pass.
bool gaussPassRuns(float sigma) {
  // The threshold is the single-precision 0.4, so a sigma of 0.4f itself does not run.
  return static_cast<double>(sigma) > static_cast<double>(0.4f);
}

Gauss9Kernel gauss9Kernel(float sigma) {
  Gauss9Kernel k{};
  k.divisor = computeGauss(k.taps, 9, sigma);
  return k;
}

int guass9Filter(PlaneImage<int16_t>& plane, float sigmaX, float sigmaY) {
  return inPlaceOwnScratch(plane, sigmaX, sigmaY);
}
int guass9Filter(PlaneImage<int16_t>& plane, PlaneImage<int16_t>& scratch, float sigmaX,
                 float sigmaY) {
  return inPlaceWithScratch(plane, scratch, sigmaX, sigmaY);
}
int guass9Filter(PlaneImage<uint8_t>& plane, float sigmaX, float sigmaY) {
  return inPlaceOwnScratch(plane, sigmaX, sigmaY);
}
int guass9Filter(PlaneImage<uint8_t>& plane, PlaneImage<uint8_t>& scratch, float sigmaX,
                 float sigmaY) {
  return inPlaceWithScratch(plane, scratch, sigmaX, sigmaY);
}

int guass9Filter(const PlaneImage3<uint8_t>& source, PlaneImage<uint8_t>& destination,
                 PlaneImage<uint8_t>& scratch, float sigmaX, float sigmaY) {
  const int w = source.size.width, h = source.size.height;
  const bool filters = gaussPassRuns(sigmaX) || gaussPassRuns(sigmaY);
  if (!source.data[0] || w <= 0 || h <= 0) return filters ? 1 : 0;
  ensureAtLeast(destination, w, h);
  // The destination is filled all the same: 0 here means that it holds a plain copy.
  if (!filters) {
    prim::copy(source.data[0], source.step, destination.data, destination.step, source.size);
    return 0;
  }
  ensureAtLeast(scratch, w, h);
  ninePasses<uint8_t>(source.data[0], source.step, destination.data, destination.step,
                      scratch.data, scratch.step, w, h, sigmaX, sigmaY);
  return 1;
}

int guass9Filter(const PlaneImage<int16_t>& source, PlaneImage<int16_t>& destination,
                 PlaneImage<int16_t>& scratch, float sigmaX, float sigmaY, const RowsDone& rowsDone) {
  const int w = source.size.width, h = source.size.height;
  ensurePlaneImageSize(&destination, w, h);
  const bool filters = gaussPassRuns(sigmaX) || gaussPassRuns(sigmaY);
  if (!source.data || w <= 0 || h <= 0) return filters ? 1 : 0;
  if (filters) ensureAtLeast(scratch, w, h);
  // With w = 20, left is 4 and right is 16. With w = 6, right is max(2, 4) = 4, so the two copies
  // below cover all six columns once.
  if (gaussPassRuns(sigmaX)) {
    // The columns the horizontal pass leaves are source's, as in place; then the caller's.
    const int left = std::min(kHalf, w), right = std::max(w - kHalf, left);
    // The edge columns are written before rowsDone is called, so the rows it reports are complete.
    // The calls come from inside the parallel chunks, so rowsDone must cope with calls from
    // several threads at once and in no fixed row order.
    ninePasses(source.data, source.step, destination.data, destination.step, scratch.data, scratch.step, w, h, sigmaX,
               sigmaY, [&](int r0, int r1) {
                 for (int y = r0; y < r1; ++y) {
                   const int16_t* in = prim::rowPtr(source.data, source.step, y);
                   int16_t* out = prim::rowPtr(destination.data, destination.step, y);
                   std::copy(in, in + left, out);
                   std::copy(in + right, in + w, out + right);
                 }
                 if (rowsDone) rowsDone(r0, r1);
               });
    return 1;
  }
  if (filters)
    ninePasses(source.data, source.step, destination.data, destination.step, scratch.data, scratch.step, w, h, sigmaX,
               sigmaY);
  else
    prim::copy(source.data, source.step, destination.data, destination.step, source.size);
  // ninePasses reports no bands when the horizontal pass is off, so the calls are made here, once
  // the whole destination is finished.
  if (rowsDone) vl::parallelRows(h, w, 1.0, [&](long r0, long r1) { rowsDone(static_cast<int>(r0), static_cast<int>(r1)); });
  return filters ? 1 : 0;
}

int gauss9Planes16s(PlaneImage3<int16_t>& img, const float sigmaX[3], const float sigmaY[3],
                    PlaneImage<int16_t>& scratch) {
  if (std::none_of(sigmaX, sigmaX + 3, gaussPassRuns) && std::none_of(sigmaY, sigmaY + 3, gaussPassRuns))
    return 0;
  threePlanes(img, sigmaX, sigmaY, scratch);
  return 1;
}

int gauss9Planes16s(PlaneImage3<int16_t>& img, const float sigmaX[3], const float sigmaY[3]) {
  if (std::none_of(sigmaX, sigmaX + 3, gaussPassRuns) && std::none_of(sigmaY, sigmaY + 3, gaussPassRuns))
    return 0;
  PlaneHolder<PlaneImage<int16_t>> scratch;
  allocPlaneImage(scratch.get(), img.size.width, img.size.height);
  return gauss9Planes16s(img, sigmaX, sigmaY, *scratch);
}

// The sigmas are not tested here: the result is 1 even if each plane only makes the round trip
// through scratch.
int gauss9Planes8u(PlaneImage3<uint8_t>& img, const float sigmaX[3], const float sigmaY[3],
                   PlaneImage<uint8_t>& scratch) {
  threePlanes(img, sigmaX, sigmaY, scratch);
  return 1;
}

}  // namespace planefilter
