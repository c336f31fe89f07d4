// Combined lightness, saturation and hue correction of an interleaved RGB image.
#include "families/enhance/hls_enhance.h"

#include <algorithm>
#include <cmath>

#include "foundation/parallel.h"
#include "families/enhance/gauss_unsharpen.h"
#include "prim/hls.h"

namespace {

// plane := channel c of the image, or back.
void takeChannel(const IMG3<float>& image, int c, GIMG<float>* plane) {
  const int w = image.width;
  vl::parallelRows(image.height, w, 1.0, [&](long y0, long y1) {
    for (long y = y0; y < y1; ++y) {
      // The pointer starts at sample c of the first pixel, so steps of three stay within one
      // channel.
      const float* __restrict s = image.row(static_cast<int>(y)) + c;
      float* __restrict d = plane->row(static_cast<int>(y));
      for (int x = 0; x < w; ++x) d[x] = s[3 * x];
    }
  });
}

void putChannel(const GIMG<float>& plane, int c, IMG3<float>* image) {
  const int w = image->width;
  vl::parallelRows(image->height, w, 1.0, [&](long y0, long y1) {
    for (long y = y0; y < y1; ++y) {
      const float* __restrict s = plane.row(static_cast<int>(y));
      float* __restrict d = image->row(static_cast<int>(y)) + c;
      for (int x = 0; x < w; ++x) d[3 * x] = s[x];
    }
  });
}

}  // namespace

// The pixels hold HLS in place of RGB from the first pass to the last. One working plane serves
// the lightness and then the saturation, so each must be put back before the next is taken; the
// hue waits in channel 0 for the final pass.
int CHlsEnhance::proc(IMG3<float>* image) {
  const int w = image->width, h = image->height;
  if (w <= 0 || h <= 0) return 0;
  vl::parallelRows(h, w, 12.0, [&](long y0, long y1) {
    for (long y = y0; y < y1; ++y) {
      float* p = image->row(static_cast<int>(y));
      for (int x = 0; x < w; ++x, p += 3) prim::rgbToHls(p[0], p[1], p[2], p[0], p[1], p[2]);
    }
  });

  GIMG<float> plane(w, h);
  takeChannel(*image, 1, &plane);
  // An amount of 1 means no sharpening: 1.0005 skips this step, 1.002 runs it if the radius
  // allows.
  if (std::fabs(static_cast<double>(sharpenAmount) - 1.0) > 0.001 && sharpenRadius > 0.5f) {
    Unsharpen sharpen;
    sharpen.amount = sharpenAmount;
    sharpen.radius = sharpenRadius;
    sharpen.proc(&plane);
    // Sharpening can overshoot at edges; the lightness correction that follows is given values
    // within 0 .. 1.
    vl::parallelRows(h, w, 1.0, [&](long y0, long y1) {
      for (long y = y0; y < y1; ++y) {
        float* __restrict p = plane.row(static_cast<int>(y));
        for (int x = 0; x < w; ++x) p[x] = std::clamp(p[x], 0.0f, 1.0f);
      }
    });
  }
  // Written on each run, so a value set directly in lightness.decomposeFirst does not last.
  lightness.decomposeFirst = detailFirst != 0;
  lightness.procNow(&plane);
  putChannel(plane, 1, image);
  takeChannel(*image, 2, &plane);
  saturation.procNow(&plane);
  putChannel(plane, 2, image);
  plane.release();

  // Hue turned (one wrap), channels limited to 0 .. 1, back to RGB.
  const float shift = std::fabs(hueShift) > 1e-7f ? hueShift : 0.0f;
  vl::parallelRows(h, w, 16.0, [&](long y0, long y1) {
    for (long y = y0; y < y1; ++y) {
      float* p = image->row(static_cast<int>(y));
      for (int x = 0; x < w; ++x, p += 3) {
        float hue = p[0];
        // A hue of 0.9 turned by 0.2 gives 1.1 and wraps to 0.1; 0.1 turned by -0.3 gives -0.2 and
        // wraps to 0.8. A hue still outside after one wrap is pinned to 0 or 1 by the clamp below.
        if (shift > 0.0f) {
          hue += shift;
          if (hue > 1.0f) hue -= 1.0f;
        } else if (shift < 0.0f) {
          hue += shift;
          if (hue < 0.0f) hue += 1.0f;
        }
        prim::hlsToRgb(std::clamp(hue, 0.0f, 1.0f), std::clamp(p[1], 0.0f, 1.0f), std::clamp(p[2], 0.0f, 1.0f),
                       p[0], p[1], p[2]);
      }
    }
  });
  return 0;
}
