#include "families/enhance/sparse_ls_smooth.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "foundation/errors.h"
#include "foundation/parallel.h"
#include "families/enhance/cg_solve.h"
#include "prim/core.h"

namespace {

// body(y0, y1) over bands of about 64K pixels: the smoother's own passes are a few
// operations a pixel, so a block of up to 256 x 256 stays on the calling thread.
template <class Body>
void inBands(int rows, int width, Body&& body) {
  vl::parallelFor(rows, std::max(1L, 65536L / std::max(1, width)), body);
}

template <class T>
T* allocate(long count) {
  return static_cast<T*>(prim::mallocVector(sizeof(T) * static_cast<std::size_t>(count)));
}

void clampUnit(GIMG<float>* img) {
  const int w = img->roiWidth;
  inBands(img->roiHeight, w, [&](long y0, long y1) {
    for (long y = y0; y < y1; ++y) {
      float* r = img->roiRow(static_cast<int>(y));
      for (int i = 0; i < w; ++i) r[i] = r[i] < 0.0f ? 0.0f : (r[i] > 1.0f ? 1.0f : r[i]);
    }
  });
}

void widen(const GIMG<float>* img, int w, int h, double* dst) {
  inBands(h, w, [&](long y0, long y1) {
    for (long y = y0; y < y1; ++y) {
      const float* s = img->roiRow(static_cast<int>(y));
      double* d = dst + y * w;
      for (int i = 0; i < w; ++i) d[i] = s[i];
    }
  });
}

// -lambda / (|d|^p + eps) for the guide differences d = next[i] - cur[i]; the usual
// exponents 0, 1 and 2 without a call of pow.
void couplings(const double* cur, const double* next, int count, double p, double lambda, double eps,
               double* out) {
  if (p == 0.0) {
    std::fill(out, out + count, -lambda / (1.0 + eps));
  } else if (p == 1.0) {
    for (int i = 0; i < count; ++i) out[i] = -lambda / (std::fabs(next[i] - cur[i]) + eps);
  } else if (p == 2.0) {
    for (int i = 0; i < count; ++i) out[i] = -lambda / ((next[i] - cur[i]) * (next[i] - cur[i]) + eps);
  } else {
    for (int i = 0; i < count; ++i) out[i] = -lambda / (std::pow(std::fabs(next[i] - cur[i]), p) + eps);
  }
}

}  // namespace

CSparseLSSmooth::CSparseLSSmooth() : eps(static_cast<double>(1e-4f)) {}

CSparseLSSmooth::~CSparseLSSmooth() { release(); }

void CSparseLSSmooth::release() {
  for (double** p : {&rhs, &x, &guide, &work, &values}) {
    prim::freeVector(*p);
    *p = nullptr;
  }
  prim::freeVector(rowStart);
  prim::freeVector(columns);
  rowStart = columns = nullptr;
  vertWeight = horzWeight = scratch = nullptr;
  width = height = n = capacity = 0;
}

void CSparseLSSmooth::resize(int w, int h) {
  if ((w == width && h == height) || w < 1 || h < 1) return;
  release();
  const long count = static_cast<long>(w) * h;
  if (count > (INT32_MAX - 1) / 3) throw static_cast<int>(kErrSmootherAlloc);
  rhs = allocate<double>(count);
  x = allocate<double>(count);
  guide = allocate<double>(count);
  work = allocate<double>(4 * count);
  values = allocate<double>(3 * count);
  rowStart = allocate<int>(count + 1);
  columns = allocate<int>(3 * count);
  if (!rhs || !x || !guide || !work || !values || !rowStart || !columns) {
    release();
    throw static_cast<int>(kErrSmootherAlloc);
  }
  n = static_cast<int>(count);
  width = w;
  height = h;
  capacity = 3 * n;
  horzWeight = work;
  vertWeight = work + n;
  scratch = work + 2 * static_cast<long>(n);
}

int CSparseLSSmooth::smooth(GIMG<float>* a, GIMG<float>* b, GIMG<float>* c, bool logGuide, int iterations,
                            float lambda, float alpha) {
  clampUnit(a);
  clampUnit(b);
  clampUnit(c);
  const int w = a->roiWidth, h = a->roiHeight;
  resize(w, h);
  if (iterations < 1) return 0;
  if (logGuide) {
    const int gw = c->roiWidth;
    inBands(c->roiHeight, gw, [&](long y0, long y1) {
      for (long y = y0; y < y1; ++y) {
        float* r = c->roiRow(static_cast<int>(y));
        for (int i = 0; i < gw; ++i) r[i] = std::log(0.8f * r[i] + 0.1f);
      }
    });
  }
  widen(a, w, h, rhs);
  widen(b, w, h, x);
  widen(c, w, h, guide);
  solve(rhs, x, w, h, guide, lambda, alpha, iterations);
  inBands(h, w, [&](long y0, long y1) {
    for (long y = y0; y < y1; ++y) {
      const double* s = x + y * w;
      float* d = b->roiRow(static_cast<int>(y));
      for (int i = 0; i < w; ++i) {
        const double v = s[i] < -FLT_MAX ? -FLT_MAX : (s[i] > FLT_MAX ? FLT_MAX : s[i]);
        const float f = static_cast<float>(v);
        d[i] = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
      }
    }
  });
  return 1;
}

int CSparseLSSmooth::solve(const double* f, double* x0, int w, int h, const double* g, float lambda, float alpha,
                           int iterations) {
  const long count = static_cast<long>(w) * h;
  double* const horz = work;
  double* const vert = work + count;
  double* const diag = work + 2 * count;
  const double p = std::trunc(static_cast<double>(alpha));
  const double lam = lambda;

  // Couplings: vertical of row y with row y + 1, horizontal of column x with x + 1; the
  // last row and the last column of every row stay 0.
  inBands(h, w, [&](long y0, long y1) {
    for (long y = y0; y < y1; ++y) {
      const double* gr = g + y * w;
      if (y + 1 < h)
        couplings(gr, gr + w, w, p, lam, eps, vert + y * w);
      else
        std::fill(vert + y * w, vert + (y + 1) * w, 0.0);
      couplings(gr, gr + 1, w - 1, p, lam, eps, horz + y * w);
      horz[y * w + w - 1] = 0.0;
    }
  });
  // Diagonal: 1 plus the magnitudes of the (up to four) couplings of each pixel.
  inBands(h, w, [&](long y0, long y1) {
    for (long i = y0 * w; i < y1 * w; ++i) {
      double d = 1.0 - horz[i] - vert[i];
      if (i >= 1) d -= horz[i - 1];
      if (i >= w) d -= vert[i - w];
      diag[i] = d;
    }
  });
  // Upper triangle, one-based: the diagonal, the right neighbour (an explicit 0 at the
  // end of an image row) and the neighbour below. Row r's first entry follows from the
  // entry counts of the rows before it, so rows are filled independently.
  inBands(h, w, [&](long y0, long y1) {
    for (long i = y0 * w; i < y1 * w; ++i) {
      const long r = i + 1;
      long k = 1 + 3 * i - std::max(0L, i - (count - w));
      rowStart[i] = static_cast<int>(k);
      values[k - 1] = diag[i];
      columns[k - 1] = static_cast<int>(r);
      ++k;
      if (r < count) {
        values[k - 1] = horz[i];
        columns[k - 1] = static_cast<int>(r + 1);
        ++k;
      }
      if (r + w <= count) {
        values[k - 1] = vert[i];
        columns[k - 1] = static_cast<int>(r + w);
      }
    }
  });
  rowStart[count] = static_cast<int>(1 + count + (count - 1) + (count - w));
  cgSolve(1e-5, static_cast<int>(count), values, rowStart, columns, f, x0, work, iterations);
  return 1;
}

void powArray(int count, const double* src, int exponent, double* dst) {
  for (int k = 0; k < count; ++k) dst[k] = std::pow(src[k], static_cast<double>(exponent));
}
