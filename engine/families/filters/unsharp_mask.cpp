/*
 * Sharpens 8-bit and 16-bit planes in place by adding back an amplified difference between each
 * plane and its Gaussian blur. Each public call first fits the work planes to the image, then
 * turns the gain into an integer factor in 32nds, and skips a plane whose factor is 0. The shared
 * loop blurs the whole plane before changing a sample, and a small per-type function does the
 * saturating arithmetic.
 */
#include "families/filters/unsharp_mask.h"

#include <algorithm>

#include "prim/copy.h"
#include "prim/detail.h"
#include "prim/linear_filter.h"

namespace planefilter {
namespace {

using prim::detail::saturateInt;
using prim::detail::shiftRoundHalfEven;

template <class T>
void prepareWork(UnsharpWork<T>& work, IppiSize size) {
  // A matching size keeps the old buffer, whose stale contents do no harm because blurInto
  // overwrites it in full.
  if (work.blur.size.width == size.width && work.blur.size.height == size.height) return;
  freePlaneImage(&work.blur);
  freePlaneImage(&work.positive);
  freePlaneImage(&work.negative);
  allocPlaneImage(&work.blur, size.width, size.height);
}

// blur := plane, then its interior := the fixed Gaussian of the plane.
template <class T>
void blurInto(const T* plane, int step, IppiSize size, PlaneImage<T>& blur, int largeMask) {
  // In the frame the blur therefore equals the plane, the difference is 0 and the sample comes out
  // unchanged.
  prim::copy(plane, step, blur.data, blur.step, size);
  const int m = largeMask ? 2 : 1;
  const prim::Size inner{size.width - 2 * m, size.height - 2 * m};
  // A 4-row plane with the 5 x 5 mask has no inner rows, so the blur stays a plain copy and
  // nothing is sharpened.
  if (prim::isEmpty(inner)) return;
  const T* in = prim::rowPtr(plane, step, m) + m;
  T* out = blur.row(m) + m;
  if (largeMask)
    prim::filterGauss5x5(in, step, out, blur.step, inner);
  else
    prim::filterGauss3x3(in, step, out, blur.step, inner);
}

// plane := op(plane, blur) sample by sample, after the blur of the plane.
template <class T, class Op>
void sharpen(T* plane, int step, IppiSize size, PlaneImage<T>& blur, int largeMask, Op op) {
  blurInto(plane, step, size, blur, largeMask);
  for (int y = 0; y < size.height; ++y) {
    T* __restrict p = prim::rowPtr(plane, step, y);
    const T* __restrict b = blur.row(y);
    for (int x = 0; x < size.width; ++x) p[x] = op(p[x], b[x]);
  }
}

// The positive and negative parts of the high-pass scaled separately.
void sharpen8u(uint8_t* plane, int step, IppiSize size, PlaneImage<uint8_t>& blur, int g, int largeMask) {
  sharpen(plane, step, size, blur, largeMask, [g](int32_t p, int32_t b) {
    // At most one of pos and neg is nonzero. With p = 103, b = 100 and g = 48, 144 / 32 = 4.5
    // rounds to the even 4, giving 104.
    const int32_t d = p - b;
    const int32_t pos = std::min(shiftRoundHalfEven(std::max(d, 0) * g, 5), 255);
    const int32_t neg = std::min(shiftRoundHalfEven(std::max(-d, 0) * g, 5), 255);
    return static_cast<uint8_t>(std::max(std::min(b + pos, 255) - neg, 0));
  });
}

void sharpen16s(int16_t* plane, int step, IppiSize size, PlaneImage<int16_t>& blur, int g, int largeMask) {
  sharpen(plane, step, size, blur, largeMask, [g](int32_t p, int32_t b) {
    // Each stage saturates, so the result can differ from a single final clamp: p = 30000, b =
    // -10000, g = 64 gives d = 32767, a scaled value cut to 32767, and 22767 in the end.
    const int32_t d = saturateInt<int16_t>(p - b);
    return saturateInt<int16_t>(saturateInt<int16_t>(shiftRoundHalfEven(d * g, 5)) + b);
  });
}

}  // namespace

int unsharpGainFactor(float gain) {
  // The negated test also sends a NaN gain to 0. A gain of 1.5 gives 48, and 8 or more gives 256.
  if (!(static_cast<double>(gain) > 1.05)) return 0;
  return static_cast<int>(std::min(8.0, static_cast<double>(gain)) * 32.0);
}

void unsharpMask8u(UnsharpWork<uint8_t>& work, PlaneImage3<uint8_t>& img, const float gain[3], int largeMask) {
  prepareWork(work, img.size);
  // The three planes take turns with the one blur plane, each refilling it before use.
  for (int c = 0; c < 3; ++c)
    if (const int g = unsharpGainFactor(gain[c])) sharpen8u(img.data[c], img.step, img.size, work.blur, g, largeMask);
}

void unsharpMask8u(UnsharpWork<uint8_t>& work, PlaneImage<uint8_t>& img, float gain, int largeMask) {
  prepareWork(work, img.size);
  if (const int g = unsharpGainFactor(gain)) sharpen8u(img.data, img.step, img.size, work.blur, g, largeMask);
}

void unsharpMask16s(UnsharpWork<int16_t>& work, PlaneImage3<int16_t>& img, const float gain[3], int largeMask) {
  prepareWork(work, img.size);
  for (int c = 0; c < 3; ++c)
    if (const int g = unsharpGainFactor(gain[c]))
      sharpen16s(img.data[c], img.step, img.size, work.blur, g, largeMask);
}

void unsharpMask16s(UnsharpWork<int16_t>& work, PlaneImage<int16_t>& img, float gain, int largeMask) {
  prepareWork(work, img.size);
  if (const int g = unsharpGainFactor(gain)) sharpen16s(img.data, img.step, img.size, work.blur, g, largeMask);
}

}  // namespace planefilter
