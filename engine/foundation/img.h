// IMG: an image of N interleaved channels of element type T with a region of interest
// and one guard row after the last image row. The guard is checked by release(), which
// throws kErrImageGuard once when a filter wrote past the image; the destructor never
// throws and leaves a damaged block allocated (a damaged guard is reported, never
// repaired).
#pragma once
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include "foundation/errors.h"
#include "prim/core.h"
#include "vlisorbel30.h"

namespace imgdetail {
template <class T> struct Guard;
template <> struct Guard<unsigned char> { static constexpr uint8_t bits = 0x6d; };
template <> struct Guard<short> { static constexpr uint16_t bits = 0x6d6e; };
template <> struct Guard<unsigned short> { static constexpr uint16_t bits = 0x6d6f; };
template <> struct Guard<float> { static constexpr uint32_t bits = 0x6d676effu; };
template <> struct Guard<double> { static constexpr uint64_t bits = 0x6d676eff6d676effull; };

// Test hook: while set, the plain new[] fallback of image allocation fails too.
inline bool& plainAllocationFails() {
  static bool fail = false;
  return fail;
}
}  // namespace imgdetail

template <class T, int N>
class IMG {
 public:
  static_assert(N == 1 || N == 3, "images have one or three channels");
  using value_type = T;
  static constexpr int channels = N;

  T* base = nullptr;
  bool ippAllocated = false;
  bool external = false;
  T* roiOrigin = nullptr;
  int32_t step = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t roiWidth = 0;
  int32_t roiHeight = 0;
  int32_t status = 1;

  // Owned image of width x height with a guard row.
  IMG(int w, int h) : width(w), height(h), roiWidth(w), roiHeight(h) { allocate(); }

  // Wraps caller memory when data is not null (no guard row, never freed); with null
  // data allocates as the first form and ignores stepBytes.
  IMG(int w, int h, T* data, int stepBytes) : width(w), height(h), roiWidth(w), roiHeight(h) {
    if (data) {
      external = true;
      step = stepBytes;
      base = roiOrigin = data;
    } else {
      allocate();
    }
  }

  IMG(const IMG&) = delete;
  IMG& operator=(const IMG&) = delete;

  ~IMG() {
    if (external || !base) return;
    if (guardIntact()) freeBlock();
  }

  // Checks the guard row and frees the block. Throws kErrImageGuard (once) when the guard
  // was overwritten; the block then stays allocated.
  void release() {
    if (external || !base) return;
    if (!guardIntact()) {
      base = roiOrigin = nullptr;  // reported once; the damaged block is left alone
      throw static_cast<int>(kErrImageGuard);
    }
    freeBlock();
  }

  bool guardIntact() const {
    if (external || !base) return true;
    const T* g = row(height);
    for (int x = 0; x < width; ++x)
      if (std::memcmp(&g[x], &guardValue(), sizeof(T)) != 0) return false;
    return true;
  }

  void shiftRoi(int dx, int dy) {
    roiOrigin = reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(roiOrigin) +
                                     static_cast<std::ptrdiff_t>(dx) * N * sizeof(T) +
                                     static_cast<std::ptrdiff_t>(dy) * step);
    roiWidth -= dx;
    roiHeight -= dy;
  }
  void resetRoi() {
    roiOrigin = base;
    roiWidth = width;
    roiHeight = height;
  }

  T* row(int y) { return prim::rowPtr(base, step, y); }
  const T* row(int y) const { return prim::rowPtr<const T>(base, step, y); }
  T* roiRow(int y) { return prim::rowPtr(roiOrigin, step, y); }
  const T* roiRow(int y) const { return prim::rowPtr<const T>(roiOrigin, step, y); }
  prim::Size size() const { return {width, height}; }
  prim::Size roiSize() const { return {roiWidth, roiHeight}; }

  static const T& guardValue() {
    static const T v = [] {
      T t;
      auto bits = imgdetail::Guard<T>::bits;
      static_assert(sizeof(bits) == sizeof(T), "guard width");
      std::memcpy(&t, &bits, sizeof(T));
      return t;
    }();
    return v;
  }

 private:
  void allocate() {
    external = false;
    const uint64_t rowBytes64 = static_cast<uint64_t>(width < 0 ? 0 : width) * N * sizeof(T);
    const bool representable = rowBytes64 <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max() - 64) &&
                               height < std::numeric_limits<int32_t>::max();
    step = static_cast<int32_t>(rowBytes64);
    base = nullptr;
    if (representable)
      base = static_cast<T*>(prim::mallocImage(step, height + 1, &step));
    if (base) {
      ippAllocated = true;
    } else {
      ippAllocated = false;
      step = static_cast<int32_t>(vlRowStep(step));
      const uint64_t bytes = static_cast<uint64_t>(step) * static_cast<uint64_t>(height + 1);
      if (representable && height >= 0 && !imgdetail::plainAllocationFails())
        base = reinterpret_cast<T*>(new (std::nothrow) unsigned char[bytes]);
      if (!base) {
        if (width > 5000) throw static_cast<int>(kErrWideAlloc);
        if (height > 5000) throw static_cast<int>(kErrTallAlloc);
        throw static_cast<int>(kErrOutOfMemory);
      }
    }
    roiOrigin = base;
    T* g = row(height);
    for (int x = 0; x < width; ++x) g[x] = guardValue();
  }

  void freeBlock() {
    if (ippAllocated)
      prim::freeImage(base);
    else
      delete[] reinterpret_cast<unsigned char*>(base);
    base = roiOrigin = nullptr;
  }
};

template <class T> using GIMG = IMG<T, 1>;
template <class T> using IMG3 = IMG<T, 3>;
