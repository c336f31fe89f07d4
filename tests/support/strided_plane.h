// A test plane of w x h samples in a std::vector, with a row step wider than the row
// (pad samples per row) so that filters must honour the step.
#pragma once
#include <cstddef>
#include <vector>

template <class T>
struct StridedPlane {
  int w, h, stride;
  std::vector<T> px;
  StridedPlane(int w_, int h_, int pad = 3)
      : w(w_), h(h_), stride(w_ + pad), px(static_cast<std::size_t>(stride) * h_) {}
  T& at(int x, int y) { return px[static_cast<std::size_t>(y) * stride + x]; }
  T* ptr(int x, int y) { return &at(x, y); }
  int step() const { return stride * static_cast<int>(sizeof(T)); }
};
