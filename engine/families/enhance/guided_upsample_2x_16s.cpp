// Guided 2x upsampling of signed 16-bit planes: the unsigned member's arithmetic on the
// offset samples s + 32768, read and written in passing, so that no plane is converted.
#include "families/enhance/guided_upsample_2x.h"
#include "families/enhance/guided_upsample_2x_16.h"
#include "families/enhance/guided_upsample_2x_impl.h"

int CUpSampleVL2X(GIMG<short>** low, GIMG<short>** high, int planeCount, GIMG<short>** guides, int guideCount,
                  float sigma) {
  return guidedup::upsample<guidedup::Samples16<true>>(low, high, planeCount, guides, guideCount, sigma);
}
