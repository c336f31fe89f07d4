// Separable filtering a few rows at a time: the row pass and the column pass of the
// engine's separable filter (sepFilter32f, sepFilter16s: the same primitives, anchors
// and borders, mirrored with the edge repeated) applied to any range of rows, so that
// callers can run both passes inside one parallel loop, fuse their own per-pixel work
// into it and keep no work plane of the filter's own. Results are those of the whole-
// plane filter, row for row.
#pragma once
#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "foundation/block_span.h"
#include "prim/pipeline_filter.h"

// Rows handed over at a time: the largest row range the passes take.
constexpr int kChunkRows = 8;

// A plane of T: first row and row step in bytes.
template <class T>
struct PlaneRows {
  T* base;
  int step;
  T* row(int y) const { return prim::rowPtr(base, step, y); }
  operator PlaneRows<const T>() const { return {base, step}; }
};

// The passes of a w x h plane with `kernel` of `length` taps (for 16-bit samples integer
// taps and their `divisor`).
template <class T>
struct ChunkedSeparable {
  const T* kernel;
  int length;
  int w, h;
  int divisor = 1;

  // dst rows [r0, r1) := src rows [r0, r1) filtered along the row (r1 - r0 <= kChunkRows).
  // Both passes return false when the primitive found no memory for its row buffer
  // (nothing written).
  bool rows(PlaneRows<const T> src, PlaneRows<T> dst, int r0, int r1) const {
    T* out[kChunkRows];
    for (int y = r0; y < r1; ++y) out[y - r0] = dst.row(y);
    const prim::Size roi{w, r1 - r0};
    const int anchor = (length - 1) / 2;
    if constexpr (std::is_same_v<T, float>)
      return prim::filterRowBorder(src.row(r0), src.step, out, roi, kernel, length, anchor, prim::kBorderMirrorR,
                                   0.0f) != prim::kMemErr;
    else
      return prim::filterRowBorder(src.row(r0), src.step, out, roi, kernel, length, anchor, prim::kBorderMirrorR,
                                   T(0), divisor) != prim::kMemErr;
  }

  // out rows 0 .. r1 - r0 - 1 (outStep bytes apart) := rows [r0, r1) of src filtered along
  // the column; `table` has room for kChunkRows + length - 1 row pointers. src may hold
  // only the rows from `first` on that the column reads: image row y is src row y - first.
  bool columns(PlaneRows<const T> src, T* out, int outStep, int r0, int r1, const T** table, int first = 0) const {
    for (int e = 0; e < r1 - r0 + length - 1; ++e) table[e] = src.row(rowOfTap(r0, e) - first);
    const prim::Size roi{w, r1 - r0};
    if constexpr (std::is_same_v<T, float>)
      return prim::filterColumnRows(table, out, outStep, roi, kernel, length) != prim::kMemErr;
    else
      return prim::filterColumnRows(table, out, outStep, roi, kernel, length, divisor) != prim::kMemErr;
  }

  // The rows of the plane that columns over `rows` (not empty) reads.
  BlockSpan rowsRead(BlockSpan rows) const {
    BlockSpan read{h, 0};
    for (int e = 0; e < rows.end - rows.begin + length - 1; ++e) {
      const int y = rowOfTap(rows.begin, e);
      read = BlockSpan{std::min(read.begin, y), std::max(read.end, y + 1)};
    }
    return read;
  }

  // The plane row that tap e of the column pass over the rows from r0 reads (mirrored at
  // the plane's edges).
  int rowOfTap(int r0, int e) const { return prim::borderIndex(r0 + e - (length - 1) / 2, h, prim::kBorderMirrorR); }
};
