/*
 * Enhances a float plane by adding a gained difference between its blur and itself to the blur,
 * the gain rising with an edge measure. apply makes a working copy T, blurs it, finds 3 x 3
 * extremes and their blurred range, and stores blurred, smoothDiff and edgeMap in the object.
 * recompose turns those planes and the current gain fields into the output, so after one apply the
 * gains can be changed and the output formed again without filtering.
 */
#include "families/filters/edge_enhance.h"

#include <algorithm>
#include <cmath>

#include "foundation/parallel.h"
#include "foundation/plane_border.h"
#include "foundation/plane_copy.h"
#include "road/filters/gauss9_filter.h"
#include "road/filters/gauss_kernels.h"
#include "families/filters/seven_tap_blur.h"
#include "prim/morphology.h"
#include "prim/resize.h"

namespace {

// 3 x 3 maximum (minimum) of t into the interior of out, in bands of rows; out's
// one-pixel frame is t's.
void localExtreme(const PlaneImage<float>& t, PlaneImage<float>& out, bool maximum) {
  // The window reaches one pixel to each side, so only the interior is filtered: band row 0 is
  // plane row 1. Bands read neighbouring rows of t but write only their own rows of out, so they
  // can run in parallel.
  const int innerWidth = t.size.width - 2;
  vl::parallelRows(t.size.height - 2, innerWidth, 9.0, [&](long y0, long y1) {
    const int y = 1 + static_cast<int>(y0);
    const prim::Size band{innerWidth, static_cast<int>(y1 - y0)};
    if (maximum)
      prim::filterMax(t.row(y) + 1, t.step, out.row(y) + 1, out.step, band, prim::Size{3, 3}, 1, 1);
    else
      prim::filterMin(t.row(y) + 1, t.step, out.row(y) + 1, out.step, band, prim::Size{3, 3}, 1, 1);
  });
  // With both extremes equal to t on the frame, the distances in apply are 0 there and so is
  // edgeMap.
  copyBorderFrame(&t, &out, 1, 1);
}

}  // namespace

// The lower bound on epsilon keeps the edgeMap denominator above zero where the range is 0.
EnhEdge::EnhEdge(float sigmaX_, float sigmaY_, float epsilon_, double scaleX_, double scaleY_)
    : sigmaX(sigmaX_), sigmaY(sigmaY_), epsilon(std::max(epsilon_, 1e-5f)), scaleX(scaleX_), scaleY(scaleY_) {}

EnhEdge::~EnhEdge() {
  freePlaneImage(&edgeMap);
  freePlaneImage(&smoothDiff);
  freePlaneImage(&blurred);
}

int EnhEdge::apply(const PlaneImage<float>& src, PlaneImage<float>& dst) {
  using planefilter::gauss7Kernel;
  using planefilter::gaussPassRuns;
  // Working plane T: a resampled or plain copy, so that dst may be src.
  const bool resample = std::fabs(scaleX - 1.0) > 0.0001 || std::fabs(scaleY - 1.0) > 0.0001;
  int w = src.size.width, h = src.size.height;
  if (resample) {
    // Truncates: width 101 at scale 0.5 gives 50.
    w = static_cast<int>(src.size.width * scaleX);
    h = static_cast<int>(src.size.height * scaleY);
  }
  PlaneHolder<PlaneImage<float>> t, upper, lower, range;
  allocPlaneImage(t.get(), w, h);
  if (resample)
    prim::resizeCubic32f(src.data, src.step, src.size, t->data, t->step, t->size, scaleX, scaleY);
  else
    copyInBands(src, *t, t->size);
  workSize = {w, h};
  // Must follow the filling of T: dst may be src, and fitting its size could otherwise lose the
  // input.
  ensurePlaneImageSize(&dst, w, h);
  ensurePlaneImageSize(&blurred, w, h);
  ensurePlaneImageSize(&smoothDiff, w, h);
  ensurePlaneImageSize(&edgeMap, w, h);
  allocPlaneImage(upper.get(), w, h);
  allocPlaneImage(lower.get(), w, h);
  allocPlaneImage(range.get(), w, h);
  // workSize is already stored, so a later recompose also stops early for an empty plane.
  if (w <= 0 || h <= 0) return 1;

  // Blur (dst serves as the scratch of the column pass); its frame of three is T's.
  planefilter::sevenTapPasses32f(*t, dst, blurred, gaussPassRuns(sigmaX) ? gauss7Kernel(sigmaX) : nullptr,
                                 gaussPassRuns(sigmaY) ? gauss7Kernel(sigmaY) : nullptr);
  // With blurred equal to T here, smoothDiff is 0 and recompose returns T in this frame whatever
  // the finite gains are.
  copyBorderFrame(t.get(), &blurred, 3, 3);

  // Local extremes and their range, blurred with twice the sigmas (both passes always).
  localExtreme(*t, *upper, true);
  localExtreme(*t, *lower, false);
  PlaneImage<float>& x = *range;
  vl::parallelRows(h, w, 1.0, [&](long y0, long y1) {
    for (int y = static_cast<int>(y0); y < y1; ++y) {
      const float* __restrict hi = upper->row(y);
      const float* __restrict lo = lower->row(y);
      float* __restrict r = x.row(y);
      for (int i = 0; i < w; ++i) r[i] = hi[i] - lo[i];
    }
  });
  // Blurs the range in place with dst as scratch again; dst holds no usable output until recompose
  // has run.
  planefilter::sevenTapPasses32f(x, dst, x, gauss7Kernel(2.0f * sigmaX), gauss7Kernel(2.0f * sigmaY));

  // smoothDiff, and edgeMap = the smaller distance to a local extreme over the range.
  const float eps = epsilon;
  vl::parallelRows(h, w, 6.0, [&](long y0, long y1) {
    for (int y = static_cast<int>(y0); y < y1; ++y) {
      const float* __restrict tv = t->row(y);
      const float* __restrict b = blurred.row(y);
      const float* __restrict hi = upper->row(y);
      const float* __restrict lo = lower->row(y);
      const float* __restrict r = x.row(y);
      float* __restrict sd = smoothDiff.row(y);
      float* __restrict em = edgeMap.row(y);
      for (int i = 0; i < w; ++i) {
        sd[i] = b[i] - tv[i];
        const float toMax = hi[i] - tv[i], toMin = tv[i] - lo[i];
        // With T = 12, maximum 20, minimum 10 and blurred range 10, the distances are 8 and 2 and
        // the result is about 0.2. It is 0 at a local extreme and largest midway between the two,
        // as on a slope.
        em[i] = (toMax < toMin ? toMax : toMin) / (r[i] + eps);
      }
    }
  });
  return recompose(dst);
}

int EnhEdge::recompose(PlaneImage<float>& dst) {
  const int w = workSize.width, h = workSize.height;
  ensurePlaneImageSize(&dst, w, h);
  if (w <= 0 || h <= 0) return 1;
  const float gain = edgeGain, base = baseGain;
  const bool limited = edgeGainLimit < 99.0f;
  // Infinity makes the clamp in the loop a no-op when the limit is off. The limit bounds the
  // product from above only, so negative products pass unchanged.
  const float limit = limited ? edgeGainLimit : INFINITY;
  vl::parallelRows(h, w, 6.0, [&](long y0, long y1) {
    for (int y = static_cast<int>(y0); y < y1; ++y) {
      const float* __restrict em = edgeMap.row(y);
      const float* __restrict sd = smoothDiff.row(y);
      const float* __restrict b = blurred.row(y);
      float* __restrict d = dst.row(y);
      for (int i = 0; i < w; ++i) {
        float g = em[i] * gain;
        g = g > limit ? limit : g;
        // With b = 10 and T = 12, sd is -2: a total gain of -1 gives back 12, 0 gives the blur 10,
        // and -2 gives 14, which boosts the detail.
        d[i] = (g + base) * sd[i] + b[i];
      }
    }
  });
  return 1;
}
