/*
 * Binds the shared deinterlacing body to the 8-bit and 16-bit block drivers and decides which
 * field of a frame is kept.
 */
#include "families/video/frame_deinterlace_node.h"

#include "families/video/field_block_drivers.h"

namespace dinode {

// With period 8 the quarters are 2 and 6, so remainders 0, 1, 2, 6 and 7 force flip to 1 and 3 to
// 5 use fieldFlip. A period below 1 counts as 1, which always forces it.
FieldChoice fieldChoice(int64_t index, int fieldPeriod, int fieldFlip, int fieldOrder) {
  const int64_t period = fieldPeriod < 1 ? 1 : fieldPeriod;
  const int64_t r = index % period;
  const int64_t q1 = period / 4, q3 = 3 * period / 4;
  const int flip = r <= q1 || r >= q3 ? 1 : fieldFlip;
  return {flip == 1 ? (fieldOrder == 0 ? 1 : 0) : fieldOrder, fieldOrder == 0 ? 1 : 0};
}

}  // namespace dinode

namespace {

// Left undefined, so an unsupported sample type fails to compile.
template <class T>
struct PlaneBlockDriver;
template <>
struct PlaneBlockDriver<uint8_t> {
  static constexpr auto run = deinterlaceFieldPlane8uDriver;
};
template <>
struct PlaneBlockDriver<int16_t> {
  static constexpr auto run = deinterlaceFieldPlane16sDriver;
};

}  // namespace

template <class T>
int CFrameDIP<T>::computeFrame() {
  return dinode::computeDeinterlaced<T>(
      *this, [](const PlaneImage<T>* const planes[5], PlaneImage<T>* out, int x, int y, int bw, int bh, int even,
                int tff, int radius, float strength, float spatialWeight, float balance) {
        PlaneBlockDriver<T>::run(planes, 5, out, x, y, bw, bh, even, tff, radius, strength, spatialWeight, balance);
      });
}

template class CFrameDIP<uint8_t>;
template class CFrameDIP<int16_t>;
