/*
 * Hands out FFTW plans from one map, keyed by direction, shape and kind, and makes a plan the
 * first time a key is asked for. The public functions only fill in a key; planFor does the lookup,
 * planning and insertion under a single lock. The scratch buffer is freed on return, so callers
 * run the plan on buffers of their own.
 */
#include "families/filters/fft_plans.h"

#include <map>
#include <mutex>
#include <tuple>

#include "foundation/errors.h"

namespace {

constexpr int kErrNoPlan = 106;

struct Key {
  bool forward;
  int depth, rows, cols;
  bool complex = false;  // complex to complex, in place
  bool operator<(const Key& o) const {
    return std::tie(forward, depth, rows, cols, complex) < std::tie(o.forward, o.depth, o.rows, o.cols, o.complex);
  }
};

std::mutex& planLock() {
  static std::mutex m;
  return m;
}

fftwf_plan planFor(const Key& k) {
  static std::map<Key, fftwf_plan>* cache = new std::map<Key, fftwf_plan>;  // lives with the process
  std::lock_guard<std::mutex> lock(planLock());
  auto it = cache->find(k);
  if (it != cache->end()) return it->second;
  // A real 4 x 5 plan takes 4 x 6 = 24 floats, a complex one 4 x 10 = 40.
  const std::size_t floats =
      static_cast<std::size_t>(k.depth) * k.rows * (k.complex ? 2 * k.cols : fftPaddedWidth(k.cols));
  FftBuffer buffer(floats, kErrFftBuffer);
  float* b = buffer.get();
  auto* c = buffer.complex();
  fftwf_plan p = nullptr;
  if (k.complex)
    p = fftwf_plan_dft_2d(k.rows, k.cols, c, c, k.forward ? FFTW_FORWARD : FFTW_BACKWARD, FFTW_ESTIMATE);
  else if (k.depth == 1)
    p = k.forward ? fftwf_plan_dft_r2c_2d(k.rows, k.cols, b, c, FFTW_ESTIMATE)
                  : fftwf_plan_dft_c2r_2d(k.rows, k.cols, c, b, FFTW_ESTIMATE);
  else
    p = k.forward ? fftwf_plan_dft_r2c_3d(k.depth, k.rows, k.cols, b, c, FFTW_ESTIMATE)
                  : fftwf_plan_dft_c2r_3d(k.depth, k.rows, k.cols, c, b, FFTW_ESTIMATE);
  // Thrown before the insertion, so a failed shape is not cached and the next request tries again.
  if (!p) throw static_cast<int>(kErrNoPlan);
  cache->emplace(k, p);
  return p;
}

}  // namespace

// Asks for at least one float, so that a null result means failure even for a size of 0.
FftBuffer::FftBuffer(std::size_t floats, int code)
    : data_(static_cast<float*>(fftwf_malloc(sizeof(float) * (floats ? floats : 1)))) {
  if (!data_) throw code;
}

fftwf_plan fftPlanForward2d(int rows, int cols) { return planFor({true, 1, rows, cols}); }
fftwf_plan fftPlanInverse2d(int rows, int cols) { return planFor({false, 1, rows, cols}); }
fftwf_plan fftPlanComplex2d(int rows, int cols, bool forward) { return planFor({forward, 1, rows, cols, true}); }
fftwf_plan fftPlanForward3d(int depth, int rows, int cols) { return planFor({true, depth, rows, cols}); }
fftwf_plan fftPlanInverse3d(int depth, int rows, int cols) { return planFor({false, depth, rows, cols}); }
