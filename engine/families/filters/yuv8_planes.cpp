// 8-bit packed RGB <-> planar YUV with chroma offset 128, in fixed point.
#include <algorithm>

#include "foundation/parallel.h"
#include "families/filters/yuv_planes.h"

namespace {

constexpr int kShift = 16;
constexpr int kHalf = 1 << (kShift - 1);
constexpr int kOffset = 128 << kShift;

// Coefficients times 2^16: the U and V rows are 0.492 and 0.877 times (B - Y) and (R - Y)
// with Y's own weights, so that each row sums to exactly 0.
constexpr int kYr = 19595, kYg = 38470, kYb = 7471;
constexpr int kUr = -9641, kUg = -18927, kUb = 28568;
constexpr int kVr = 40290, kVg = -33738, kVb = -6552;
constexpr int kRv = 74711, kGu = -25821, kGv = -38076, kBu = 133169;

// Adding a half before the shift rounds to nearest: 98304 (1.5) becomes 131072 >> 16 = 2. The
// clamp is needed even for valid input: pure red (255, 0, 0) gives V = 285 before it and 255
// after.
inline uint8_t toByte(int fixed) { return static_cast<uint8_t>(std::clamp((fixed + kHalf) >> kShift, 0, 255)); }

// The outer image may be larger; its samples beyond the inner size are then left as they were.
bool covers(IppiSize outer, IppiSize inner) { return outer.width >= inner.width && outer.height >= inner.height; }

}  // namespace

int rgbToYuvPlanes8u(const PlaneImage<Packed3<uint8_t>>* rgb, PlaneImage3<uint8_t>* yuv) {
  if (!rgb || !yuv || !rgb->data || !yuv->data[0] || !covers(yuv->size, rgb->size)) return 0;
  const int width = rgb->size.width;
  // Each band touches only its own rows of both images, so bands can run in any order.
  vl::parallelRows(rgb->size.height, width, 12.0, [&](long y0, long y1) {
    for (long y = y0; y < y1; ++y) {
      const uint8_t* s = &rgb->row(static_cast<int>(y))->c[0];
      uint8_t* py = yuv->row(0, static_cast<int>(y));
      uint8_t* pu = yuv->row(1, static_cast<int>(y));
      uint8_t* pv = yuv->row(2, static_cast<int>(y));
      for (int x = 0; x < width; ++x) {
        const int r = s[3 * x], g = s[3 * x + 1], b = s[3 * x + 2];
        py[x] = toByte(kYr * r + kYg * g + kYb * b);
        // kOffset is already scaled by 2^16, so it is added before the rounding shift and the
        // negative part of U does not get cut off at 0.
        pu[x] = toByte(kUr * r + kUg * g + kUb * b + kOffset);
        pv[x] = toByte(kVr * r + kVg * g + kVb * b + kOffset);
      }
    }
  });
  return 1;
}

int yuvToRgbPlanes8u(const PlaneImage3<uint8_t>* yuv, PlaneImage<Packed3<uint8_t>>* rgb) {
  if (!rgb || !yuv || !rgb->data || !yuv->data[0] || !covers(rgb->size, yuv->size)) return 0;
  const int width = yuv->size.width;
  vl::parallelRows(yuv->size.height, width, 12.0, [&](long y0, long y1) {
    for (long y = y0; y < y1; ++y) {
      const uint8_t* py = yuv->row(0, static_cast<int>(y));
      const uint8_t* pu = yuv->row(1, static_cast<int>(y));
      const uint8_t* pv = yuv->row(2, static_cast<int>(y));
      uint8_t* d = &rgb->row(static_cast<int>(y))->c[0];
      for (int x = 0; x < width; ++x) {
        // Only the luma is shifted up, because the chroma factors already carry the 2^16 scale.
        // The largest sum, 255 x 65536 + 133169 x 127 = 33624143, stays far inside int.
        const int l = py[x] << kShift, u = pu[x] - 128, v = pv[x] - 128;
        d[3 * x] = toByte(l + kRv * v);
        d[3 * x + 1] = toByte(l + kGu * u + kGv * v);
        d[3 * x + 2] = toByte(l + kBu * u);
      }
    }
  });
  return 1;
}
