#include "families/video/five_field_direct_deinterlace.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "foundation/parallel.h"
#include "foundation/plane_copy.h"
#include "foundation/thread_count.h"
#include "road/filters/gauss9_filter.h"
#include "road/filters/median_filter.h"
#include "prim/detail.h"
#include "families/video/block_motion_search.h"
#include "families/video/field_fusion.h"
#include "families/video/field_velocity_search.h"
#include "families/video/half_pel_shift.h"
#include "families/video/row_band_views.h"

namespace {

// Origin of the processing rectangle R (size W - 2 kRegionX by H - 2 kRegionY): the largest
// displacement a candidate reads is 14 columns and 5 rows.
constexpr int kRegionX = 20, kRegionY = 14;
// The smallest width and height of R that is fused; below it both outputs are copies.
constexpr int kMinRegion = 2;
// Floor of the self weights: the weight sums start at them and are divided by.
constexpr float kMinSelfWeight = 0.00001f;
// Below this in both noise settings nothing is fused (compared in double precision).
constexpr double kFuseNoiseFloor = 0.6;
// The existing lines are fused only from this noise setting on.
constexpr float kExistingNoiseFloor = 0.9f;
// The local error is the sum of two differences divided by 16.
constexpr int kLocalErrorShift = 4;
// Horizontal velocities tried: the global one and up to this many columns either side.
constexpr int kVelocityRefine = 3;
// Sigma of the blur of the luma copies the motion is estimated on.
constexpr float kLumaBlurSigma = 2.5f;
// The confidence map is M x S / (kConfidenceDivisor x gM).
constexpr float kConfidenceDivisor = 6.0f;

template <class T>
struct Samples;

template <>
struct Samples<uint8_t> {
  static constexpr int kMax = 255;
  static constexpr int kLocalErrorLimit = 6;          // most the local error takes off a cost
  static constexpr int kSearchX = 14, kSearchY = 8;  // motion-search inset
  static int halfPel(const PlaneImage3<uint8_t>* s, PlaneImage3<uint8_t>* d) { return halfPelShift(s, d, 0, 1); }
  static void blur(PlaneImage<uint8_t>& p, PlaneImage<uint8_t>& scratch) {
    planefilter::guass9Filter(p, scratch, kLumaBlurSigma, kLumaBlurSigma);
  }
  // 5-tap medians, vertical first, over the interior inset 2: a median row reads 2 rows
  // either side.
  static constexpr int kMedianReach = 2;
  static void median5(PlaneImage<uint8_t>& p, PlaneImage<uint8_t>& scratch) { planefilter::medianSepV5H5_8u(p, scratch); }
  static double sad(const uint8_t* a, int as, const uint8_t* b, int bs, IppiSize s) { return blockSad8u(a, as, b, bs, s); }
};

template <>
struct Samples<int16_t> {
  static constexpr int kMax = 32767;
  static constexpr int kLocalErrorLimit = 768;
  static constexpr int kSearchX = 10, kSearchY = 6;  // motion-search inset
  static int halfPel(const PlaneImage3<int16_t>* s, PlaneImage3<int16_t>* d) { return halfPelShift16s(s, d, 0, 1); }
  static void blur(PlaneImage<int16_t>& p, PlaneImage<int16_t>& scratch) {
    planefilter::guass9Filter(p, scratch, kLumaBlurSigma, kLumaBlurSigma);
    for (int y = 0; y < p.size.height; ++y) {
      int16_t* r = p.row(y);
      for (int x = 0; x < p.size.width; ++x) r[x] = std::max<int16_t>(r[x], 0);
    }
  }
  // 5-tap medians, horizontal first: a median row reads 2 rows either side, of rows
  // filtered first only inside the interior inset 2, so 4 rows either side count.
  static constexpr int kMedianReach = 4;
  static void median5(PlaneImage<int16_t>& p, PlaneImage<int16_t>& scratch) { planefilter::medianSepH5V5_16s(p, scratch); }
  static double sad(const int16_t* a, int as, const int16_t* b, int bs, IppiSize s) { return blockSad16s(a, as, b, bs, s); }
};

// |a - b| of two samples: a saturating subtraction followed by a saturating absolute value.
template <class T>
inline int absDiff(int a, int b) {
  const int d = std::clamp(a - b, -32768, 32767);
  return std::min(std::abs(d), static_cast<int>(Samples<T>::kMax));
}
template <class T>
inline int satSum(int a, int b) {
  return std::min(a + b, static_cast<int>(Samples<T>::kMax));
}
inline int mean2(int a, int b) {
  const int s = a + b;
  return (s + ((s >> 1) & 1)) >> 1;
}

template <class T>
int pairCandidate(const PlaneImage3<T>* R, const PlaneImage3<T>* A, const PlaneImage3<T>* B, int x0, int y0, int dx,
                  int dyA, int dyB, PlaneImage<T>* cost, PlaneImage3<T>* pred) {
  const int w = cost->size.width, h = cost->size.height;
  for (int j = 0; j < h; ++j) {
    const T* r = R->row(0, y0 + j) + x0;
    const T* a = A->row(0, y0 + j + dyA) + x0 - dx;
    const T* b = B->row(0, y0 + j + dyB) + x0 + dx;
    T* c = cost->row(j);
    for (int i = 0; i < w; ++i) c[i] = static_cast<T>(mean2(absDiff<T>(b[i], r[i]), absDiff<T>(a[i], r[i])));
    for (int k = 0; k < 3; ++k) {
      const T* ak = A->row(k, y0 + j + dyA) + x0 - dx;
      const T* bk = B->row(k, y0 + j + dyB) + x0 + dx;
      T* p = pred->row(k, j);
      for (int i = 0; i < w; ++i) p[i] = static_cast<T>(mean2(bk[i], ak[i]));
    }
  }
  return 0;
}

template <class T>
int pairConsistency(const PlaneImage3<T>* A0, const PlaneImage3<T>* B0, const PlaneImage<T>* R,
                    const PlaneImage<T>* A1, const PlaneImage<T>* B1, int x0, int y0, int dx, int dyA, int dyB,
                    PlaneImage<T>* cost, PlaneImage<T>* refCost, PlaneImage3<T>* pred) {
  const int w = cost->size.width, h = cost->size.height;
  for (int j = 0; j < h; ++j) {
    const T* r = R->row(y0 + j) + x0;
    const T* a1 = A1->row(y0 + j + dyA) + x0 - dx;
    const T* b1 = B1->row(y0 + j + dyB) + x0 + dx;
    const T* a0 = A0->row(0, y0 + j + dyA) + x0 - dx;
    const T* b0 = B0->row(0, y0 + j + dyB) + x0 + dx;
    T* rc = refCost->row(j);
    T* c = cost->row(j);
    for (int i = 0; i < w; ++i) {
      rc[i] = static_cast<T>(satSum<T>(absDiff<T>(b1[i], r[i]), absDiff<T>(a1[i], r[i])));
      c[i] = static_cast<T>(absDiff<T>(b0[i], a0[i]));
    }
    for (int k = 0; k < 3; ++k) {
      const T* ak = A0->row(k, y0 + j + dyA) + x0 - dx;
      const T* bk = B0->row(k, y0 + j + dyB) + x0 + dx;
      T* p = pred->row(k, j);
      for (int i = 0; i < w; ++i) p[i] = static_cast<T>(mean2(bk[i], ak[i]));
    }
  }
  return 0;
}

// One candidate hypothesis: fields at distance k (1: F1 and F3, 2: F2 and F4) and the
// vertical offsets dyA = a0 + a1 v of the earlier field and dyB = b0 + b1 v of the later.
struct Hypothesis {
  int k, a0, a1, b0, b1;
};
constexpr Hypothesis kMissing[5] = {
    {1, 1, -1, -1, 1},  // v - 1
    {2, 1, -2, 0, 2},   // v - 1/4
    {1, 0, -1, 0, 1},   // v
    {2, 0, -2, 1, 2},   // v + 1/4
    {1, -1, -1, 1, 1},  // v + 1
};
constexpr Hypothesis kExisting[3] = {
    {1, 0, -1, -1, 1},  // v - 1/2
    {2, 0, -2, 0, 2},   // v
    {1, -1, -1, 0, 1},  // v + 1/2
};

template <class T>
bool sameSize(const PlaneImage3<T>* a, const PlaneImage3<T>* b) {
  return a && b && a->size.width == b->size.width && a->size.height == b->size.height;
}

// Rows a band of R is made of at least when R is shared out.
constexpr int kMinBandRows = 8;

// The cost and prediction of one hypothesis over rows of R, with the planes its steps share.
template <class T>
struct HypothesisMaps {
  PlaneHolder<PlaneImage<T>> cost, refCost, medianScratch;
  PlaneHolder<PlaneImage3<T>> pred;
  explicit HypothesisMaps(IppiSize s) {
    for (auto* p : {cost.get(), refCost.get(), medianScratch.get()}) allocPlaneImage(p, s.width, s.height);
    allocPlaneImage3(pred.get(), s.width, s.height);
  }
};

template <class T>
int deinterlaceDirect(const PlaneImage3<T>* F0, const PlaneImage3<T>* F1, const PlaneImage3<T>* F2,
                      const PlaneImage3<T>* F3, const PlaneImage3<T>* F4, PlaneImage3<T>* existing,
                      float noiseExisting, float noiseMissing, float selfWeightExisting, float selfWeightMissing,
                      PlaneImage3<T>* missing, int showConfidence) {
  using S = Samples<T>;
  const int W = F0->size.width, H = F0->size.height;
  const bool sizesAgree = sameSize(F0, F1) && sameSize(F0, F2) && sameSize(F0, F3) && sameSize(F0, F4) &&
                          sameSize(F0, existing) && sameSize(F0, missing);
  const float M = static_cast<float>(S::kMax);
  const float gE = std::max(M * selfWeightExisting, kMinSelfWeight);
  const float gM = std::max(M * selfWeightMissing, kMinSelfWeight);
  {
    const CallingThreadOnly oneThread;  // plane copies: a team each would only wait
    if (W - 2 * kRegionX < kMinRegion || H - 2 * kRegionY < kMinRegion || !sizesAgree) {
      copyToSized(F0, existing);
      copyToSized(F0, missing);
      return 0;
    }
    S::halfPel(F0, missing);
    if (static_cast<double>(noiseExisting) < kFuseNoiseFloor && static_cast<double>(noiseMissing) < kFuseNoiseFloor) {
      copyToSized(F0, existing);
      return 1;
    }
  }

  // Blurred luma of F0, O, F1 .. F4, full size, side by side.
  enum { kF0, kO, kF1, kF2, kF3, kF4 };
  const PlaneImage3<T>* sources[6] = {F0, missing, F1, F2, F3, F4};
  PlaneHolder<PlaneImage<T>> blurred[6];
  vl::parallelFor(6, 1, [&](long k0, long k1) {
    const CallingThreadOnly oneThread;
    PlaneHolder<PlaneImage<T>> scratch;
    allocPlaneImage(scratch.get(), W, H);
    for (long k = k0; k < k1; ++k) {
      copyToSized(sources[k], 0, blurred[k].get());
      S::blur(*blurred[k], *scratch);
    }
  });

  // Global velocity per field time.
  const int sx = S::kSearchX, sy = S::kSearchY;
  const IppiSize searchSize{W - 2 * sx, H - 2 * sy};
  auto sadAt = [&](int ref, int other, int dx, int dy) {
    const PlaneImage<T>& r = *blurred[ref];
    const PlaneImage<T>& o = *blurred[other];
    return S::sad(r.row(sy) + sx, r.step, o.row(sy + dy) + sx + dx, o.step, searchSize);
  };
  int u = 0, v = 0;
  searchFieldVelocity(
      [&](int cu, int cv) {
        return sadAt(kO, kF1, -cu, -cv) + sadAt(kO, kF3, cu, cv) + sadAt(kF0, kF2, -2 * cu, -2 * cv) +
               sadAt(kF0, kF4, 2 * cu, 2 * cv);
      },
      &u, &v);

  // Work planes over R.
  const int x0 = kRegionX, y0 = kRegionY;
  const IppiSize rs{W - 2 * kRegionX, H - 2 * kRegionY};
  PlaneHolder<PlaneImage<T>> localError, conf;
  for (auto* p : {localError.get(), conf.get()}) allocPlaneImage(p, rs.width, rs.height);
  Fusion<T> fusion(rs);

  // Local error of the interpolated lines: (|F0 - O| + |F0 below - O|) / 16, at most the limit.
  for (int j = 0; j < rs.height; ++j) {
    const T* f = F0->row(0, y0 + j) + x0;
    const T* fb = F0->row(0, y0 + j + 1) + x0;
    const T* o = missing->row(0, y0 + j) + x0;
    T* d = localError->row(j);
    for (int i = 0; i < rs.width; ++i) {
      const int e = prim::detail::shiftRoundHalfEven(absDiff<T>(f[i], o[i]) + absDiff<T>(fb[i], o[i]), kLocalErrorShift);
      d[i] = static_cast<T>(std::min(e, S::kLocalErrorLimit));
    }
  }

  // Weight of a cost.
  int32_t table[256];
  std::vector<float> curve;
  auto setWeights = [&](float sigma) {
    if constexpr (sizeof(T) == 1)
      gaussianWeightTable8u(sigma, table);
    else
      curve = piecewiseWeightCurve16s(sigma);
  };
  auto weightOf = [&](T c) -> float {
    if constexpr (sizeof(T) == 1)
      return static_cast<float>(table[c]);
    else
      return curve[std::clamp<int>(c, 0, 32767)];
  };
  const PlaneImage3<T>* earlier[3] = {nullptr, F1, F2};
  const PlaneImage3<T>* later[3] = {nullptr, F3, F4};
  const int blurredEarlier[3] = {0, kF1, kF2}, blurredLater[3] = {0, kF3, kF4};

  // Bands of R's rows side by side, one a task, each fused whole on its own: a band's
  // maps cover its rows and the rows either side that its medians read, so every pixel
  // is the same as in one band over R whatever the bands. As many bands as the call may
  // run threads, of at least kMinBandRows rows (a call inside a caller's parallel work
  // has one band and makes no row twice); done(j0, j1) ends a band's rows.
  const int bands = std::clamp(vl::parallelThreads(), 1, std::max(1, rs.height / kMinBandRows));
  auto fuseBands = [&](const PlaneImage3<T>& base, float g, int count, auto makeMaps, auto done) {
    vl::parallelFor(bands, 1, [&](long b0, long b1) {
      const CallingThreadOnly oneThread;
      for (long b = b0; b < b1; ++b) {
        const int j0 = static_cast<int>(rs.height * b / bands), j1 = static_cast<int>(rs.height * (b + 1) / bands);
        const int a0 = std::max(0, j0 - S::kMedianReach), a1 = std::min(rs.height, j1 + S::kMedianReach);
        HypothesisMaps<T> m(IppiSize{rs.width, a1 - a0});
        fusion.startRows(base, x0, y0, g, j0, j1);
        for (int k = 0; k < count; ++k) {
          makeMaps(k, a0, m);
          fusion.addRows(rowBand(*m.cost, j0 - a0, j1 - a0), rowBand(*m.pred, j0 - a0, j1 - a0), weightOf, j0, j1);
        }
        done(j0, j1);
      }
    });
  };

  // Missing lines.
  setWeights(noiseMissing);
  constexpr int kMissingCount = static_cast<int>(sizeof(kMissing) / sizeof(kMissing[0]));
  fuseBands(
      *missing, gM, (2 * kVelocityRefine + 1) * kMissingCount,
      [&](int n, int a0, HypothesisMaps<T>& m) {
        const Hypothesis& hy = kMissing[n % kMissingCount];
        const int t = n / kMissingCount - kVelocityRefine;
        const int dx = hy.k * (u + t), dyA = hy.a0 + hy.a1 * v, dyB = hy.b0 + hy.b1 * v;
        pairConsistency(earlier[hy.k], later[hy.k], blurred[kO].get(), blurred[blurredEarlier[hy.k]].get(),
                        blurred[blurredLater[hy.k]].get(), x0, y0 + a0, dx, dyA, dyB, m.cost.get(),
                        m.refCost.get(), m.pred.get());
        const int w = m.cost->size.width, h = m.cost->size.height;  // locals: the stores below may alias any byte
        const PlaneImage<T> cost = *m.cost, refCost = *m.refCost, error = rowBand(*localError, a0, a0 + h);
        for (int j = 0; j < h; ++j) {
          T* c = cost.row(j);
          const T* d = error.row(j);
          for (int i = 0; i < w; ++i) c[i] = static_cast<T>(std::max(0, c[i] - d[i]));
        }
        S::median5(*m.cost, *m.medianScratch);
        for (int j = 0; j < h; ++j) {
          T* c = cost.row(j);
          const T* r = refCost.row(j);
          for (int i = 0; i < w; ++i) c[i] = static_cast<T>(satSum<T>(c[i], r[i]));
        }
      },
      [&](int j0, int j1) {
        const int w = rs.width;
        const PlaneImage<float> sum = *fusion.sum;
        const PlaneImage<T> confidence = *conf;
        for (int j = j0; j < j1; ++j) {
          const float* s = sum.row(j);
          T* c = confidence.row(j);
          for (int i = 0; i < w; ++i) c[i] = prim::detail::saturateFloat<T>((M * s[i]) / (kConfidenceDivisor * gM));
        }
        fusion.finishRows(missing, x0, y0, j0, j1);
        if (showConfidence)
          for (int j = j0; j < j1; ++j) std::copy(conf->row(j), conf->row(j) + rs.width, missing->row(2, y0 + j) + x0);
      });

  // Existing lines: F0, fused inside R when the noise setting asks for it.
  {
    const CallingThreadOnly oneThread;
    copyToSized(F0, existing);
  }
  if (noiseExisting >= kExistingNoiseFloor) {
    setWeights(noiseExisting);
    constexpr int kExistingCount = static_cast<int>(sizeof(kExisting) / sizeof(kExisting[0]));
    fuseBands(
        *F0, gE, (2 * kVelocityRefine + 1) * kExistingCount,
        [&](int h, int a0, HypothesisMaps<T>& m) {
          const Hypothesis& hy = kExisting[h % kExistingCount];
          const int t = h / kExistingCount - kVelocityRefine;
          const int dx = hy.k * (u + t), dyA = hy.a0 + hy.a1 * v, dyB = hy.b0 + hy.b1 * v;
          pairCandidate(F0, earlier[hy.k], later[hy.k], x0, y0 + a0, dx, dyA, dyB, m.cost.get(), m.pred.get());
          S::median5(*m.cost, *m.medianScratch);
        },
        [&](int j0, int j1) { fusion.finishRows(existing, x0, y0, j0, j1); });
  }
  if (showConfidence)
    for (int j = 0; j < rs.height; ++j) std::copy(conf->row(j), conf->row(j) + rs.width, existing->row(2, y0 + j) + x0);
  return 1;
}

}  // namespace

int fieldPairCandidate8u(const PlaneImage3<uint8_t>* R, const PlaneImage3<uint8_t>* A,
                         const PlaneImage3<uint8_t>* B, int x0, int y0, int dx, int dyA, int dyB,
                         PlaneImage<uint8_t>* cost, PlaneImage3<uint8_t>* prediction) {
  return pairCandidate(R, A, B, x0, y0, dx, dyA, dyB, cost, prediction);
}
int fieldPairCandidate16s(const PlaneImage3<int16_t>* R, const PlaneImage3<int16_t>* A,
                          const PlaneImage3<int16_t>* B, int x0, int y0, int dx, int dyA, int dyB,
                          PlaneImage<int16_t>* cost, PlaneImage3<int16_t>* prediction) {
  return pairCandidate(R, A, B, x0, y0, dx, dyA, dyB, cost, prediction);
}
int fieldPairConsistency8u(const PlaneImage3<uint8_t>* A0, const PlaneImage3<uint8_t>* B0,
                           const PlaneImage<uint8_t>* R, const PlaneImage<uint8_t>* A1,
                           const PlaneImage<uint8_t>* B1, int x0, int y0, int dx, int dyA, int dyB,
                           PlaneImage<uint8_t>* cost, PlaneImage<uint8_t>* referenceCost,
                           PlaneImage3<uint8_t>* prediction) {
  return pairConsistency(A0, B0, R, A1, B1, x0, y0, dx, dyA, dyB, cost, referenceCost, prediction);
}
int fieldPairConsistency16s(const PlaneImage3<int16_t>* A0, const PlaneImage3<int16_t>* B0,
                            const PlaneImage<int16_t>* R, const PlaneImage<int16_t>* A1,
                            const PlaneImage<int16_t>* B1, int x0, int y0, int dx, int dyA, int dyB,
                            PlaneImage<int16_t>* cost, PlaneImage<int16_t>* referenceCost,
                            PlaneImage3<int16_t>* prediction) {
  return pairConsistency(A0, B0, R, A1, B1, x0, y0, dx, dyA, dyB, cost, referenceCost, prediction);
}

int sr_DI5YFieldYCbCr(const PlaneImage3<uint8_t>* F0, const PlaneImage3<uint8_t>* F1,
                      const PlaneImage3<uint8_t>* F2, const PlaneImage3<uint8_t>* F3,
                      const PlaneImage3<uint8_t>* F4, PlaneImage3<uint8_t>* existingOut, float noiseExisting,
                      float noiseMissing, float selfWeightExisting, float selfWeightMissing,
                      PlaneImage3<uint8_t>* missingOut, int showConfidence, int /*unused*/) {
  return deinterlaceDirect(F0, F1, F2, F3, F4, existingOut, noiseExisting, noiseMissing, selfWeightExisting,
                           selfWeightMissing, missingOut, showConfidence);
}
int sr_DI5YFieldYCbCr_16s(const PlaneImage3<int16_t>* F0, const PlaneImage3<int16_t>* F1,
                          const PlaneImage3<int16_t>* F2, const PlaneImage3<int16_t>* F3,
                          const PlaneImage3<int16_t>* F4, PlaneImage3<int16_t>* existingOut, float noiseExisting,
                          float noiseMissing, float selfWeightExisting, float selfWeightMissing,
                          PlaneImage3<int16_t>* missingOut, int showConfidence, int /*unused*/) {
  return deinterlaceDirect(F0, F1, F2, F3, F4, existingOut, noiseExisting, noiseMissing, selfWeightExisting,
                           selfWeightMissing, missingOut, showConfidence);
}
