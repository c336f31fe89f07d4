// Single-frame 2x zoom: phase estimates refined by an edge-directed weighted average of
// symmetric source pairs, then clamped into their neighbours' range.
//
// A refinement pass runs over bands of rows: a band computes the pair disagreement D of
// one direction for its rows (two more above and below when D is median-filtered),
// filters it, turns it into weights and adds the weighted pair means into band-sized
// accumulators, direction after direction in table order; then it divides. The results
// go to a result plane first, because the bands below and above still read the estimate
// around their edges, and are copied into the phase plane once every band is done.
#include "families/video/single_frame_zoom.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>

#include "foundation/chunk_scratch.h"
#include "foundation/parallel.h"
#include "prim/detail.h"
#include "prim/lut.h"
#include "prim/median.h"
#include "families/video/half_pel_shift.h"

namespace {

// Direction tables: pair k names src(x + a, y + b) and src(x + dx - a, y + dy - b).
constexpr int kA00[16] = {0, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3};
constexpr int kB00[16] = {-1, -3, -2, -1, 0, 1, 2, 3, -3, -1, 1, 3, -2, -1, 1, 2};
constexpr int kA10[15] = {1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 4, 4};
constexpr int kB10[15] = {-3, -2, -1, 0, 1, 2, 3, -3, -1, 1, 3, -1, 1, -1, 1};
constexpr int kA01[15] = {0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3};
constexpr int kB01[15] = {0, -3, -2, -1, 0, 1, 2, 3, 4, -1, 0, 1, 2, 0, 1};
constexpr int kA11[18] = {1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4};
constexpr int kB11[18] = {-3, -2, -1, 0, 1, 2, 3, 4, -2, 0, 1, 3, -1, 0, 1, 2, 0, 1};

// The 16-bit weight curve: exp(-t^2) at t = 0, 0.15, 0.25, 0.5, 1, 1.25, 1.5, 1.75, 2,
// 2.25, 3, 5, and a floor far beyond.
constexpr float kKnotT[12] = {0.0f, 0.15f, 0.25f, 0.5f, 1.0f, 1.25f, 1.5f, 1.75f, 2.0f, 2.25f, 3.0f, 5.0f};
constexpr float kKnotValues[13] = {1.0f,     0.97775f,   0.93941f,   0.7788f,     0.36788f,  0.20961f, 0.1054f,
                                   0.046771f, 0.018316f, 0.0063297f, 0.00012341f, 1.3888e-11f, 1e-30f};

constexpr int kMargin = 6;
constexpr int kBandRows = 16;
constexpr int kMedianMode = 3;  // 5 x 5

bool validPhase(int dx, int dy) { return (dx == 0 || dx == 1) && (dy == 0 || dy == 1); }

struct DirectionTable {
  const int* a;
  const int* b;
  int count;
};

DirectionTable directionTable(int dx, int dy) {
  if (dx == 0) return dy == 0 ? DirectionTable{kA00, kB00, 16} : DirectionTable{kA01, kB01, 15};
  return dy == 0 ? DirectionTable{kA10, kB10, 15} : DirectionTable{kA11, kB11, 18};
}

template <class Work, class T>
void setupCommon(Work* work, const PlaneImage3<T>* src, int dx, int dy, float level) {
  const DirectionTable t = directionTable(dx, dy);
  work->marginX = kMargin;
  work->marginY = kMargin;
  work->level = level;
  work->directionCount = t.count;
  work->dirA = t.a;
  work->dirB = t.b;
  work->medianMode = dx == 0 && dy == 0 ? 0 : kMedianMode;
  work->region = {src->size.width - 2 * kMargin, src->size.height - 2 * kMargin};
}

// Sample-type specifics: the difference range and the weight of a disagreement.
template <class T>
struct Samples;

template <>
struct Samples<uint8_t> {
  using Work = ZoomWork8u;
  static constexpr int kMax = 255;
  static void weights(const Work& w, const uint8_t* d, float* out, int n) {
    for (int x = 0; x < n; ++x) out[x] = static_cast<float>(w.weight[d[x]]);
  }
};

template <>
struct Samples<int16_t> {
  using Work = ZoomWork16s;
  static constexpr int kMax = 32767;
  static void weights(const Work& w, const int16_t* d, float* out, int n) {
    for (int x = 0; x < n; ++x) out[x] = static_cast<float>(d[x]);
    prim::lutLinear32f(out, n * static_cast<int>(sizeof(float)), out, n * static_cast<int>(sizeof(float)), {n, 1},
                       w.knots, w.knotValues, w.knotCount);
  }
};

inline int mean2(int a, int b) { return prim::detail::shiftRoundHalfEven(a + b, 1); }

// Row kernels, built twice (AVX2 and baseline; the same operations per pixel, no fused
// multiply-add in either) with one body per sample type.
#define VL_ZOOM_CLONES __attribute__((target_clones("avx2", "default")))

// mean(min(max, |p1 - e| + |p2 - e|), |p1 - p2|), each difference saturated at max.
template <class T>
inline T disagreement(int a, int b, int c) {
  constexpr int kMax = Samples<T>::kMax;
  const int ad = std::min(std::abs(a - c), kMax), bd = std::min(std::abs(b - c), kMax);
  return static_cast<T>(mean2(std::min(kMax, ad + bd), std::min(std::abs(a - b), kMax)));
}

template <class T>
inline __attribute__((always_inline)) void disagreementBody(const T* __restrict p1, const T* __restrict p2,
                                                            const T* __restrict e, T* __restrict d, int n) {
  for (int x = 0; x < n; ++x) d[x] = disagreement<T>(p1[x], p2[x], e[x]);
}
VL_ZOOM_CLONES void disagreementRow(const uint8_t* p1, const uint8_t* p2, const uint8_t* e, uint8_t* d, int n) {
  disagreementBody(p1, p2, e, d, n);
}
VL_ZOOM_CLONES void disagreementRow(const int16_t* p1, const int16_t* p2, const int16_t* e, int16_t* d, int n) {
  disagreementBody(p1, p2, e, d, n);
}

// acc += w x mean(p1, p2).
template <class T>
inline __attribute__((always_inline)) void accumulateBody(const float* __restrict w, const T* __restrict p1,
                                                          const T* __restrict p2, float* __restrict acc, int n) {
  for (int x = 0; x < n; ++x) acc[x] += w[x] * static_cast<float>(mean2(p1[x], p2[x]));
}
VL_ZOOM_CLONES void accumulateRow(const float* w, const uint8_t* p1, const uint8_t* p2, float* acc, int n) {
  accumulateBody(w, p1, p2, acc, n);
}
VL_ZOOM_CLONES void accumulateRow(const float* w, const int16_t* p1, const int16_t* p2, float* acc, int n) {
  accumulateBody(w, p1, p2, acc, n);
}

// acc / sum rounded and saturated, or the estimate where the sum is 0.
template <class T>
inline T quotient(float acc, float sum, T e) {
  const T v = prim::detail::saturateFloat<T>(acc * (1.0f / sum));
  return sum != 0.0f ? v : e;
}
template <class T>
inline __attribute__((always_inline)) void divideBody(const float* __restrict acc, const float* __restrict sum,
                                                      const T* __restrict e, T* __restrict out, int n) {
  for (int x = 0; x < n; ++x) out[x] = quotient(acc[x], sum[x], e[x]);
}
VL_ZOOM_CLONES void divideRow(const float* acc, const float* sum, const uint8_t* e, uint8_t* out, int n) {
  divideBody(acc, sum, e, out, n);
}
VL_ZOOM_CLONES void divideRow(const float* acc, const float* sum, const int16_t* e, int16_t* out, int n) {
  divideBody(acc, sum, e, out, n);
}

// Row stride (in elements) of the band buffers: a multiple of 16.
inline int bandStride(int w) { return (w + 15) & ~15; }

// Floats of chunk scratch for a band: three accumulators, the weight sum and the weight
// row as floats; the disagreement rows (band + 4) and their filtered copy (band) as T.
template <class T>
std::size_t bandScratchFloats(int w) {
  const std::size_t s = static_cast<std::size_t>(bandStride(w));
  const std::size_t samples = s * (2 * kBandRows + 4);
  return s * (4 * kBandRows + 1) + (samples * sizeof(T) + sizeof(float) - 1) / sizeof(float);
}

// Memory of refinement passes over one region size: the result plane and the bands'
// scratch, taken once and reused by every pass of a kernel call.
template <class T>
struct PassMemory {
  PassMemory(IppiSize region) : scratch(bandScratchFloats<T>(region.width)) {
    allocPlaneImage3(result.get(), region.width, region.height);
  }
  PlaneHolder<PlaneImage3<T>> result;
  vl::ChunkScratch scratch;
};

// Rows [y0, y1) of the region into the result plane.
template <class T>
void refineBand(const typename Samples<T>::Work& work, const PlaneImage3<T>& src, const PlaneImage3<T>& est,
                int dx, int dy, int y0, int y1, float* scratch, PlaneImage3<T>& result) {
  const int W = work.region.width, H = work.region.height;
  const int mx = work.marginX, my = work.marginY;
  const int stride = bandStride(W);
  const int rows = y1 - y0;
  const bool median = work.medianMode == kMedianMode;
  float* acc[3];
  for (int c = 0; c < 3; ++c) acc[c] = scratch + static_cast<std::size_t>(c) * kBandRows * stride;
  float* sum = scratch + static_cast<std::size_t>(3) * kBandRows * stride;
  float* wrow = sum + static_cast<std::size_t>(kBandRows) * stride;
  T* dRows = reinterpret_cast<T*>(wrow + stride);
  T* mRows = dRows + static_cast<std::size_t>(kBandRows + 4) * stride;

  for (int r = 0; r < rows; ++r) {
    std::fill(sum + static_cast<std::size_t>(r) * stride, sum + static_cast<std::size_t>(r) * stride + W,
              work.level);
    for (int c = 0; c < 3; ++c) {
      const T* e = est.row(c, my + y0 + r) + mx;
      float* a = acc[c] + static_cast<std::size_t>(r) * stride;
      for (int x = 0; x < W; ++x) a[x] = static_cast<float>(e[x]) * work.level;
    }
  }

  // Disagreement rows [d0, d1): the band, widened by the median's reach.
  const int d0 = median ? std::max(0, y0 - 2) : y0;
  const int d1 = median ? std::min(H, y1 + 2) : y1;
  for (int k = 0; k < work.directionCount; ++k) {
    const int a = work.dirA[k], b = work.dirB[k];
    for (int y = d0; y < d1; ++y) {
      const T* e = est.row(0, my + y) + mx;
      const T* p1 = src.row(0, my + y + b) + mx + a;
      const T* p2 = src.row(0, my + y + dy - b) + mx + dx - a;
      disagreementRow(p1, p2, e, dRows + static_cast<std::size_t>(y - d0) * stride, W);
    }
    const T* dBand = dRows + static_cast<std::size_t>(y0 - d0) * stride;
    if (median) {
      // The 5 x 5 median over the region inset by 2; the outer two rows and columns keep D.
      std::memcpy(mRows, dBand, static_cast<std::size_t>(rows) * stride * sizeof(T));
      const int m0 = std::max(y0, 2), m1 = std::min(y1, H - 2);
      const int stepBytes = stride * static_cast<int>(sizeof(T));
      if (W > 4 && m1 > m0)
        prim::filterMedian(dRows + static_cast<std::size_t>(m0 - d0) * stride + 2, stepBytes,
                           mRows + static_cast<std::size_t>(m0 - y0) * stride + 2, stepBytes, {W - 4, m1 - m0},
                           {5, 5}, 2, 2);
      dBand = mRows;
    }
    for (int r = 0; r < rows; ++r) {
      const int y = y0 + r;
      Samples<T>::weights(work, dBand + static_cast<std::size_t>(r) * stride, wrow, W);
      float* s = sum + static_cast<std::size_t>(r) * stride;
      for (int x = 0; x < W; ++x) s[x] += wrow[x];
      for (int c = 0; c < 3; ++c) {
        const T* p1 = src.row(c, my + y + b) + mx + a;
        const T* p2 = src.row(c, my + y + dy - b) + mx + dx - a;
        accumulateRow(wrow, p1, p2, acc[c] + static_cast<std::size_t>(r) * stride, W);
      }
    }
  }

  for (int r = 0; r < rows; ++r) {
    const float* s = sum + static_cast<std::size_t>(r) * stride;
    for (int c = 0; c < 3; ++c) {
      const float* ac = acc[c] + static_cast<std::size_t>(r) * stride;
      divideRow(ac, s, est.row(c, my + y0 + r) + mx, result.row(c, y0 + r), W);
    }
  }
}

template <class T>
int refinePass(const typename Samples<T>::Work& work, const PlaneImage3<T>& src, PlaneImage3<T>* phase, int dx,
               int dy, PassMemory<T>& mem) {
  if (!validPhase(dx, dy)) return 0;
  const int W = work.region.width, H = work.region.height;
  if (W <= 0 || H <= 0) return 1;
  PlaneImage3<T>& result = *mem.result;
  vl::parallelFor(vl::chunkCount(H, kBandRows), 1, [&](long begin, long end) {
    for (long band = begin; band < end; ++band) {
      vl::ChunkScratch::Lease lease(mem.scratch);
      const int y0 = static_cast<int>(band) * kBandRows;
      refineBand<T>(work, src, *phase, dx, dy, y0, std::min(H, y0 + kBandRows), lease.get(), result);
    }
  });
  vl::parallelRows(H, 3L * W, 1.0, [&](long y0, long y1) {
    for (long y = y0; y < y1; ++y)
      for (int c = 0; c < 3; ++c)
        std::memcpy(phase->row(c, work.marginY + static_cast<int>(y)) + work.marginX,
                    result.row(c, static_cast<int>(y)), static_cast<std::size_t>(W) * sizeof(T));
  });
  return 1;
}

template <class T>
int refineOnce(const typename Samples<T>::Work* work, const PlaneImage3<T>* src, PlaneImage3<T>* phase, int dx,
               int dy) {
  if (!validPhase(dx, dy)) return 0;
  if (work->region.width <= 0 || work->region.height <= 0) return 1;
  PassMemory<T> mem(work->region);
  return refinePass<T>(*work, *src, phase, dx, dy, mem);
}

template <class T>
void clampPhase(PlaneImage3<T>* phase, int dx, int dy, int mx, int my, const PlaneImage3<T>* ref) {
  if (!validPhase(dx, dy) || (dx == 0 && dy == 0)) return;
  const int W = phase->size.width - 2 * mx, H = phase->size.height - 2 * my;
  if (W <= 0 || H <= 0) return;
  // Neighbour offsets in the order listed: (0, 0), then right and/or below.
  int nx[4] = {0, 0, 0, 0}, ny[4] = {0, 0, 0, 0};
  int count = 2;
  if (dx == 1 && dy == 0) {
    nx[1] = 1;
  } else if (dx == 0) {
    ny[1] = 1;
  } else {
    count = 4;
    nx[1] = 1;
    ny[2] = 1;
    nx[3] = 1;
    ny[3] = 1;
  }
  vl::parallelRows(H, W, 4.0, [&](long y0, long y1) {
    for (long yy = y0; yy < y1; ++yy) {
      const int y = my + static_cast<int>(yy);
      for (int x = mx; x < mx + W; ++x) {
        int lo = 0, hi = 0;
        int loY = ref->row(0, y)[x], hiY = loY;
        if (count == 2) {
          const int v1 = ref->row(0, y + ny[1])[x + nx[1]];
          if (v1 < loY) lo = 1, loY = v1;   // equal lumas: lo from the first
          if (v1 >= hiY) hi = 1, hiY = v1;  // and hi from the second
        } else {
          for (int k = 1; k < 4; ++k) {
            const int v = ref->row(0, y + ny[k])[x + nx[k]];
            if (v < loY) lo = k, loY = v;
            if (v > hiY) hi = k, hiY = v;
          }
        }
        const int v = phase->row(0, y)[x];
        const int from = v > hiY ? hi : (v < loY ? lo : -1);
        if (from < 0) continue;
        for (int c = 0; c < 3; ++c) phase->row(c, y)[x] = ref->row(c, y + ny[from])[x + nx[from]];
      }
    }
  });
}

template <class T>
int setupWork(typename Samples<T>::Work* work, const PlaneImage3<T>* src, int dx, int dy, double s, float level);

template <>
int setupWork<uint8_t>(ZoomWork8u* work, const PlaneImage3<uint8_t>* src, int dx, int dy, double s, float level) {
  if (!validPhase(dx, dy)) return 0;
  setupCommon(work, src, dx, dy, level);
  for (int d = 0; d < 256; ++d) {
    const double t = d / s;
    work->weight[d] = static_cast<uint8_t>(254.999 * std::exp(-(t * t)));
  }
  return 1;
}

template <>
int setupWork<int16_t>(ZoomWork16s* work, const PlaneImage3<int16_t>* src, int dx, int dy, double s, float level) {
  if (!validPhase(dx, dy)) return 0;
  setupCommon(work, src, dx, dy, level);
  work->knotCount = 13;
  for (int k = 0; k < 12; ++k) work->knots[k] = static_cast<float>(s) * kKnotT[k];
  work->knots[12] = 1e30f;
  work->knotValues = kKnotValues;
  return 1;
}

template <class T>
void estimate(const PlaneImage3<T>* src, PlaneImage3<T>* dst, int dx, int dy) {
  if constexpr (std::is_same_v<T, uint8_t>)
    halfPelShift(src, dst, dx, dy);
  else
    halfPelShift16s(src, dst, dx, dy);
}

template <class T>
int zoomKernel(const PlaneImage3<T>* src, PlaneImage3<T>* const phases[4], const float sigma[4],
               const float level[4], int clampTwice) {
  constexpr float kLevelScale = std::is_same_v<T, uint8_t> ? 255.0f : 1.0f;
  estimate(src, phases[0], 0, 0);
  const IppiSize region{src->size.width - 2 * kMargin, src->size.height - 2 * kMargin};
  const bool refine = region.width > 0 && region.height > 0;
  // Taken before the first refinement, so that a failure leaves plain estimates.
  std::unique_ptr<PassMemory<T>> mem;
  if (refine) mem = std::make_unique<PassMemory<T>>(region);
  typename Samples<T>::Work work;
  for (int p = 0; p < 4; ++p) {
    const int dx = p & 1, dy = p >> 1;
    PlaneImage3<T>* phase = phases[p];
    if (p > 0) estimate(src, phase, dx, dy);
    if (!refine || sigma[p] <= 0.1f) continue;
    const float lv = level[p] * kLevelScale;
    setupWork<T>(&work, src, dx, dy, static_cast<double>(sigma[p]), lv);
    refinePass<T>(work, *src, phase, dx, dy, *mem);
    if (p > 0) clampPhase(phase, dx, dy, kMargin, kMargin, phases[0]);
    setupWork<T>(&work, src, dx, dy, static_cast<double>(0.75f * sigma[p]), lv);
    refinePass<T>(work, *src, phase, dx, dy, *mem);
    if (p > 0 && clampTwice != 0) clampPhase(phase, dx, dy, kMargin, kMargin, phases[0]);
  }
  return 1;
}

}  // namespace

int setupZoomWork8u(ZoomWork8u* work, const PlaneImage3<uint8_t>* src, int dx, int dy, double s, float level) {
  return setupWork<uint8_t>(work, src, dx, dy, s, level);
}
int setupZoomWork16s(ZoomWork16s* work, const PlaneImage3<int16_t>* src, int dx, int dy, double s, float level) {
  return setupWork<int16_t>(work, src, dx, dy, s, level);
}

int refinePhase8u(const ZoomWork8u* work, const PlaneImage3<uint8_t>* src, PlaneImage3<uint8_t>* phase, int dx,
                  int dy) {
  return refineOnce<uint8_t>(work, src, phase, dx, dy);
}
int refinePhase16s(const ZoomWork16s* work, const PlaneImage3<int16_t>* src, PlaneImage3<int16_t>* phase, int dx,
                   int dy) {
  return refineOnce<int16_t>(work, src, phase, dx, dy);
}

void clampToNeighbours8u(PlaneImage3<uint8_t>* phase, int dx, int dy, int marginX, int marginY,
                         const PlaneImage3<uint8_t>* ref) {
  clampPhase(phase, dx, dy, marginX, marginY, ref);
}
void clampToNeighbours16s(PlaneImage3<int16_t>* phase, int dx, int dy, int marginX, int marginY,
                          const PlaneImage3<int16_t>* ref) {
  clampPhase(phase, dx, dy, marginX, marginY, ref);
}

int zoom2XKernel8u(const PlaneImage3<uint8_t>* src, PlaneImage3<uint8_t>* p00, PlaneImage3<uint8_t>* p10,
                   PlaneImage3<uint8_t>* p01, PlaneImage3<uint8_t>* p11, const float sigma[4], const float level[4],
                   int clampTwice) {
  PlaneImage3<uint8_t>* const phases[4] = {p00, p10, p01, p11};
  return zoomKernel(src, phases, sigma, level, clampTwice);
}
int zoom2XKernel16s(const PlaneImage3<int16_t>* src, PlaneImage3<int16_t>* p00, PlaneImage3<int16_t>* p10,
                    PlaneImage3<int16_t>* p01, PlaneImage3<int16_t>* p11, const float sigma[4],
                    const float level[4], int clampTwice) {
  PlaneImage3<int16_t>* const phases[4] = {p00, p10, p01, p11};
  return zoomKernel(src, phases, sigma, level, clampTwice);
}
