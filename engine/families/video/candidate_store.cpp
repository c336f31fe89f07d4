// Construction and release of the candidate stores.
#include "families/video/candidate_store.h"

#include <limits>
#include <type_traits>

#include "foundation/plane_fill.h"

namespace {

// Takes the largest value of the cost type, 255 for uint8_t and 32767 for int16_t, so the
// empty-slot marker follows the store's own sample width.
template <class T>
constexpr T resetCost() {
  return std::numeric_limits<T>::max();
}

// Every plane record of a store, in release order (slot planes 11 down to 0).
template <class Store, class Fn>
void forEachRecordInReleaseOrder(Store* s, Fn fn) {
  // fn receives pointers to records of different types, so it has to be generic. A plane added to
  // the store must be listed here too, or release would leave it allocated.
  fn(&s->confidence);
  fn(&s->secondMask);
  fn(&s->mask);
  for (int i = kCandidateSlots - 1; i >= 0; --i) fn(&s->slotAuxCost[i]);
  for (int i = kCandidateSlots - 1; i >= 0; --i) fn(&s->slotValue[i]);
  for (int i = kCandidateSlots - 1; i >= 0; --i) fn(&s->slotCost[i]);
  fn(&s->floatWork2);
  fn(&s->floatWork1);
  fn(&s->weightSum);
  fn(&s->weightedSum);
}

// Handles three-plane records, where data is an array whose first pointer stands for the whole
// record.
template <class Rec>
void releaseIfHeld(Rec* rec) {
  if (rec->data[0]) releaseRecord(rec);
  *rec = Rec{};
}
// Overload resolution prefers this more specialised form for single planes, whose data is one
// pointer; data[0] would read a sample there instead of testing the pointer.
template <class T>
void releaseIfHeld(PlaneImage<T>* rec) {
  if (rec->data) freePlaneImage(rec);
  *rec = PlaneImage<T>{};
}

// Leaves every record empty, so a second call finds nothing to free. That happens when init fails
// inside a CandidateStoreHolder: init has already released the planes, and the holder's destructor
// releases again.
template <class Store>
void release(Store* s) {
  forEachRecordInReleaseOrder(s, [](auto* rec) { releaseIfHeld(rec); });
}

template <class Store>
void resetCosts(Store* s) {
  using Cost = std::remove_pointer_t<decltype(s->slotCost[0].data)>;
  for (int i = 0; i < s->slotCount; ++i) {
    setPlaneImage(resetCost<Cost>(), &s->slotCost[i]);
    // Without keepAuxCosts the aux records have no plane, so the flag gates this fill just as it
    // gates the allocation in init.
    if (s->keepAuxCosts) setPlaneImage(resetCost<Cost>(), &s->slotAuxCost[i]);
  }
}

void clearValue(PlaneImage3<uint8_t>* v) { setPlaneImage3<uint8_t>(0, v); }
template <class T>
void clearValue(PlaneImage<T>* v) {
  setPlaneImage<T>(0, v);
}

// Overwrites the record without looking at what it holds, so a store in use must be released first
// or its planes are lost.
template <class Store>
void init(Store* s, int width, int height, int originX, int originY, int slotCount, uint8_t keepAuxCosts,
          uint8_t keepConfidence) {
  *s = Store{};
  s->weightTableLength = kCandidateWeightTableLength;
  s->width = width;
  s->height = height;
  s->originX = originX;
  s->originY = originY;
  s->slotCount = slotCount;
  s->keepAuxCosts = keepAuxCosts;
  s->keepConfidence = keepConfidence;
  const int w = width, h = height;
  try {
    allocRecord(&s->weightedSum, w, h);
    allocPlaneImage(&s->weightSum, w, h);
    allocPlaneImage(&s->floatWork1, w, h);
    allocPlaneImage(&s->floatWork2, w, h);
    allocPlaneImage(&s->mask, w, h);
    allocPlaneImage(&s->secondMask, w, h);
    for (int i = 0; i < slotCount; ++i) {
      allocPlaneImage(&s->slotCost[i], w, h);
      allocRecord(&s->slotValue[i], w, h);
      // A slot that never receives a candidate still has a defined value.
      clearValue(&s->slotValue[i]);
      if (keepAuxCosts) allocPlaneImage(&s->slotAuxCost[i], w, h);
    }
    // Has to follow the loop: it fills the cost planes allocated there and reads slotCount and
    // keepAuxCosts from the store.
    resetCosts(s);
    if (keepConfidence) allocPlaneImage(&s->confidence, w, h);
  } catch (...) {
    // Records not reached yet are still null from the initial Store{}, so this works wherever the
    // allocation stopped.
    release(s);
    throw;
  }
}

}  // namespace

void initCandidateStore8u(CandidateStore8u* store, int width, int height, int originX, int originY, int slotCount,
                          uint8_t keepAuxCosts, uint8_t keepConfidence) {
  init(store, width, height, originX, originY, slotCount, keepAuxCosts, keepConfidence);
}
void freeCandidateStore8u(CandidateStore8u* store) { release(store); }
void initCandidateStore16s(CandidateStore16s* store, int width, int height, int originX, int originY, int slotCount,
                           uint8_t keepAuxCosts, uint8_t keepConfidence) {
  init(store, width, height, originX, originY, slotCount, keepAuxCosts, keepConfidence);
}
void freeCandidateStore16s(CandidateStore16s* store) { release(store); }
void initCandidateStoreYCbCr(CandidateStoreYCbCr* store, int width, int height, int originX, int originY,
                             int slotCount, uint8_t keepAuxCosts, uint8_t keepConfidence) {
  init(store, width, height, originX, originY, slotCount, keepAuxCosts, keepConfidence);
}
void freeCandidateStoreYCbCr(CandidateStoreYCbCr* store) { release(store); }

void resetCandidateCosts(CandidateStore8u* store) { resetCosts(store); }
void resetCandidateCosts(CandidateStore16s* store) { resetCosts(store); }
void resetCandidateCosts(CandidateStoreYCbCr* store) { resetCosts(store); }

