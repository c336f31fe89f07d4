// CNLDenoiserPyr: the RGB form of the non-local driver (declared in nl_denoiser.h).
#include <cstring>
#include <memory>

#include "families/filters/colour_twist.h"
#include "foundation/parallel.h"
#include "families/denoise/nl_denoiser.h"

namespace {

// A sigma under this limit, zero included, is replaced by a measured one.
constexpr float kMeasureBelow = 0.0001f;

// a := (a + b) x 0.5 over a's size, into out.
void meanOf(const GIMG<float>& a, const GIMG<float>& b, GIMG<float>& out) {
  // The size comes from out alone, so a and b must be at least as large.
  const int w = out.roiWidth;
  vl::parallelRows(out.roiHeight, w, 1.0, [&](long y0, long y1) {
    for (long y = y0; y < y1; ++y) {
      const float* __restrict p = a.roiRow(static_cast<int>(y));
      const float* __restrict q = b.roiRow(static_cast<int>(y));
      float* __restrict o = out.roiRow(static_cast<int>(y));
      for (int x = 0; x < w; ++x) o[x] = (p[x] + q[x]) * 0.5f;
    }
  });
}

using Owned = std::unique_ptr<GIMG<float>>;

// c[i] := the mean of plane i's components (component-sized planes).
void componentMeans(const PolyphaseSet& a, Owned (&c)[3], GIMG<float>* (&cs)[3]) {
  // c owns the planes and cs lists the same ones for calls that take raw pointers, so c must
  // outlive each use of cs.
  for (int i = 0; i < 3; ++i) {
    c[i] = std::make_unique<GIMG<float>>(a.componentWidth(), a.componentHeight());
    cs[i] = c[i].get();
  }
  a.average(3, cs);
}

}  // namespace

// One denoiser type serves all four factors. The new one is built before the old one is let go, so
// a throwing constructor leaves the previous setup in place.
int CNLDenoiserPyr::setup(int f, int search, bool isFast) {
  if (f < 1 || f > 4) return 4;
  if (f == 1) {
    denoiser = std::make_unique<CNLImDnCn>(isFast ? 8 : 12, 1, 10, search);
    denoiser->stepX = denoiser->stepY = isFast ? 5 : 4;
  } else {
    denoiser = std::make_unique<CNLImDnCn>(isFast ? 8 : 12, 1, 8, componentSearch(search, f, isFast));
    denoiser->stepX = denoiser->stepY = isFast ? 4 : 3;
  }
  factor = f;
  searchSize = search;
  fast = isFast;
  return 0;
}

// Measures on luma, so the three channels yield a single sigma. Only the first plane is tested
// against the search window.
int CNLDenoiserPyr::estimateNoise(GIMG<float>* const* planes, NoiseEstimate* est) {
  const GIMG<float>* p0 = planes[0];
  if (factor < 1 || factor > 4 || searchSize > p0->roiWidth || searchSize > p0->roiHeight) return 0;
  if (factor == 1) {
    GIMG<float> l(p0->roiWidth, p0->roiHeight);
    rgbToLuma32f(planes, &l);
    return estimatePlaneNoise(&l, est);
  }
  PolyphaseSet a(3, planes, factor, factor);
  Owned c[3];
  GIMG<float>* cs[3];
  // Averaging comes first, so that the noise is measured on the same reduced luma that denoise
  // uses as its pilot.
  componentMeans(a, c, cs);
  GIMG<float> l(a.componentWidth(), a.componentHeight());
  rgbToLuma32f(cs, &l);
  return estimatePlaneNoise(&l, est);
}

int CNLDenoiserPyr::denoise(GIMG<float>* const* planes, NoiseEstimate* est, float shrinkArg, float rampArg,
                            float localArg) {
  GIMG<float>* p0 = planes[0];
  if (!denoiser || factor < 1 || factor > 4 || searchSize > p0->roiWidth || searchSize > p0->roiHeight) return 4;
  // Checked before the settings are stored, so a size mismatch changes nothing.
  for (int i = 1; i < 3; ++i)
    if (planes[i]->roiWidth != p0->roiWidth || planes[i]->roiHeight != p0->roiHeight) return 2;
  shrink = shrinkArg;
  ramp = rampArg;
  localNoise = localArg;
  CNLImDnCn& d = *denoiser;
  if (factor == 1) {
    const int w = p0->roiWidth, h = p0->roiHeight;
    // The planes are also the destination, so copies supply the source, the match planes and the
    // luma.
    Owned g[3];
    GIMG<float>* gs[3];
    for (int i = 0; i < 3; ++i) {
      g[i] = std::make_unique<GIMG<float>>(w, h);
      for (int y = 0; y < h; ++y) std::memcpy(g[i]->row(y), planes[i]->roiRow(y), sizeof(float) * w);
      gs[i] = g[i].get();
    }
    GIMG<float> l(w, h);
    rgbToLuma32f(gs, &l);
    if (est->sigma < kMeasureBelow) estimatePlaneNoise(&l, est);
    d.setParams(2, 0.11f, shrink, ramp, est->sigma, 1.5f, 0.03f, localNoise, 0.0f);
    // Mode 2 compares blocks on two planes, green and the red-blue mean, but still filters all
    // three channels.
    if (guideMode == 2) {
      GIMG<float> t(w, h);
      meanOf(*gs[0], *gs[2], t);
      GIMG<float>* match[2] = {gs[1], &t};
      return d.denoise(2, match, &l, nullptr, 3, gs, planes);
    }
    return d.denoise(3, gs, &l, nullptr, 3, gs, planes);
  }
  PolyphaseSet a(3, planes, factor, factor);
  // Built from the size, not from the planes: it collects the filtered components until the merge.
  PolyphaseSet b(3, p0->roiWidth, p0->roiHeight, factor, factor);
  Owned c[3];
  GIMG<float>* cs[3];
  componentMeans(a, c, cs);
  GIMG<float> l(a.componentWidth(), a.componentHeight());
  rgbToLuma32f(cs, &l);
  if (est->sigma < kMeasureBelow) estimatePlaneNoise(&l, est);
  d.setParams(2, 0.11f, shrink, ramp, est->sigma, 1.5f, 0.03f, localNoise, 0.0f);
  int rc;
  if (guideMode == 2) {
    // Luma has already been taken from the means, so the red plane can now hold the red-blue mean;
    // doing this earlier would change luma. The first two entries of cs are then that mean and
    // green, the two match planes passed on.
    meanOf(*cs[0], *cs[2], *cs[0]);
    rc = denoiseComponents(d, 2, cs, &l, a, b);
  } else {
    rc = denoiseComponents(d, 3, cs, &l, a, b);
  }
  // A refusal in a later batch leaves b partly filled, so it returns before the merge and the
  // planes stay untouched.
  if (rc) return rc;
  b.merge(3, planes);
  return 0;
}
