// Carries the first exception thrown inside an OpenMP parallel loop out of the region:
// an exception must not leave a parallel region's structured block, so each iteration
// runs through capture() and the thread that opened the region calls rethrow() after it.
#pragma once
#include <exception>
#include <mutex>

class ParallelErrors {
 public:
  template <class Fn>
  void capture(Fn&& fn) {
    try {
      fn();
    } catch (...) {
      std::lock_guard<std::mutex> guard(lock_);
      if (!first_) first_ = std::current_exception();
    }
  }
  void rethrow() {
    if (first_) std::rethrow_exception(first_);
  }

 private:
  std::mutex lock_;
  std::exception_ptr first_;
};
