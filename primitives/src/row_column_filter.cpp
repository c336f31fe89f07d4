/*
 * Convolves float or 16-bit images with a one-dimensional kernel along rows or columns. The public
 * functions check sizes, turn integer kernels into float taps, and pass the work to a shared row
 * or column pass that accumulates in float and converts once on storing. The bordered row filter
 * writes through a table of row pointers and the column filter reads such a table, so the two can
 * be chained into a separable filter. Threads share only the failure flag, and a failed scratch
 * allocation is reported as kMemErr after the loop.
 */
#include "prim/row_column_filter.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

#include "prim/round.h"

namespace prim {

// Maps a position outside [0, n) to the sample that stands in for it, or to -1 for the constant
// border. For n = 4 and i = -1, replicate gives 0, wrap 3, mirror 1 (the edge sample is not
// repeated) and mirrorR 0 (it is). The remainders handle positions several lengths away; n must be
// positive.
int borderIndex(int i, int n, BorderType b) {
  if (i >= 0 && i < n) return i;
  switch (b) {
    case kBorderConst:
      return -1;
    case kBorderRepl:
      return i < 0 ? 0 : n - 1;
    case kBorderWrap: {
      const int m = i % n;
      return m < 0 ? m + n : m;
    }
    case kBorderMirror: {
      // With one sample the period would be 0 and the remainder below would divide by zero.
      if (n == 1) return 0;
      const int period = 2 * n - 2;
      int m = i % period;
      if (m < 0) m += period;
      return m < n ? m : period - m;
    }
    case kBorderMirrorR: {
      const int period = 2 * n;
      int m = i % period;
      if (m < 0) m += period;
      return m < n ? m : period - 1 - m;
    }
  }
  return -1;
}

namespace {

constexpr long long kParallelWork = 1 << 18;  // samples x taps below which one thread runs

bool validBorder(BorderType b) { return b >= kBorderConst && b <= kBorderMirrorR; }

Status checkArgs(Size roi, int len, int anchor) {
  if (isEmpty(roi) || len <= 0 || anchor < 0 || anchor >= len) return kSizeErr;
  return kOk;
}

// Float taps of an integer kernel: tap / divisor in single precision.
std::vector<float> scaledTaps(const int16_t* kernel, int len, int divisor) {
  std::vector<float> t(static_cast<std::size_t>(len));
  // Callers reject a zero divisor first. Scaling the taps instead of the sum leaves one rounding
  // at the end: {1, 2, 1} with divisor 4 becomes 0.25, 0.5, 0.25.
  for (int i = 0; i < len; ++i) t[i] = static_cast<float>(kernel[i]) / static_cast<float>(divisor);
  return t;
}

// acc[x] = sum_j rev[j] * buf[x + j] for x < w (rev is the kernel reversed).
inline void convolveRow(const float* __restrict buf, const float* __restrict rev, int len,
                        float* __restrict acc, int w) {
  // The first tap assigns, so acc needs no clearing between rows.
  for (int x = 0; x < w; ++x) acc[x] = rev[0] * buf[x];
  for (int j = 1; j < len; ++j) {
    const float k = rev[j];
    const float* __restrict b = buf + j;
    for (int x = 0; x < w; ++x) acc[x] += k * b[x];
  }
}

template <class T>
inline void storeRow(const float* __restrict acc, T* __restrict out, int w) {
  for (int x = 0; x < w; ++x) out[x] = roundSat<T>(acc[x]);
}

template <class T>
inline void loadRow(const T* __restrict in, float* __restrict out, int w) {
  for (int x = 0; x < w; ++x) out[x] = static_cast<float>(in[x]);
}

// Row pass: `rowAt(y)` gives the input row, `outAt(y)` the output row. The input row is
// widened into a buffer padded with `before` samples on the left and `after` on the
// right, the padding taken by the border rule (or read from memory when `border` < 0).
template <class T, class In, class Out>
Status rowPass(In rowAt, Out outAt, Size roi, const float* taps, int len, int anchor, int border,
               float borderValue) {
  const int w = roi.width;
  // Output x is the sum of taps[i] * s(x + anchor - i). With len = 3 and anchor = 0 it uses s(x),
  // s(x - 1) and s(x - 2), hence two samples of padding on the left and none on the right.
  const int before = len - 1 - anchor;
  const int after = anchor;
  std::vector<float> rev(taps, taps + len);
  std::reverse(rev.begin(), rev.end());
  const long long work = static_cast<long long>(w) * roi.height * len;
  bool failed = false;
#pragma omp parallel if (work > kParallelWork)
  {
    // One block holds the padded row of w + len - 1 samples followed by the w accumulators. The
    // non-throwing form matters because an exception must not leave a parallel region.
    float* buf = new (std::nothrow) float[static_cast<std::size_t>(w) + len - 1 + static_cast<std::size_t>(w)];
    if (!buf) {
#pragma omp atomic write
      failed = true;
    }
    float* acc = buf ? buf + w + len - 1 : nullptr;
#pragma omp for schedule(static)
    for (int y = 0; y < roi.height; ++y) {
      // A thread without a buffer must still enter the shared loop, which cannot be left early;
      // its rows stay unwritten while the other threads finish theirs.
      if (!buf) continue;
      const T* in = rowAt(y);
      if (border < 0) {
        // The caller must provide `before` readable samples left of each row and `after` right of
        // it.
        loadRow(in - before, buf, w + len - 1);
      } else {
        loadRow(in, buf + before, w);
        for (int j = 0; j < before; ++j) {
          // j - before runs from -before to -1, and the result indexes the unpadded row, so
          // padding comes from source samples and not from other padding.
          const int idx = borderIndex(j - before, w, static_cast<BorderType>(border));
          buf[j] = idx < 0 ? borderValue : static_cast<float>(in[idx]);
        }
        for (int j = 0; j < after; ++j) {
          const int idx = borderIndex(w + j, w, static_cast<BorderType>(border));
          buf[before + w + j] = idx < 0 ? borderValue : static_cast<float>(in[idx]);
        }
      }
      convolveRow(buf, rev.data(), len, acc, w);
      // Storing happens after the whole input row has been copied, so output row y may occupy the
      // same memory as input row y.
      storeRow(acc, outAt(y), w);
    }
    delete[] buf;
  }
  return failed ? kMemErr : kOk;
}

// Column pass over a table of input rows (table entry y + len - 1 - i meets tap i).
template <class T, class Out>
Status columnPass(const T* const* rows, Out outAt, Size roi, const float* taps, int len) {
  const int w = roi.width;
  const long long work = static_cast<long long>(w) * roi.height * len;
  bool failed = false;
#pragma omp parallel if (work > kParallelWork)
  {
    float* acc = new (std::nothrow) float[static_cast<std::size_t>(w)];
    if (!acc) {
#pragma omp atomic write
      failed = true;
    }
#pragma omp for schedule(static)
    for (int y = 0; y < roi.height; ++y) {
      if (!acc) continue;
      // r is the last table row that output y needs, and taps step back from it. The table must
      // therefore hold roi.height + len - 1 entries: with len = 3, output 0 uses entries 2, 1, 0.
      const T* const* r = rows + y + len - 1;
      {
        const T* __restrict s = r[0];
        const float k = taps[0];
        for (int x = 0; x < w; ++x) acc[x] = k * static_cast<float>(s[x]);
      }
      for (int i = 1; i < len; ++i) {
        const T* __restrict s = r[-i];
        const float k = taps[i];
        for (int x = 0; x < w; ++x) acc[x] += k * static_cast<float>(s[x]);
      }
      storeRow(acc, outAt(y), w);
    }
    delete[] acc;
  }
  return failed ? kMemErr : kOk;
}

// The border rule becomes a plain int here, since rowPass reserves negative values for reading the
// neighbours from memory.
template <class T>
Status rowBorder(const T* src, int srcStep, T* const* dstRows, Size roi, const float* taps, int len,
                 int anchor, BorderType border, float borderValue) {
  return rowPass<T>([=](int y) { return rowPtr(src, srcStep, y); }, [=](int y) { return dstRows[y]; },
                    roi, taps, len, anchor, border, borderValue);
}

template <class T>
Status columnRows(const T* const* srcRows, T* dst, int dstStep, Size roi, const float* taps, int len) {
  return columnPass<T>(srcRows, [=](int y) { return rowPtr(dst, dstStep, y); }, roi, taps, len);
}

}  // namespace

Status filterRowBorder(const float* src, int srcStep, float* const* dstRows, Size roi,
                       const float* kernel, int len, int anchor, BorderType border,
                       float borderValue) {
  if (Status s = checkArgs(roi, len, anchor)) return s;
  if (!validBorder(border)) return kBorderErr;
  return rowBorder(src, srcStep, dstRows, roi, kernel, len, anchor, border, borderValue);
}

// borderValue is in source units: it is weighted by the scaled taps like any other sample.
Status filterRowBorder(const int16_t* src, int srcStep, int16_t* const* dstRows, Size roi,
                       const int16_t* kernel, int len, int anchor, BorderType border,
                       int16_t borderValue, int divisor) {
  if (Status s = checkArgs(roi, len, anchor)) return s;
  if (divisor == 0) return kSizeErr;
  if (!validBorder(border)) return kBorderErr;
  const std::vector<float> taps = scaledTaps(kernel, len, divisor);
  return rowBorder(src, srcStep, dstRows, roi, taps.data(), len, anchor, border,
                   static_cast<float>(borderValue));
}

// There is no anchor parameter because the order of the table already fixes the alignment; the 0
// merely satisfies checkArgs.
Status filterColumnRows(const float* const* srcRows, float* dst, int dstStep, Size roi,
                        const float* kernel, int len) {
  if (Status s = checkArgs(roi, len, 0)) return s;
  return columnRows(srcRows, dst, dstStep, roi, kernel, len);
}

Status filterColumnRows(const int16_t* const* srcRows, int16_t* dst, int dstStep, Size roi,
                        const int16_t* kernel, int len, int divisor) {
  if (Status s = checkArgs(roi, len, 0)) return s;
  if (divisor == 0) return kSizeErr;
  const std::vector<float> taps = scaledTaps(kernel, len, divisor);
  return columnRows(srcRows, dst, dstStep, roi, taps.data(), len);
}

// Applies no border rule: the -1 makes rowPass read len - 1 - anchor samples before each row and
// anchor samples after it, which must exist in src.
Status filterRow(const float* src, int srcStep, float* dst, int dstStep, Size roi,
                 const float* kernel, int len, int anchor) {
  if (Status s = checkArgs(roi, len, anchor)) return s;
  return rowPass<float>([=](int y) { return rowPtr(src, srcStep, y); },
                        [=](int y) { return rowPtr(dst, dstStep, y); }, roi, kernel, len, anchor, -1,
                        0.0f);
}

// Reads real rows above and below roi, so src must have len - 1 - anchor rows before it and anchor
// rows after it.
Status filterColumn(const float* src, int srcStep, float* dst, int dstStep, Size roi,
                    const float* kernel, int len, int anchor) {
  if (Status s = checkArgs(roi, len, anchor)) return s;
  // Table entry e stands for source row e - (len - 1 - anchor).
  std::vector<const float*> rows(static_cast<std::size_t>(roi.height) + len - 1);
  // For height 10, len 5 and anchor 2 the 14 entries cover source rows -2 to 11; tap i of output y
  // then meets row y + anchor - i, the same alignment as in the row pass.
  for (std::size_t e = 0; e < rows.size(); ++e)
    rows[e] = rowPtr(src, srcStep, static_cast<int>(e) - (len - 1 - anchor));
  return columnRows(rows.data(), dst, dstStep, roi, kernel, len);
}

}  // namespace prim
