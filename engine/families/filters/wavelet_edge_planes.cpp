/*
 * Filters the directional detail of three colour planes together, with one ramp weight per pixel
 * and direction taken from all three. Segments pass through reset, accumulation and rebuild; the
 * rebuild needs the sums of every direction and writes each plane's pixels back to the image. The
 * numerator sums are kept per plane, while the energy sums B and C are shared.
 */
#include "families/filters/wavelet_edge_planes.h"

#include <cmath>

#include "families/filters/directional_frame.h"

namespace {

// Scratch rows per segment: A[0..2] (sum V R E), P[0..2] (sum R E), B (sum V R),
// C (1e-20 + sum V^2).
enum Row { kA = 0, kP = 3, kB = 6, kC = 7, kRows = 8 };

VL_DIRECTIONAL_CLONES void addDirection(const DirectionalSegment& s, const PlaneRamp3& ramp, float weight) {
  const float* __restrict e0 = s.even[0];
  const float* __restrict e1 = s.even[1];
  const float* __restrict e2 = s.even[2];
  const float* __restrict o0 = s.odd[0];
  const float* __restrict o1 = s.odd[1];
  const float* __restrict o2 = s.odd[2];
  float* __restrict a0 = s.scratchRow(kA);
  float* __restrict a1 = s.scratchRow(kA + 1);
  float* __restrict a2 = s.scratchRow(kA + 2);
  float* __restrict p0 = s.scratchRow(kP);
  float* __restrict p1 = s.scratchRow(kP + 1);
  float* __restrict p2 = s.scratchRow(kP + 2);
  float* __restrict b = s.scratchRow(kB);
  float* __restrict c = s.scratchRow(kC);
  for (int x = 0; x < s.width; ++x) {
    const float m0 = std::fabs(e0[x]) + std::fabs(o0[x]);
    const float m1 = std::fabs(e1[x]) + std::fabs(o1[x]);
    const float m2 = std::fabs(e2[x]) + std::fabs(o2[x]);
    // The planes' terms are summed, so a strong one can outweigh weak ones. With thresholds 10 and
    // ramp scales 1, energies 40, 5 and 5 give 1 - 1/6 - 1/6, about 0.67, before the floor and
    // ceiling.
    const float r = ramp.weight(m0, m1, m2);
    // P is summed without the direction weight, which therefore acts only on A, B and C.
    p0[x] += r * e0[x];
    p1[x] += r * e1[x];
    p2[x] += r * e2[x];
    float v = m0 + m1 + m2;
    v = v * weight;
    // This must come before V is multiplied by the ramp, since C is the unramped energy that B is
    // divided by.
    c[x] += v * v;
    v = v * r;
    a0[x] += v * e0[x];
    a1[x] += v * e1[x];
    a2[x] += v * e2[x];
    b[x] += v;
  }
}

struct EdgePlanesSegments {
  PlaneImage3<int16_t>& image;
  const DirectionalSplit3& split;
  const float* weights;
  PlaneRamp3 ramp;  // its ceiling is the gain
  float mix;

  void begin(const DirectionalSegment& s) const {
    for (int i = 0; i < kRows; ++i) {
      float* r = s.scratchRow(i);
      // Only C starts above zero, so that a pixel without any energy still has a valid divisor.
      const float v = i == kC ? 1e-20f : 0.0f;
      for (int x = 0; x < s.width; ++x) r[x] = v;
    }
  }

  void direction(int d, const DirectionalSegment& s) const { addDirection(s, ramp, weights[d]); }

  void end(const DirectionalSegment& s) const {
    // Done once, ahead of the loop, because all three planes use the same quotient; inside the
    // loop B would be divided by C again for each plane.
    divideRow(s.scratchRow(kB), s.scratchRow(kC), s.width);
    for (int p = 0; p < 3; ++p) {
      float* a = s.scratchRow(kA + p);
      // The gain enters twice, as the ceiling of the ramp weight and here as the factor on the
      // rebuilt detail.
      mixRebuild(a, s.scratchRow(kB), s.scratchRow(kP + p), s.width, ramp.ceiling, mix);
      writeRebuiltSpan(image.row(p, s.y) + s.x, split.lowRow(p, s.x, s.y), a, s.width);
    }
  }
};

}  // namespace

int vdwledge2_16s_P3IR(PlaneImage3<int16_t>& image, const float sigma[2], int medianSelector,
                       const float thresholds[3], const float rampScales[3], const float* directionWeights,
                       int directions, float gain, float mix, float floor) {
  // A side of 16 leaves no interior between the two 8-pixel borders. This check and the bank
  // lookup precede the split, so a return of 0 means an unchanged image.
  if (image.size.width <= 2 * kDirectionalBorder || image.size.height <= 2 * kDirectionalBorder) return 0;
  const DirectionalBank* bank = directionalKernels(directions);
  if (!bank) return 0;

  vl::ChunkScratch scratch(directionalSegmentFloats(*bank, 3, kRows));  // before the median changes the image
  DirectionalSplit3 split;
  splitDetail3(image, sigma, medianSelector, &split);
  EdgePlanesSegments acc{image, split, directionWeights, PlaneRamp3(thresholds, rampScales, floor, gain), mix};
  // The plane and row counts match those used to size the scratch above; a new row kind has to go
  // into the enum before kRows so that both follow.
  forEachDirectionalSegment(*bank, split.detailPlanes, 3, kRows, true, acc, &scratch);
  return 1;
}
