// Sorted insertion into ranked candidate lists and clamping of their values.
#include <algorithm>

#include "prim/compare.h"
#include "prim/copy.h"
#include "families/video/candidate_lists.h"
#include "families/video/value_planes.h"

namespace {

// Pixels whose mask is 0 keep their old sample in dst.
template <class T>
int copyWhere(IppiSize s, const PlaneImage<T>& src, const PlaneImage<T>& dst, const PlaneImage<uint8_t>& mask) {
  return prim::copyMasked(src.data, src.step, dst.data, dst.step, mask.data, mask.step, s);
}
// Using one mask for all planes keeps a candidate's samples together, so a pixel never mixes
// planes of two candidates.
template <class V>
int copyValueWhere(IppiSize s, const V& src, const V& dst, const PlaneImage<uint8_t>& mask) {
  int st = 0;
  for (int c = 0; c < planeCount(src); ++c) st = copyWhere(s, planeOf(src, c), planeOf(dst, c), mask);
  return st;
}

// Entries first .. last ranked by key; secondKeys null when no second key is kept.
template <class T, class V>
int insertRanked(IppiSize s, const PlaneImage<T>& key, PlaneImage<T>* keys, const V& value, V* values,
                 const PlaneImage<T>* secondKey, PlaneImage<T>* secondKeys, int first, int last,
                 const PlaneImage<uint8_t>& mask) {
  int st = 0;
  // The walk goes from the last entry up, so each entry moves down before the one above it
  // overwrites its place. For keys 10, 20, 30 and a new key 15: 15 replaces 30, then 20 moves to
  // the last place and 15 takes the middle, then 15 < 10 fails, leaving 10, 15, 20.
  for (int i = last; i >= first; --i) {
    // The mask sees entry i as it was before this insertion: the shift below and the
    // insert together move every larger entry one place down.
    st = prim::compare(key.data, key.step, keys[i].data, keys[i].step, mask.data, mask.step, s, prim::Cmp::kLess);
    // The last entry has no place below it inside the range, so it is simply overwritten and drops
    // out.
    if (i != last) {
      // The shift must come before the inserts below, which destroy entry i. The key, second key
      // and value move under the same mask and so stay matched.
      st = copyWhere(s, keys[i], keys[i + 1], mask);
      if (secondKeys) st = copyWhere(s, secondKeys[i], secondKeys[i + 1], mask);
      st = copyValueWhere(s, values[i], values[i + 1], mask);
    }
    // Overwriting the key here does not disturb the copies that follow, since the mask was already
    // computed from the old key.
    st = copyWhere(s, key, keys[i], mask);
    if (secondKeys) st = copyWhere(s, *secondKey, secondKeys[i], mask);
    st = copyValueWhere(s, value, values[i], mask);
  }
  return st;
}

// Keeps first .. last inside the set's entries (the lists have no more).
template <class Set>
bool entryRange(const Set* set, int* first, int* last) {
  const int n = std::min(set->slotCount, kCandidateSlots);
  if (n < 1) return false;
  *first = std::clamp(*first, 0, n - 1);
  *last = std::clamp(*last, 0, n - 1);
  // A range still inverted after clamping is refused, so the insertion and the clamp leave the
  // store unchanged.
  return *first <= *last;
}

// Only the slots first .. last take part, so an entry pushed out at last never reaches the next
// section. With keepAuxCosts set, secondKey has to be a valid plane, as insertRanked dereferences
// it.
template <class Set, class T, class V>
int insertIntoSet(Set* set, const PlaneImage<T>* key, const V* value, const PlaneImage<T>* secondKey, int first,
                  int last, const PlaneImage<uint8_t>& mask) {
  if (!entryRange(set, &first, &last)) return 0;
  const bool second = set->keepAuxCosts != 0;
  return insertRanked(set->size(), *key, set->slotCost, *value, set->slotValue, second ? secondKey : nullptr,
                      second ? set->slotAuxCost : nullptr, first, last, mask);
}

// Changes the slot values only; costs and ranking stay as they are.
template <class Set, class V>
void clampSet(Set* set, const V* lo, const V* hi, int first, int last) {
  if (!entryRange(set, &first, &last)) return;
  const IppiSize s = set->size();
  // The compare writes an 8-bit mask, and secondMask is 8-bit for both sample types, so one body
  // serves all stores.
  const auto& mask = set->secondMask;
  for (int i = first; i <= last; ++i) {
    const auto v = planeOf(set->slotValue[i], 0);
    // The upper bound goes first and the second compare sees its result. With lo 60, hi 50 and
    // value 55, the value becomes 50 and then 60.
    for (const V* bound : {hi, lo}) {
      const auto b = planeOf(*bound, 0);
      prim::compare(v.data, v.step, b.data, b.step, mask.data, mask.step, s,
                    bound == hi ? prim::Cmp::kGreater : prim::Cmp::kLess);
      // All planes of the bound are taken where luma is out of range, so the chroma comes from the
      // same source as the new luma.
      copyValueWhere(s, *bound, set->slotValue[i], mask);
    }
  }
}

}  // namespace

int insertSortedCandidates8u(const PlaneImage<uint8_t>* key, PlaneImage<uint8_t>* keyList,
                             const PlaneImage3<uint8_t>* value, PlaneImage3<uint8_t>* valueList, int n,
                             PlaneImage<uint8_t>* mask) {
  if (n < 1) return 0;
  // The key plane's size sets the area, so all lists and the mask must cover it. Nothing caps n
  // here: the caller's lists must hold n entries.
  return insertRanked<uint8_t>(key->size, *key, keyList, *value, valueList, nullptr, nullptr, 0, n - 1, *mask);
}
int insertSortedCandidates16s(const PlaneImage<int16_t>* key, PlaneImage<int16_t>* keyList,
                              const PlaneImage3<int16_t>* value, PlaneImage3<int16_t>* valueList, int n,
                              PlaneImage<uint8_t>* mask) {
  if (n < 1) return 0;
  return insertRanked<int16_t>(key->size, *key, keyList, *value, valueList, nullptr, nullptr, 0, n - 1, *mask);
}

int srCandidateInsert8u(CandidateStore8u* set, const PlaneImage<uint8_t>* key, const PlaneImage<uint8_t>* value,
                        const PlaneImage<uint8_t>* secondKey, int first, int last) {
  // In an 8-bit store the mask plane has 8-bit samples and can take the compare result directly.
  return insertIntoSet(set, key, value, secondKey, first, last, set->mask);
}
int srCandidateInsert16s(CandidateStore16s* set, const PlaneImage<int16_t>* key,
                         const PlaneImage<int16_t>* value, const PlaneImage<int16_t>* secondKey, int first, int last) {
  // The mask plane of this store holds 16-bit samples, as the blend uses it for costs, so the
  // 8-bit secondMask takes the compare result.
  return insertIntoSet(set, key, value, secondKey, first, last, set->secondMask);
}
int srCandidateInsert3x8u(CandidateStoreYCbCr* set, const PlaneImage<uint8_t>* key,
                          const PlaneImage3<uint8_t>* value, const PlaneImage<uint8_t>* secondKey, int first,
                          int last) {
  return insertIntoSet(set, key, value, secondKey, first, last, set->mask);
}
int srCandidateInsert3x16s(CandidateStoreYCbCr16s* set, const PlaneImage<int16_t>* key,
                           const PlaneImage3<int16_t>* value, const PlaneImage<int16_t>* secondKey, int first,
                           int last) {
  // As in the one-plane 16-bit store, the compare result needs the 8-bit secondMask.
  return insertIntoSet(set, key, value, secondKey, first, last, set->secondMask);
}

void srCandidateClamp8u(CandidateStore8u* set, const PlaneImage<uint8_t>* lo, const PlaneImage<uint8_t>* hi,
                        int first, int last) {
  clampSet(set, lo, hi, first, last);
}
void srCandidateClamp16s(CandidateStore16s* set, const PlaneImage<int16_t>* lo, const PlaneImage<int16_t>* hi,
                         int first, int last) {
  clampSet(set, lo, hi, first, last);
}
void srCandidateClamp3x8u(CandidateStoreYCbCr* set, const PlaneImage3<uint8_t>* lo,
                          const PlaneImage3<uint8_t>* hi, int first, int last) {
  // Chroma is never tested itself: a pixel with luma in range keeps its chroma even where that
  // lies outside the bounds' chroma.
  clampSet(set, lo, hi, first, last);
}
void srCandidateClamp3x16s(CandidateStoreYCbCr16s* set, const PlaneImage3<int16_t>* lo,
                           const PlaneImage3<int16_t>* hi, int first, int last) {
  clampSet(set, lo, hi, first, last);
}
