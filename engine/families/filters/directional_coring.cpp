/*
 * Rebuilds an int16 image from directional even responses, each weighted by a clamped ramp of
 * |even| + |odd|. An entry point checks its arguments, splits the image into low-pass and detail,
 * and gives forEachDirectionalSegment an accumulator: begin initialises a segment's scratch rows,
 * direction adds one weighted response, end writes the result into the image. The responses come
 * from the split's detail planes, so the image can be overwritten while segments are still being
 * processed.
 */
#include "families/filters/directional_coring.h"

#include <cmath>

#include "foundation/plane_border.h"
#include "families/filters/directional_frame.h"

namespace {

// The ceiling is applied last, so it wins if floor is greater than ceiling. A NaN fails both
// comparisons and passes through.
inline float clampRamp(float r, float floor, float ceiling) {
  r = r < floor ? floor : r;
  return r > ceiling ? ceiling : r;
}

// ---- one plane ----

VL_DIRECTIONAL_CLONES void addCored(const float* __restrict e, const float* __restrict o, float* __restrict a, int n,
                                    float threshold, float k, float floor, float ceiling) {
  for (int x = 0; x < n; ++x) {
    float r = std::fabs(e[x]) + std::fabs(o[x]);
    // With threshold 10 and k = 0.05, responses e = 12 and o = -8 have energy 20 and weight 0.5,
    // so 6 is added to a[x] (floor 0, ceiling 1).
    r = (r - threshold) * k;
    a[x] += clampRamp(r, floor, ceiling) * e[x];
  }
}

// Scratch row per segment: A.
struct CoringSegments {
  PlaneImage<int16_t>& plane;
  const DirectionalSplit& split;
  float threshold, k, floor, ceiling;

  void begin(const DirectionalSegment& s) const {
    // direction only adds to this row, so it has to start at zero. The low-pass is left to
    // writeRebuilt, which receives the split in end.
    float* a = s.scratchRow(0);
    for (int x = 0; x < s.width; ++x) a[x] = 0.0f;
  }
  void direction(int, const DirectionalSegment& s) const {
    addCored(s.even[0], s.odd[0], s.scratchRow(0), s.width, threshold, k, floor, ceiling);
  }
  void end(const DirectionalSegment& s) const { writeRebuilt(plane, split, s.x, s.y, s.scratchRow(0), s.width); }
};

// ---- three planes ----

VL_DIRECTIONAL_CLONES void addCored3(const DirectionalSegment& s, const PlaneRamp3& ramp) {
  const float* __restrict e0 = s.even[0];
  const float* __restrict e1 = s.even[1];
  const float* __restrict e2 = s.even[2];
  const float* __restrict o0 = s.odd[0];
  const float* __restrict o1 = s.odd[1];
  const float* __restrict o2 = s.odd[2];
  float* __restrict a0 = s.scratchRow(0);
  float* __restrict a1 = s.scratchRow(1);
  float* __restrict a2 = s.scratchRow(2);
  for (int x = 0; x < s.width; ++x) {
    // One weight serves all three planes, so a direction's responses at a pixel keep their
    // proportions between planes. Strong energy in one plane can lift the weight of the other two.
    const float r = ramp.weight(std::fabs(e0[x]) + std::fabs(o0[x]), std::fabs(e1[x]) + std::fabs(o1[x]),
                                std::fabs(e2[x]) + std::fabs(o2[x]));
    a0[x] += r * e0[x];
    a1[x] += r * e1[x];
    a2[x] += r * e2[x];
  }
}

// Scratch rows per segment: A of planes 0, 1, 2, starting from the low-pass.
struct Coring3Segments {
  PlaneImage3<int16_t>& image;
  const DirectionalSplit3& split;
  PlaneRamp3 ramp;

  void begin(const DirectionalSegment& s) const {
    for (int c = 0; c < 3; ++c) {
      float* a = s.scratchRow(c);
      const int16_t* low = split.lowRow(c, s.x, s.y);
      if (low)
        for (int x = 0; x < s.width; ++x) a[x] = static_cast<float>(low[x]);
      else
        for (int x = 0; x < s.width; ++x) a[x] = 0.0f;
    }
  }
  void direction(int, const DirectionalSegment& s) const { addCored3(s, ramp); }
  void end(const DirectionalSegment& s) const {
    // The null stands for the low-pass: begin has already put it into the accumulators, and
    // passing it again would add it twice.
    for (int c = 0; c < 3; ++c) writeRebuiltSpan(image.row(c, s.y) + s.x, nullptr, s.scratchRow(c), s.width);
  }
};

// A side must exceed both border rings together, or no interior is left: at 8 pixels per ring, 16
// is refused and 17 leaves one pixel.
bool tooSmall(IppiSize size) {
  return size.width <= 2 * kDirectionalBorder || size.height <= 2 * kDirectionalBorder;
}

}  // namespace

int vdwledgeSerial_16s_C1IR(PlaneImage<int16_t>& plane, const float sigma[2], int medianSelector, int directions,
                            float threshold, float rampWidth, float ceiling, float floor) {
  if (tooSmall(plane.size)) return 0;
  // Like the other returns of 0, this comes before splitDetail, so a refused call leaves the plane
  // as it was.
  if (threshold < 1e-20f && rampWidth < 0.5f) return 0;
  const DirectionalBank* bank = directionalKernels(directions);
  if (!bank) return 0;

  DirectionalSplit split;
  splitDetail(plane, sigma, medianSelector, &split);
  const float width = rampWidth * threshold;
  // k is the slope of the ramp: threshold 20 and rampWidth 0.5 give width 10 and k = 0.1, so the
  // weight is 0 at energy 20 and 1 at energy 30 before clamping. The lower bound on the width
  // avoids a division by zero.
  const float k = 1.0f / (width > 1e-15f ? width : 1e-15f);
  CoringSegments acc{plane, split, threshold, k, floor, ceiling};
  forEachDirectionalSegment(*bank, &split.detail.rec, 1, 1, false, acc);
  return 1;
}

int vdwledge_16s_P3IR(PlaneImage3<int16_t>& image, const float sigma[2], int medianSelector,
                      const float thresholds[3], const float rampFactors[3], int directions, float ceiling,
                      float floor) {
  if (tooSmall(image.size)) return 0;
  const DirectionalBank* bank = directionalKernels(directions);
  if (!bank) return 0;

  vl::ChunkScratch scratch(directionalSegmentFloats(*bank, 3, 3));  // before the median changes the image
  DirectionalSplit3 split;
  splitDetail3(image, sigma, medianSelector, &split);
  Coring3Segments acc{image, split, PlaneRamp3(thresholds, rampFactors, floor, ceiling)};
  forEachDirectionalSegment(*bank, split.detailPlanes, 3, 3, true, acc, &scratch);
  // With the split the accumulators start from the low-pass over the whole plane, so the
  // ring takes the low-pass; without it the ring keeps the input.
  if (split.split)
    for (int c = 0; c < 3; ++c) {
      const PlaneImage<int16_t> low = split.lowPass->plane(c);
      PlaneImage<int16_t> out = image.plane(c);
      copyBorderFrame(&low, &out, kDirectionalBorder, kDirectionalBorder);
    }
  return 1;
}
