/*
 * Filters a plane with a vertical and a horizontal kernel in two passes: rows go from src into a
 * work plane, then columns from there into dst. The shared template does the checks and builds two
 * tables of row pointers, while the float and 16-bit entry points supply lambdas that call the
 * primitives. Vertical borders need no copied rows, since border entries of the column pass's
 * table point at the inner rows they repeat; only a constant border fills rows of its own.
 */
#include "foundation/sep_filter.h"

#include <cstring>
#include <vector>

#include "prim/pipeline_filter.h"

namespace {

// Primitive border rule of each of the filter's border types (both passes).
constexpr prim::BorderType kBorderOf[4] = {prim::kBorderConst, prim::kBorderRepl,
                                            prim::kBorderMirrorR, prim::kBorderWrap};

// Frees the work plane on every way out, a failed pass included.
struct WorkPlane {
  void* data = nullptr;
  ~WorkPlane() { prim::freeImage(data); }
};

template <class T>
T* workRow(void* base, int step, int y) {
  return prim::rowPtr(static_cast<T*>(base), step, y);
}

// Runs both passes; `rowPass(table)` and `columnPass(table)` call the primitives.
template <class T, class RowPass, class ColumnPass>
int separable(prim::Size roi, int lengthV, int lengthH, int border, T borderValue, RowPass rowPass,
              ColumnPass columnPass) {
  if (prim::isEmpty(roi) || lengthV <= 0 || lengthH <= 0) return prim::kSizeErr;
  if (border < 0 || border > 3) return prim::kBorderErr;
  const int w = roi.width;
  const int h = roi.height;
  // Rows above the inner ones: lengthV 5 gives top = 2, so h = 10 needs 14 rows with the inner
  // ones at 2 to 11. An even length has its extra row below: 4 gives one above and two below.
  const int top = (lengthV - 1) / 2;
  const int rows = h + lengthV - 1;

  WorkPlane work;
  int step = 0;
  work.data = prim::mallocImage(static_cast<int>(w * sizeof(T)), rows, &step);
  if (!work.data) return prim::kMemErr;

  std::vector<T*> outRows(static_cast<std::size_t>(h));
  for (int r = 0; r < h; ++r) outRows[r] = workRow<T>(work.data, step, top + r);

  const prim::BorderType vBorder = kBorderOf[border];  // same rule along both axes
  std::vector<const T*> inRows(static_cast<std::size_t>(rows));
  for (int e = 0; e < rows; ++e) {
    const int v = e - top;  // plane row this entry stands for
    const int idx = prim::borderIndex(v, h, vBorder);
    // With replication and top = 2, entry 0 stands for plane row -2, which maps to index 0 and so
    // to work row 2.
    inRows[e] = workRow<T>(work.data, step, idx < 0 ? e : top + idx);
    if (idx < 0) {  // only constant-border rows are read without being written by the row pass
      T* row = workRow<T>(work.data, step, e);
      // These rows hold borderValue itself; the horizontal kernel is not applied to them.
      for (int x = 0; x < w; ++x) row[x] = borderValue;
    }
  }

  // The row pass must finish first, as the column pass reads its output; if it fails, the column
  // pass does not run.
  if (prim::Status s = rowPass(outRows.data(), vBorder)) return s;
  return columnPass(inRows.data());
}

}  // namespace

int sepFilter32f(const float* src, int srcStep, float* dst, int dstStep, prim::Size roi,
                 const float* kernelV, int lengthV, const float* kernelH, int lengthH, int border,
                 float borderValue) {
  return separable<float>(
      roi, lengthV, lengthH, border, borderValue,
      [&](float* const* out, prim::BorderType b) {
        return prim::filterRowBorder(src, srcStep, out, roi, kernelH, lengthH, (lengthH - 1) / 2, b,
                                     borderValue);
      },
      [&](const float* const* in) {
        return prim::filterColumnRows(in, dst, dstStep, roi, kernelV, lengthV);
      });
}

int sepFilter16s(const int16_t* src, int srcStep, int16_t* dst, int dstStep, prim::Size roi,
                 const int16_t* kernelV, int lengthV, const int16_t* kernelH, int lengthH,
                 int border, int16_t borderValue, int divisor) {
  // Rejected before any work, since both passes take this divisor.
  if (divisor == 0) return prim::kSizeErr;
  return separable<int16_t>(
      roi, lengthV, lengthH, border, borderValue,
      [&](int16_t* const* out, prim::BorderType b) {
        return prim::filterRowBorder(src, srcStep, out, roi, kernelH, lengthH, (lengthH - 1) / 2, b,
                                     borderValue, divisor);
      },
      [&](const int16_t* const* in) {
        return prim::filterColumnRows(in, dst, dstStep, roi, kernelV, lengthV, divisor);
      });
}
