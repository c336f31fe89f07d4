// Internal: the sample layout of each host pixel type, for the host conversions.
#pragma once
#include <cstdint>
#include <type_traits>

#include "foundation/host_pixels.h"
#include "prim/channel_convert.h"

namespace hostdetail {

// Sample type S, samples per pixel SC, first colour sample, and the float scale
// (1/256 for 8-bit, 1/32768 for 16-bit data).
template <class S, int SC, int First>
struct Layout {
  using Sample = S;
  static constexpr int samples = SC;
  static constexpr int first = First;
  static constexpr float scale = std::is_same_v<S, uint8_t> ? 1.0f / 256.0f : 1.0f / 32768.0f;
};

// Calls f(Layout{}) for a colour type (1, 3, 5, 6); false for any other type.
template <class F>
bool withColourLayout(int type, F&& f) {
  switch (type) {
    case 1: f(Layout<uint8_t, 3, 0>{}); return true;
    case 3: f(Layout<uint16_t, 3, 0>{}); return true;
    case 5: f(Layout<uint8_t, 4, 1>{}); return true;
    case 6: f(Layout<uint16_t, 4, 1>{}); return true;
    default: return false;
  }
}

// Calls f(Layout{}) for a gray type (7, 8); false for any other type.
template <class F>
bool withGrayLayout(int type, F&& f) {
  switch (type) {
    case 7: f(Layout<uint8_t, 1, 0>{}); return true;
    case 8: f(Layout<uint16_t, 1, 0>{}); return true;
    default: return false;
  }
}

template <class S>
const S* samples(const uint8_t* p) { return reinterpret_cast<const S*>(p); }
template <class S>
S* samples(uint8_t* p) { return reinterpret_cast<S*>(p); }

// Host sample to float: v * scale + offset (offset 0.49 * scale or 0).
template <class S>
struct ToFloat {
  float scale, offset;
  float operator()(S v) const { return static_cast<float>(v) * scale + offset; }
};

// Float (already multiplied to code values) to a host sample: rounded to nearest with
// ties to even and saturated; 16-bit samples are clamped to at most 32768.
template <class S>
struct ToHost {
  S operator()(float v) const {
    constexpr float hi = std::is_same_v<S, uint8_t> ? 255.0f : 32768.0f;
    v = prim::detail::roundHalfEven(v);
    v = v > 0.0f ? v : 0.0f;  // NaN too
    v = v < hi ? v : hi;
    return static_cast<S>(static_cast<int32_t>(v));
  }
};

}  // namespace hostdetail
