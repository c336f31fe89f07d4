// Conjugate-gradient solver for sparse symmetric positive definite systems A x = b.
//
// The matrix is given by its upper triangle in one-based compressed sparse rows: row r
// (1 .. n) holds the entries values[k - 1], columns[k - 1] for k = rowStart[r - 1] ..
// rowStart[r] - 1, columns in increasing order from the diagonal (column r) on. b (n
// values) is only read; x holds the first guess on entry and the last approximation on
// return; work is the caller's buffer of 4 n doubles: [0, n) the search direction,
// [n, 2n) the matrix times it, [2n, 3n) the residual, [3n, 4n) the preconditioned
// residual.
//
// Stopping: after every iteration, when the squared residual norm is at most tolerance
// times the squared norm of the first residual, or when maxIterations iterations are
// done; a first guess that solves the system exactly stops at once (0 iterations). A
// direction of zero or negative curvature (the matrix is not positive definite on it, or
// the arithmetic overflowed) ends the solve with the approximation of the iteration
// before. The result is the number of iterations done.
//
// -1 (x unchanged) when the set-up is rejected: n < 1, a null pointer, maxIterations < 1,
// a negative or NaN tolerance, row offsets that do not start at 1 or decrease, a column
// outside row .. n, a row without a positive diagonal entry first, or no memory for the
// solver's transposed index.
//
// Work is shared out over rows with the engine's parallel helper; results do not depend
// on the thread count.
#pragma once

// Preconditioned by the diagonal of A (Jacobi). Calls progressKick every 21 solver steps
// (a step is a product with A or a preconditioning) and ignores its result.
int cgSolve(double tolerance, int n, const double* values, const int* rowStart, const int* columns,
            const double* b, double* x, double* work, int maxIterations);

// The same without a preconditioner; maxIterations is capped at n, and it never calls
// progressKick.
int cgSolvePlain(double tolerance, int n, const double* values, const int* rowStart, const int* columns,
                 const double* b, double* x, double* work, int maxIterations);
