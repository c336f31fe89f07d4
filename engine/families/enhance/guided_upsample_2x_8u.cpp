// Guided 2x upsampling of 8-bit planes, weighted by a 256-entry table.
#include <cmath>

#include "families/enhance/guided_upsample_2x.h"
#include "families/enhance/guided_upsample_2x_impl.h"
#include "prim/detail.h"

namespace guidedup {

// With sigma 10, entry 20 is 255 exp(-1) = 93.8, truncated to 93, and entries from 105 on fall
// below 1.4 and become 1.
std::vector<uint8_t> weightTable8(float sigma) {
  std::vector<uint8_t> table(256);
  for (int k = 0; k < 256; ++k) {
    const double v = 255.0 * std::exp(-0.5 * (k / static_cast<double>(sigma)));
    // No entry is 0, so the four weights of a new pixel sum to at least 4 and the reciprocal taken
    // in weigh stays finite.
    table[k] = v < 1.4 ? 1 : static_cast<uint8_t>(v);
  }
  return table;
}

}  // namespace guidedup

namespace {

struct Samples8u {
  using Sample = unsigned char;
  using Value = unsigned char;

  explicit Samples8u(float sigma) {
    const std::vector<uint8_t> table = guidedup::weightTable8(sigma);
    // Widened to float once here, so that weigh needs no integer conversion per lookup.
    for (int k = 0; k < 256; ++k) weights[k] = table[k];
  }
  static Value in(Sample s) { return s; }
  static Sample out(Value v) { return v; }
  static Value finish(float v) { return prim::detail::saturateFloat<uint8_t>(v); }
  // Differences add with saturation at 255.
  float weight(int d) const { return weights[d < 255 ? d : 255]; }

  float weights[256];
};

}  // namespace

int CUpSampleVL2X(GIMG<unsigned char>** low, GIMG<unsigned char>** high, int planeCount,
                  GIMG<unsigned char>** guides, int guideCount, float sigma) {
  return guidedup::upsample<Samples8u>(low, high, planeCount, guides, guideCount, sigma);
}
