/*
 * Builds and tears down the candidate sets, with one body of code for the one-plane and
 * three-plane kinds. Set-up empties the set, stores the header and then allocates, in that order,
 * because the allocation reads its count and flags back from the header. Both the failure path and
 * the public free functions end in the same release routine.
 */
#include "video/sr_candidate_set.h"

#include <algorithm>
#include <iterator>
#include <type_traits>

#include "core/plane_fill.h"

namespace {

// The largest key of the sample type. Insertion needs a strictly smaller key, so a candidate whose
// own key equals it never enters an empty entry. Every type but uint8_t gets the 16-bit value.
template <class T>
constexpr T emptyKey() {
  return std::is_same_v<T, uint8_t> ? T(255) : T(32767);
}

template <class Set>
void storeHeader(Set* set, int width, int height, int roiX, int roiY, int count, int useSecondKey, int weightMapOn) {
  set->weightMapOn = weightMapOn ? 1 : 0;
  set->useSecondKey = useSecondKey ? 1 : 0;
  // A request for 20 entries is stored as 12 and one for -3 as 0, which keeps the loops over count
  // inside the fixed arrays.
  set->count = std::clamp(count, 0, kSrMaxCandidates);
  set->roiSize = {width, height};
  set->roiX = roiX;
  set->roiY = roiY;
  set->tableLength = 256;
  std::fill(std::begin(set->weightTable), std::end(set->weightTable), 0u);
}

// Allocates the planes both kinds of set share; values are allocated by the caller.
template <class Set, class T>
void allocCommon(Set* set, int w, int h) {
  allocRecord(&set->accum, w, h);
  allocPlaneImage(&set->weightSum, w, h);
  allocPlaneImage(&set->weightTmp, w, h);
  allocPlaneImage(&set->floatTmp, w, h);
  allocPlaneImage(&set->work, w, h);
  allocPlaneImage(&set->mask, w, h);
  for (int i = 0; i < set->count; ++i) {
    allocPlaneImage(&set->keys[i], w, h);
    // Without this fill the first insertion would compare against whatever the new plane happened
    // to hold.
    setPlaneImage(emptyKey<T>(), &set->keys[i]);
    allocRecord(&set->values[i], w, h);
    if (set->useSecondKey) {
      allocPlaneImage(&set->secondKeys[i], w, h);
      setPlaneImage(emptyKey<T>(), &set->secondKeys[i]);
    }
  }
  if (set->weightMapOn) allocPlaneImage(&set->weightMap, w, h);
}

// Walks all 12 slots whatever count says, so it also suits a set whose allocation stopped halfway.
template <class Set>
void releaseAll(Set* set) {
  freePlaneImage(&set->weightMap);
  freePlaneImage(&set->mask);
  freePlaneImage(&set->work);
  for (int i = kSrMaxCandidates - 1; i >= 0; --i) {
    freePlaneImage(&set->secondKeys[i]);
    releaseRecord(&set->values[i]);
    freePlaneImage(&set->keys[i]);
  }
  freePlaneImage(&set->floatTmp);
  freePlaneImage(&set->weightTmp);
  freePlaneImage(&set->weightSum);
  releaseRecord(&set->accum);
}

template <class Set, class T>
void init(Set* set, int width, int height, int roiX, int roiY, int count, int useSecondKey, int weightMapOn) {
  *set = Set{};
  storeHeader(set, width, height, roiX, roiY, count, useSecondKey, weightMapOn);
  try {
    // The set was emptied above, so after a throw releaseAll meets only planes taken here or empty
    // ones. The caller then receives the original exception.
    allocCommon<Set, T>(set, width, height);
  } catch (...) {
    releaseAll(set);
    throw;
  }
}

}  // namespace

template <class T>
void srCandidateSetInit(SrCandidateSet<T>* set, int width, int height, int roiX, int roiY, int count,
                        int useSecondKey, int weightMapOn) {
  // T appears in no parameter type of init, so it cannot be deduced and both template arguments
  // are spelled out.
  init<SrCandidateSet<T>, T>(set, width, height, roiX, roiY, count, useSecondKey, weightMapOn);
}
template <class T>
void srCandidateSet3Init(SrCandidateSet3<T>* set, int width, int height, int roiX, int roiY, int count,
                         int useSecondKey, int weightMapOn) {
  init<SrCandidateSet3<T>, T>(set, width, height, roiX, roiY, count, useSecondKey, weightMapOn);
}
template <class T>
void srCandidateSetFree(SrCandidateSet<T>* set) {
  releaseAll(set);
}
template <class T>
void srCandidateSet3Free(SrCandidateSet3<T>* set) {
  releaseAll(set);
}

// The template bodies live in this source file, so other sources can link only to the sample types
// instantiated below.
#define VL_CANDIDATE_SET(T)                                                                                       \
  template void srCandidateSetInit(SrCandidateSet<T>*, int, int, int, int, int, int, int);                       \
  template void srCandidateSet3Init(SrCandidateSet3<T>*, int, int, int, int, int, int, int);                     \
  template void srCandidateSetFree(SrCandidateSet<T>*);                                                          \
  template void srCandidateSet3Free(SrCandidateSet3<T>*);
VL_CANDIDATE_SET(uint8_t)
VL_CANDIDATE_SET(int16_t)
#undef VL_CANDIDATE_SET
