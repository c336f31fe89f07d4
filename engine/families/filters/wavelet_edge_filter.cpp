/*
 * Filters the directional detail of a 16-bit plane so that weak responses are damped and strong
 * ones kept, then adds the result to the low-pass. The plane is split first, and the detail is
 * then worked through in segments. For each segment the scratch sums are reset, every direction
 * adds its share, and the closing step combines them and writes the pixels.
 */
#include "families/filters/wavelet_edge_filter.h"

#include <cmath>

#include "families/filters/directional_frame.h"

namespace {

// One direction's share: R = min(max((M - threshold) k, floor), 1), V = M weight;
// P += R E, C += V V, A += V R E, B += V R.
VL_DIRECTIONAL_CLONES void addDirection(const float* __restrict e, const float* __restrict o, float* __restrict a,
                                        float* __restrict b, float* __restrict c, float* __restrict p, int n,
                                        float weight, float threshold, float k, float floor) {
  for (int x = 0; x < n; ++x) {
    const float m = std::fabs(e[x]) + std::fabs(o[x]);
    // With threshold 10, k is about 1 / 30: an energy of 25 gives 0.5, 40 gives 1, and anything
    // under 10 goes negative and is raised to the floor.
    float r = (m - threshold) * k;
    r = r < floor ? floor : r;
    r = r > 1.0f ? 1.0f : r;
    float v = m * weight;
    p[x] += r * e[x];
    // C takes V before the ramp is applied and B takes it after, so their quotient measures how
    // much of the weighted energy the ramp let through.
    c[x] += v * v;
    v = v * r;
    a[x] += v * e[x];
    b[x] += v;
  }
}

// Scratch rows per segment: A, B, C, P.
struct EdgeSegments {
  PlaneImage<int16_t>& plane;
  const DirectionalSplit& split;
  const float* weights;
  float threshold, k, floor, gain, mix;

  void begin(const DirectionalSegment& s) const {
    float* a = s.scratchRow(0);
    float* b = s.scratchRow(1);
    float* c = s.scratchRow(2);
    float* p = s.scratchRow(3);
    for (int x = 0; x < s.width; ++x) {
      a[x] = 0.0f;
      b[x] = 0.0f;
      // The tiny start value keeps the division in end() defined where no direction has energy.
      c[x] = 1e-20f;
      p[x] = 0.0f;
    }
  }

  void direction(int d, const DirectionalSegment& s) const {
    addDirection(s.even[0], s.odd[0], s.scratchRow(0), s.scratchRow(1), s.scratchRow(2), s.scratchRow(3), s.width,
                 weights[d], threshold, k, floor);
  }

  void end(const DirectionalSegment& s) const {
    // B becomes the quotient B / C here, which mixRebuild then needs as its second input.
    divideRow(s.scratchRow(1), s.scratchRow(2), s.width);
    mixRebuild(s.scratchRow(0), s.scratchRow(1), s.scratchRow(3), s.width, gain, mix);
    writeRebuilt(plane, split, s.x, s.y, s.scratchRow(0), s.width);
  }
};

}  // namespace

int vdwledge_16s_C1IR(PlaneImage<int16_t>& plane, const float sigma[2], int medianSelector, const float* weights,
                      int directions, float threshold, float gain, float mix, float floor) {
  // Both refusals come before the split, because its optional median already changes the plane.
  if (plane.size.width <= 2 * kDirectionalBorder || plane.size.height <= 2 * kDirectionalBorder) return 0;
  const DirectionalBank* bank = directionalKernels(directions);
  if (!bank) return 0;

  DirectionalSplit split;
  splitDetail(plane, sigma, medianSelector, &split);
  // The small addend keeps k finite when the threshold is 0.
  const float k = 1.0f / (3.0f * threshold + 1e-10f);
  EdgeSegments acc{plane, split, weights, threshold, k, floor, gain, mix};
  forEachDirectionalSegment(*bank, &split.detail.rec, 1, 4, true, acc);
  return 1;
}
