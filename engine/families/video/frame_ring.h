// A fixed number of frame slots, each holding one frame as three 8-bit planes Y, U, V
// (analogue YUV with the colour differences centred on 128, see families/filters/yuv_planes.h),
// and the copy of whole planes or single fields out of them by the ring's scan type.
// The caller addresses the slots; the ring does not order them.
#pragma once
#include <cstdint>
#include <vector>

#include "foundation/plane_image.h"

class FrameRing {
 public:
  enum ScanType { Progressive = 0, TopFieldFirst = 1, BottomFieldFirst = 2 };

  FrameRing(int width, int height, int capacity, int scanType);
  ~FrameRing();
  FrameRing(const FrameRing&) = delete;
  FrameRing& operator=(const FrameRing&) = delete;

  // Converts a packed RGB frame (3 bytes a pixel) of the ring's size into the slot's
  // planes, allocating them on first use (MemoryException). 1, or 0 with nothing changed
  // for a frame of another size or a slot outside 0 .. capacity - 1.
  int storeFrame(int slot, const PlaneImage<Packed3<uint8_t>>* rgb);

  // Copies a plane of the ring's size into dst (made the needed size, reallocated when
  // its size differs). Progressive: the whole plane, field not looked at. Interlaced:
  // field 0 or 1 gives height / 2 rows, the even rows for (top first, field 0) and
  // (bottom first, field 1), else the odd rows. 1, or 0 with dst unchanged for another
  // scan type or field, or a source smaller than the rows it must give.
  int extractField(const PlaneImage<uint8_t>* src, int field, PlaneImage<uint8_t>* dst) const;

  // The slot's planes, null while the slot is empty (or for a slot outside the ring).
  const PlaneImage<uint8_t>* slotY(int slot) const { return at(slotsY_, slot); }
  const PlaneImage<uint8_t>* slotU(int slot) const { return at(slotsU_, slot); }
  const PlaneImage<uint8_t>* slotV(int slot) const { return at(slotsV_, slot); }

  const int scanType;
  const int capacity;
  const int width;
  const int height;
  const int halfWidth;
  const int halfHeight;  // the height of one field

 private:
  const PlaneImage<uint8_t>* at(const std::vector<PlaneImage<uint8_t>*>& v, int slot) const {
    return slot >= 0 && slot < capacity ? v[static_cast<size_t>(slot)] : nullptr;
  }
  std::vector<PlaneImage<uint8_t>*> slotsY_, slotsU_, slotsV_;
};
