/*
 * Computes one level of a separable two-band wavelet transform, forwards and back, for a range of
 * output rows. Analysis filters and halves the source along its rows into two scratch planes, then
 * filters and halves those down the columns into four bands. Synthesis runs the other way, columns
 * first and then rows, one output row at a time. Both may read outside the nominal area, before
 * and after it, so the caller must provide valid border samples there.
 */
#include <vector>

#include "prim/wavelet.h"

namespace prim {
namespace {

bool fits(Size s, int length, int anchor) {
  return !isEmpty(s) && length >= 1 && length <= kWaveletMaxTaps && anchor >= 0 && anchor < length;
}

// Band positions can be negative in the border: -3 gives -2 here, where -3 / 2 would give -1.
int floorHalf(int v) { return v >> 1; }  // arithmetic shift: rounds towards minus infinity

}  // namespace

Status waveletAnalysisRows32f(const float* src, int srcStep, float* const bands[4], const int bandSteps[4],
                              Size bandSize, const float* lo, const float* hi, int length, int anchor, int y0,
                              int y1) {
  if (!src || !bands || !bandSteps || !lo || !hi || !bands[0] || !bands[1] || !bands[2] || !bands[3])
    return kNullPtrErr;
  if (!fits(bandSize, length, anchor)) return kSizeErr;
  // An empty range must leave before the row count below, which could turn negative for it.
  if (y0 >= y1) return kOk;
  const int w = bandSize.width;
  // Rows of src filtered along the row and decimated: the rows the output rows need.
  const int first = 2 * y0 + anchor - (length - 1), last = 2 * (y1 - 1) + anchor;
  // Output row y needs source rows 2 * y + anchor - k: with length 4 and anchor 1, output rows 0
  // and 1 take rows -2 to 3, six in all.
  std::vector<float> rowLo(static_cast<std::size_t>(last - first + 1) * w), rowHi(rowLo.size());
  for (int r = first; r <= last; ++r) {
    const float* s = rowPtr(src, srcStep, r);
    float* __restrict a = rowLo.data() + static_cast<std::size_t>(r - first) * w;
    float* __restrict b = rowHi.data() + static_cast<std::size_t>(r - first) * w;
    for (int x = 0; x < w; ++x) {
      const float* p = s + 2 * x + anchor;  // p[-k]
      float u = 0.0f, v = 0.0f;
      for (int k = 0; k < length; ++k) {
        u += lo[k] * p[-k];
        v += hi[k] * p[-k];
      }
      a[x] = u;
      b[x] = v;
    }
  }
  // Columns: band (rows filter, column filter) = ll (lo, lo), lh (lo, hi), hl (hi, lo), hh (hi, hi).
  const std::vector<float>* rows[4] = {&rowLo, &rowLo, &rowHi, &rowHi};
  const float* cols[4] = {lo, hi, lo, hi};
  for (int y = y0; y < y1; ++y)
    for (int b = 0; b < 4; ++b) {
      float* __restrict o = rowPtr(bands[b], bandSteps[b], y);
      for (int x = 0; x < w; ++x) o[x] = 0.0f;
      for (int k = 0; k < length; ++k) {
        const float hk = cols[b][k];
        // The index runs from 0 (row y0, last tap) to last - first (row y1 - 1, tap 0).
        const float* __restrict t = rows[b]->data() + static_cast<std::size_t>(2 * y + anchor - k - first) * w;
        for (int x = 0; x < w; ++x) o[x] += hk * t[x];
      }
    }
  return kOk;
}

Status waveletSynthesisRows32f(const float* const bands[4], const int bandSteps[4], Size bandSize, float* dst,
                               int dstStep, const float* lo, const float* hi, int length, int anchor, int y0, int y1) {
  if (!bands || !bandSteps || !dst || !lo || !hi || !bands[0] || !bands[1] || !bands[2] || !bands[3])
    return kNullPtrErr;
  if (!fits(bandSize, length, anchor)) return kSizeErr;
  const int W = 2 * bandSize.width;
  // Band columns the row interpolation reads: the halves of the even x + anchor - k.
  const int c0 = floorHalf(anchor - (length - 1) + 1), c1 = floorHalf(W - 1 + anchor), n = c1 - c0 + 1;
  // With length 4, anchor 1 and band width 4, c0 is -1 and c1 is 4, so n is 6.
  std::vector<float> colLo(n), colHi(n);  // columns interpolated: from (ll, lh) and from (hl, hh)
  for (int y = y0; y < y1; ++y) {
    for (int i = 0; i < n; ++i) colLo[i] = colHi[i] = 0.0f;
    for (int k = 0; k < length; ++k) {
      const int v = y + anchor - k;
      // Band samples sit at even positions of the doubled grid; odd positions count as zero and
      // add nothing.
      if (v & 1) continue;
      const float gl = lo[k], gh = hi[k];
      const float* __restrict ll = rowPtr(bands[0], bandSteps[0], floorHalf(v)) + c0;
      const float* __restrict lh = rowPtr(bands[1], bandSteps[1], floorHalf(v)) + c0;
      const float* __restrict hl = rowPtr(bands[2], bandSteps[2], floorHalf(v)) + c0;
      const float* __restrict hh = rowPtr(bands[3], bandSteps[3], floorHalf(v)) + c0;
      for (int i = 0; i < n; ++i) {
        colLo[i] += gl * ll[i] + gh * lh[i];
        colHi[i] += gl * hl[i] + gh * hh[i];
      }
    }
    float* __restrict o = rowPtr(dst, dstStep, y);
    for (int x = 0; x < W; ++x) {
      float s = 0.0f;
      for (int k = 0; k < length; ++k) {
        const int v = x + anchor - k;
        if (v & 1) continue;
        // Element 0 of the scratch rows stands for band column c0, hence the subtraction.
        s += lo[k] * colLo[floorHalf(v) - c0] + hi[k] * colHi[floorHalf(v) - c0];
      }
      o[x] = s;
    }
  }
  return kOk;
}

}  // namespace prim
