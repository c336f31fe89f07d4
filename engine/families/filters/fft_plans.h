// The process-wide cache of the engine's FFTW plans (single precision).
//
// Real plans transform in place, on rows padded to 2 (w / 2 + 1) floats; complex plans in
// place on rows of w complex values. Plans are made once
// per shape and direction (FFTW_ESTIMATE on a scratch buffer of the shape: a plan that
// timing chose could differ from one run of a program to the next, and with it the last
// bits of every result), under one lock since the planner is not thread-safe; they live
// until the process ends. Workers
// run them concurrently on their own buffers with the new-array execute calls
// (fftwf_execute_dft_r2c / _c2r / fftwf_execute_dft); a buffer must come from fftwf_malloc
// (or share its alignment) and hold the plan's padded shape.
#pragma once
#include <fftw3.h>

#include <cstddef>

// Floats of one padded row of a real transform of w samples.
inline int fftPaddedWidth(int w) { return (w & ~1) + 2; }

// 2-D plans, rows x cols real samples. Throw kErrFftBuffer when the planning buffer
// cannot be allocated, 106 when FFTW makes no plan.
fftwf_plan fftPlanForward2d(int rows, int cols);
fftwf_plan fftPlanInverse2d(int rows, int cols);
// 2-D complex-to-complex plans in place on rows x cols complex values (fftwf_execute_dft),
// forward (sign -1) or backward (sign +1), both unscaled.
fftwf_plan fftPlanComplex2d(int rows, int cols, bool forward);
// 3-D plans, depth slices of rows x cols real samples (each slice rows x padded width).
fftwf_plan fftPlanForward3d(int depth, int rows, int cols);
fftwf_plan fftPlanInverse3d(int depth, int rows, int cols);

// fftwf_malloc'd floats released on every path; throws `code` when they cannot be had.
class FftBuffer {
 public:
  FftBuffer(std::size_t floats, int code);
  ~FftBuffer() { fftwf_free(data_); }
  FftBuffer(const FftBuffer&) = delete;
  FftBuffer& operator=(const FftBuffer&) = delete;
  float* get() const { return data_; }
  fftwf_complex* complex() const { return reinterpret_cast<fftwf_complex*>(data_); }

 private:
  float* data_;
};
