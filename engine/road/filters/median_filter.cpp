/*
 * Runs median filters on plane records along two routes. The square and cross medians copy the
 * plane to a scratch plane and filter from that copy back into the plane's interior; float planes
 * first pass through an int16 plane. The separable medians instead bounce between two planes, a
 * into b and then b into a, so the result ends in a. Both routes leave a margin wide enough that
 * the mask never reads outside the plane.
 */
#include "road/filters/median_filter.h"

#include <algorithm>

#include "foundation/frame_copy.h"
#include "foundation/plane_copy.h"
#include "road/filters/work_plane.h"
#include "prim/copy.h"
#include "prim/median.h"

namespace planefilter {
namespace {

// Median of the selector from `src` (a full copy of the plane) into the interior of `dst`.
template <class T>
void medianInterior(const T* src, int srcStep, T* dst, int dstStep, prim::Size size, int selector) {
  // The margin doubles as the mask radius: selector 3 gives m = 2, hence a 5 x 5 mask, and a 10 x
  // 8 plane has a 6 x 4 interior. Selectors 1 and 2 share m = 1, so the cross is told apart by the
  // selector itself.
  const int m = medianMargin(selector);
  if (m == 0) return;
  const prim::Size inner{size.width - 2 * m, size.height - 2 * m};
  const T* from = prim::rowPtr(src, srcStep, m) + m;
  T* to = prim::rowPtr(dst, dstStep, m) + m;
  if (selector == 1)
    prim::filterMedianCross(from, srcStep, to, dstStep, inner, 3);
  else
    prim::filterMedian(from, srcStep, to, dstStep, inner, prim::Size{2 * m + 1, 2 * m + 1}, m, m);
}

template <class T>
int medianWithScratch(PlaneImage<T>& plane, int selector, PlaneImage<T>& scratch) {
  // The copy must come before filtering: the median writes into plane, and later windows would
  // otherwise read samples already replaced.
  copyToSized(&plane, &scratch);
  medianInterior(scratch.data, scratch.step, plane.data, plane.step, plane.size, selector);
  return 1;
}

template <class T>
int medianOwnScratch(PlaneImage<T>& plane, int selector) {
  PlaneHolder<PlaneImage<T>> scratch;
  allocPlaneImage(scratch.get(), plane.size.width, plane.size.height);
  return medianWithScratch(plane, selector, *scratch);
}

enum class Dir { kVert, kHoriz };

// The margin m is passed in rather than taken from mask, because both passes must cover the same
// interior even when their masks differ.
template <class T>
void lineMedian(const T* src, int srcStep, T* dst, int dstStep, prim::Size size, int m, Dir dir,
                int mask) {
  const prim::Size inner{size.width - 2 * m, size.height - 2 * m};
  const T* from = prim::rowPtr(src, srcStep, m) + m;
  T* to = prim::rowPtr(dst, dstStep, m) + m;
  if (dir == Dir::kVert)
    prim::filterMedianVert(from, srcStep, to, dstStep, inner, mask);
  else
    prim::filterMedianHoriz(from, srcStep, to, dstStep, inner, mask);
}

template <class T>
int separableMedian(PlaneImage<T>& a, PlaneImage<T>& b, Dir first, int firstMask, int secondMask) {
  // The wider mask sets the margin for both passes: with masks 3 and 5, m = 2, so the 3-tap pass
  // also skips two samples at each edge.
  const int m = std::max(firstMask, secondMask) / 2;
  const prim::Size size = a.size;
  if (!a.data || prim::isEmpty(size)) return 1;
  ensureAtLeast(b, size.width, size.height);
  // The first pass fills only b's interior, yet the second pass reads up to m samples beyond it.
  // Without a's frame there, those reads would pick up whatever the work plane held before.
  copyFrame(a.data, a.step, b.data, b.step, size, m, m);
  const Dir second = first == Dir::kVert ? Dir::kHoriz : Dir::kVert;
  lineMedian(a.data, a.step, b.data, b.step, size, m, first, firstMask);
  lineMedian(b.data, b.step, a.data, a.step, size, m, second, secondMask);
  return 1;
}

}  // namespace

// medianInterior builds its mask from this value, so a new square selector needs its radius here;
// a result of 0 makes it return without filtering.
int medianMargin(int selector) {
  switch (selector) {
    case 1: case 2: return 1;
    case 3: return 2;
    case 4: return 3;
    default: return 0;
  }
}

int medianFilter16s(PlaneImage<int16_t>& plane, int selector) {
  return medianOwnScratch(plane, selector);
}
int medianFilter16s(PlaneImage<int16_t>& plane, int selector, PlaneImage<int16_t>& scratch) {
  return medianWithScratch(plane, selector, scratch);
}
int medianFilter8u(PlaneImage<uint8_t>& plane, int selector) {
  return medianOwnScratch(plane, selector);
}
int medianFilter8u(PlaneImage<uint8_t>& plane, int selector, PlaneImage<uint8_t>& scratch) {
  return medianWithScratch(plane, selector, scratch);
}

int medianFilter16s(PlaneImage<float>& plane, int selector) {
  PlaneHolder<PlaneImage<int16_t>> fixed;
  copyToSized(&plane, fixed.get());
  // Resolves to the int16 overload, which allocates its own scratch plane; the conversions on
  // either side run whatever the selector is.
  medianFilter16s(*fixed, selector);
  copyToSized(fixed.get(), &plane);
  return 1;
}

int medianFilter16s(PlaneImage3<float>& planes, const int selector[3]) {
  PlaneHolder<PlaneImage<int16_t>> fixed;
  for (int c = 0; c < 3; ++c) {
    PlaneImage<float> plane = planes.plane(c);
    copyToSized(&plane, fixed.get());
    medianFilter16s(*fixed, selector[c]);
    copyToSized(fixed.get(), &plane);
  }
  return 1;
}

int medianFilter16s(PlaneImage3<int16_t>& planes, int selector) {
  PlaneHolder<PlaneImage<int16_t>> scratch;
  allocPlaneImage(scratch.get(), planes.size.width, planes.size.height);
  for (int c = 0; c < 3; ++c) {
    // Refilled for each plane, since the scratch still holds the previous one and the median must
    // read this plane's unfiltered samples.
    prim::copy(planes.data[c], planes.step, scratch->data, scratch->step, planes.size);
    medianInterior(scratch->data, scratch->step, planes.data[c], planes.step, planes.size, selector);
  }
  return 1;
}

int medianSepV5H5_8u(PlaneImage<uint8_t>& a, PlaneImage<uint8_t>& b) {
  return separableMedian(a, b, Dir::kVert, 5, 5);
}
int medianSepV3H5_8u(PlaneImage<uint8_t>& a, PlaneImage<uint8_t>& b) {
  return separableMedian(a, b, Dir::kVert, 3, 5);
}
int medianSepV3H3_8u(PlaneImage<uint8_t>& a, PlaneImage<uint8_t>& b) {
  return separableMedian(a, b, Dir::kVert, 3, 3);
}
int medianSepV5H5_16s(PlaneImage<int16_t>& a, PlaneImage<int16_t>& b) {
  return separableMedian(a, b, Dir::kVert, 5, 5);
}
int medianSepV3H5_16s(PlaneImage<int16_t>& a, PlaneImage<int16_t>& b) {
  return separableMedian(a, b, Dir::kVert, 3, 5);
}
// Not interchangeable with the V5H5 form: one-dimensional medians do not commute, so swapping the
// passes can change the result.
int medianSepH5V5_16s(PlaneImage<int16_t>& a, PlaneImage<int16_t>& b) {
  return separableMedian(a, b, Dir::kHoriz, 5, 5);
}

}  // namespace planefilter
