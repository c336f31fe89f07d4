// Sparse direct solve of A x = b for a symmetric matrix A by LDL^T factorisation with a
// fill-reducing ordering, in three phases: analysis (structure check and symbolic
// factorisation), numerical factorisation, and solution with up to five steps of
// iterative refinement (residuals in double precision). Nothing is kept between calls.
//
// A is handed over as its upper triangle (diagonal included) in one-based compressed
// sparse rows: row r (from 1) occupies positions rowStart[r - 1] .. rowStart[r] - 1
// (from 1) of values and columns; columns are one-based and rise strictly within a row.
// b and x hold n * nrhs values, right-hand side after right-hand side. mtype is 2 (real
// symmetric positive definite) or -2 (real symmetric indefinite); the factorisation
// does not pivot, so an indefinite matrix must have nonsingular leading blocks.
//
// Failures: kErrSparseAnalysis (121) for a matrix type, size or structure that the
// solver does not take; kErrSparseFactor (122) when the factorisation meets a zero pivot;
// kErrSparseSolve (123) when the solution is not finite. Running out of memory is
// reported by the members' return values (below), except for sparseDirectSolve64f, which
// throws the code of the phase. The progress counter is kicked after each phase
// (sparseDirectSolve64f: after factorisation and solution only); its result is ignored.
#pragma once

enum SparseDirectError : int {
  kErrSparseAnalysis = 121,
  kErrSparseFactor = 122,
  kErrSparseSolve = 123,
};

// Single precision; the solution is written over b, x serves as work space. Returns 0
// when solved, 1 when out of memory.
int sparseDirectSolve(int n, const float* values, const int* rowStart, const int* columns, float* b, float* x,
                      int nrhs, int mtype);
// As sparseDirectSolve, but returns 1 when solved and 0 when out of memory.
int trySparseDirectSolve(int n, const float* values, const int* rowStart, const int* columns, float* b, float* x,
                         int nrhs, int mtype);
// As trySparseDirectSolve. The factors are kept in memory: this solver has no
// out-of-core storage.
int sparseDirectSolveOutOfCore(int n, const float* values, const int* rowStart, const int* columns, float* b,
                               float* x, int nrhs, int mtype);
// Double precision; the solution goes into x, b is only read. Returns 1; every failure,
// also running out of memory, throws the code of its phase.
int sparseDirectSolve64f(int n, const double* values, const int* rowStart, const int* columns, const double* b,
                         double* x, int nrhs, int mtype);
