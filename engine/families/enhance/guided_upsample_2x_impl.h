// The guided 2x upsampler's common body (see guided_upsample_2x.h), shared by its sample
// types. A sample policy P gives:
//   Sample           the planes' sample type;
//   Value            the working value of a sample and of a kept centre (the 16-bit
//                    signed member works on s + 32768);
//   P(sigma)         builds the weights;
//   in(Sample)       -> Value;  out(Value) -> Sample;
//   finish(float)    -> Value, the rounding of a new pixel;
//   weight(Diff)     -> float, the weight of a summed guide difference (Diff is int for
//                    integer values, float for float values).
#pragma once
#include <algorithm>
#include <cmath>
#include <memory>
#include <type_traits>
#include <vector>

#include "foundation/chunk_scratch.h"
#include "foundation/img.h"
#include "foundation/parallel.h"

namespace guidedup {

constexpr int kMaxGuides = 4;

// Samples a store writes along one axis: n = min(half, source), one fewer when the last
// one, at offset + 2 (n - 1), is not below half (half the output size, not the size).
inline int storedCount(int half, int source, int offset) {
  const int n = std::min(half, source);
  if (n <= 0) return 0;
  return offset + 2 * (n - 1) < half ? n : n - 1;
}

// What is stored into one output plane: rows and columns of each of the four stores.
struct Stores {
  int copyRows, copyCols;      // low pixels at (2i, 2j)
  int centreRows, centreCols;  // centres at (2i + 1, 2j + 1)
  int hRows, hCols;            // midpoints at (2i + 2, 2j + 1)
  int vRows, vCols;            // midpoints at (2i + 1, 2j + 2)
};

template <class P>
class GuidedUpsample {
 public:
  using S = typename P::Sample;
  using V = typename P::Value;
  using D = std::conditional_t<std::is_floating_point_v<V>, float, int>;

  GuidedUpsample(GIMG<S>** low, GIMG<S>** high, int planeCount, GIMG<S>** guides, int guideCount)
      : low_(low), high_(high), planes_(planeCount), guides_(guides), guideCount_(guideCount) {}

  // Checks the arguments and works out the stores; false when they are refused.
  bool plan() {
    if (!low_ || !high_ || planes_ < 1 || guideCount_ < 0 || guideCount_ > kMaxGuides) return false;
    if (guideCount_ > 0 && !guides_) return false;
    for (int c = 0; c < planes_; ++c)
      if (!low_[c] || !high_[c]) return false;
    for (int g = 0; g < guideCount_; ++g)
      if (!guides_[g]) return false;

    const int w = std::min(std::max(high_[0]->roiWidth, 0) / 2, std::max(low_[0]->roiWidth, 0));
    const int h = std::min(std::max(high_[0]->roiHeight, 0) / 2, std::max(low_[0]->roiHeight, 0));
    const int cellCols = std::max(w - 1, 0), cellRows = std::max(h - 1, 0);
    stores_.resize(planes_);
    for (int c = 0; c < planes_; ++c) {
      const int halfW = std::max(high_[c]->roiWidth, 0) / 2, halfH = std::max(high_[c]->roiHeight, 0) / 2;
      Stores& s = stores_[c];
      s.copyRows = storedCount(halfH, std::max(low_[c]->roiHeight, 0), 0);
      s.copyCols = storedCount(halfW, std::max(low_[c]->roiWidth, 0), 0);
      s.centreRows = storedCount(halfH, cellRows, 1);
      s.centreCols = storedCount(halfW, cellCols, 1);
      // A midpoint needs the centres on both sides: none beyond the last row or column
      // of cells but one (outputs of more than about twice the low size).
      s.hRows = std::min(storedCount(halfH, cellRows, 2), cellRows - 1);
      s.hCols = s.centreCols;
      s.vRows = s.centreRows;
      s.vCols = std::min(storedCount(halfW, cellCols, 2), cellCols - 1);
      if (s.hRows <= 0 || s.hCols <= 0) s.hRows = s.hCols = 0;
      if (s.vRows <= 0 || s.vCols <= 0) s.vRows = s.vCols = 0;
      if (s.centreRows <= 0 || s.centreCols <= 0) s.centreRows = s.centreCols = 0;
      if (s.copyRows <= 0 || s.copyCols <= 0) s.copyRows = s.copyCols = 0;
      copyRows_ = std::max(copyRows_, s.copyRows);
      centreRows_ = std::max({centreRows_, s.centreRows, s.hRows > 0 ? s.hRows + 1 : 0, s.vRows});
      centreCols_ = std::max({centreCols_, s.centreCols, s.hCols, s.vCols > 0 ? s.vCols + 1 : 0});
      hRows_ = std::max(hRows_, s.hRows);
      hCols_ = std::max(hCols_, s.hCols);
      vRows_ = std::max(vRows_, s.vRows);
      vCols_ = std::max(vCols_, s.vCols);
    }
    if (centreRows_ == 0 || centreCols_ == 0) {
      centreRows_ = centreCols_ = hRows_ = vRows_ = 0;
      return true;
    }
    // The interpolation reads low pixels up to (centreRows, centreCols) and guide
    // samples up to twice that.
    for (int c = 0; c < planes_; ++c)
      if (low_[c]->roiWidth < centreCols_ + 1 || low_[c]->roiHeight < centreRows_ + 1) return false;
    for (int g = 0; g < guideCount_; ++g)
      if (guides_[g]->roiWidth < 2 * centreCols_ + 1 || guides_[g]->roiHeight < 2 * centreRows_ + 1) return false;
    return true;
  }

  // Writes the output planes (after plan() agreed).
  void run(const P& weights) {
    weights_ = &weights;
    // Every working plane exists before the first output pixel is written.
    std::vector<std::unique_ptr<GIMG<V>>> centres;
    std::unique_ptr<vl::ChunkScratch> scratch;
    if (centreRows_ > 0) {
      for (int c = 0; c < planes_; ++c) centres.push_back(std::make_unique<GIMG<V>>(centreCols_, centreRows_));
      scratch = std::make_unique<vl::ChunkScratch>(RowScratch::floats(centreCols_, guideCount_));
    }
    centres_ = centres.data();
    scratch_ = scratch.get();
    switch (guideCount_) {
      case 0: passes<0>(); break;
      case 1: passes<1>(); break;
      case 2: passes<2>(); break;
      case 3: passes<3>(); break;
      default: passes<4>(); break;
    }
    for (auto& plane : centres) plane->release();  // a damaged guard row throws kErrImageGuard
  }

 private:
  // The two parallel passes: low copies and centres, then the midpoints (which need the
  // centres of the next row). G guides.
  template <int G>
  void passes() const {
    const double cost = 3.0 * (G + 2) + 6.0 * planes_;
    vl::parallelRows(std::max(copyRows_, centreRows_), centreCols_ + 1, cost, [&](long y0, long y1) {
      std::unique_ptr<vl::ChunkScratch::Lease> lease;
      if (scratch_) lease = std::make_unique<vl::ChunkScratch::Lease>(*scratch_);
      for (int i = static_cast<int>(y0); i < y1; ++i) {
        copyLowRow(i);
        if (i < centreRows_) centreRow<G>(i, RowScratch(lease->get(), centreCols_, guideCount_));
      }
    });
    if (hRows_ > 0 || vRows_ > 0)
      vl::parallelRows(std::max(hRows_, vRows_), centreCols_, 2 * cost, [&](long y0, long y1) {
        vl::ChunkScratch::Lease lease(*scratch_);
        const RowScratch rs(lease.get(), centreCols_, guideCount_);
        for (int i = static_cast<int>(y0); i < y1; ++i) midpointRows<G>(i, rs);
      });
  }

  // A chunk's working rows for one row of cells, n cells wide: the guide rows of output
  // rows 2i .. 2i + 3 split into their even and odd samples (phase rows, as working
  // values), the summed guide differences of the four neighbours of every new pixel,
  // their weights and the reciprocals of the weight sums.
  struct RowScratch {
    V* even[4][kMaxGuides];  // even[r][g][j] = guide g at (2i + r, 2j), j <= n
    V* odd[4][kMaxGuides];   // odd[r][g][j] = guide g at (2i + r, 2j + 1), j < n
    D* d[4];
    float* w[4];
    float* recip;

    static std::size_t phaseLength(int n) { return (static_cast<std::size_t>(n) + 1 + 15) / 16 * 16; }
    static std::size_t floats(int n, int guides) {
      const std::size_t phases = 8 * guides * phaseLength(n) * sizeof(V);
      const std::size_t rows = phaseLength(n) * (4 * sizeof(D) + 5 * sizeof(float));
      return (phases + rows) / sizeof(float) + 1;
    }
    RowScratch(float* block, int n, int guides) {
      const std::size_t len = phaseLength(n);
      float* f = block;
      for (int k = 0; k < 4; ++k, f += len) w[k] = f;
      recip = f;
      f += len;
      D* dd = reinterpret_cast<D*>(f);
      for (int k = 0; k < 4; ++k, dd += len) d[k] = dd;
      V* v = reinterpret_cast<V*>(dd);
      for (int r = 0; r < 4; ++r)
        for (int g = 0; g < guides; ++g) {
          even[r][g] = v;
          odd[r][g] = v + len;
          v += 2 * len;
        }
    }
  };

  // Splits guide row y (output row 2i + r) into its phase rows, for n cells.
  template <int G>
  void splitGuideRow(const RowScratch& rs, int r, int y, int n) const {
    for (int g = 0; g < G; ++g) {
      const S* __restrict src = guides_[g]->roiRow(y);
      V* __restrict even = rs.even[r][g];
      V* __restrict odd = rs.odd[r][g];
      for (int j = 0; j < n; ++j) {
        even[j] = P::in(src[2 * j]);
        odd[j] = P::in(src[2 * j + 1]);
      }
      even[n] = P::in(src[2 * n]);
    }
  }

  // out[j] = sum over the guides of |a[g][j] - b[g][j]| (exact; the weights saturate it).
  template <int G>
  static void differences(V* const* a, V* const* b, int aOffset, int bOffset, D* __restrict out, int n) {
    for (int j = 0; j < n; ++j) out[j] = 0;
    for (int g = 0; g < G; ++g) {
      const V* __restrict pa = a[g] + aOffset;
      const V* __restrict pb = b[g] + bOffset;
      for (int j = 0; j < n; ++j) {
        const D x = static_cast<D>(pa[j]), y = static_cast<D>(pb[j]);
        out[j] += x > y ? x - y : y - x;
      }
    }
  }

  // Weights of the four differences of every new pixel of a row and the reciprocals of
  // their sums, summed in neighbour order.
  void weigh(const RowScratch& rs, int n) const {
    for (int k = 0; k < 4; ++k) {
      const D* __restrict d = rs.d[k];
      float* __restrict w = rs.w[k];
      for (int j = 0; j < n; ++j) w[j] = weights_->weight(d[j]);
    }
    const float* __restrict w0 = rs.w[0];
    const float* __restrict w1 = rs.w[1];
    const float* __restrict w2 = rs.w[2];
    const float* __restrict w3 = rs.w[3];
    float* __restrict recip = rs.recip;
    for (int j = 0; j < n; ++j) {
      float sum = w0[j] + w1[j];
      sum += w2[j];
      sum += w3[j];
      recip[j] = 1.0f / sum;
    }
  }

  // out[j] = the weighted mean of the four neighbours s0 .. s3 in their order, in single
  // precision (separate statements, so that no multiply-add is fused), rounded by the
  // sample type.
  template <class A, class B, class C, class E>
  static void means(const RowScratch& rs, const A* __restrict s0, const B* __restrict s1, const C* __restrict s2,
                    const E* __restrict s3, V* __restrict out, int n) {
    const float* __restrict w0 = rs.w[0];
    const float* __restrict w1 = rs.w[1];
    const float* __restrict w2 = rs.w[2];
    const float* __restrict w3 = rs.w[3];
    const float* __restrict recip = rs.recip;
    for (int j = 0; j < n; ++j) {
      float acc = 0.0f;
      float p = w0[j] * value(s0[j]);
      acc += p;
      p = w1[j] * value(s1[j]);
      acc += p;
      p = w2[j] * value(s2[j]);
      acc += p;
      p = w3[j] * value(s3[j]);
      acc += p;
      out[j] = P::finish(acc * recip[j]);
    }
  }
  static float value(S s) { return static_cast<float>(P::in(s)); }
  template <class X = V, class = std::enable_if_t<!std::is_same_v<X, S>>>
  static float value(V v) {
    return static_cast<float>(v);
  }

  // dst[2j] = out(v[j]) for j < n.
  static void storeEvery2nd(const V* __restrict v, S* __restrict dst, int n) {
    for (int j = 0; j < n; ++j) dst[2 * j] = P::out(v[j]);
  }

  void copyLowRow(int i) const {
    for (int c = 0; c < planes_; ++c) {
      const Stores& s = stores_[c];
      if (i >= s.copyRows) continue;
      const S* __restrict src = low_[c]->roiRow(i);
      S* __restrict dst = high_[c]->roiRow(2 * i);
      for (int x = 0; x < s.copyCols; ++x) dst[2 * x] = src[x];
    }
  }

  // Centres of cell row i, (2i + 1, 2j + 1), from the corners top-left, bottom-left,
  // top-right, bottom-right; kept for the midpoints and stored.
  template <int G>
  void centreRow(int i, const RowScratch& rs) const {
    const int n = centreCols_;
    for (int r = 0; r < 3; ++r) splitGuideRow<G>(rs, r, 2 * i + r, n);
    differences<G>(rs.odd[1], rs.even[0], 0, 0, rs.d[0], n);
    differences<G>(rs.odd[1], rs.even[2], 0, 0, rs.d[1], n);
    differences<G>(rs.odd[1], rs.even[0], 0, 1, rs.d[2], n);
    differences<G>(rs.odd[1], rs.even[2], 0, 1, rs.d[3], n);
    weigh(rs, n);
    for (int c = 0; c < planes_; ++c) {
      const S* l0 = low_[c]->roiRow(i);
      const S* l1 = low_[c]->roiRow(i + 1);
      V* kept = centres_[c]->row(i);
      means(rs, l0, l1, l0 + 1, l1 + 1, kept, n);
      const Stores& s = stores_[c];
      if (i < s.centreRows) storeEvery2nd(kept, high_[c]->roiRow(2 * i + 1) + 1, s.centreCols);
    }
  }

  // The midpoints of cell row i: (2i + 2, 2j + 1) from low (i + 1, j), low (i + 1, j + 1),
  // centre (i, j), centre (i + 1, j); (2i + 1, 2j + 2) from low (i, j + 1), low (i + 1,
  // j + 1), centre (i, j), centre (i, j + 1). The rounded values are collected in the
  // last difference row, free once the weights are made.
  template <int G>
  void midpointRows(int i, const RowScratch& rs) const {
    const bool horizontal = i < hRows_, vertical = i < vRows_;
    const int n = centreCols_;
    for (int r = 0; r < 4; ++r)
      if (r < 3 || horizontal) splitGuideRow<G>(rs, r, 2 * i + r, n);
    V* row = reinterpret_cast<V*>(rs.d[3]);  // free again once the weights are made
    if (horizontal) {
      const int m = hCols_;
      differences<G>(rs.odd[2], rs.even[2], 0, 0, rs.d[0], m);
      differences<G>(rs.odd[2], rs.even[2], 0, 1, rs.d[1], m);
      differences<G>(rs.odd[2], rs.odd[1], 0, 0, rs.d[2], m);
      differences<G>(rs.odd[2], rs.odd[3], 0, 0, rs.d[3], m);
      weigh(rs, m);
      for (int c = 0; c < planes_; ++c) {
        const Stores& s = stores_[c];
        if (i >= s.hRows) continue;
        const S* l1 = low_[c]->roiRow(i + 1);
        means(rs, l1, l1 + 1, centres_[c]->row(i), centres_[c]->row(i + 1), row, s.hCols);
        storeEvery2nd(row, high_[c]->roiRow(2 * i + 2) + 1, s.hCols);
      }
    }
    if (vertical) {
      const int m = vCols_;
      differences<G>(rs.even[1], rs.even[0], 1, 1, rs.d[0], m);
      differences<G>(rs.even[1], rs.even[2], 1, 1, rs.d[1], m);
      differences<G>(rs.even[1], rs.odd[1], 1, 0, rs.d[2], m);
      differences<G>(rs.even[1], rs.odd[1], 1, 1, rs.d[3], m);
      weigh(rs, m);
      for (int c = 0; c < planes_; ++c) {
        const Stores& s = stores_[c];
        if (i >= s.vRows) continue;
        const S* l0 = low_[c]->roiRow(i);
        const S* l1 = low_[c]->roiRow(i + 1);
        const V* k = centres_[c]->row(i);
        means(rs, l0 + 1, l1 + 1, k, k + 1, row, s.vCols);
        storeEvery2nd(row, high_[c]->roiRow(2 * i + 1) + 2, s.vCols);
      }
    }
  }

  GIMG<S>** low_;
  GIMG<S>** high_;
  int planes_;
  GIMG<S>** guides_;
  int guideCount_;
  std::vector<Stores> stores_;
  int copyRows_ = 0, centreRows_ = 0, centreCols_ = 0, hRows_ = 0, hCols_ = 0, vRows_ = 0, vCols_ = 0;
  const P* weights_ = nullptr;
  vl::ChunkScratch* scratch_ = nullptr;
  std::unique_ptr<GIMG<V>>* centres_ = nullptr;
};

inline bool validSigma(float sigma) { return std::isfinite(sigma) && sigma > 0.0f; }

// The whole call: refuses bad arguments (0) before the weights are built, then writes.
template <class P>
int upsample(GIMG<typename P::Sample>** low, GIMG<typename P::Sample>** high, int planeCount,
             GIMG<typename P::Sample>** guides, int guideCount, float sigma) {
  if (!validSigma(sigma)) return 0;
  GuidedUpsample<P> job(low, high, planeCount, guides, guideCount);
  if (!job.plan()) return 0;
  const P weights(sigma);
  job.run(weights);
  return 1;
}

// Weight tables: entry k = scale exp(-0.5 (k / sigma)) in double precision, truncated,
// and 1 where that is below 1.4. 8 bits: scale 255, 256 entries. 16 bits (shared by the
// two 16-bit members): scale 65535, 65536 entries, the last (a saturated difference)
// set to 1.
std::vector<uint8_t> weightTable8(float sigma);
std::vector<uint16_t> weightTable16(float sigma);

// The float member's weight of a summed guide difference d: a piecewise-linear curve
// through 13 knots, level 2 sigma X_k with value exp(-X_k) for X_k = 8 sqrt(2)
// (k / 10)^1.75, k = 0 .. 11, and 1.7371918e-12 at 131072. A d from the end of the last
// segment on gets the value at that end (for sigma above about 4902.7 the knot at 131072
// comes before the one of k = 11, and the curve ends there).
class WeightCurve {
 public:
  explicit WeightCurve(float sigma);
  float operator()(float d) const {
    // The segment at the start of d's bin, or the one after (a bin is narrower than any
    // segment), or, when d was rounded into the next bin, the one before; from level 11
    // on, segment 11 or the flat one beyond the curve's end.
    const float bin = d * binsPerLevel_;
    int k = bin >= 0 && bin < kBins ? binSegment_[static_cast<int>(bin)] : 11;
    k -= d < level_[k];
    k += d >= level_[k + 1];
    if (!(level_[k] <= d && d < level_[k + 1])) k = segmentOf(d);  // levels closer than a bin, or NaN
    return value_[k] + (d - level_[k]) * slope_[k];
  }

 private:
  static constexpr int kBins = 1024;
  int segmentOf(float d) const;

  // Segments k = 0 .. 12 from level_[k] to level_[k + 1] with slope_[k]; segment 12
  // (and for a curve that ends at level 11, segment 11 too) is flat at the end value and
  // runs to infinity.
  float level_[14];
  float value_[13];
  float slope_[13];
  // kBins equal bins over [0, level_[11]) and the segment at the start of each.
  float binsPerLevel_;
  uint8_t binSegment_[kBins];
};

}  // namespace guidedup
