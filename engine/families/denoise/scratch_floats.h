// Float work memory of a denoiser's parallel chunk, from the primitives' vector
// allocator, released on every path. Throws kErrOutOfMemory when it cannot be had.
#pragma once
#include <cstddef>

#include "foundation/errors.h"
#include "prim/core.h"

class ScratchFloats {
 public:
  explicit ScratchFloats(std::size_t count) : data_(static_cast<float*>(prim::mallocVector(count * sizeof(float)))) {
    if (!data_ && count) throw static_cast<int>(kErrOutOfMemory);
  }
  ~ScratchFloats() { prim::freeVector(data_); }
  ScratchFloats(const ScratchFloats&) = delete;
  ScratchFloats& operator=(const ScratchFloats&) = delete;

  float* get() const { return data_; }

 private:
  float* data_;
};
