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

#include "core/chunk_scratch.h"
#include "core/img.h"
#include "core/parallel.h"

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
      scratch = std::make_unique<vl::ChunkScratch>(5 * static_cast<std::size_t>(centreCols_));
    }
    centres_ = centres.data();
    const double cost = 4.0 * (guideCount_ + 2) + 6.0 * planes_;
    vl::parallelRows(std::max(copyRows_, centreRows_), centreCols_ + 1, cost, [&](long y0, long y1) {
      std::unique_ptr<vl::ChunkScratch::Lease> lease;
      if (scratch) lease = std::make_unique<vl::ChunkScratch::Lease>(*scratch);
      for (int i = static_cast<int>(y0); i < y1; ++i) {
        copyLowRow(i);
        if (i < centreRows_) centreRow(i, lease->get());
      }
    });
    if (hRows_ > 0 || vRows_ > 0)
      vl::parallelRows(std::max(hRows_, vRows_), centreCols_, 2 * cost, [&](long y0, long y1) {
        vl::ChunkScratch::Lease lease(*scratch);
        for (int i = static_cast<int>(y0); i < y1; ++i) {
          if (i < hRows_) horizontalMidpointRow(i, lease.get());
          if (i < vRows_) verticalMidpointRow(i, lease.get());
        }
      });
    for (auto& plane : centres) plane->release();  // a damaged guard row throws 103
  }

 private:
  // Weights of the four neighbours of every new pixel of a row, and the reciprocals of
  // their sums, in a chunk's scratch of 5 x n floats.
  struct RowWeights {
    float *w0, *w1, *w2, *w3, *recip;
    RowWeights(float* block, int n) : w0(block), w1(block + n), w2(block + 2 * n), w3(block + 3 * n), recip(block + 4 * n) {}
  };

  // One output row of every guide.
  struct GuideRow {
    const S* g[kMaxGuides];
  };
  GuideRow guideRow(int y) const {
    GuideRow r{};
    for (int g = 0; g < guideCount_; ++g) r.g[g] = guides_[g]->roiRow(y);
    return r;
  }

  // Summed absolute guide difference between (p row, px) and (q row, qx).
  D diff(const GuideRow& p, int px, const GuideRow& q, int qx) const {
    D d = 0;
    for (int g = 0; g < guideCount_; ++g) {
      const D a = static_cast<D>(P::in(p.g[g][px])), b = static_cast<D>(P::in(q.g[g][qx]));
      d += a > b ? a - b : b - a;
    }
    return d;
  }

  void weigh(const RowWeights& rw, int j, D d0, D d1, D d2, D d3) const {
    const float a = weights_->weight(d0), b = weights_->weight(d1), c = weights_->weight(d2),
                e = weights_->weight(d3);
    rw.w0[j] = a;
    rw.w1[j] = b;
    rw.w2[j] = c;
    rw.w3[j] = e;
    float sum = a + b;
    sum += c;
    sum += e;
    rw.recip[j] = 1.0f / sum;
  }

  // Weighted mean of the four neighbours in their order, in single precision; separate
  // statements, so that no multiply-add is fused.
  static float mean(const RowWeights& rw, int j, float s0, float s1, float s2, float s3) {
    float acc = 0.0f;
    float p = rw.w0[j] * s0;
    acc += p;
    p = rw.w1[j] * s1;
    acc += p;
    p = rw.w2[j] * s2;
    acc += p;
    p = rw.w3[j] * s3;
    acc += p;
    return acc * rw.recip[j];
  }

  static float sample(const S* row, int x) { return static_cast<float>(P::in(row[x])); }
  static float value(const V* row, int x) { return static_cast<float>(row[x]); }

  void copyLowRow(int i) const {
    for (int c = 0; c < planes_; ++c) {
      const Stores& s = stores_[c];
      if (i >= s.copyRows) continue;
      const S* __restrict src = low_[c]->roiRow(i);
      S* __restrict dst = high_[c]->roiRow(2 * i);
      for (int x = 0; x < s.copyCols; ++x) dst[2 * x] = src[x];
    }
  }

  // Centres of cell row i from the corners top-left, bottom-left, top-right,
  // bottom-right; kept for the midpoints and stored at (2i + 1, 2j + 1).
  void centreRow(int i, float* block) const {
    const int n = centreCols_;
    const RowWeights rw(block, n);
    const GuideRow r0 = guideRow(2 * i), r1 = guideRow(2 * i + 1), r2 = guideRow(2 * i + 2);
    for (int j = 0; j < n; ++j) {
      const int x = 2 * j + 1;
      weigh(rw, j, diff(r1, x, r0, x - 1), diff(r1, x, r2, x - 1), diff(r1, x, r0, x + 1), diff(r1, x, r2, x + 1));
    }
    for (int c = 0; c < planes_; ++c) {
      const S* __restrict l0 = low_[c]->roiRow(i);
      const S* __restrict l1 = low_[c]->roiRow(i + 1);
      V* __restrict kept = centres_[c]->row(i);
      for (int j = 0; j < n; ++j)
        kept[j] = P::finish(mean(rw, j, sample(l0, j), sample(l1, j), sample(l0, j + 1), sample(l1, j + 1)));
      const Stores& s = stores_[c];
      if (i < s.centreRows) {
        S* __restrict dst = high_[c]->roiRow(2 * i + 1) + 1;
        for (int j = 0; j < s.centreCols; ++j) dst[2 * j] = P::out(kept[j]);
      }
    }
  }

  // Midpoints (2i + 2, 2j + 1) from low (i + 1, j), low (i + 1, j + 1), centre (i, j),
  // centre (i + 1, j).
  void horizontalMidpointRow(int i, float* block) const {
    const int n = hCols_;
    const RowWeights rw(block, n);
    const GuideRow r1 = guideRow(2 * i + 1), r2 = guideRow(2 * i + 2), r3 = guideRow(2 * i + 3);
    for (int j = 0; j < n; ++j) {
      const int x = 2 * j + 1;
      weigh(rw, j, diff(r2, x, r2, x - 1), diff(r2, x, r2, x + 1), diff(r2, x, r1, x), diff(r2, x, r3, x));
    }
    for (int c = 0; c < planes_; ++c) {
      const Stores& s = stores_[c];
      if (i >= s.hRows) continue;
      const S* __restrict l1 = low_[c]->roiRow(i + 1);
      const V* __restrict k0 = centres_[c]->row(i);
      const V* __restrict k1 = centres_[c]->row(i + 1);
      S* __restrict dst = high_[c]->roiRow(2 * i + 2) + 1;
      for (int j = 0; j < s.hCols; ++j)
        dst[2 * j] = P::out(P::finish(mean(rw, j, sample(l1, j), sample(l1, j + 1), value(k0, j), value(k1, j))));
    }
  }

  // Midpoints (2i + 1, 2j + 2) from low (i, j + 1), low (i + 1, j + 1), centre (i, j),
  // centre (i, j + 1).
  void verticalMidpointRow(int i, float* block) const {
    const int n = vCols_;
    const RowWeights rw(block, n);
    const GuideRow r0 = guideRow(2 * i), r1 = guideRow(2 * i + 1), r2 = guideRow(2 * i + 2);
    for (int j = 0; j < n; ++j) {
      const int x = 2 * j + 2;
      weigh(rw, j, diff(r1, x, r0, x), diff(r1, x, r2, x), diff(r1, x, r1, x - 1), diff(r1, x, r1, x + 1));
    }
    for (int c = 0; c < planes_; ++c) {
      const Stores& s = stores_[c];
      if (i >= s.vRows) continue;
      const S* __restrict l0 = low_[c]->roiRow(i);
      const S* __restrict l1 = low_[c]->roiRow(i + 1);
      const V* __restrict k = centres_[c]->row(i);
      S* __restrict dst = high_[c]->roiRow(2 * i + 1) + 2;
      for (int j = 0; j < s.vCols; ++j)
        dst[2 * j] = P::out(P::finish(mean(rw, j, sample(l0, j + 1), sample(l1, j + 1), value(k, j), value(k, j + 1))));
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
  float operator()(float d) const;

 private:
  float level_[13];
  float value_[13];
  int segments_;  // segments k = 0 .. segments_ - 1, from level_[k] to level_[k + 1]
};

}  // namespace guidedup
