/*
 * Recombines the directional parts of a plane's detail, each weighted by the strength of its own
 * response, and writes the result back into the 16-bit plane. The entry point turns down unusable
 * arguments before it changes anything, splits the plane, then lets forEachDirectionalSegment
 * drive AccentSegments. For a row segment, begin resets three scratch rows, direction adds one
 * direction's share to them, and end turns them into output, so the calls must come in that order.
 */
#include "filters/wavelet_edge_accent.h"

#include <cmath>

#include "filters/directional_kernels.h"

namespace {

enum class Exponent { kQuarter, kHalf, kOne, kTwo, kFour };

// Accent 3 and values above 5 give a power of one; zero and below do not get here, as the entry
// point returns first.
Exponent exponentOf(int accent) {
  switch (accent) {
    case 1: return Exponent::kQuarter;
    case 2: return Exponent::kHalf;
    case 4: return Exponent::kTwo;
    case 5: return Exponent::kFour;
    default: return Exponent::kOne;
  }
}

template <Exponent P>
__attribute__((always_inline)) inline float raise(float w) {
  if constexpr (P == Exponent::kQuarter) return std::sqrt(std::sqrt(w));
  if constexpr (P == Exponent::kHalf) return std::sqrt(w);
  if constexpr (P == Exponent::kTwo) return w * w;
  if constexpr (P == Exponent::kFour) {
    w = w * w;
    return w * w;
  }
  return w;
}

// One direction's share: M = |E| + |O|, W = (max(M - offset, 1e-9) x weight)^p,
// A += W E, B += W M, C += M.
template <Exponent P>
__attribute__((always_inline)) inline void addDirection(const float* __restrict e, const float* __restrict o,
                                                        float* __restrict a, float* __restrict b,
                                                        float* __restrict c, int n, float weight, float offset) {
  for (int x = 0; x < n; ++x) {
    const float m = std::fabs(e[x]) + std::fabs(o[x]);
    float w = m - offset;
    // The floor has to come before the power: with m = 2, offset = 5 and weight 1, the excess of
    // -3 would square to 9 and favour a weak direction.
    w = w < 1e-9f ? 1e-9f : w;
    w = raise<P>(w * weight);
    a[x] += w * e[x];
    b[x] += w * m;
    c[x] += m;
  }
}

// Picks the power once per segment, which keeps the switch out of the sample loop.
VL_DIRECTIONAL_CLONES void addDirection(Exponent p, const float* e, const float* o, float* a, float* b, float* c,
                                        int n, float weight, float offset) {
  switch (p) {
    case Exponent::kQuarter: return addDirection<Exponent::kQuarter>(e, o, a, b, c, n, weight, offset);
    case Exponent::kHalf: return addDirection<Exponent::kHalf>(e, o, a, b, c, n, weight, offset);
    case Exponent::kOne: return addDirection<Exponent::kOne>(e, o, a, b, c, n, weight, offset);
    case Exponent::kTwo: return addDirection<Exponent::kTwo>(e, o, a, b, c, n, weight, offset);
    case Exponent::kFour: return addDirection<Exponent::kFour>(e, o, a, b, c, n, weight, offset);
  }
}

// A := A x (C / B) x gain.
VL_DIRECTIONAL_CLONES void weighSegment(float* __restrict a, const float* __restrict b, const float* __restrict c,
                                        int n, float gain) {
  // C / B takes out the overall scale of the weights. With E = 3 and -1, O = 0, offset 0, weights
  // 1 and a power of two, W is 9 and 1, so A = 26, B = 28 and C = 4. Before gain that gives 26 x 4
  // / 28 = 3.71, where a plain sum of E gives 2.
  for (int x = 0; x < n; ++x) a[x] = a[x] * (c[x] / b[x]) * gain;
}

// Per interior row segment: A = sum W E, B = 1e-12 + sum W M, C = 1e-12 + sum M over
// the directions in ascending order; then A x (C / B) x gain is written back.
struct AccentSegments {
  PlaneImage<int16_t>& plane;
  const DirectionalSplit& split;
  Exponent exponent;
  const float* weights;
  float energyOffset;
  float gain;

  void begin(const DirectionalSegment& r) const {
    float* a = r.scratchRow(0);
    float* b = r.scratchRow(1);
    float* c = r.scratchRow(2);
    for (int x = 0; x < r.width; ++x) {
      a[x] = 0.0f;
      // Equal tiny starts keep the later division defined: where every response is zero, C / B is
      // 1 and the result is 0.
      b[x] = 1e-12f;
      c[x] = 1e-12f;
    }
  }

  void direction(int d, const DirectionalSegment& r) const {
    addDirection(exponent, r.even[0], r.odd[0], r.scratchRow(0), r.scratchRow(1), r.scratchRow(2), r.width,
                 weights[d], energyOffset);
  }

  void end(const DirectionalSegment& r) const {
    weighSegment(r.scratchRow(0), r.scratchRow(1), r.scratchRow(2), r.width, gain);
    writeRebuilt(plane, split, r.x, r.y, r.scratchRow(0), r.width);
  }

  const AccentRowsDone* rowsDone;
  void bandDone(int y0, int y1) const {
    if (*rowsDone) (*rowsDone)(y0, y1);
  }
};

}  // namespace

int vdwledgeAccent_16s_C1IR(PlaneImage<int16_t>& plane, const float sigma[2], int medianSelector,
                            float energyOffset, int accent, const float* weights, int directions, float gain) {
  DirectionalSplit split;
  return vdwledgeAccent_16s_C1IR(plane, sigma, medianSelector, energyOffset, accent, weights, directions, gain,
                                 &split);
}

int vdwledgeAccent_16s_C1IR(PlaneImage<int16_t>& plane, const float sigma[2], int medianSelector,
                            float energyOffset, int accent, const float* weights, int directions, float gain,
                            DirectionalSplit* work, const AccentRowsDone& interiorRowsDone) {
  if (plane.size.width <= 2 * kDirectionalBorder || plane.size.height <= 2 * kDirectionalBorder) return 0;
  if (accent <= 0) return 0;
  const DirectionalBank* bank = directionalKernels(directions);
  if (!bank) return 0;

  DirectionalSplit& split = *work;
  splitDetail(plane, sigma, medianSelector, &split);
  // The values follow the field order, in which rowsDone comes last because it is declared below
  // the member functions.
  AccentSegments acc{plane, split, exponentOf(accent), weights, energyOffset, gain, &interiorRowsDone};
  forEachDirectionalSegment(*bank, &split.detail.rec, 1, 3, true, acc);
  return 1;
}
