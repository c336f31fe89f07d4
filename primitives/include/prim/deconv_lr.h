// Lucy-Richardson deconvolution of a float plane by a separable kernel K = k k^T
// (k: kernelSize taps, centred, summing to 1).
//
// Starting from the observed plane f, each iteration forms the blurred estimate K * u,
// the ratio f / (K * u) (0 where the denominator's magnitude is not above the
// threshold), correlates the ratio with K and multiplies it into u. Outputs of magnitude
// not above the threshold are written as 0. Samples beyond the region repeat the edge
// sample (the region grown by kernelSize - 1 is what the state is made for).
//
// The work is cut into bands of rows laid out from the state's geometry alone; the
// caller's runner forChunks(count, body) calls body(i) once for every i in [0, count),
// in any order or in parallel, once per iteration: a band forms the ratio over its rows
// and the kernel's reach around them from the last estimate, and its rows of the next
// estimate. Every sample is computed by the same operations in the same order whatever
// the runner does.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>
#include <utility>

#include "prim/core.h"

namespace prim {

struct DeconvLRState32f {
  float taps[16];
  int kernelSize = 0;
  Size maxRoi{0, 0};  // the grown region the state was made for
  float threshold = 0;
  int rowsPerChunk = 1;
  int chunks = 0;
  float* estimate = nullptr;  // u, (maxRoi - kernelSize + 1) samples
  float* next = nullptr;      // the next u, same size
  float* ratios = nullptr;    // per chunk: f / (K * u) over rowsPerChunk + kernelSize - 1 rows
  float* lines = nullptr;     // per chunk: two lines of maxRoi.width + 16 floats
  std::ptrdiff_t planeStride = 0;
  std::ptrdiff_t lineStride = 0;
  std::ptrdiff_t ratioFloats = 0;  // of one chunk
};

// kSizeErr for a kernel size outside 1 .. 15 (or even), a region smaller than the
// kernel; kNullPtrErr for null arguments; kMemErr when the work memory cannot be had.
inline Status deconvLRInitAlloc32f(const float* taps, int kernelSize, Size maxRoi, float threshold,
                                   DeconvLRState32f** state) {
  if (!taps || !state) return kNullPtrErr;
  *state = nullptr;
  if (kernelSize < 1 || kernelSize > 15 || kernelSize % 2 == 0) return kSizeErr;
  if (maxRoi.width < kernelSize || maxRoi.height < kernelSize) return kSizeErr;
  auto* s = new (std::nothrow) DeconvLRState32f;
  if (!s) return kMemErr;
  std::copy(taps, taps + kernelSize, s->taps);
  s->kernelSize = kernelSize;
  s->maxRoi = maxRoi;
  s->threshold = threshold;
  const int w = maxRoi.width - kernelSize + 1, h = maxRoi.height - kernelSize + 1;
  s->rowsPerChunk = std::max(8, 65536 / w);
  s->chunks = (h + s->rowsPerChunk - 1) / s->rowsPerChunk;
  s->planeStride = (w + 15) / 16 * 16;
  s->lineStride = (maxRoi.width + 16 + 15) / 16 * 16;
  s->ratioFloats = static_cast<std::ptrdiff_t>(s->rowsPerChunk + kernelSize - 1) * s->planeStride;
  const std::size_t planeFloats = static_cast<std::size_t>(s->planeStride) * h;
  s->estimate = static_cast<float*>(mallocVector(2 * planeFloats * sizeof(float)));
  s->ratios = static_cast<float*>(mallocVector(static_cast<std::size_t>(s->ratioFloats) * s->chunks * sizeof(float)));
  s->lines = static_cast<float*>(mallocVector(2 * static_cast<std::size_t>(s->lineStride) * s->chunks * sizeof(float)));
  if (!s->estimate || !s->ratios || !s->lines) {
    freeVector(s->estimate);
    freeVector(s->ratios);
    freeVector(s->lines);
    delete s;
    return kMemErr;
  }
  s->next = s->estimate + planeFloats;
  *state = s;
  return kOk;
}

inline void deconvLRFree32f(DeconvLRState32f* state) {
  if (!state) return;
  freeVector(state->estimate);
  freeVector(state->ratios);
  freeVector(state->lines);
  delete state;
}

namespace lrdetail {

// out[x] = (K * in)(x, y) for one row y of a w x h plane (edge samples repeated), whose
// row r is held at in + (r - firstRow) x stride; line: w + kernelSize - 1 floats of room.
void blurRow(const float* in, std::ptrdiff_t stride, int w, int h, int y, const float* k, int n, float* line,
             float* out, int firstRow = 0);
// r[x] := f[x] / r[x] where |r[x]| > thr, else 0.
void ratioRow(float* r, const float* f, int w, float thr);
// out[x] := u[x] c[x].
void productRow(float* out, const float* u, const float* c, int w);

}  // namespace lrdetail

// Deconvolves the roi of src into dst for `iterations` iterations (0: dst := f with the
// output threshold applied). kSizeErr when roi is empty or larger than the state's
// region allows, kNullPtrErr for null pointers.
template <class ForChunks>
Status deconvLR32f(const float* src, int srcStep, float* dst, int dstStep, Size roi, int iterations,
                   DeconvLRState32f* state, ForChunks&& forChunks) {
  if (!src || !dst || !state) return kNullPtrErr;
  const int n = state->kernelSize;
  const int w = roi.width, h = roi.height;
  if (w <= 0 || h <= 0 || w > state->maxRoi.width - n + 1 || h > state->maxRoi.height - n + 1) return kSizeErr;
  const std::ptrdiff_t ps = state->planeStride;
  float* u = state->estimate;
  float* next = state->next;
  const float* k = state->taps;
  const float thr = state->threshold;
  const int rows = state->rowsPerChunk, half = n / 2;
  const long chunks = (h + rows - 1) / rows;
  auto band = [&](long c, int* y0, int* y1) {
    *y0 = static_cast<int>(c) * rows;
    *y1 = std::min(h, *y0 + rows);
  };
  forChunks(chunks, [&](long c) {
    int y0, y1;
    band(c, &y0, &y1);
    for (int y = y0; y < y1; ++y) std::memcpy(u + y * ps, rowPtr(src, srcStep, y), sizeof(float) * w);
  });
  for (int it = 0; it < iterations; ++it) {
    forChunks(chunks, [&](long c) {
      int y0, y1;
      band(c, &y0, &y1);
      float* line = state->lines + 2 * c * state->lineStride;
      float* corr = line + state->lineStride;
      float* ratio = state->ratios + c * state->ratioFloats;  // row r at (r - (y0 - half)) x ps
      const int first = y0 - half;
      for (int y = std::max(0, y0 - half); y < std::min(h, y1 + half); ++y) {
        float* __restrict r = ratio + (y - first) * ps;
        lrdetail::blurRow(u, ps, w, h, y, k, n, line, r);
        lrdetail::ratioRow(r, rowPtr(src, srcStep, y), w, thr);
      }
      for (int y = y0; y < y1; ++y) {
        // The kernel is symmetric: correlating with it is blurring with it.
        lrdetail::blurRow(ratio, ps, w, h, y, k, n, line, corr, first);
        lrdetail::productRow(next + y * ps, u + y * ps, corr, w);
      }
    });
    std::swap(u, next);
  }
  forChunks(chunks, [&](long c) {
    int y0, y1;
    band(c, &y0, &y1);
    for (int y = y0; y < y1; ++y) {
      const float* __restrict uy = u + y * ps;
      float* __restrict d = rowPtr(dst, dstStep, y);
      for (int x = 0; x < w; ++x) d[x] = std::fabs(uy[x]) > thr ? uy[x] : 0.0f;
    }
  });
  return kOk;
}

}  // namespace prim
