/*
 * Smooths cost maps by a cross median, Gaussians or a box mean, and reports the outcome as an int
 * status. crossMedian and the separable filters replace the map in place with the help of a work
 * plane, while boxMean reads one plane and writes another. crossMedian gives the work plane the
 * map's size itself; the separable filters index it directly, so the caller must supply one at
 * least as large as the map.
 */
#include "families/video/cost_map_steps.h"

#include <cmath>
#include <vector>

#include "road/filters/gauss9_filter.h"
#include "prim/median.h"

namespace costmap {

template <class T>
int crossMedian(PlaneImage<T>* M, PlaneImage<T>* work) {
  // The median needs the untouched copy as its source: reading neighbours from M while writing M
  // would mix finished medians into later ones.
  copyToSized(M, work);
  const IppiSize inner{M->size.width - 2, M->size.height - 2};
  const Blk<T> from = vblock::at(work, 1, 1), to = vblock::at(M, 1, 1);
  if (!from.p || !to.p) return prim::kNullPtrErr;
  return prim::filterMedianCross(from.p, from.step, to.p, to.step, inner, 3);
}
template int crossMedian(PlaneImage<uint8_t>*, PlaneImage<uint8_t>*);
template int crossMedian(PlaneImage<int16_t>*, PlaneImage<int16_t>*);

int gaussIf(PlaneImage<uint8_t>* M, PlaneImage<uint8_t>* work, float s) {
  // The negated test also returns here for a NaN sigma, leaving the map as it is.
  if (!(s > 0.8f)) return 0;
  return planefilter::guass9Filter(*M, *work, s, s);
}

namespace {
// Nearest integer of sum / n for n odd (no ties), for negative sums too.
inline int32_t roundedQuotient(int32_t sum, int32_t n) {
  // Computes floor(sum / n + 1/2) in integers. Division truncates toward zero, so a negative
  // inexact quotient is lowered by one: sum -14, n 9 gives twice -19, q -1, result -2 (-14 / 9 is
  // about -1.56).
  const int32_t twice = 2 * sum + n;
  const int32_t q = twice / (2 * n);
  return (twice % (2 * n) != 0 && twice < 0) ? q - 1 : q;
}
}  // namespace

template <class T>
int boxMean(int n, IppiSize size, const PlaneImage<T>* S, PlaneImage<T>* D) {
  // The frame is two samples wide for n = 3 as well; n = 5 needs all of it, its first window
  // starting at row and column 0.
  const IppiSize s{size.width - 4, size.height - 4};
  if (prim::isEmpty(s)) return prim::kSizeErr;
  if (!S->data || !D->data) return prim::kNullPtrErr;
  const int r = n / 2, area = n * n, w = size.width;
  // Column sums of the n rows around each output row, then sliding sums along the row.
  int32_t stackSums[128];
  std::vector<int32_t> heapSums;
  int32_t* columns = stackSums;
  if (w > 128) {
    heapSums.resize(static_cast<size_t>(w));
    columns = heapSums.data();
  }
  for (int y = 0; y < s.height; ++y) {
    for (int x = 0; x < w; ++x) columns[x] = 0;
    for (int j = -r; j <= r; ++j) {
      const T* in = S->row(y + 2 + j);
      for (int x = 0; x < w; ++x) columns[x] += in[x];
    }
    T* out = D->row(y + 2) + 2;
    int32_t sum = 0;
    for (int i = 2 - r; i <= 2 + r; ++i) sum += columns[i];
    for (int x = 0; x < s.width; ++x) {
      out[x] = static_cast<T>(roundedQuotient(sum, area));
      // Slides the window one column: with n = 5 and x = 0 it adds column 5 and drops column 0.
      // The test skips the step after the last output, which for n = 5 would read columns[w].
      if (x + 1 < s.width) sum += columns[x + 3 + r] - columns[x + 2 - r];
    }
  }
  return prim::kOk;
}
template int boxMean(int, IppiSize, const PlaneImage<uint8_t>*, PlaneImage<uint8_t>*);
template int boxMean(int, IppiSize, const PlaneImage<int16_t>*, PlaneImage<int16_t>*);

namespace {
// Each set is symmetric and sums to about 1, so a flat map keeps its level.
constexpr float kTaps3[3] = {0.27406862f, 0.45186275f, 0.27406862f};
constexpr float kTaps5[5] = {0.15246914f, 0.22184129f, 0.25137913f, 0.22184129f, 0.15246914f};
constexpr float kTaps9[9] = {0.08167442f, 0.10164546f, 0.11883558f, 0.13051535f, 0.13465835f,
                             0.13051535f, 0.11883558f, 0.10164546f, 0.08167442f};

inline uint8_t toByte(float v) { return prim::detail::saturateFloat<uint8_t>(v); }

// Vertical taps (nv, centred) of M into rows rv .. h - 1 - rv of T; then horizontal taps
// (nh) of T into rows rv .. h - 1 - rv, columns rh .. w - 1 - rh of M.
int separable(PlaneImage<uint8_t>* M, PlaneImage<uint8_t>* T, const float* tv, int nv, const float* th, int nh) {
  const int w = M->size.width, h = M->size.height, rv = nv / 2, rh = nh / 2;
  if (w <= 2 * rh || h <= 2 * rv) return prim::kSizeErr;
  if (!M->data || !T->data) return prim::kNullPtrErr;
  // Fills every column, because the horizontal pass reads rh samples to either side. M may be
  // overwritten only after this loop ends, since later rows still need its original samples.
  for (int y = rv; y < h - rv; ++y) {
    uint8_t* out = T->row(y);
    for (int x = 0; x < w; ++x) {
      float acc = 0.0f;
      for (int k = 0; k < nv; ++k) acc += tv[k] * M->row(y - rv + k)[x];
      out[x] = toByte(acc);
    }
  }
  for (int y = rv; y < h - rv; ++y) {
    const uint8_t* in = T->row(y);
    uint8_t* out = M->row(y);
    for (int x = rh; x < w - rh; ++x) {
      float acc = 0.0f;
      for (int k = 0; k < nh; ++k) acc += th[k] * in[x - rh + k];
      out[x] = toByte(acc);
    }
  }
  return prim::kOk;
}
}  // namespace

int separable3x5(PlaneImage<uint8_t>* M, PlaneImage<uint8_t>* work) {
  return separable(M, work, kTaps3, 3, kTaps5, 5);
}
int separable5x9(PlaneImage<uint8_t>* M, PlaneImage<uint8_t>* work) {
  return separable(M, work, kTaps5, 5, kTaps9, 9);
}

}  // namespace costmap
