// CSparseLSSmooth: edge-preserving least-squares smoothing of a float plane under a
// guide. It solves (I + lambda L_g) u = f, where L_g is the five-point Laplacian of the
// pixel grid whose coupling between two neighbours is lambda / (|g1 - g2|^p + eps), so
// u follows f closely across strong guide gradients and smooths it where the guide is
// flat. The system (double precision, upper triangle in one-based compressed rows) is
// solved by cgSolve from a first guess for a fixed number of iterations.
//
// One object serves one thread; its buffers are kept from call to call while the plane
// size stays the same.
#pragma once

#include "foundation/img.h"

class CSparseLSSmooth {
 public:
  double eps;             // added to every powered guide difference: 1e-4f widened
  int width = 0;          // size the buffers are made for; 0 before the first resize
  int height = 0;
  double* rhs = nullptr;  // n values: f, row by row
  double* x = nullptr;    // n values: the first guess, then the solution
  double* guide = nullptr;
  int n = 0;              // width * height
  double* work = nullptr;        // 4 n values: the solver's work; the weights before it
  double* vertWeight = nullptr;  // = work + n: coupling of pixel i with pixel i + width
  double* horzWeight = nullptr;  // = work: coupling of pixel i with pixel i + 1
  double* scratch = nullptr;     // = work + 2 n: the diagonal
  double* values = nullptr;      // 3 n matrix entries (upper triangle)
  int* rowStart = nullptr;       // n + 1 one-based offsets
  int* columns = nullptr;        // 3 n one-based column numbers
  int capacity = 0;              // 3 n

  CSparseLSSmooth();
  ~CSparseLSSmooth();
  CSparseLSSmooth(const CSparseLSSmooth&) = delete;
  CSparseLSSmooth& operator=(const CSparseLSSmooth&) = delete;

  // Makes the buffers for width x height; nothing when the size is the stored one or
  // either side is below 1. Throws kErrSmootherAlloc (every buffer released, size 0) when
  // memory is short.
  void resize(int width, int height);

  // a = f, b = first guess and result u, c = guide g, all of a's region size. Clamps a,
  // b and c to 0 .. 1 in place and sizes the buffers; with iterations < 1 returns 0.
  // Otherwise replaces c by ln(0.8 c + 0.1) when logGuide is set, solves with
  // coupling exponent p = alpha truncated to an integer, writes the solution clamped to
  // 0 .. 1 into b and returns 1.
  int smooth(GIMG<float>* a, GIMG<float>* b, GIMG<float>* c, bool logGuide, int iterations, float lambda,
             float alpha);

  // Builds A = I + lambda L_g from the guide g (width x height doubles) into the matrix
  // buffers and solves A x0 = f with cgSolve (tolerance 1e-5, iterations at most);
  // returns 1 whatever the solver reports. Needs resize(width, height) first.
  int solve(const double* f, double* x0, int width, int height, const double* g, float lambda, float alpha,
            int iterations);

 private:
  void release();
};

// dst[k] = pow(src[k], exponent) for k < count.
void powArray(int count, const double* src, int exponent, double* dst);
