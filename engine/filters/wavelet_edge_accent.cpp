#include "filters/wavelet_edge_accent.h"

#include <cmath>

#include "filters/directional_kernels.h"

namespace {

enum class Exponent { kQuarter, kHalf, kOne, kTwo, kFour };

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
inline float raise(float w) {
  if constexpr (P == Exponent::kQuarter) return std::sqrt(std::sqrt(w));
  if constexpr (P == Exponent::kHalf) return std::sqrt(w);
  if constexpr (P == Exponent::kTwo) return w * w;
  if constexpr (P == Exponent::kFour) {
    w = w * w;
    return w * w;
  }
  return w;
}

// Per interior row: A = sum W E, B = 1e-12 + sum W M, C = 1e-12 + sum M over the
// directions in ascending order; then A x (C / B) x gain is written back.
template <Exponent P>
struct AccentRows {
  PlaneImage<int16_t>& plane;
  const DirectionalSplit& split;
  const float* weights;
  float energyOffset;
  float gain;

  void beginRow(const DirectionalRow& r) const {
    float* a = r.scratchRow(0);
    float* b = r.scratchRow(1);
    float* c = r.scratchRow(2);
    for (int x = 0; x < r.width; ++x) {
      a[x] = 0.0f;
      b[x] = 1e-12f;
      c[x] = 1e-12f;
    }
  }

  void direction(int d, const DirectionalRow& r) const {
    const float* __restrict e = r.even[0];
    const float* __restrict o = r.odd[0];
    float* __restrict a = r.scratchRow(0);
    float* __restrict b = r.scratchRow(1);
    float* __restrict c = r.scratchRow(2);
    const float weight = weights[d], offset = energyOffset;
    for (int x = 0; x < r.width; ++x) {
      const float m = std::fabs(e[x]) + std::fabs(o[x]);
      float w = m - offset;
      w = w < 1e-9f ? 1e-9f : w;
      w = raise<P>(w * weight);
      a[x] += w * e[x];
      b[x] += w * m;
      c[x] += m;
    }
  }

  void endRow(const DirectionalRow& r) const {
    float* __restrict a = r.scratchRow(0);
    const float* __restrict b = r.scratchRow(1);
    const float* __restrict c = r.scratchRow(2);
    for (int x = 0; x < r.width; ++x) a[x] = a[x] * (c[x] / b[x]) * gain;
    writeRebuiltRow(plane, split, r.y, a, r.width);
  }
};

template <Exponent P>
void accentRows(const DirectionalBank& bank, PlaneImage<int16_t>& plane, const DirectionalSplit& split,
                const float* weights, float energyOffset, float gain) {
  AccentRows<P> acc{plane, split, weights, energyOffset, gain};
  forEachDirectionalRow(bank, &split.detail.rec, 1, 3, true, acc);
}

}  // namespace

int vdwledgeAccent_16s_C1IR(PlaneImage<int16_t>& plane, const float sigma[2], int medianSelector,
                            float energyOffset, int accent, const float* weights, int directions, float gain) {
  if (plane.size.width <= 2 * kDirectionalBorder || plane.size.height <= 2 * kDirectionalBorder) return 0;
  if (accent <= 0) return 0;
  const DirectionalBank* bank = directionalKernels(directions);
  if (!bank) return 0;

  DirectionalSplit split;
  splitDetail(plane, sigma, medianSelector, &split);
  switch (exponentOf(accent)) {
    case Exponent::kQuarter: accentRows<Exponent::kQuarter>(*bank, plane, split, weights, energyOffset, gain); break;
    case Exponent::kHalf: accentRows<Exponent::kHalf>(*bank, plane, split, weights, energyOffset, gain); break;
    case Exponent::kOne: accentRows<Exponent::kOne>(*bank, plane, split, weights, energyOffset, gain); break;
    case Exponent::kTwo: accentRows<Exponent::kTwo>(*bank, plane, split, weights, energyOffset, gain); break;
    case Exponent::kFour: accentRows<Exponent::kFour>(*bank, plane, split, weights, energyOffset, gain); break;
  }
  return 1;
}
