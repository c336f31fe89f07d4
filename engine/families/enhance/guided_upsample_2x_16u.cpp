// Guided 2x upsampling of unsigned 16-bit planes, weighted by a 65536-entry table.
#include <cmath>

#include "families/enhance/guided_upsample_2x.h"
#include "families/enhance/guided_upsample_2x_16.h"
#include "families/enhance/guided_upsample_2x_impl.h"

namespace guidedup {

std::vector<uint16_t> weightTable16(float sigma) {
  constexpr long kEntries = 65536, kGrain = 4096;
  std::vector<uint16_t> table(kEntries);
  vl::parallelFor(kEntries, kGrain, [&](long k0, long k1) {
    long k = k0;
    // The entries fall with k: once one is below 1.4, the rest of the chunk is too.
    for (; k < k1; ++k) {
      const double v = 65535.0 * std::exp(-0.5 * (static_cast<double>(k) / static_cast<double>(sigma)));
      if (v < 1.4) break;
      table[k] = static_cast<uint16_t>(v);
    }
    std::fill(table.begin() + k, table.begin() + k1, uint16_t{1});
  });
  table[kEntries - 1] = 1;
  return table;
}

}  // namespace guidedup

int CUpSampleVL2X(GIMG<unsigned short>** low, GIMG<unsigned short>** high, int planeCount,
                  GIMG<unsigned short>** guides, int guideCount, float sigma) {
  return guidedup::upsample<guidedup::Samples16<false>>(low, high, planeCount, guides, guideCount, sigma);
}
