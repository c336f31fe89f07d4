/*
 * Exercises setup, cost reset, release and allocation failure of the candidate stores for
 * one-plane 8-bit and 16-bit pixels and for three-plane YCbCr. One template runs the same sequence
 * over both one-plane stores: init, inspect, dirty, reset, release, then init again with fewer
 * planes. The helpers read the plane records directly, so a test sees both the pixels and whether
 * a record was cleared. The failure test arms a switch in prim before each init and must disarm it
 * on both ways out.
 */
#include "families/video/candidate_store.h"

#include <gtest/gtest.h>

#include <functional>

#include "prim/core.h"

namespace {

template <class T>
bool allEqual(const PlaneImage<T>& p, T v) {
  // A plane without data counts as unequal, so a passing check also proves that the plane was
  // allocated.
  if (!p.data) return false;
  for (int y = 0; y < p.size.height; ++y)
    for (int x = 0; x < p.size.width; ++x)
      if (p.row(y)[x] != v) return false;
  return true;
}
template <class T>
bool empty(const PlaneImage<T>& p) {
  return !p.data && p.step == 0 && p.size.width == 0 && p.size.height == 0;
}
bool empty(const PlaneImage3<uint8_t>& p) {
  return !p.data[0] && !p.data[1] && !p.data[2] && p.step == 0 && p.size.width == 0;
}

// Store appears in no parameter, so callers must name it, while the other types are deduced. T has
// to be exactly the pixel type, because allEqual deduces it from the plane and from the value;
// hence the casts such as uint8_t(255) at the calls.
template <class Store, class Init, class Free, class T>
void checkOnePlaneStore(Init init, Free release, T resetValue) {
  Store s;
  // Width 9, height 5, origin (26, 27) and 3 slots; the last two flags ask for the aux cost planes
  // and the confidence plane.
  init(&s, 9, 5, 26, 27, 3, 1, 1);
  EXPECT_EQ(s.slotCount, 3);
  EXPECT_EQ(s.originX, 26);
  EXPECT_EQ(s.originY, 27);
  EXPECT_EQ(s.weightTableLength, 256);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(allEqual(s.slotCost[i], resetValue)) << i;
    EXPECT_TRUE(allEqual(s.slotAuxCost[i], resetValue)) << i;
    EXPECT_TRUE(allEqual(s.slotValue[i], T(0))) << i;
    EXPECT_EQ(s.slotValue[i].size.width, 9);
  }
  for (int i = 3; i < kCandidateSlots; ++i)
    EXPECT_TRUE(empty(s.slotCost[i]) && empty(s.slotValue[i]) && empty(s.slotAuxCost[i])) << i;
  for (const PlaneImage<float>* f : {&s.weightedSum, &s.weightSum, &s.floatWork1, &s.floatWork2})
    EXPECT_TRUE(f->data && f->size.height == 5);
  EXPECT_TRUE(s.mask.data && s.secondMask.data && s.confidence.data);
  // A reset restores the costs and keeps the values.
  s.slotCost[1].row(2)[4] = 3;
  s.slotAuxCost[2].row(0)[0] = 4;
  // 99 differs from the initial 0, so finding it after the reset shows that the values were left
  // alone.
  s.slotValue[0].row(1)[1] = 99;
  resetCandidateCosts(&s);
  EXPECT_TRUE(allEqual(s.slotCost[1], resetValue));
  EXPECT_TRUE(allEqual(s.slotAuxCost[2], resetValue));
  EXPECT_EQ(s.slotValue[0].row(1)[1], 99);
  release(&s);
  for (int i = 0; i < kCandidateSlots; ++i) EXPECT_TRUE(empty(s.slotCost[i]) && empty(s.slotValue[i]));
  EXPECT_TRUE(empty(s.weightedSum) && empty(s.mask) && empty(s.confidence));
  release(&s);  // a released store releases again without harm

  // Without aux costs and confidence those records stay empty.
  init(&s, 4, 4, 0, 0, 2, 0, 0);
  EXPECT_TRUE(empty(s.slotAuxCost[0]) && empty(s.confidence));
  EXPECT_TRUE(allEqual(s.slotCost[1], resetValue));
  release(&s);
}

TEST(CandidateStore, OnePlaneStoresStartEmptyAndReleaseEverySlot) {
  checkOnePlaneStore<CandidateStore8u>(initCandidateStore8u, freeCandidateStore8u, uint8_t(255));
  checkOnePlaneStore<CandidateStore16s>(initCandidateStore16s, freeCandidateStore16s, int16_t(32767));
}

TEST(CandidateStore, YCbCrStoreStartsEmptyAndReleasesEverySlot) {
  CandidateStoreYCbCr s;
  initCandidateStoreYCbCr(&s, 7, 6, 22, 22, 3, 1, 0);
  EXPECT_EQ(s.weightedSum.size.height, 6);
  // The three planes lie one below the other in a single block: plane 1 starts height x step bytes
  // after plane 0. The step counts bytes, hence the detour through char*.
  EXPECT_EQ(s.weightedSum.data[1], reinterpret_cast<float*>(reinterpret_cast<char*>(s.weightedSum.data[0]) +
                                                           6 * s.weightedSum.step));
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(allEqual(s.slotCost[i], uint8_t(255)));
    EXPECT_TRUE(allEqual(s.slotAuxCost[i], uint8_t(255)));
    for (int c = 0; c < 3; ++c) EXPECT_TRUE(allEqual(s.slotValue[i].plane(c), uint8_t(0)));
  }
  EXPECT_TRUE(empty(s.slotValue[3]) && empty(s.confidence));
  freeCandidateStoreYCbCr(&s);
  // weightedSum holds float planes, which the three-plane empty() does not accept, so its pointer
  // is tested directly.
  EXPECT_TRUE(empty(s.slotValue[0]) && empty(s.slotCost[2]) && !s.weightedSum.data[0]);

  // No slots: the work planes only.
  initCandidateStoreYCbCr(&s, 7, 6, 0, 0, 0, 1, 1);
  EXPECT_TRUE(empty(s.slotCost[0]) && s.confidence.data && s.weightSum.data);
  freeCandidateStoreYCbCr(&s);
}

TEST(CandidateStore, ZeroAreaAllocatesNothing) {
  CandidateStore8u a;
  initCandidateStore8u(&a, 0, 10, 0, 0, 4, 1, 1);
  // The record keeps the requested size although no memory stands behind it, so callers have to
  // test the pointer and not the height alone.
  EXPECT_EQ(a.slotCost[3].size.height, 10);
  EXPECT_FALSE(a.slotCost[3].data || a.weightSum.data || a.confidence.data);
  freeCandidateStore8u(&a);
  CandidateStoreYCbCr b;
  initCandidateStoreYCbCr(&b, 5, 0, 0, 0, 4, 1, 1);
  EXPECT_EQ(b.slotValue[2].size.width, 5);
  EXPECT_FALSE(b.slotValue[2].data[0] || b.weightedSum.data[0]);
  freeCandidateStoreYCbCr(&b);
}

TEST(CandidateStore, FailedConstructionLeavesNothingAllocated) {
  // Each allocation in turn fails; the store then holds no plane (the leak checker of the
  // sanitizer build sees the rest). 8-bit: 6 work planes, then cost, value and aux cost
  // per slot, then the confidence; the YCbCr store alike.
  const std::function<void(int)> runs[] = {
      [](int n) {
        CandidateStore8u s;
        // The first n allocations succeed and the next one throws.
        prim::setAllocationFailureAfter(n);
        try {
          initCandidateStore8u(&s, 8, 8, 0, 0, 3, 1, 1);
        } catch (const MemoryException&) {
          // Disarmed before anything else, so that the failure stays confined to the init call.
          prim::setAllocationFailure(false);
          EXPECT_TRUE(empty(s.slotCost[0]) && empty(s.slotValue[2]) && empty(s.weightedSum) && empty(s.mask)) << n;
          // Rethrown so that the loop below can count this run as a failure.
          throw;
        }
        prim::setAllocationFailure(false);
        freeCandidateStore8u(&s);
      },
      [](int n) {
        CandidateStoreYCbCr s;
        prim::setAllocationFailureAfter(n);
        try {
          initCandidateStoreYCbCr(&s, 8, 8, 0, 0, 3, 1, 1);
        } catch (const MemoryException&) {
          prim::setAllocationFailure(false);
          EXPECT_TRUE(empty(s.slotCost[0]) && empty(s.slotValue[2]) && !s.weightedSum.data[0]) << n;
          throw;
        }
        prim::setAllocationFailure(false);
        freeCandidateStoreYCbCr(&s);
      }};
  for (const auto& run : runs) {
    int failures = 0;
    for (int n = 0; n < 40; ++n) {
      try {
        run(n);
        // The first run that gets through ends the search; 40 is only an upper bound.
        break;
      } catch (const MemoryException&) {
        ++failures;
      }
    }
    // 6 + 9 + 1 = 16 allocations: n = 0 to 15 each throw and n = 16 succeeds. A plane added to the
    // stores changes this sum.
    EXPECT_EQ(failures, 6 + 3 * 3 + 1);
  }
}

}  // namespace
