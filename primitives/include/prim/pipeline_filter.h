// Pipeline stages of separable filters: a row filter with a border rule that writes into
// a table of output rows, and a column filter that reads a table of input rows (so a
// caller builds the vertical border from row pointers instead of a padded copy). The
// plain row and column filters without border are in prim/linear_filter.h.
//
// Semantics shared by every operation here:
// - Convolution about the anchor: along a row, dst(x) = sum_i kernel[i] * s(x + anchor - i);
//   the column forms likewise along y. With a symmetric kernel the direction does not
//   matter; with an asymmetric one, tap 0 weighs the sample furthest ahead.
// - Arithmetic in single precision; the taps are summed in a fixed order, so results do
//   not depend on the number of threads.
// - 16-bit forms take integer taps and a divisor (32 bits, so long kernels may sum past
//   32767): each output is sum_i s * (tap_i / divisor), rounded to nearest (ties to even)
//   and saturated to -32768..32767.
// - Statuses: kNullPtrErr for a null pointer; kSizeErr for an empty region, a kernel length <= 0, an anchor outside the
//   kernel or a divisor of 0; kBorderErr for an unknown border type; kMemErr when a row
//   buffer cannot be had. Nothing is written unless the status is kOk.
// Large regions are filtered by an OpenMP team, row by row.
#pragma once
#include <cstdint>

#include "prim/core.h"

namespace prim {

enum BorderType : int {
  kBorderConst = 0,    // a given value
  kBorderRepl = 1,     // the edge sample repeated:      a a | a b c
  kBorderWrap = 2,     // the other end of the row:      b c | a b c
  kBorderMirror = 3,   // mirrored about the edge:       c b | a b c
  kBorderMirrorR = 4,  // mirrored with the edge repeated: b a | a b c
};

// Index i (any value) mapped onto 0..n-1 by border type b; -1 for kBorderConst outside
// the range. Reflections and wraps fold as often as needed, so the result is inside the
// range however small n is. n must be at least 1.
int borderIndex(int i, int n, BorderType b);

// Row filter with a border: row y of the result goes to dstRows[y] (any row layout, as
// a pipeline stage writing into a table of rows). Samples left and right of the row
// follow `border` (borderValue for kBorderConst). The output rows must not overlap the
// source rows.
Status filterRowBorder(const float* src, int srcStep, float* const* dstRows, Size roi,
                       const float* kernel, int len, int anchor, BorderType border,
                       float borderValue);
Status filterRowBorder(const int16_t* src, int srcStep, int16_t* const* dstRows, Size roi,
                       const int16_t* kernel, int len, int anchor, BorderType border,
                       int16_t borderValue, int divisor);

// Column filter over a table of input rows: result row y combines the len rows
// srcRows[y .. y + len - 1], tap i with srcRows[y + len - 1 - i]. The table holds
// roi.height + len - 1 rows.
Status filterColumnRows(const float* const* srcRows, float* dst, int dstStep, Size roi,
                        const float* kernel, int len);
Status filterColumnRows(const int16_t* const* srcRows, int16_t* dst, int dstStep, Size roi,
                        const int16_t* kernel, int len, int divisor);

}  // namespace prim
