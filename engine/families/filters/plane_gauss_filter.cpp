/*
 * Blurs planes in two separable passes, columns first and rows second, with an intermediate plane
 * between them. The float overloads share one per-plane routine and differ in who supplies the
 * scratch and whether the channels run in parallel. The in-place overload works on two int16
 * planes, going from a to b vertically and back to a horizontally, and replaces a skipped pass
 * with a copy so that the data still ends in a.
 */
#include "families/filters/plane_gauss_filter.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "foundation/frame_copy.h"
#include "foundation/parallel.h"
#include "foundation/plane_copy.h"
#include "road/filters/gauss9_filter.h"
#include "road/filters/gauss_kernels.h"
#include "road/filters/work_plane.h"
#include "prim/copy.h"
#include "prim/linear_filter.h"

namespace planefilter {
namespace {

// Float blur of one plane: columns of src into scratch (the first and last `half` rows
// copied), then rows of scratch into dst over columns half .. w - 1 - half.
void blurPlane(const float* src, int srcStep, float* dst, int dstStep, float* scratch, int scratchStep,
               prim::Size size, const std::vector<float>& kernel) {
  const int n = static_cast<int>(kernel.size()), half = n / 2;
  // The column pass writes only rows half to h - 1 - half, yet the row pass reads every row, so
  // the remaining scratch rows must be filled first.
  copyFrame(src, srcStep, scratch, scratchStep, size, 0, half);
  prim::filterColumn32f(prim::rowPtr(src, srcStep, half), srcStep, prim::rowPtr(scratch, scratchStep, half),
                        scratchStep, prim::Size{size.width, size.height - 2 * half}, kernel.data(), n, half);
  // Starting at column half lets the taps reach back to column 0 and no further.
  prim::filterRow32f(scratch + half, scratchStep, dst + half, dstStep,
                     prim::Size{size.width - 2 * half, size.height}, kernel.data(), n, half);
}

std::vector<float> floatKernel(float sigma) {
  std::vector<float> k(static_cast<size_t>(floatGaussLength(sigma)));
  computeGauss(k.data(), static_cast<int>(k.size()), sigma);
  return k;
}

}  // namespace

int guassFilter(const PlaneImage3<float>& src, PlaneImage3<float>& dst, float sigma) {
  const prim::Size size = src.size;
  // Refusal comes before the allocation, so a rejected call costs nothing and leaves dst alone.
  if (!gaussPassRuns(sigma) || !holdsAtLeast(dst, size.width, size.height)) return 0;
  PlaneHolder<PlaneImage3<float>> scratch;
  allocPlaneImage3(scratch.get(), size.width, size.height);
  if (!src.data[0] || prim::isEmpty(size)) return 1;
  const std::vector<float> kernel = floatKernel(sigma);
  // One plane a chunk; small planes are not worth a team.
  const bool large = static_cast<long>(size.width) * size.height >= 4096;
  // Each channel has its own scratch plane, so the chunks share only the read-only kernel.
  vl::parallelFor(3, 1, [&](long c0, long c1) {
    for (long c = c0; c < c1; ++c)
      blurPlane(src.data[c], src.step, dst.data[c], dst.step, scratch->data[c], scratch->step, size, kernel);
  }, large ? 3 : 1);
  return 1;
}

int guassFilter(const PlaneImage3<float>& src, PlaneImage3<float>& dst, PlaneImage<float>& scratch,
                float sigma) {
  const prim::Size size = src.size;
  if (!gaussPassRuns(sigma) || !holdsAtLeast(dst, size.width, size.height) ||
      !holdsAtLeast(scratch, size.width, size.height))
    return 0;
  if (!src.data[0] || prim::isEmpty(size)) return 1;
  const std::vector<float> kernel = floatKernel(sigma);
  // The channels must run in turn, because each one overwrites the same scratch plane.
  for (int c = 0; c < 3; ++c)
    blurPlane(src.data[c], src.step, dst.data[c], dst.step, scratch.data, scratch.step, size, kernel);
  return 1;
}

int guassFilter(PlaneImage<float>& plane, float sigmaX, float sigmaY) {
  const bool vertical = gaussPassRuns(sigmaY), horizontal = gaussPassRuns(sigmaX);
  if (!vertical && !horizontal) return 0;
  const prim::Size size = plane.size;
  const int w = size.width, h = size.height;
  PlaneHolder<PlaneImage<int16_t>> a, b;
  allocPlaneImage(a.get(), w, h);
  allocPlaneImage(b.get(), w, h);
  // A skipped pass keeps a half-length of 0, so it cannot affect the returned maximum.
  const int halfV = vertical ? verticalGaussLength16s(sigmaY) / 2 : 0;
  const int halfH = horizontal ? horizontalGaussLength16s(sigmaX) / 2 : 0;
  if (plane.data && !prim::isEmpty(size)) {
    copyToSized(&plane, a.get());
    if (vertical) {
      const int n = 2 * halfV + 1;
      std::vector<int> k(static_cast<size_t>(n));
      // Dividing by the returned tap sum keeps a flat area at its level.
      const int divisor = computeGauss(k.data(), n, sigmaY);
      // Gives b its first and last halfV rows, which the column filter does not write but the next
      // stage reads.
      copyFrame(a->data, a->step, b->data, b->step, size, 0, halfV);
      // Bands of rows on the engine's pool: one runtime's threads, not a team of its own
      // beside them (a team's spinning threads slowed the pool's many times over).
      vl::parallelRows(h - 2 * halfV, w, n, [&](long y0, long y1) {
        // Bands count from the first filtered row, hence the halfV offset. With halfV = 4, band
        // 0..10 writes rows 4 to 13 of b and reads rows 0 to 17 of a; bands overlap only in what
        // they read.
        prim::filterColumn32s(a->row(halfV + static_cast<int>(y0)), a->step, b->row(halfV + static_cast<int>(y0)),
                              b->step, prim::Size{w, static_cast<int>(y1 - y0)}, k.data(), n, halfV, divisor);
      });
    } else {
      // The horizontal stage takes its input from b whether or not the vertical pass ran.
      prim::copy(a->data, a->step, b->data, b->step, size);
    }
    if (horizontal) {
      const int n = 2 * halfH + 1;
      std::vector<int> k(static_cast<size_t>(n));
      const int divisor = computeGauss(k.data(), n, sigmaX);
      // Rows are independent here, so bands need no vertical offset. The outer halfH columns of a
      // are not written and keep the rounded input, without the vertical blur.
      vl::parallelRows(h, w, n, [&](long y0, long y1) {
        prim::filterRow32s(b->row(static_cast<int>(y0)) + halfH, b->step, a->row(static_cast<int>(y0)) + halfH,
                           a->step, prim::Size{w - 2 * halfH, static_cast<int>(y1 - y0)}, k.data(), n, halfH,
                           divisor);
      });
    } else {
      prim::copy(b->data, b->step, a->data, a->step, size);
    }
    // The result is in a on both paths, and this copy is the first write to the caller's plane.
    copyToSized(a.get(), &plane);
  }
  return std::max(halfV, halfH);
}

}  // namespace planefilter
