/*
 * Runs fixed Gaussian masks over plane records, with the margin m choosing both the inset region
 * and the mask. The public functions pick the planes and have the destination grown first;
 * maskInterior then insets both pointers by m, so that the mask's reach stays inside the source.
 */
#include "families/filters/fixed_gauss.h"

#include "road/filters/work_plane.h"
#include "prim/linear_filter.h"

namespace planefilter {
namespace {

template <class T>
void maskInterior(const T* src, int srcStep, T* dst, int dstStep, prim::Size size, int m) {
  const prim::Size inner{size.width - 2 * m, size.height - 2 * m};
  // A null source or a plane without interior, such as one 4 pixels wide with m = 2, leaves the
  // destination's pixels unwritten, yet the callers still return 1.
  if (!src || prim::isEmpty(inner)) return;
  const T* from = prim::rowPtr(src, srcStep, m) + m;
  T* to = prim::rowPtr(dst, dstStep, m) + m;
  if (m == 1)
    prim::filterGauss3x3(from, srcStep, to, dstStep, inner);
  else
    prim::filterGauss5x5(from, srcStep, to, dstStep, inner);
}

template <class T>
int onePlane(const T* src, int srcStep, prim::Size size, PlaneImage<T>& dst, int m) {
  // Must run before dst.data and dst.step are read, since it may reallocate the plane.
  ensureAtLeast(dst, size.width, size.height);
  maskInterior(src, srcStep, dst.data, dst.step, size, m);
  return 1;
}

}  // namespace

int filterGauss3x3_8u(const PlaneImage3<uint8_t>& src, PlaneImage<uint8_t>& dst) {
  return onePlane(src.data[0], src.step, src.size, dst, 1);
}
int filterGauss3x3_8u(const PlaneImage<uint8_t>& src, PlaneImage<uint8_t>& dst) {
  return onePlane(src.data, src.step, src.size, dst, 1);
}
int filterGauss3x3_16s(const PlaneImage<int16_t>& src, PlaneImage<int16_t>& dst) {
  return onePlane(src.data, src.step, src.size, dst, 1);
}
int filterGauss5x5_8u(const PlaneImage3<uint8_t>& src, PlaneImage<uint8_t>& dst) {
  return onePlane(src.data[0], src.step, src.size, dst, 2);
}
int filterGauss5x5_8u(const PlaneImage3<uint8_t>& src, PlaneImage3<uint8_t>& dst) {
  ensureAtLeast(dst, src.size.width, src.size.height);
  for (int c = 0; c < 3; ++c) maskInterior(src.data[c], src.step, dst.data[c], dst.step, src.size, 2);
  return 1;
}

}  // namespace planefilter
