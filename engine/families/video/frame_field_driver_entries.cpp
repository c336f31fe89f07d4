// The whole-frame field deinterlacers of packed RGB on the nine-field YCbCr kernels.
#include "families/video/five_field_ycbcr_deinterlace.h"
#include "families/video/frame_field_drivers.h"
#include "families/video/nine_field_deinterlace.h"

// The tuning values reach the kernel through by-reference captures, which is sound because
// deinterlaceFrame calls it before returning. Only frames[2] is written; the other four frames are
// just read.
int deinterlaceYCbCr5Driver(uint8_t* const frames[5], int frameWidth, int frameHeight, int currentIsEven,
                            int topFieldFirst, int radius, const float* tuningPair, int showMap, float strength,
                            float spatialWeight, float tuning3, float balance) {
  auto kernel = [&](const PlaneImage3<uint8_t>* const(&f)[9], PlaneImage3<uint8_t>* kept,
                    PlaneImage3<uint8_t>* missing) {
    srDeinterlace5YCbCr(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], kept, missing, radius, tuningPair,
                        showMap, strength, spatialWeight, tuning3, balance);
  };
  // A non-zero showMap turns conversion off, so the planes land in the frame as they are.
  return framefield::deinterlaceFrame(kernel, frames, frameWidth, frameHeight, currentIsEven, topFieldFirst,
                                      showMap == 0);
}

int deinterlaceField9Driver(uint8_t* const frames[5], int frameWidth, int frameHeight, int currentIsEven,
                            int topFieldFirst, int mode, int candidates, float missingStrength, float currentStrength) {
  auto kernel = [&](const PlaneImage3<uint8_t>* const(&f)[9], PlaneImage3<uint8_t>* kept,
                    PlaneImage3<uint8_t>* missing) {
    // The argument order differs from the five-field call: the strengths stand between f[5] and
    // f[6], current before missing, the reverse of this driver's own parameter order.
    sr_DI9YFieldYCbCr(f[0], f[1], f[2], f[3], f[4], f[5], currentStrength, missingStrength, 1.0f, 0.05f, f[6], f[7],
                      f[8], kept, missing, mode == 1 ? 1 : 0, candidates);
  };
  // Conversion and the map flag are tested separately: mode 2 gives neither the map nor RGB
  // conversion.
  return framefield::deinterlaceFrame(kernel, frames, frameWidth, frameHeight, currentIsEven, topFieldFirst,
                                      mode == 0);
}
