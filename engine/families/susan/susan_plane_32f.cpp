// SUSAN smoothing of a region of one float plane from up to seven frames.
#include <cstddef>

#include "foundation/plane_image.h"
#include "families/susan/susan_frame_taps.h"
#include "families/susan/susan_mask.h"
#include "families/susan/susan_region_smoothing.h"

namespace {

using susan::CurveEval;

// Above zero, so that a pixel without any counted tap does not divide 0 by 0.
constexpr float kStart = 1e-20f;      // weighted and weight sums start here
// Far above kStart, so the starting value alone cannot pass for a real weight sum.
constexpr float kCountedWeight = 1e-10f;  // classic mode: a mean needs a larger weight sum

// One tap over one row: b = L(|f - c|) w; W += b; S += b f.
VL_SUSAN_CLONES void addTap(const float* __restrict f, const float* __restrict c, float* __restrict s,
                            float* __restrict w, int n, float tapWeight, CurveEval curve) {
  // f and c may point into the same plane when the reference is also a frame; both are only read,
  // so __restrict still holds.
  for (int i = 0; i < n; ++i) {
    const float v = f[i];
    const float b = curve(std::fabs(v - c[i])) * tapWeight;
    w[i] += b;
    s[i] += b * v;
  }
}

}  // namespace

int snSmoothPlane32f(const PlaneImage<float>* const* frames, int frameCount, PlaneImage<float>* reference,
                     const PlaneRect* roi, float threshold, float sigma, const float* frameWeights,
                     int includeCentre) {
  const int r = snMaskRadius(sigma);
  if (!susan::framesAccepted(frames, frameCount, reference, roi, frameWeights, r)) return 0;
  const std::vector<susan::FrameTap> taps =
      susan::frameTaps(frameCount, r, &sigma, 1, frameWeights, includeCentre != 0, false);
  const CurveEval curve{susan::FloatCurve(threshold)};
  const PlaneRect region = *roi;

  // The sums of the whole region are kept aside because neighbouring rows still read the reference
  // as centre and tap values; writing a mean early would feed it into later pixels.
  PlaneHolder<PlaneImage<float>> sum, weight;
  allocPlaneImage(sum.get(), region.width, region.height);
  allocPlaneImage(weight.get(), region.width, region.height);

  // An empty region skips both row passes, but in classic mode the median below still changes the
  // whole reference.
  if (region.width > 0 && region.height > 0) {
    susan::forRows(region.height, region.width, 40.0 * static_cast<double>(taps.size()), [&](int j) {
      float* s = sum->row(j);
      float* w = weight->row(j);
      for (int i = 0; i < region.width; ++i) s[i] = w[i] = kStart;
      const float* centre = reference->row(region.y + j) + region.x;
      for (const susan::FrameTap& tap : taps) {
        const PlaneImage<float>& f = *frames[tap.frame];
        // Shifting the row by dy and the pointer by dx lines up each tap with its centre pixel;
        // the accepted region keeps r pixels from the edges, so these reads stay inside the plane.
        addTap(f.row(region.y + j + tap.dy) + region.x + tap.dx, centre, s, w, region.width, tap.w[0], curve);
      }
    });
  }

  // Has to run between the two passes: earlier it would alter the values being summed, later it
  // would overwrite the finished means.
  if (!includeCentre) susan::roundedMedian3x3(*reference);
  if (region.width > 0 && region.height > 0) {
    susan::forRows(region.height, region.width, 2.0, [&](int j) {
      const float* s = sum->row(j);
      const float* w = weight->row(j);
      float* out = reference->row(region.y + j) + region.x;
      if (includeCentre) {
        for (int i = 0; i < region.width; ++i) out[i] = s[i] / w[i];
      } else {
        // out[i] already holds the median, so keeping it is the fall-back.
        for (int i = 0; i < region.width; ++i) out[i] = w[i] > kCountedWeight ? s[i] / w[i] : out[i];
      }
    });
  }
  return 1;
}
