/*
 * Connects the block templates of namespace fieldblock to the five-field deinterlacers for 8-bit
 * and signed 16-bit planes. Each driver captures the tuning values in a lambda that spreads the
 * nine gathered fields over the deinterlacer's separate arguments. It passes that lambda, with the
 * frames and the block position, to deinterlaceARGB or deinterlacePlanes, which gather the fields,
 * call it once and write both result fields back.
 */
#include "families/video/field_block_drivers.h"

#include "families/video/five_field_plane_deinterlace.h"

namespace {

// A reference to an array of exactly nine pointers, so passing an array of another length fails to
// compile.
template <class T>
using Fields = const PlaneImage<T>* const (&)[9];

// Captures by value because the lambda is returned and outlives these parameters; references to
// them would dangle.
auto planeKernel8u(int radius, int showMap, float strength, float spatialWeight, float balance) {
  return [=](Fields<uint8_t> f, PlaneImage<uint8_t>* kept, PlaneImage<uint8_t>* missing) {
    srDeinterlace5Plane8u(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], kept, missing, radius, showMap,
                          strength, spatialWeight, balance);
  };
}

}  // namespace

// showMap acts twice: the kernel receives it, and deinterlaceARGB skips the conversion to RGB when
// it is non-zero.
int deinterlaceField8uDriver(uint8_t* const frames[5], const int strides[5], int /*frameCount*/, uint8_t* dst,
                             int dstStride, int frameWidth, int frameHeight, int blockX, int blockY, int blockWidth,
                             int blockHeight, int currentIsEven, int topFieldFirst, int radius, int showMap,
                             float strength, float spatialWeight, float balance) {
  return fieldblock::deinterlaceARGB(planeKernel8u(radius, showMap, strength, spatialWeight, balance), frames, strides,
                                     dst, dstStride, frameWidth, frameHeight, blockX, blockY, blockWidth, blockHeight,
                                     currentIsEven, topFieldFirst, showMap);
}

int deinterlaceFieldPlane8uDriver(const PlaneImage<uint8_t>* const planes[5], int /*planeCount*/,
                                  PlaneImage<uint8_t>* out, int blockX, int blockY, int blockWidth, int blockHeight,
                                  int currentIsEven, int topFieldFirst, int radius, float strength,
                                  float spatialWeight, float balance) {
  // The 0 is showMap, which the plane drivers do not offer as an argument.
  return fieldblock::deinterlacePlanes<uint8_t>(planeKernel8u(radius, 0, strength, spatialWeight, balance), planes, out,
                                                blockX, blockY, blockWidth, blockHeight, currentIsEven, topFieldFirst);
}

int deinterlaceFieldPlane16sDriver(const PlaneImage<int16_t>* const planes[5], int /*planeCount*/,
                                   PlaneImage<int16_t>* out, int blockX, int blockY, int blockWidth, int blockHeight,
                                   int currentIsEven, int topFieldFirst, int radius, float strength,
                                   float spatialWeight, float balance) {
  auto kernel = [=](Fields<int16_t> f, PlaneImage<int16_t>* kept, PlaneImage<int16_t>* missing) {
    srDeinterlace5Plane16s(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], kept, missing, radius, 0, strength,
                           spatialWeight, balance);
  };
  return fieldblock::deinterlacePlanes<int16_t>(kernel, planes, out, blockX, blockY, blockWidth, blockHeight,
                                                currentIsEven, topFieldFirst);
}
