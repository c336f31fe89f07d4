// Unsharp masks of 8-bit and 16-bit plane records with the fixed 3 x 3 or 5 x 5 Gaussian
// (prim::filterGauss3x3 / filterGauss5x5), in place:
//   img := clamp(blur + (g / 32) x (img - blur)),
// g = trunc(min(8, gain) x 32) (33 .. 256) for a gain above 1.05; a gain of 1.05 or less
// leaves the plane alone. The blur covers the plane less a margin m (1 for 3 x 3,
// largeMask 0; 2 for 5 x 5, any other value) and equals the image in that frame, so the
// frame never changes; a plane of fewer than 2m + 1 rows or columns is unchanged.
//   8-bit:  the positive and negative parts of img - blur are scaled separately,
//           pos = round(max(img - blur, 0) x g / 32) and likewise neg (each saturated to
//           255), then img := max(min(blur + pos, 255) - neg, 0).
//   16-bit: diff = sat(img - blur); img := sat(blur + sat(round(diff x g / 32))).
// Rounding is to nearest with ties to even. All members run on the calling thread.
#pragma once
#include <cstdint>

#include "foundation/plane_image.h"
#include "road/filters/plane_filter_namespace.h"

namespace planefilter {

// Caller-owned work planes of the unsharp masks: blur, positive difference, negative
// difference. At the start of every call, when blur's size differs from the plane's,
// the planes are reallocated to it (the differences are formed on the fly here, so the
// other two stay empty); the contents mean nothing between calls. Released by the
// destructor or by the caller's freePlaneImage.
template <class T>
struct UnsharpWork {
  PlaneImage<T> blur;
  PlaneImage<T> positive;
  PlaneImage<T> negative;

  UnsharpWork() = default;
  UnsharpWork(const UnsharpWork&) = delete;
  UnsharpWork& operator=(const UnsharpWork&) = delete;
  ~UnsharpWork() {
    freePlaneImage(&blur);
    freePlaneImage(&positive);
    freePlaneImage(&negative);
  }
};

// Throw MemoryException, before the image is touched, when the work planes cannot be
// reallocated.
void unsharpMask8u(UnsharpWork<uint8_t>& work, PlaneImage3<uint8_t>& img, const float gain[3], int largeMask);
void unsharpMask8u(UnsharpWork<uint8_t>& work, PlaneImage<uint8_t>& img, float gain, int largeMask);
void unsharpMask16s(UnsharpWork<int16_t>& work, PlaneImage3<int16_t>& img, const float gain[3], int largeMask);
void unsharpMask16s(UnsharpWork<int16_t>& work, PlaneImage<int16_t>& img, float gain, int largeMask);

// Gain factor g of a gain (0 when the gain is 1.05 or less: nothing to do).
int unsharpGainFactor(float gain);

}  // namespace planefilter
