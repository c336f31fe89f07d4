// Saturating float-to-integer sample conversion with rounding to nearest, ties to even.
#pragma once
#include <cstdint>
#include <limits>
#include <type_traits>

namespace prim {

// v rounded to nearest (ties to even) and saturated to the range of T (8- or 16-bit
// integers); NaN becomes T's lowest value. Branch-free so that loops over rows
// vectorise. For T = float the value passes unchanged.
template <class T>
inline T roundSat(float v) {
  if constexpr (std::is_same_v<T, float>) {
    return v;
  } else {
    static_assert(std::is_integral_v<T> && sizeof(T) <= 2, "8- or 16-bit samples");
    constexpr float lo = static_cast<float>(std::numeric_limits<T>::min());
    constexpr float hi = static_cast<float>(std::numeric_limits<T>::max());
    v = v > lo ? v : lo;  // also maps NaN to lo
    v = v < hi ? v : hi;
    // Adding and removing 1.5 * 2^23 rounds any |v| < 2^22 to an integer, ties to even.
    constexpr float magic = 12582912.0f;
    v = (v + magic) - magic;
    return static_cast<T>(static_cast<int32_t>(v));
  }
}

}  // namespace prim
