/*
 * Blurs a float plane with two seven-tap passes, columns into a scratch plane and then rows into
 * the destination, each split into bands of rows. Either pass can be replaced by a plain copy, so
 * the scratch holds a complete plane before the row pass starts. Since the row pass reads only the
 * scratch, the blur can write back into its own source.
 */
#include "families/filters/seven_tap_blur.h"

#include "foundation/frame_copy.h"
#include "foundation/parallel.h"
#include "foundation/plane_copy.h"
#include "road/filters/gauss9_filter.h"
#include "road/filters/gauss_kernels.h"
#include "prim/linear_filter.h"

namespace planefilter {

void sevenTapPasses32f(const PlaneImage<float>& src, PlaneImage<float>& scratch, PlaneImage<float>& dst,
                       const float* kernelX, const float* kernelY) {
  const prim::Size size = src.size;
  const int w = size.width, h = size.height;
  if (!src.data || prim::isEmpty(size)) return;
  if (kernelY) {
    copyFrame(src.data, src.step, scratch.data, scratch.step, size, 0, 3);
    // Bands of rows on the engine's pool: one runtime's threads, not a team of its own
    // beside them (a team's spinning threads slowed the pool's many times over).
    vl::parallelRows(h - 6, w, 7.0, [&](long y0, long y1) {
      // Band rows count from 0 at plane row 3: a height of 10 gives bands within 0 .. 4, that is
      // plane rows 3 .. 6.
      const int y = 3 + static_cast<int>(y0);
      prim::filterColumn32f(src.row(y), src.step, scratch.row(y), scratch.step,
                            prim::Size{w, static_cast<int>(y1 - y0)}, kernelY, 7, 3);
    });
  } else {
    copyInBands(src, scratch, size);
  }
  if (kernelX)
    vl::parallelRows(h, w, 7.0, [&](long y0, long y1) {
      const int y = static_cast<int>(y0);
      prim::filterRow32f(scratch.row(y) + 3, scratch.step, dst.row(y) + 3, dst.step,
                         prim::Size{w - 6, static_cast<int>(y1 - y0)}, kernelX, 7, 3);
    });
  else
    copyInBands(scratch, dst, size);
}

int gaussBlur32f(PlaneImage<float>& plane, float sigmaX, float sigmaY) {
  PlaneHolder<PlaneImage<float>> scratch;
  allocPlaneImage(scratch.get(), plane.size.width, plane.size.height);
  // A null kernel tells the passes to copy in that direction.
  sevenTapPasses32f(plane, *scratch, plane, gaussPassRuns(sigmaX) ? gauss7Kernel(sigmaX) : nullptr,
                    gaussPassRuns(sigmaY) ? gauss7Kernel(sigmaY) : nullptr);
  return 1;
}

}  // namespace planefilter
