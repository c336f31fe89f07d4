// Frame slots of Y, U, V planes and field extraction.
#include "families/video/frame_ring.h"

#include <cstring>

#include "families/filters/yuv_planes.h"

// The vectors are sized from the capacity member, not the parameter, so capacity must stay
// declared before them. A negative capacity becomes 0, and then no slot is accepted.
FrameRing::FrameRing(int width_, int height_, int capacity_, int scanType_)
    : scanType(scanType_),
      capacity(capacity_ > 0 ? capacity_ : 0),
      width(width_),
      height(height_),
      halfWidth(width_ / 2),
      halfHeight(height_ / 2),
      slotsY_(static_cast<size_t>(capacity), nullptr),
      slotsU_(static_cast<size_t>(capacity), nullptr),
      slotsV_(static_cast<size_t>(capacity), nullptr) {}

FrameRing::~FrameRing() {
  for (auto* v : {&slotsY_, &slotsU_, &slotsV_})
    for (PlaneImage<uint8_t>*& p : *v) {
      if (p) freePlaneImage(p);
      delete p;
      p = nullptr;
    }
}

int FrameRing::storeFrame(int slot, const PlaneImage<Packed3<uint8_t>>* rgb) {
  if (slot < 0 || slot >= capacity || !rgb || !rgb->data) return 0;
  if (rgb->size.width != width || rgb->size.height != height) return 0;
  const size_t s = static_cast<size_t>(slot);
  // Testing the Y plane is enough, because the three pointers of a slot are set together.
  if (!slotsY_[s]) {
    // One plane a record; all three or none are kept.
    PlaneImage<uint8_t>* made[3] = {new PlaneImage<uint8_t>, new PlaneImage<uint8_t>, new PlaneImage<uint8_t>};
    // A failed allocation releases all three records, including those not reached yet, and the
    // slot stays empty because its pointers are set only after the last allocation.
    try {
      for (PlaneImage<uint8_t>* p : made) allocPlaneImage(p, width, height);
    } catch (...) {
      for (PlaneImage<uint8_t>* p : made) {
        freePlaneImage(p);
        delete p;
      }
      throw;
    }
    slotsY_[s] = made[0];
    slotsU_[s] = made[1];
    slotsV_[s] = made[2];
  }
  PlaneImage<uint8_t>* y = slotsY_[s];
  PlaneImage<uint8_t>* u = slotsU_[s];
  PlaneImage<uint8_t>* v = slotsV_[s];
  // The three planes have one size and so one step.
  PlaneImage3<uint8_t> view;
  // The view borrows the slot's planes for the conversion and owns nothing.
  view.data[0] = y->data;
  view.data[1] = u->data;
  view.data[2] = v->data;
  view.step = y->step;
  view.size = y->size;
  rgbToYuvPlanes8u(rgb, &view);
  return 1;
}

int FrameRing::extractField(const PlaneImage<uint8_t>* src, int field, PlaneImage<uint8_t>* dst) const {
  int rows = 0, first = 0, rowStride = 1;
  if (scanType == Progressive) {
    rows = height;
  } else if (scanType == TopFieldFirst || scanType == BottomFieldFirst) {
    if (field != 0 && field != 1) return 0;
    rows = halfHeight;
    rowStride = 2;
    // Top first: field 0 takes the even rows, field 1 the odd ones. Bottom first swaps them: field
    // 0 odd, field 1 even.
    const bool even = (scanType == TopFieldFirst) == (field == 0);
    first = even ? 0 : 1;
  } else {
    return 0;
  }
  // The last source row read: height 5, odd field, gives 2 rows from row 1, so 1 + 1 * 2 = 3 and
  // the source needs at least 4 rows. With no rows it is -1.
  const int lastRow = rows > 0 ? first + (rows - 1) * rowStride : -1;
  if (!src || src->size.width < width || src->size.height <= lastRow || (rows > 0 && width > 0 && !src->data))
    return 0;
  // Resizing waits until all checks have passed, which is what keeps dst unchanged on a 0 return.
  ensurePlaneImageSize(dst, width, rows);
  if (width <= 0) return 1;
  // Copied row by row, as the source skips rows in a field and the two steps may differ.
  for (int i = 0; i < rows; ++i) std::memcpy(dst->row(i), src->row(first + i * rowStride), static_cast<size_t>(width));
  return 1;
}
