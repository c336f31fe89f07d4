// Sample policy of the two 16-bit guided upsamplers (see guided_upsample_2x_impl.h): the
// signed member works on the offset encoding u = s + 32768.
#pragma once
#include <cstdint>
#include <type_traits>
#include <vector>

#include "families/enhance/guided_upsample_2x_impl.h"
#include "prim/detail.h"

namespace guidedup {

template <bool kSigned>
struct Samples16 {
  using Sample = std::conditional_t<kSigned, short, unsigned short>;
  using Value = unsigned short;

  explicit Samples16(float sigma) {
    const std::vector<uint16_t> entries = weightTable16(sigma);
    table.assign(entries.begin(), entries.end());  // as floats: no conversion per lookup
  }
  static Value in(Sample s) { return static_cast<Value>(kSigned ? s + 32768 : s); }
  static Sample out(Value v) { return static_cast<Sample>(kSigned ? v - 32768 : v); }
  static Value finish(float v) { return prim::detail::saturateFloat<uint16_t>(v); }
  // Differences add with saturation at 65535.
  float weight(int d) const { return table[d < 65535 ? d : 65535]; }

  std::vector<float> table;
};

}  // namespace guidedup
