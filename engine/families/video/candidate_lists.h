// Operations on the ranked candidate lists of the candidate stores (families/video/candidate_store.h):
// sorted insertion (masked replace), clamping into a range, and the cost-weighted blend.
//
// At every pixel the costs of slots 0 .. n - 1 ascend (slot 0 is the lowest cost); a slot
// that never received a candidate holds the reset cost, 255 (8-bit) or 32767 (16-bit).
// Every plane of a store has the store's size; the blends write the area of that size at
// (originX, originY) of the caller's output. Roles of the store's fields here: slotCost
// (keys), slotAuxCost (second keys, with keepAuxCosts), slotValue, mask (the 8-bit
// stores' insertion mask; the blends' per-slot costs), secondMask (8-bit mask of the
// 16-bit insertion and of the clamps), weightedSum, weightSum, floatWork1 and floatWork2
// (blend sums and scratch), confidence (the blends' weight map, with keepConfidence).
// Slot ranges are kept inside 0 .. slotCount - 1.
#pragma once
#include <cstdint>

#include "foundation/plane_image.h"
#include "families/video/candidate_store.h"

// Three-plane 16-bit store (planes allocated by the caller).
using CandidateStoreYCbCr16s = CandidateStoreRecord<int16_t, PlaneImage3<int16_t>, PlaneImage3<float>>;

// Sorted insertion into the caller's lists keyList[0 .. n - 1] / valueList over the area
// of key: the candidate enters where its key is strictly below a slot's, larger entries
// move down one place and the last drops out; equal keys stay ahead. mask is an 8-bit
// work plane. n below 1 does nothing. Returns the last primitive status.
int insertSortedCandidates8u(const PlaneImage<uint8_t>* key, PlaneImage<uint8_t>* keyList,
                             const PlaneImage3<uint8_t>* value, PlaneImage3<uint8_t>* valueList, int n,
                             PlaneImage<uint8_t>* mask);
int insertSortedCandidates16s(const PlaneImage<int16_t>* key, PlaneImage<int16_t>* keyList,
                              const PlaneImage3<int16_t>* value, PlaneImage3<int16_t>* valueList, int n,
                              PlaneImage<uint8_t>* mask);

// Sorted insertion into slots first .. last of a store (independently ranked sections),
// with the second key when the store keeps aux costs.
int srCandidateInsert8u(CandidateStore8u* set, const PlaneImage<uint8_t>* key, const PlaneImage<uint8_t>* value,
                        const PlaneImage<uint8_t>* secondKey, int first, int last);
int srCandidateInsert16s(CandidateStore16s* set, const PlaneImage<int16_t>* key, const PlaneImage<int16_t>* value,
                         const PlaneImage<int16_t>* secondKey, int first, int last);
int srCandidateInsert3x8u(CandidateStoreYCbCr* set, const PlaneImage<uint8_t>* key, const PlaneImage3<uint8_t>* value,
                          const PlaneImage<uint8_t>* secondKey, int first, int last);
int srCandidateInsert3x16s(CandidateStoreYCbCr16s* set, const PlaneImage<int16_t>* key,
                           const PlaneImage3<int16_t>* value, const PlaneImage<int16_t>* secondKey, int first,
                           int last);

// Slot values first .. last := min(value, hi), then max(., lo), so lo wins where lo > hi.
// The three-plane members compare luma only and copy all three planes of the bound.
void srCandidateClamp8u(CandidateStore8u* set, const PlaneImage<uint8_t>* lo, const PlaneImage<uint8_t>* hi, int first,
                        int last);
void srCandidateClamp16s(CandidateStore16s* set, const PlaneImage<int16_t>* lo, const PlaneImage<int16_t>* hi,
                         int first, int last);
void srCandidateClamp3x8u(CandidateStoreYCbCr* set, const PlaneImage3<uint8_t>* lo, const PlaneImage3<uint8_t>* hi,
                          int first, int last);
void srCandidateClamp3x16s(CandidateStoreYCbCr16s* set, const PlaneImage3<int16_t>* lo, const PlaneImage3<int16_t>* hi,
                           int first, int last);

// Cost-weighted blend of the area of out: out := (r x out + sum of w(i) x value[i]) /
// (r + sum of w(i)) over slots first .. last, rounded to nearest (ties to even) and
// saturated. The cost of slot i is its aux cost (with keepAuxCosts) or cost, less `key`
// (saturated at 0) when a key plane is given.
//   8-bit:  w = weightTable[cost], weightTable[t] = low byte of trunc(255 exp(-(t / sigma)^2)),
//           weightTable[255] = 0 (empty slots weigh nothing); r = 255 refWeight;
//           confidence = (weight sum - r) / slotCount (mean slot weight, 0 .. 255).
//   16-bit: w = exp(-(cost / sigma)^2) interpolated linearly between 13 levels; r =
//           refWeight; srCandidateBlend16s floors the cost at 1, srCandidateBlend3x16s at
//           0 (only with a key plane); confidence = (weight sum - r) x 32767 / slotCount,
//           negatives 0.
// A store without slots leaves out unchanged. Returns the last primitive status.
int srCandidateBlend8u(CandidateStore8u* set, PlaneImage<uint8_t>* out, const PlaneImage<uint8_t>* key, int first,
                       int last, float sigma, float refWeight);
int srCandidateBlend3x8u(CandidateStoreYCbCr* set, PlaneImage3<uint8_t>* out, const PlaneImage<uint8_t>* key, int first,
                         int last, float sigma, float refWeight);
int srCandidateBlend16s(CandidateStore16s* set, PlaneImage<int16_t>* out, const PlaneImage<int16_t>* key, int first,
                        int last, float sigma, float refWeight);
int srCandidateBlend3x16s(CandidateStoreYCbCr16s* set, PlaneImage3<int16_t>* out, const PlaneImage<int16_t>* key,
                          int first, int last, float sigma, float refWeight);
