// SUSAN smoothing of a region of float Y, U, V or R, G, B planes from up to seven frames.
#include <algorithm>
#include <cstddef>

#include "foundation/plane_image.h"
#include "families/susan/susan_frame_taps.h"
#include "families/susan/susan_mask.h"
#include "families/susan/susan_region_smoothing.h"

namespace {

using susan::CurveEval;
using Planes = PlaneImage3<float>;

constexpr float kCountedWeight = 1e-10f;  // classic mode: a mean needs a larger weight sum

// Luma alone: b = w L(|f - c|); W += b; S += b f.
VL_SUSAN_CLONES void addLumaTap(const float* __restrict f, const float* __restrict c, float* __restrict s,
                                float* __restrict w, int n, float tapWeight, CurveEval curve) {
  // f is the frame row already shifted by the tap and c the reference row, so index i pairs a
  // neighbour with its centre pixel. The four rows must not overlap, as __restrict promises.
  for (int i = 0; i < n; ++i) {
    const float v = f[i];
    const float b = tapWeight * curve(std::fabs(v - c[i]));
    w[i] += b;
    s[i] += b * v;
  }
}

// Joint weight of three planes: b = (w0 L0(|d0|)) (w1 L1(|d1|)) (w2 L2(|d2|)), added to the
// sums of the planes `first`..2 (0 for R, G, B; 1 for U, V).
template <int First>
VL_SUSAN_CLONES void addJointRow(const float* __restrict f0, const float* __restrict f1, const float* __restrict f2,
                                 const float* __restrict c0, const float* __restrict c1, const float* __restrict c2,
                                 float* __restrict s0, float* __restrict s1, float* __restrict s2,
                                 float* __restrict w, int n, float w0, float w1, float w2, CurveEval l0,
                                 CurveEval l1, CurveEval l2) {
  for (int i = 0; i < n; ++i) {
    const float v0 = f0[i], v1 = f1[i], v2 = f2[i];
    // As the three factors are multiplied, a factor near 0 in one plane suppresses the tap for all
    // of them, so an edge seen in a single plane is enough to stop the mixing.
    const float b = (w0 * l0(std::fabs(v0 - c0[i]))) * (w1 * l1(std::fabs(v1 - c1[i]))) *
                    (w2 * l2(std::fabs(v2 - c2[i])));
    w[i] += b;
    // With First = 1 plane 0 still takes part in the weight but its sum is left alone; in the YUV
    // form that sum belongs to addLumaTap.
    if (First == 0) s0[i] += b * v0;
    s1[i] += b * v1;
    s2[i] += b * v2;
  }
}
template <int First>
void addJointTap(const float* const f[3], const float* const c[3], float* const s[3], float* w, int n,
                 const float tapWeight[3], const CurveEval& l0, const CurveEval& l1, const CurveEval& l2) {
  addJointRow<First>(f[0], f[1], f[2], c[0], c[1], c[2], s[0], s[1], s[2], w, n, tapWeight[0], tapWeight[1],
                     tapWeight[2], l0, l1, l2);
}

// Both members have the size of the region, not of the reference: their row j belongs to reference
// row region.y + j. The second weight plane is allocated only when two weight channels are in use.
struct Sums {
  PlaneHolder<Planes> sum;                 // weighted sums, one per plane
  PlaneHolder<PlaneImage<float>> weight[2];  // weight sums, one per weight channel
};

// Classic mode: the whole reference becomes its rounded 3 x 3 median, then plane c takes
// the mean where its weight sum counts.
void writeClassic(Planes* reference, const PlaneRect& region, Sums& sums, const int weightOf[3]) {
  // This must follow the accumulation, which compares against the unfiltered reference. Pixels
  // outside the region also receive the median and keep it.
  susan::roundedMedian3x3(*reference);
  for (int c = 0; c < 3; ++c) {
    const PlaneImage<float>& weight = *sums.weight[weightOf[c]];
    susan::forRows(region.height, region.width, 2.0, [&](int j) {
      const float* s = sums.sum->row(c, j);
      const float* w = weight.row(j);
      float* out = reference->row(c, region.y + j) + region.x;
      // Where the weight sum is too small, out[i] already holds the median and stays.
      for (int i = 0; i < region.width; ++i) out[i] = w[i] > kCountedWeight ? s[i] / w[i] : out[i];
    });
  }
}

// Allocates the sums and accumulates every tap over the region's rows: weighted sums
// start at 0, the `weights` weight sums at `start`; addTap(tap, f, c, s, w) takes one tap
// of one row (frame rows f, reference rows c).
template <class AddTap>
void accumulate(const Planes* const* frames, const Planes& reference, const PlaneRect& region,
                const std::vector<susan::FrameTap>& taps, int weights, float start, Sums& sums, AddTap addTap) {
  allocPlaneImage3(sums.sum.get(), region.width, region.height);
  for (int k = 0; k < weights; ++k) allocPlaneImage(sums.weight[k].get(), region.width, region.height);
  if (region.width <= 0 || region.height <= 0) return;
  // Each row writes only its own rows of the sums, and the reference is only read, so the rows are
  // independent and no tap sees a smoothed value.
  susan::forRows(region.height, region.width, 120.0 * static_cast<double>(taps.size()), [&](int j) {
    float* s[3] = {sums.sum->row(0, j), sums.sum->row(1, j), sums.sum->row(2, j)};
    // The second pointer is null with a single weight channel, so addTap may then use only w[0].
    float* w[2] = {sums.weight[0]->row(j), weights > 1 ? sums.weight[1]->row(j) : nullptr};
    for (int p = 0; p < 3; ++p) std::fill(s[p], s[p] + region.width, 0.0f);
    for (int k = 0; k < weights; ++k) std::fill(w[k], w[k] + region.width, start);
    const float* c[3];
    for (int p = 0; p < 3; ++p) c[p] = reference.row(p, region.y + j) + region.x;
    for (const susan::FrameTap& tap : taps) {
      const Planes& frame = *frames[tap.frame];
      const float* f[3];
      // Taps reach outside the region by their dx and dy, so the frames need that much margin
      // around it.
      for (int p = 0; p < 3; ++p) f[p] = frame.row(p, region.y + j + tap.dy) + region.x + tap.dx;
      addTap(tap, f, c, s, w);
    }
  });
}

}  // namespace

int snSmoothing_32fYUVFn(const Planes* const* frames, int frameCount, Planes* reference, const PlaneRect* roi,
                         const float* thresholds, const float* sigmas, const float* frameWeights,
                         int includeCentre) {
  const int r = snMaskRadius(sigmas, 2);
  // Refused input returns 0 before anything is allocated for the sums or written to the reference.
  if (!thresholds || !sigmas || !susan::framesAccepted(frames, frameCount, reference, roi, frameWeights, r))
    return 0;
  const std::vector<susan::FrameTap> taps =
      susan::frameTaps(frameCount, r, sigmas, 2, frameWeights, includeCentre != 0, false);
  const CurveEval luma{susan::FloatCurve(thresholds[0])};
  const CurveEval chroma{susan::FloatCurve(thresholds[1])};
  // In the chroma weight, luma differences go through the curve of whichever plane kind has the
  // larger sigma; equal sigmas take the chroma curve.
  const CurveEval lumaInChroma = sigmas[0] > sigmas[1] ? luma : chroma;
  const PlaneRect region = *roi;
  const bool empty = region.width <= 0 || region.height <= 0;

  Sums sums;
  accumulate(frames, *reference, region, taps, 2, 0.0f, sums,
             [&](const susan::FrameTap& tap, const float* const f[3], const float* const c[3], float* const s[3],
                 float* const w[2]) {
               // Luma and chroma have separate masks, so a tap can count for one and not for the
               // other.
               if (tap.take[0]) addLumaTap(f[0], c[0], s[0], w[0], region.width, tap.w[0], luma);
               if (tap.take[1]) {
                 // The chroma tap weight enters once per plane, so its cube is what counts: 0.5
                 // contributes 0.125 before the curves are applied.
                 const float cw[3] = {tap.w[1], tap.w[1], tap.w[1]};
                 addJointTap<1>(f, c, s, w[1], region.width, cw, lumaInChroma, chroma, chroma);
               }
             });

  // Y is divided by the luma weight sum, while U and V share the joint one.
  const int weightOf[3] = {0, 1, 1};
  // The classic branch comes before the test for an empty region, so the median of the whole
  // reference is still applied then.
  if (!includeCentre) {
    writeClassic(reference, region, sums, weightOf);
    return 1;
  }
  if (empty) return 1;
  // A plane without a counted tap (weight sum 0) keeps its values rather than 0 / 0.
  susan::forRows(region.height, region.width, 6.0, [&](int j) {
    const float* s[3] = {sums.sum->row(0, j), sums.sum->row(1, j), sums.sum->row(2, j)};
    const float* wy = sums.weight[0]->row(j);
    const float* wc = sums.weight[1]->row(j);
    float* y = reference->row(0, region.y + j) + region.x;
    float* u = reference->row(1, region.y + j) + region.x;
    float* v = reference->row(2, region.y + j) + region.x;
    for (int i = 0; i < region.width; ++i) {
      if (wy[i] != 0.0f) y[i] = s[0][i] / wy[i];
      if (wc[i] != 0.0f) {
        // U and V have the same divisor, so one reciprocal serves both.
        const float inv = 1.0f / wc[i];
        u[i] = s[1][i] * inv;
        v[i] = s[2][i] * inv;
      }
    }
  });
  return 1;
}

int snSmoothing_32fRGBFn(const Planes* const* frames, int frameCount, Planes* reference, const PlaneRect* roi,
                         const float* thresholds, const float* sigmas, const float* frameWeights,
                         int includeCentre) {
  // Starting the weight sum slightly above 0 lets the final division go without a test: a pixel to
  // which no tap adds weight gives 0 x (1 / 1e-11) = 0 and not 0 / 0. The value lies below
  // kCountedWeight, so in classic mode it cannot make a mean count by itself.
  constexpr float kStart = 1e-11f;
  const int r = snMaskRadius(sigmas, 3);
  if (!thresholds || !sigmas || !susan::framesAccepted(frames, frameCount, reference, roi, frameWeights, r))
    return 0;
  const std::vector<susan::FrameTap> taps =
      susan::frameTaps(frameCount, r, sigmas, 3, frameWeights, includeCentre != 0, true);
  const CurveEval curve[3] = {CurveEval{susan::FloatCurve(thresholds[0])}, CurveEval{susan::FloatCurve(thresholds[1])},
                              CurveEval{susan::FloatCurve(thresholds[2])}};
  const PlaneRect region = *roi;
  const bool empty = region.width <= 0 || region.height <= 0;

  Sums sums;
  accumulate(frames, *reference, region, taps, 1, kStart, sums,
             [&](const susan::FrameTap& tap, const float* const f[3], const float* const c[3], float* const s[3],
                 float* const w[2]) {
               // Unlike the YUV form, there is no test of take here: each tap in the list feeds
               // all three planes through one joint weight, with a tap weight of its own per
               // plane.
               addJointTap<0>(f, c, s, w[0], region.width, tap.w, curve[0], curve[1], curve[2]);
             });

  const int weightOf[3] = {0, 0, 0};
  if (!includeCentre) {
    writeClassic(reference, region, sums, weightOf);
    return 1;
  }
  if (empty) return 1;
  susan::forRows(region.height, region.width, 4.0, [&](int j) {
    const float* w = sums.weight[0]->row(j);
    float* out[3];
    const float* s[3];
    for (int p = 0; p < 3; ++p) {
      out[p] = reference->row(p, region.y + j) + region.x;
      s[p] = sums.sum->row(p, j);
    }
    for (int i = 0; i < region.width; ++i) {
      // All three planes were summed with the same weights, so a single reciprocal normalises
      // them.
      const float inv = 1.0f / w[i];
      for (int p = 0; p < 3; ++p) out[p][i] = s[p][i] * inv;
    }
  });
  return 1;
}
