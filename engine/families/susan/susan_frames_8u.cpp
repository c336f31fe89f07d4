// SUSAN smoothing of a region of 8-bit planes (one plane, Y, U, V or R, G, B) from up to
// seven frames: tap weights from 8-bit tables, sums in float.
#include <algorithm>
#include <cstddef>
#include <cstdlib>

#include "foundation/plane_image.h"
#include "prim/detail.h"
#include "families/susan/susan_frame_taps.h"
#include "families/susan/susan_mask.h"
#include "families/susan/susan_region_smoothing.h"

namespace {

using Planes = PlaneImage3<uint8_t>;

enum class Member { kPlane, kYuv, kRgb };

// Tap weight tables of one tap: [0] luma or single or R, G, B by channel; for the chroma
// of the YUV member [1] the |dY| table and [2] the |dU|, |dV| table.
struct TapTables {
  // Null marks a weight that the tap does not add to; the YUV row loop skips it.
  const int32_t* t[3] = {nullptr, nullptr, nullptr};
};

// One plane (or luma): b = t[|f - c|]; W += b; S += b f.
VL_SUSAN_CLONES void addSingleTap(const uint8_t* __restrict f, const uint8_t* __restrict c, float* __restrict s,
                                  float* __restrict w, int n, const int32_t* __restrict table) {
  // With f = 100, c = 90 and a table value of 91, w grows by 91 and s by 9100. The largest
  // product, 255 * 255 = 65025, is exact in float.
  for (int i = 0; i < n; ++i) {
    const int v = f[i];
    const int b = table[std::abs(v - c[i])];
    w[i] += static_cast<float>(b);
    s[i] += static_cast<float>(b * v);
  }
}

// Joint weight: b = min(t0[|d0|], t1[|d1|], t2[|d2|]), added to the sums of planes
// First..2.
template <int First>
VL_SUSAN_CLONES void addJointTap(const uint8_t* __restrict f0, const uint8_t* __restrict f1,
                                 const uint8_t* __restrict f2, const uint8_t* __restrict c0,
                                 const uint8_t* __restrict c1, const uint8_t* __restrict c2, float* __restrict s0,
                                 float* __restrict s1, float* __restrict s2, float* __restrict w, int n,
                                 const int32_t* __restrict t0, const int32_t* __restrict t1,
                                 const int32_t* __restrict t2) {
  for (int i = 0; i < n; ++i) {
    const int v0 = f0[i], v1 = f1[i], v2 = f2[i];
    const int b0 = t0[std::abs(v0 - c0[i])], b1 = t1[std::abs(v1 - c1[i])], b2 = t2[std::abs(v2 - c2[i])];
    // The minimum lets one strongly differing channel suppress the sample for the planes it feeds:
    // weights 200, 180 and 3 count as 3.
    const int b01 = b0 < b1 ? b0 : b1;
    const int b = b01 < b2 ? b01 : b2;
    w[i] += static_cast<float>(b);
    // The chroma sums of the YUV member use First = 1: luma is summed by addSingleTap under
    // another weight, so s0 must stay untouched here.
    if (First == 0) s0[i] += static_cast<float>(b * v0);
    s1[i] += static_cast<float>(b * v1);
    s2[i] += static_cast<float>(b * v2);
  }
}

// Record access common to the one-plane and three-plane records.
inline uint8_t* planeRow(const PlaneImage<uint8_t>& rec, int, int y) { return rec.row(y); }
inline uint8_t* planeRow(const Planes& rec, int p, int y) { return rec.row(p, y); }

// Compile-time description of a member for smooth8u: how many planes are written, how many weight
// sums are kept and how many thresholds and sigmas are read. start seeds each weight sum so that
// mean does not divide by zero where no tap contributes.
template <Member M>
struct Shape;
template <>
struct Shape<Member::kPlane> {
  using Rec = PlaneImage<uint8_t>;
  static constexpr int planes = 1, weights = 1, channels = 1;
  static constexpr float start = 1e-12f;
  static constexpr bool doubleSpatial = false;
  static int weightOf(int) { return 0; }
  static bool divides(int) { return true; }
};
template <>
struct Shape<Member::kYuv> {
  using Rec = Planes;
  static constexpr int planes = 3, weights = 2, channels = 2;
  static constexpr float start = 1e-7f;
  static constexpr bool doubleSpatial = false;
  // U and V share the second weight sum, since both are averaged under the same joint weight.
  static int weightOf(int p) { return p == 0 ? 0 : 1; }
  static bool divides(int p) { return p == 0; }
};
template <>
struct Shape<Member::kRgb> {
  using Rec = Planes;
  static constexpr int planes = 3, weights = 1, channels = 3;
  static constexpr float start = 1e-11f;
  static constexpr bool doubleSpatial = true;
  static int weightOf(int) { return 0; }
  static bool divides(int) { return false; }
};

// Mean of plane p (luma and single planes divide, the others multiply by 1 / W), rounded
// to nearest with ties to even and saturated.
template <Member M>
inline uint8_t mean(int p, float s, float w) {
  // The two forms can differ in the last float bit, which can move a mean lying near a half to the
  // other neighbour, so divides affects the result and not just the speed.
  return prim::detail::saturateFloat<uint8_t>(Shape<M>::divides(p) ? s / w : s * (1.0f / w));
}

// Works in two phases: the first adds all taps into float sums row by row, the second turns the
// sums into samples and writes the reference. Nothing is written before the first phase ends, so
// the reference may itself be one of the frames. Returns 0 with nothing written when an argument
// is refused.
template <Member M>
int smooth8u(const typename Shape<M>::Rec* const* frames, int frameCount, typename Shape<M>::Rec* reference,
             const PlaneRect* roi, const float* thresholds, const float* sigmas, const float* frameWeights,
             int includeCentre) {
  using S = Shape<M>;
  constexpr int kPlanes = S::planes;
  if (!thresholds || !sigmas) return 0;
  // The same r bounds the tap window and the region's distance from the edges, so tap reads stay
  // inside their frame.
  const int r = snMaskRadius(sigmas, S::channels);
  if (!susan::framesAccepted(frames, frameCount, reference, roi, frameWeights, r)) return 0;
  const std::vector<susan::FrameTap> taps =
      susan::frameTaps(frameCount, r, sigmas, S::channels, frameWeights, includeCentre != 0, S::doubleSpatial);

  // Weight tables of every tap, built once per (curve, q).
  std::vector<susan::ByteCurve> curves;
  for (int c = 0; c < S::channels; ++c) curves.emplace_back(thresholds[c]);
  susan::ByteWeightCache cache;
  std::vector<TapTables> tables(taps.size());
  for (std::size_t k = 0; k < taps.size(); ++k) {
    const susan::FrameTap& tap = taps[k];
    if (M == Member::kYuv) {
      const int qy = susan::byteTapScale(tap.w[0]), quv = susan::byteTapScale(tap.w[1]);
      // The |dY| table of the chroma weight uses the luma threshold only if the luma sigma is the
      // larger: sigmas {3, 2} select curve 0, {2, 2} select curve 1.
      const int lumaCurve = sigmas[0] > sigmas[1] ? 0 : 1;
      if (tap.take[0]) tables[k].t[0] = cache.get(curves[0], 0, qy);
      if (tap.take[1]) {
        tables[k].t[1] = cache.get(curves[lumaCurve], lumaCurve, quv);
        tables[k].t[2] = cache.get(curves[1], 1, quv);
      }
    } else {
      // Every channel gets a table here, even one whose weight is under the cut, because the RGB
      // minimum reads all three.
      for (int c = 0; c < S::channels; ++c) tables[k].t[c] = cache.get(curves[c], c, susan::byteTapScale(tap.w[c]));
    }
  }

  const PlaneRect region = *roi;
  // An empty region counts as done, before any working plane is allocated.
  if (region.width <= 0 || region.height <= 0) return 1;
  // The one-plane member gets three planes too, as the row loop takes rows of planes 0, 1 and 2
  // whatever the member.
  PlaneHolder<PlaneImage3<float>> sum;
  PlaneHolder<PlaneImage<float>> weight[2];
  PlaneHolder<PlaneImage<uint8_t>> median;
  allocPlaneImage3(sum.get(), region.width, region.height);
  for (int k = 0; k < S::weights; ++k) allocPlaneImage(weight[k].get(), region.width, region.height);
  if (!includeCentre) allocPlaneImage(median.get(), region.width, region.height);

  // Each row touches only its own row of the sums and weights, so bands can run in parallel
  // without locks; the frames are only read.
  susan::forRows(region.height, region.width, 12.0 * kPlanes * static_cast<double>(taps.size()), [&](int j) {
    float* s[3] = {sum->row(0, j), sum->row(1, j), sum->row(2, j)};
    float* w[2] = {weight[0]->row(j), S::weights > 1 ? weight[1]->row(j) : nullptr};
    for (int p = 0; p < kPlanes; ++p) std::fill(s[p], s[p] + region.width, 0.0f);
    for (int k = 0; k < S::weights; ++k) std::fill(w[k], w[k] + region.width, S::start);
    const uint8_t* c[3] = {};
    for (int p = 0; p < kPlanes; ++p) c[p] = planeRow(*reference, p, region.y + j) + region.x;
    for (std::size_t k = 0; k < taps.size(); ++k) {
      const susan::FrameTap& tap = taps[k];
      const auto& frame = *frames[tap.frame];
      const uint8_t* f[3] = {};
      for (int p = 0; p < kPlanes; ++p) f[p] = planeRow(frame, p, region.y + j + tap.dy) + region.x + tap.dx;
      const TapTables& t = tables[k];
      if (M == Member::kPlane) {
        addSingleTap(f[0], c[0], s[0], w[0], region.width, t.t[0]);
      } else if (M == Member::kYuv) {
        // Luma and chroma are cut separately, so a tap may add to the luma sums, the chroma sums
        // or both.
        if (t.t[0]) addSingleTap(f[0], c[0], s[0], w[0], region.width, t.t[0]);
        if (t.t[1])
          addJointTap<1>(f[0], f[1], f[2], c[0], c[1], c[2], s[0], s[1], s[2], w[1], region.width, t.t[1], t.t[2],
                         t.t[2]);
      } else {
        addJointTap<0>(f[0], f[1], f[2], c[0], c[1], c[2], s[0], s[1], s[2], w[0], region.width, t.t[0], t.t[1],
                       t.t[2]);
      }
    }
  });

  // Every tap has been read: the reference is written plane by plane.
  for (int p = 0; p < kPlanes; ++p) {
    const PlaneImage<float>& wp = *weight[S::weightOf(p)];
    uint8_t* origin = planeRow(*reference, p, region.y) + region.x;
    const int step = reference->step;
    // The median needs the plane's unsmoothed samples, also one pixel around the region, so it has
    // to be complete before the rows below overwrite them.
    if (!includeCentre)
      susan::median3x3(origin, step, median->data, median->step, region.width, region.height);
    susan::forRows(region.height, region.width, 4.0, [&](int j) {
      const float* sp = sum->row(p, j);
      const float* w = wp.row(j);
      uint8_t* out = prim::rowPtr(origin, step, j);
      if (includeCentre) {
        for (int i = 0; i < region.width; ++i) out[i] = mean<M>(p, sp[i], w[i]);
      } else {
        const uint8_t* med = median->row(j);
        // Table weights are whole numbers, so a sum that rounds to 0 means no tap had any weight:
        // the seed alone selects the median, a single weight of 1 already selects the mean.
        for (int i = 0; i < region.width; ++i)
          out[i] = prim::detail::saturateFloat<uint8_t>(w[i]) != 0 ? mean<M>(p, sp[i], w[i]) : med[i];
      }
    });
  }
  return 1;
}

}  // namespace

// The scalars are passed by address as arrays of one, which matches channels = 1.
int snSmoothing_8uFn(const PlaneImage<uint8_t>* const* frames, int frameCount, PlaneImage<uint8_t>* reference,
                     const PlaneRect* roi, float threshold, float sigma, const float* frameWeights,
                     int includeCentre) {
  return smooth8u<Member::kPlane>(frames, frameCount, reference, roi, &threshold, &sigma, frameWeights,
                                  includeCentre);
}

// Reads two thresholds and two sigmas, luma first, for three planes.
int snSmoothing_8uYUVFn(const Planes* const* frames, int frameCount, Planes* reference, const PlaneRect* roi,
                        const float* thresholds, const float* sigmas, const float* frameWeights,
                        int includeCentre) {
  return smooth8u<Member::kYuv>(frames, frameCount, reference, roi, thresholds, sigmas, frameWeights,
                                includeCentre);
}

// Reads three thresholds and three sigmas, one for each plane.
int snSmoothing_8uRGBFn(const Planes* const* frames, int frameCount, Planes* reference, const PlaneRect* roi,
                        const float* thresholds, const float* sigmas, const float* frameWeights,
                        int includeCentre) {
  return smooth8u<Member::kRgb>(frames, frameCount, reference, roi, thresholds, sigmas, frameWeights,
                                includeCentre);
}
