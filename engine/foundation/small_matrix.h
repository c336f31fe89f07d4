// fmatrix and imatrix: small row-major matrices of float or int32 elements. The elements
// come from a non-throwing new[]; data is null when that fails or the size is negative.
#pragma once
#include <cstdint>
#include <new>

template <class T>
class SmallMatrix {
 public:
  T* data = nullptr;
  int32_t rows = 0;
  int32_t cols = 0;

  SmallMatrix(int r, int c) : rows(r), cols(c) {
    if (r >= 0 && c >= 0) data = new (std::nothrow) T[static_cast<std::size_t>(r) * static_cast<std::size_t>(c)];
  }
  SmallMatrix(const SmallMatrix&) = delete;
  SmallMatrix& operator=(const SmallMatrix&) = delete;
  virtual ~SmallMatrix() { delete[] data; }
};

using fmatrix = SmallMatrix<float>;
using imatrix = SmallMatrix<int32_t>;
