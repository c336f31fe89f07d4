/*
 * Shrinks one plane's wavelet coefficients, keeping those that either the guide or the plane's own
 * strength supports. Both planes are transformed, but only the target is scaled and stored.
 */
#include "families/denoise/dtcwt_denoisers.h"
#include "families/denoise/dtcwt_gain_frame.h"

namespace vl {

using namespace dtcwtframe;

int CDTDWT2dDnCR::init(int w, int h, int lv) {
  if (lv > 6) return 4;
  if (w == width && h == height && lv == levels && target && guide) return 0;
  // A zero size makes denoise return 4 if a constructor below throws.
  width = height = levels = 0;
  target.reset();
  guide.reset();
  target = std::make_unique<CDTDWT2d>(prim::Size{w, h}, lv);
  guide = std::make_unique<CDTDWT2d>(prim::Size{w, h}, lv);
  width = w;
  height = h;
  levels = lv;
  return 0;
}

int CDTDWT2dDnCR::denoise(GIMG<float>& t, GIMG<float>& g, float guideNoise, float targetNoise, float noiseShape) {
  if (!target || !sizesAre({&t, &g}, width, height)) return 4;
  if (!loadAll({{target.get(), &t}, {guide.get(), &g}})) return 4;
  float p[6];
  CDTDWT2d::levelNoiseProfile(noiseShape, p);
  forEachSubband(levels, [&](int level, int d) {
    GIMG<float> a = workImage(*target, level), b = workImage(*target, level);
    target->magnitude(level, d, true, &a);
    guide->magnitude(level, d, true, &b);
    const float gs = guideNoise * p[level], ts = targetNoise * p[level];
    const float k = 1.0f / (threshold * ts + 1e-8f), cap = levelCap[level];
    for (int y = 0; y < a.height; ++y) {
      float* __restrict ar = a.row(y);
      const float* __restrict br = b.row(y);
      for (int x = 0; x < a.width; ++x) {
        const float am = ar[x] + 1e-10f;
        // The larger estimate wins. With threshold 2.5, ts = 2 and am = 4, own = (4 - 2) / 5 =
        // 0.4; a guide magnitude of 4.5 with gs = 1.5 gives ratio 3 / 4 = 0.75, which becomes the
        // gain.
        const float ratio = (br[x] - gs) / am, own = (am - ts) * k;
        ar[x] = std::min(std::max(ratio > own ? ratio : own, 0.0f), cap);
      }
    }
    scaleSubband(*target, level, d, a);
  });
  return storeAll({{target.get(), &t}}) ? 0 : 4;
}

}  // namespace vl
