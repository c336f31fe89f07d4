// Per-pixel ranked candidate lists of the multi-frame kernels and the operations on them:
// sorted insertion (masked replace), clamping into a range, and the cost-weighted blend.
//
// A ranked list is n key planes with n parallel value planes; at every pixel the keys of
// entries 0 .. n - 1 ascend (entry 0 is the lowest cost). An entry that never received a
// candidate holds the empty key, 255 (8-bit) or 32767 (16-bit). A set holds up to 12
// entries; every plane of a set has the size roiSize, and the blends write the area of
// roiSize at (roiX, roiY) of the caller's output.
#pragma once
#include <cstdint>

#include "core/plane_image.h"

constexpr int kSrMaxCandidates = 12;

// One-plane values (T = uint8_t or int16_t).
template <class T>
struct SrCandidateSet {
  uint8_t weightMapOn = 0;
  uint8_t useSecondKey = 0;
  int32_t count = 0;  // entries in use, 1 .. 12
  IppiSize roiSize = {0, 0};
  int32_t roiX = 0, roiY = 0;
  int32_t tableLength = 0;  // 256
  uint32_t weightTable[256] = {};
  PlaneImage<float> accum, weightSum, weightTmp, floatTmp;
  PlaneImage<T> keys[kSrMaxCandidates], values[kSrMaxCandidates], secondKeys[kSrMaxCandidates];
  PlaneImage<T> work;
  PlaneImage<uint8_t> mask;
  PlaneImage<T> weightMap;
};

// Three-plane (YCbCr) values; keys, work and weight map have the sample type.
template <class T>
struct SrCandidateSet3 {
  uint8_t weightMapOn = 0;
  uint8_t useSecondKey = 0;
  int32_t count = 0;
  IppiSize roiSize = {0, 0};
  int32_t roiX = 0, roiY = 0;
  int32_t tableLength = 0;
  uint32_t weightTable[256] = {};
  PlaneImage3<float> accum;
  PlaneImage<float> weightSum, weightTmp, floatTmp;
  PlaneImage<T> keys[kSrMaxCandidates];
  PlaneImage3<T> values[kSrMaxCandidates];
  PlaneImage<T> secondKeys[kSrMaxCandidates];
  PlaneImage<T> work;
  PlaneImage<uint8_t> mask;
  PlaneImage<T> weightMap;
};

// Set-up: clears the set, stores the header (count limited to 0 .. 12, tableLength 256)
// and allocates every plane of width x height: the float planes, work, mask, for each of
// the first count entries a key plane filled with the empty key, a value (not
// initialised) and, with useSecondKey, a second key filled like the keys; with
// weightMapOn a weight map. A failed allocation releases what was taken and throws
// MemoryException.
template <class T>
void srCandidateSetInit(SrCandidateSet<T>* set, int width, int height, int roiX, int roiY, int count,
                        int useSecondKey, int weightMapOn);
template <class T>
void srCandidateSet3Init(SrCandidateSet3<T>* set, int width, int height, int roiX, int roiY, int count,
                         int useSecondKey, int weightMapOn);
// Releases every plane of the set (planes never allocated are skipped), zeroing them.
template <class T>
void srCandidateSetFree(SrCandidateSet<T>* set);
template <class T>
void srCandidateSet3Free(SrCandidateSet3<T>* set);

// Sorted insertion into the caller's lists keyList[0 .. n - 1] / valueList over the area
// of key: the candidate enters where its key is strictly below an entry's, larger
// entries move down one place and the last drops out; equal keys stay ahead. mask is an
// 8-bit work plane. n below 1 does nothing. Returns the last primitive status.
int insertSortedCandidates8u(const PlaneImage<uint8_t>* key, PlaneImage<uint8_t>* keyList,
                             const PlaneImage3<uint8_t>* value, PlaneImage3<uint8_t>* valueList, int n,
                             PlaneImage<uint8_t>* mask);
int insertSortedCandidates16s(const PlaneImage<int16_t>* key, PlaneImage<int16_t>* keyList,
                              const PlaneImage3<int16_t>* value, PlaneImage3<int16_t>* valueList, int n,
                              PlaneImage<uint8_t>* mask);

// Sorted insertion into entries first .. last of a set (independently ranked sections;
// both kept inside 0 .. count - 1), with the second key when the set keeps one. The
// 8-bit members use the set's work plane as mask, the 16-bit ones its mask plane.
int srCandidateInsert8u(SrCandidateSet<uint8_t>* set, const PlaneImage<uint8_t>* key, const PlaneImage<uint8_t>* value,
                        const PlaneImage<uint8_t>* secondKey, int first, int last);
int srCandidateInsert16s(SrCandidateSet<int16_t>* set, const PlaneImage<int16_t>* key,
                         const PlaneImage<int16_t>* value, const PlaneImage<int16_t>* secondKey, int first, int last);
int srCandidateInsert3x8u(SrCandidateSet3<uint8_t>* set, const PlaneImage<uint8_t>* key,
                          const PlaneImage3<uint8_t>* value, const PlaneImage<uint8_t>* secondKey, int first,
                          int last);
int srCandidateInsert3x16s(SrCandidateSet3<int16_t>* set, const PlaneImage<int16_t>* key,
                           const PlaneImage3<int16_t>* value, const PlaneImage<int16_t>* secondKey, int first,
                           int last);

// values[i] of entries first .. last (clamped into 0 .. count - 1) := min(values[i], hi),
// then max(., lo), so lo wins where lo > hi. The three-plane members compare luma only
// and copy all three planes of the bound.
void srCandidateClamp8u(SrCandidateSet<uint8_t>* set, const PlaneImage<uint8_t>* lo, const PlaneImage<uint8_t>* hi,
                        int first, int last);
void srCandidateClamp16s(SrCandidateSet<int16_t>* set, const PlaneImage<int16_t>* lo, const PlaneImage<int16_t>* hi,
                         int first, int last);
void srCandidateClamp3x8u(SrCandidateSet3<uint8_t>* set, const PlaneImage3<uint8_t>* lo,
                          const PlaneImage3<uint8_t>* hi, int first, int last);
void srCandidateClamp3x16s(SrCandidateSet3<int16_t>* set, const PlaneImage3<int16_t>* lo,
                           const PlaneImage3<int16_t>* hi, int first, int last);

// Cost-weighted blend of the area of out at (roiX, roiY): out := (refWeight' x out +
// sum of weight(i) x values[i]) / (refWeight' + sum of weight(i)) over entries first ..
// last (clamped into 0 .. count - 1), rounded to nearest (ties to even) and saturated.
// The cost of entry i is its second key (when kept) or key, less `key` (saturated at 0)
// when a key plane is given.
//   8-bit:  weight = weightTable[cost], weightTable[t] = low byte of
//           trunc(255 exp(-(t / sigma)^2)), weightTable[255] = 0; refWeight' = 255 refWeight;
//           weightMap = mean slot weight (sum - 255 refWeight) / count.
//   16-bit: weight = piecewise-linear curve of exp(-(d / sigma)^2) over 13 levels;
//           refWeight' = refWeight; srCandidateBlend16s floors the cost at 1;
//           weightMap = (sum - refWeight) x 32767 / count, negatives 0.
// A set with count 0 leaves out unchanged. Returns the last primitive status.
int srCandidateBlend8u(SrCandidateSet<uint8_t>* set, PlaneImage<uint8_t>* out, const PlaneImage<uint8_t>* key,
                       int first, int last, float sigma, float refWeight);
int srCandidateBlend3x8u(SrCandidateSet3<uint8_t>* set, PlaneImage3<uint8_t>* out, const PlaneImage<uint8_t>* key,
                         int first, int last, float sigma, float refWeight);
int srCandidateBlend16s(SrCandidateSet<int16_t>* set, PlaneImage<int16_t>* out, const PlaneImage<int16_t>* key,
                        int first, int last, float sigma, float refWeight);
int srCandidateBlend3x16s(SrCandidateSet3<int16_t>* set, PlaneImage3<int16_t>* out, const PlaneImage<int16_t>* key,
                          int first, int last, float sigma, float refWeight);
