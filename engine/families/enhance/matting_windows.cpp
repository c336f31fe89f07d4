// The matting record's buffers and the window affinities of the matting Laplacian.
//
// The builders count the windows of every centre row first, so that each band of rows
// knows where its entries go: bands then run side by side and the entries come out in
// the order of a row-major walk over the centres. Window sums into `degree` reach one
// row above and below a band, so the bands run in two rounds (even bands, then odd ones)
// of at least two rows each: bands of one round never touch the same pixel, and the
// result does not depend on the thread count.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "foundation/borders.h"
#include "foundation/parallel.h"
#include "families/enhance/matting_solver.h"
#include "prim/core.h"
#include "prim/morphology.h"

namespace {

constexpr double kInv255 = 0.00392156862745098;
constexpr double kInv9 = 0.1111111111111111;

template <class T>
T* allocArray(long long n) {
  return static_cast<T*>(prim::mallocVector(static_cast<std::size_t>(std::max(1LL, n)) * sizeof(T)));
}

template <class T>
void freeArray(T*& p) {
  prim::freeVector(p);
  p = nullptr;
}

// Inverse of a symmetric 3 x 3 matrix by cofactors; false when it is singular.
bool invert3x3(const double c[3][3], double inv[3][3]) {
  const double a00 = c[1][1] * c[2][2] - c[1][2] * c[2][1];
  const double a01 = c[0][2] * c[2][1] - c[0][1] * c[2][2];
  const double a02 = c[0][1] * c[1][2] - c[0][2] * c[1][1];
  const double det = c[0][0] * a00 + c[1][0] * a01 + c[2][0] * a02;
  if (!(det != 0.0) || !std::isfinite(det)) return false;
  const double r = 1.0 / det;
  inv[0][0] = a00 * r;
  inv[0][1] = a01 * r;
  inv[0][2] = a02 * r;
  inv[1][0] = (c[1][2] * c[2][0] - c[1][0] * c[2][2]) * r;
  inv[1][1] = (c[0][0] * c[2][2] - c[0][2] * c[2][0]) * r;
  inv[1][2] = (c[0][2] * c[1][0] - c[0][0] * c[1][2]) * r;
  inv[2][0] = (c[1][0] * c[2][1] - c[1][1] * c[2][0]) * r;
  inv[2][1] = (c[0][1] * c[2][0] - c[0][0] * c[2][1]) * r;
  inv[2][2] = (c[0][0] * c[1][1] - c[0][1] * c[1][0]) * r;
  return true;
}

// G[i][j] of one window from its colours X[c][i] (3 x 9).
void windowAffinities(double X[3][9], double epsilon, double G[9][9]) {
  double mean[3];
  for (int c = 0; c < 3; ++c) {
    double s = 0.0;
    for (int i = 0; i < 9; ++i) s += X[c][i];
    mean[c] = s / 9.0;
  }
  double C[3][3];
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) {
      double s = 0.0;
      for (int i = 0; i < 9; ++i) s += X[a][i] * X[b][i];
      C[a][b] = s / 9.0 - mean[a] * mean[b] + (a == b ? epsilon / 9.0 : 0.0);
    }
  double inv[3][3] = {};
  const bool invertible = invert3x3(C, inv);
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 9; ++i) X[c][i] -= mean[c];
  if (!invertible) {
    for (int i = 0; i < 9; ++i)
      for (int j = 0; j < 9; ++j) G[i][j] = kInv9;
    return;
  }
  double Y[9][3];  // X^T C^-1
  for (int i = 0; i < 9; ++i)
    for (int c = 0; c < 3; ++c) Y[i][c] = X[0][i] * inv[0][c] + X[1][i] * inv[1][c] + X[2][i] * inv[2][c];
  for (int i = 0; i < 9; ++i)
    for (int j = 0; j < 9; ++j)
      G[i][j] = (Y[i][0] * X[0][j] + Y[i][1] * X[1][j] + Y[i][2] * X[2][j] + 1.0) * kInv9;
}

// Colour readers: load(x, y, X, i) puts the three channels of pixel (x, y) into X[c][i].
struct Planar8u {
  const unsigned char* const* planes;
  int step;
  void load(int x, int y, double X[3][9], int i) const {
    for (int c = 0; c < 3; ++c) X[c][i] = prim::rowPtr(planes[c], step, y)[x] * kInv255;
  }
};

struct Planar32f {
  const GIMG<float>* const* planes;
  void load(int x, int y, double X[3][9], int i) const {
    for (int c = 0; c < 3; ++c) X[c][i] = planes[c]->roiRow(y)[x];
  }
};

struct Interleaved8u {
  const unsigned char* data;
  int step;
  void load(int x, int y, double X[3][9], int i) const {
    const unsigned char* p = prim::rowPtr(data, step, y) + 3 * x;
    for (int c = 0; c < 3; ++c) X[c][i] = p[c] * kInv255;
  }
};

}  // namespace

void CMattingSolver::releaseEntries() {
  freeArray(entryValue);
  freeArray(degree);
  freeArray(entryRow);
  freeArray(entryCol);
}

void CMattingSolver::clear() {
  releaseEntries();
  freeArray(pixelVar);
  freeArray(varWeight);
  freeArray(varPrior);
  freeArray(result);
}

template <class Source>
int CMattingSolver::buildWindows(const GIMG<unsigned char>* mask, const Source& source, int* count) {
  *count = 0;
  const int width = mask->roiWidth, height = mask->roiHeight;
  if (width < 3 || height < 3) return 4;

  // Windows of every centre row, and where each row's entries start.
  const int rows = height - 2;
  std::vector<long long> rowEntries(static_cast<std::size_t>(rows) + 1, 0);
  vl::parallelRows(rows, width, 1.0, [&](long r0, long r1) {
    for (long r = r0; r < r1; ++r) {
      const unsigned char* m = mask->roiRow(static_cast<int>(r) + 1);
      long long n = 0;
      for (int x = 1; x < width - 1; ++x) n += m[x] == 0;
      rowEntries[r + 1] = 45 * n;
    }
  });
  for (int r = 0; r < rows; ++r) rowEntries[r + 1] += rowEntries[r];
  const long long total = rowEntries[rows];
  if (total == 0) return 4;

  releaseEntries();
  const long long pixels = static_cast<long long>(width) * height;
  if (total <= std::numeric_limits<int>::max()) {
    entryValue = allocArray<float>(total);
    entryRow = allocArray<int>(total);
    entryCol = allocArray<int>(total);
    degree = allocArray<float>(pixels);
  }
  if (!entryValue || !entryRow || !entryCol || !degree) {
    clear();
    throw static_cast<int>(kErrMattingAlloc);
  }
  vl::parallelRows(height, width, 0.25, [&](long y0, long y1) {  // first touched in bands, side by side
    std::memset(degree + y0 * width, 0, static_cast<std::size_t>((y1 - y0) * width) * sizeof(float));
  });

  const double eps = epsilon;
  float* const deg = degree;
  float* const value = entryValue;
  int* const row = entryRow;
  int* const col = entryCol;
  auto band = [&](long r0, long r1) {
    for (long r = r0; r < r1; ++r) {
      const int y = static_cast<int>(r) + 1;
      const unsigned char* m = mask->roiRow(y);
      long long e = rowEntries[r];
      for (int x = 1; x < width - 1; ++x) {
        if (m[x] != 0) continue;
        double X[3][9], G[9][9];
        int p[9];
        windowIndices(x, y, width, p);
        for (int i = 0; i < 9; ++i) source.load(x - 1 + i % 3, y - 1 + i / 3, X, i);
        windowAffinities(X, eps, G);
        for (int i = 0; i < 9; ++i) {
          float d = deg[p[i]];
          for (int j = 0; j < 9; ++j) {
            const float g = static_cast<float>(G[i][j]);
            d += g;
            if (j >= i) {
              value[e] = g;
              row[e] = p[i];
              col[e] = p[j];
              ++e;
            }
          }
          deg[p[i]] = d;
        }
      }
    }
  };
  const long grain = std::max(2L, vl::rowGrain(rows, width, 400.0));
  const long bands = vl::chunkCount(rows, grain);
  for (long round = 0; round < 2; ++round)
    vl::parallelFor((bands - round + 1) / 2, 1, [&](long b0, long b1) {
      for (long b = b0; b < b1; ++b) {
        const long first = (2 * b + round) * grain;
        band(first, std::min<long>(rows, first + grain));
      }
    });
  *count = static_cast<int>(total);
  return 0;
}

int CMattingSolver::buildWindowsPlanar8u(const GIMG<unsigned char>* mask, const unsigned char* const planes[3],
                                         int step, int* count) {
  return buildWindows(mask, Planar8u{planes, step}, count);
}

int CMattingSolver::buildWindowsPlanar32f(const GIMG<unsigned char>* mask, const GIMG<float>* const planes[3],
                                          int* count) {
  return buildWindows(mask, Planar32f{planes}, count);
}

int CMattingSolver::buildWindowsInterleaved8u(const GIMG<unsigned char>* mask, const unsigned char* data, int step,
                                              int* count) {
  return buildWindows(mask, Interleaved8u{data, step}, count);
}

void CMattingSolver::erodeMask(GIMG<unsigned char>* mask) {
  const int width = mask->roiWidth, height = mask->roiHeight;
  if (width <= 0 || height <= 0) return;
  // The copy, then the minimum, in bands of rows (a band's minimum reads one row of the
  // copy beyond each of its ends).
  GIMG<unsigned char> t(width + 2, height + 2);
  const long grain = vl::rowGrain(height, width, 1.0);
  vl::parallelFor(height, grain, [&](long y0, long y1) {
    for (long y = y0; y < y1; ++y)
      std::memcpy(t.row(static_cast<int>(y) + 1) + 1, mask->roiRow(static_cast<int>(y)),
                  static_cast<std::size_t>(width));
  });
  padReplicate(&t, 1, 1, 1, 1);
  std::vector<prim::Status> bandStatus(static_cast<std::size_t>(vl::chunkCount(height, grain)), prim::kOk);
  vl::parallelChunks(height, grain, [&](long b, long y0, long y1) {
    const int y = static_cast<int>(y0);
    bandStatus[b] = prim::filterMin(t.row(y + 1) + 1, t.step, mask->roiRow(y), mask->step,
                                    prim::Size{width, static_cast<int>(y1 - y0)}, prim::Size{3, 3}, 1, 1);
  });
  mask->status = prim::kOk;  // else the first band's failure
  for (const prim::Status s : bandStatus)
    if (s != prim::kOk) {
      mask->status = s;
      break;
    }
  t.release();
}

void CMattingSolver::gatherWindow32s(const int32_t* src, int skip, int32_t dst[9]) {
  for (int r = 0; r < 3; ++r)
    for (int i = 0; i < 3; ++i) dst[3 * r + i] = src[r * (skip + 3) + i];
}

void CMattingSolver::gatherWindow32f(const float* src, int skip, double dst[9]) {
  for (int r = 0; r < 3; ++r)
    for (int i = 0; i < 3; ++i) dst[3 * r + i] = src[r * (skip + 3) + i];
}

void CMattingSolver::gatherWindow8u(const unsigned char* src, int skip, double dst[9]) {
  for (int r = 0; r < 3; ++r)
    for (int i = 0; i < 3; ++i) dst[3 * r + i] = src[r * (skip + 3) + i] * kInv255;
}

void CMattingSolver::gatherWindowRGB8u(const unsigned char* src, int skip, double dst[27]) {
  for (int r = 0; r < 3; ++r)
    for (int i = 0; i < 3; ++i)
      for (int c = 0; c < 3; ++c) dst[9 * c + 3 * r + i] = src[r * (skip + 9) + 3 * i + c] * kInv255;
}

void CMattingSolver::windowIndices(int x, int y, int width, int dst[9]) {
  const int p = y * width + x;
  for (int r = 0; r < 3; ++r)
    for (int i = 0; i < 3; ++i) dst[3 * r + i] = p + (r - 1) * width + (i - 1);
}
