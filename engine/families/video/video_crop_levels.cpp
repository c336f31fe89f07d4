// Crop-and-resample and automatic levels of the video pipeline's output frame.
#include <algorithm>
#include <cstring>

#include "families/video/plane_resample.h"
#include "families/video/video_finish.h"

int cropResizeARGB(const uint8_t* src, int srcStride, int srcWidth, int srcHeight, int top, int bottom, int left,
                   int right, uint8_t* dst, int dstStride, int outWidth, int outHeight) {
  const int cropW = srcWidth - left - right, cropH = srcHeight - top - bottom;
  if (cropW <= 0 || cropH <= 0) return 0;
  // Widened before multiplying so that large frames do not overflow int; a pixel takes 4 bytes.
  const uint8_t* crop = src + static_cast<std::ptrdiff_t>(top) * srcStride + 4 * static_cast<std::ptrdiff_t>(left);
  if (cropW == outWidth && cropH == outHeight) {
    // Copied row by row because the two strides may differ and bytes beyond the row must stay
    // untouched.
    for (int y = 0; y < outHeight; ++y)
      std::memcpy(dst + static_cast<std::ptrdiff_t>(y) * dstStride, crop + static_cast<std::ptrdiff_t>(y) * srcStride,
                  4 * static_cast<std::size_t>(outWidth));
    return 1;
  }
  const double fx = static_cast<double>(outWidth) / cropW, fy = static_cast<double>(outHeight) / cropH;
  // One strongly reduced direction switches both to averaging: a crop 1000 wide shown at 250 gives
  // fx = 0.25, even when fy is 1.
  const ResampleKind kind = fx < 0.3 || fy < 0.3 ? ResampleKind::Supersample : ResampleKind::Lanczos3;
  resamplePlane<uint8_t>(crop, srcStride, {cropW, cropH}, dst, dstStride, {outWidth, outHeight}, 4, fx, fy, kind);
  return 1;
}

namespace {

// Lowest value 0..49 below which (inclusive) more than t samples lie, else 49; highest
// 255..206 likewise from the top, else 206.
void percentiles(const uint32_t* hist, double t, int* lo, int* hi) {
  *lo = 49;
  // The search stops after 50 values at each end, so lo is at most 49 and hi at least 206 even for
  // a flat picture, which bounds the stretch.
  double n = 0;
  for (int v = 0; v <= 49; ++v)
    if ((n += hist[v]) > t) {
      *lo = v;
      break;
    }
  *hi = 206;
  n = 0;
  for (int v = 255; v >= 206; --v)
    if ((n += hist[v]) > t) {
      *hi = v;
      break;
    }
}

}  // namespace

VideoLevels videoLevels(const uint8_t* image, int stride, int width, int height, float lumaStrength,
                        float chromaStrength) {
  // These defaults change nothing: (v - 0) x 128 / 128 = v.
  VideoLevels L = {{0, 0, 0}, {128, 128, 128}};
  const double p = std::min(2.0f, lumaStrength), q = std::min(2.0f, chromaStrength);
  if (!(p > 0.01) && !(q > 0.01)) return L;
  // A side of 33 is measured from 8 to 24; one of 32 or less is measured whole, so small pictures
  // still yield a histogram.
  const int x0 = width > 32 ? 8 : 0, x1 = width > 32 ? width - 8 : width;
  const int y0 = height > 32 ? 8 : 0, y1 = height > 32 ? height - 8 : height;
  uint32_t hist[3][256] = {};
  for (int y = y0; y < y1; ++y) {
    const uint8_t* r = image + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = x0; x < x1; ++x)
      for (int c = 0; c < 3; ++c) ++hist[c][r[4 * x + c]];
  }
  int lo[3], hi[3];
  for (int c = 0; c < 3; ++c) {
    double total = 0;
    for (uint32_t n : hist[c]) total += n;
    percentiles(hist[c], 0.005 * total, &lo[c], &hi[c]);
  }
  if (p > 0.01) {
    L.sub[0] = static_cast<int>(p * lo[0]);
    // 32640 is 255 x 128. With p = 1, lo = 10 and hi = 245 the factor is 32640 / 235, cut to 138.
    // The divisor is at least 255 - 2 x 98 = 59, so it never reaches zero.
    L.factor[0] = std::min(255, static_cast<int>(32640.0 / (255.0 - p * (lo[0] + 255 - hi[0]))));
  }
  if (q > 0.01) {
    // The smallest gap at either end of Cb and Cr sets one stretch for both, so neither is clipped
    // more than its own percentiles allow and hues do not drift apart.
    const int m = std::min({lo[1], lo[2], 255 - hi[1], 255 - hi[2]});
    const int s = static_cast<int>(q * m) & 0xFF;
    const int g = std::min(255, static_cast<int>(32640.0 / (255.0 - 2 * q * m)));
    // Tests where 127 lands and moves the subtrahend by one if it misses. With q = 1 and m = 20, s
    // is 20, g is 151 and t is 126, so sub becomes 19 and 127 maps to 127 again.
    const int t = (127 - s) * g / 128;
    const int sub = t < 127 ? s - 1 : t > 127 ? s + 1 : s;
    L.sub[1] = L.sub[2] = sub;
    L.factor[1] = L.factor[2] = g;
  }
  return L;
}

int autoLevelsYCbCr(uint8_t* image, int stride, int width, int height, float lumaStrength, float chromaStrength) {
  // Measured before any pixel changes, since the picture is corrected in place.
  const VideoLevels L = videoLevels(image, stride, width, height, lumaStrength, chromaStrength);
  uint8_t table[3][256];
  for (int c = 0; c < 3; ++c)
    for (int v = 0; v < 256; ++v) {
      const int d = std::max(0, v - L.sub[c]) * L.factor[c];  // then / 128, ties to even
      // Ties go to the even quotient: d = 192 (1.5) gives 2 and d = 320 (2.5) gives 2 as well.
      const int r = (d >> 7) + (((d & 127) > 64 || ((d & 127) == 64 && ((d >> 7) & 1))) ? 1 : 0);
      table[c][v] = static_cast<uint8_t>(std::min(255, r));
    }
  // The correction covers the border that the histograms left out; byte 3 is not touched.
  for (int y = 0; y < height; ++y) {
    uint8_t* r = image + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) r[4 * x + c] = table[c][r[4 * x + c]];
  }
  return 1;
}
