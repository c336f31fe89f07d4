/*
 * Blurs a float plane in place in two passes, down the columns into a scratch plane and then along
 * the rows back, so that neither pass reads samples it has already overwritten.
 */
#include "filters/seven_tap_blur.h"

#include "core/frame_copy.h"
#include "filters/gauss9_filter.h"
#include "filters/gauss_kernels.h"
#include "prim/copy.h"
#include "prim/linear_filter.h"

namespace planefilter {

int gaussBlur32f(PlaneImage<float>& plane, float sigmaX, float sigmaY) {
  const prim::Size size = plane.size;
  const int w = size.width, h = size.height;
  PlaneHolder<PlaneImage<float>> scratch;
  allocPlaneImage(scratch.get(), w, h);
  if (!plane.data || prim::isEmpty(size)) return 1;
  if (gaussPassRuns(sigmaY)) {
    copyFrame(plane.data, plane.step, scratch->data, scratch->step, size, 0, 3);
    prim::filterColumn32f(plane.row(3), plane.step, scratch->row(3), scratch->step, prim::Size{w, h - 6},
                          gauss7Kernel(sigmaY), 7, 3);
  } else {
    prim::copy(plane.data, plane.step, scratch->data, scratch->step, size);
  }
  // Columns 0..2 and the last three are not written here, so they keep the plane's original
  // samples, without the vertical pass.
  if (gaussPassRuns(sigmaX))
    prim::filterRow32f(scratch->data + 3, scratch->step, plane.data + 3, plane.step, prim::Size{w - 6, h},
                       gauss7Kernel(sigmaX), 7, 3);
  else
    prim::copy(scratch->data, scratch->step, plane.data, plane.step, size);
  return 1;
}

}  // namespace planefilter
