// Separable resampling with per-axis weight tables.
#include "families/video/plane_resample.h"

#include <cmath>
#include <limits>
#include <vector>

#include "foundation/parallel.h"
#include "prim/core.h"

namespace {

// Taps of every output position along one axis: source indices (clamped) and weights.
struct AxisTable {
  // One tap count serves the whole axis, so the taps of output o start at o * taps in both
  // vectors.
  int taps = 0;
  std::vector<int> index;     // outCount x taps
  std::vector<float> weight;  // outCount x taps
};

// The small-t branch avoids 0 / 0 at the centre, where the limit is 1.
double lanczos3(double t) {
  t = std::fabs(t);
  if (t < 1e-9) return 1.0;
  if (t >= 3.0) return 0.0;
  const double pt = M_PI * t;
  return 3.0 * std::sin(pt) * std::sin(pt / 3.0) / (pt * pt);
}

// Halfway between samples the four weights are -0.0625, 0.5625, 0.5625 and -0.0625; on a sample
// they are 0, 1, 0, 0.
double catmullRom(double t) {
  t = std::fabs(t);
  if (t <= 1.0) return (1.5 * t - 2.5) * t * t + 1.0;
  if (t < 2.0) return ((-0.5 * t + 2.5) * t - 4.0) * t + 2.0;
  return 0.0;
}

int clampIndex(long k, int n) { return static_cast<int>(k < 0 ? 0 : (k >= n ? n - 1 : k)); }

AxisTable makeTable(int srcN, int dstN, double f, ResampleKind kind) {
  AxisTable t;
  if (kind == ResampleKind::Supersample) {
    // An interval of length 1 / f that starts inside a pixel reaches into an extra one, hence the
    // spare taps: f = 0.4 gives 3 + 2 = 5.
    t.taps = static_cast<int>(std::ceil(1.0 / f)) + 2;
    t.index.assign(static_cast<size_t>(dstN) * t.taps, 0);
    t.weight.assign(static_cast<size_t>(dstN) * t.taps, 0.0f);
    for (int o = 0; o < dstN; ++o) {
      const double lo = o / f, hi = (o + 1) / f;
      const long k0 = static_cast<long>(std::floor(lo));
      for (int j = 0; j < t.taps; ++j) {
        const long k = k0 + j;
        // For f = 0.4 and o = 1 the interval is 2.5 to 5, so pixels 2, 3, 4 overlap by 0.5, 1, 1
        // and weigh 0.2, 0.4, 0.4. Taps past the interval come out zero or negative and get weight
        // 0.
        const double overlap = std::min(hi, static_cast<double>(k + 1)) - std::max(lo, static_cast<double>(k));
        t.index[static_cast<size_t>(o) * t.taps + j] = clampIndex(k, srcN);
        t.weight[static_cast<size_t>(o) * t.taps + j] = overlap > 0 ? static_cast<float>(overlap / (hi - lo)) : 0.0f;
      }
    }
    return t;
  }
  const int a = kind == ResampleKind::Lanczos3 ? 3 : 2;
  t.taps = 2 * a;
  t.index.resize(static_cast<size_t>(dstN) * t.taps);
  t.weight.resize(static_cast<size_t>(dstN) * t.taps);
  std::vector<double> w(t.taps);
  for (int o = 0; o < dstN; ++o) {
    // Pixel centres are aligned: for f = 2 and o = 0, c is -0.25 and base is -1, so the cubic taps
    // are -2, -1, 0, 1, clamped to 0, 0, 0, 1.
    const double c = (o + 0.5) / f - 0.5;
    const long base = static_cast<long>(std::floor(c));
    double sum = 0.0;
    for (int j = 0; j < t.taps; ++j) {
      const long k = base - (a - 1) + j;
      // The weight uses the unclamped k, so taps clamped to the same edge sample each add their
      // own share.
      w[j] = kind == ResampleKind::Lanczos3 ? lanczos3(c - k) : catmullRom(c - k);
      sum += w[j];
      t.index[static_cast<size_t>(o) * t.taps + j] = clampIndex(k, srcN);
    }
    // Dividing by the sum keeps a flat area at its value, since sampled Lanczos weights need not
    // add up to exactly 1.
    for (int j = 0; j < t.taps; ++j) t.weight[static_cast<size_t>(o) * t.taps + j] = static_cast<float>(w[j] / sum);
  }
  return t;
}

template <class T>
T roundSat(float v) {
  constexpr float hi = static_cast<float>(std::numeric_limits<T>::max());
  // Written as a negation so that NaN goes to 0 together with negative values, which the negative
  // kernel lobes can produce.
  if (!(v > 0.0f)) return 0;
  if (v >= hi) return std::numeric_limits<T>::max();
  return static_cast<T>(std::nearbyint(v));
}

}  // namespace

template <class T>
void resamplePlane(const T* src, int srcStep, IppiSize srcSize, T* dst, int dstStep, IppiSize dstSize, int channels,
                   double fx, double fy, ResampleKind kind) {
  if (!src || !dst || srcSize.width <= 0 || srcSize.height <= 0 || dstSize.width <= 0 || dstSize.height <= 0 ||
      !(fx > 0) || !(fy > 0))
    return;
  const AxisTable tx = makeTable(srcSize.width, dstSize.width, fx, kind);
  const AxisTable ty = makeTable(srcSize.height, dstSize.height, fy, kind);
  const int C = channels;
  const size_t rowLen = static_cast<size_t>(dstSize.width) * C;
  std::vector<float> mid;
  try {
    // Every source row is kept at the output width, because an output row may draw on several of
    // them.
    mid.resize(rowLen * srcSize.height);
  } catch (const std::bad_alloc&) {
    throw MemoryException();
  }
  vl::parallelRows(srcSize.height, static_cast<long>(rowLen), tx.taps, [&](long y0, long y1) {
    for (long y = y0; y < y1; ++y) {
      const T* s = prim::rowPtr(src, srcStep, static_cast<int>(y));
      float* m = mid.data() + rowLen * y;
      for (int x = 0; x < dstSize.width; ++x) {
        const int* idx = &tx.index[static_cast<size_t>(x) * tx.taps];
        const float* w = &tx.weight[static_cast<size_t>(x) * tx.taps];
        for (int c = 0; c < C; ++c) {
          float acc = 0.0f;
          // Taps step by whole pixels and c picks the sample, so packed channels never mix.
          for (int j = 0; j < tx.taps; ++j) acc += w[j] * static_cast<float>(s[idx[j] * C + c]);
          m[x * C + c] = acc;
        }
      }
    }
  });
  vl::parallelRows(dstSize.height, static_cast<long>(rowLen), ty.taps, [&](long y0, long y1) {
    // The accumulator belongs to one band, so parallel bands do not share it; it is cleared for
    // each row.
    std::vector<float> acc(rowLen);
    for (long y = y0; y < y1; ++y) {
      const int* idx = &ty.index[static_cast<size_t>(y) * ty.taps];
      const float* w = &ty.weight[static_cast<size_t>(y) * ty.taps];
      std::fill(acc.begin(), acc.end(), 0.0f);
      for (int j = 0; j < ty.taps; ++j) {
        if (w[j] == 0.0f) continue;
        const float* m = mid.data() + rowLen * idx[j];
        const float wj = w[j];
        for (size_t i = 0; i < rowLen; ++i) acc[i] += wj * m[i];
      }
      T* d = prim::rowPtr(dst, dstStep, static_cast<int>(y));
      // Rounding and saturation happen only here, so overshoot from the column pass is still
      // intact when the rows are combined.
      for (size_t i = 0; i < rowLen; ++i) d[i] = roundSat<T>(acc[i]);
    }
  });
}

// The template body is visible only in this source, so a further sample type needs its own
// instantiation here.
template void resamplePlane<uint8_t>(const uint8_t*, int, IppiSize, uint8_t*, int, IppiSize, int, double, double,
                                     ResampleKind);
template void resamplePlane<uint16_t>(const uint16_t*, int, IppiSize, uint16_t*, int, IppiSize, int, double, double,
                                      ResampleKind);
