// Candidate stores of the multi-frame video kernels: per pixel of a working rectangle, up
// to 12 candidate slots kept as whole planes (slot i's cost, value and optional aux cost
// at every pixel), plus the float planes of the weighted fusion and the mask planes of
// the insertion and clamping operations. A slot whose cost holds the reset value (255;
// 32767 in the 16-bit store) holds no candidate.
//
//   CandidateStore8u / CandidateStore16s   one-plane values (8-bit / 16-bit signed costs,
//                                          values, aux costs, mask plane and confidence)
//   CandidateStoreYCbCr                    three-plane 8-bit Y, Cb, Cr values
//
// init*: fills every field of a fresh record. Slots 0 .. slotCount - 1 get a cost plane
// and (with keepAuxCosts) an aux-cost plane set to the reset value, and a value plane
// set to 0; slots slotCount .. 11 stay empty records. Every record gets the working size,
// but with a zero width or height nothing is allocated (data null). The caller keeps
// 0 <= slotCount <= 12 (not checked). When memory runs out, the planes allocated so far
// are released and MemoryException is thrown: nothing is left for the caller to free.
// free*: releases every plane of all 12 slots whatever slotCount is, zeroing each
// record; records without a plane are passed over. Never fails.
#pragma once
#include <cstdint>

#include "foundation/plane_image.h"

constexpr int kCandidateSlots = 12;
constexpr int kCandidateWeightTableLength = 256;

// Cost, mask and confidence planes hold Cost samples; Value is the slot value record and
// Sums the record of the weighted sums (one float plane, or three for YCbCr values).
template <class Cost, class Value, class Sums>
struct CandidateStoreRecord {
  uint8_t keepConfidence = 0;
  uint8_t keepAuxCosts = 0;
  int32_t slotCount = 0;
  int32_t width = 0, height = 0;
  int32_t originX = 0, originY = 0;
  int32_t weightTableLength = 0;
  int32_t weightTable[kCandidateWeightTableLength] = {};
  Sums weightedSum;                // sum of weight x value during a fusion
  PlaneImage<float> weightSum;
  PlaneImage<float> floatWork1;    // weight of the slot being added; then 1 / weight sum
  PlaneImage<float> floatWork2;    // value of the slot being added, as float (16-bit fusion)
  PlaneImage<Cost> slotCost[kCandidateSlots];
  Value slotValue[kCandidateSlots];
  PlaneImage<Cost> slotAuxCost[kCandidateSlots];
  PlaneImage<Cost> mask;           // insertion masks; the fusion's per-slot reduced costs
  PlaneImage<uint8_t> secondMask;  // clamping masks
  PlaneImage<Cost> confidence;

  IppiSize size() const { return {width, height}; }
};

using CandidateStore8u = CandidateStoreRecord<uint8_t, PlaneImage<uint8_t>, PlaneImage<float>>;
using CandidateStore16s = CandidateStoreRecord<int16_t, PlaneImage<int16_t>, PlaneImage<float>>;
using CandidateStoreYCbCr = CandidateStoreRecord<uint8_t, PlaneImage3<uint8_t>, PlaneImage3<float>>;

void initCandidateStore8u(CandidateStore8u* store, int width, int height, int originX, int originY, int slotCount,
                          uint8_t keepAuxCosts, uint8_t keepConfidence);
void freeCandidateStore8u(CandidateStore8u* store);
void initCandidateStore16s(CandidateStore16s* store, int width, int height, int originX, int originY, int slotCount,
                           uint8_t keepAuxCosts, uint8_t keepConfidence);
void freeCandidateStore16s(CandidateStore16s* store);
void initCandidateStoreYCbCr(CandidateStoreYCbCr* store, int width, int height, int originX, int originY,
                             int slotCount, uint8_t keepAuxCosts, uint8_t keepConfidence);
void freeCandidateStoreYCbCr(CandidateStoreYCbCr* store);

// Sets the cost plane and (with keepAuxCosts) the aux-cost plane of slots
// 0 .. slotCount - 1 back to the reset value; values are kept.
void resetCandidateCosts(CandidateStore8u* store);
void resetCandidateCosts(CandidateStore16s* store);
void resetCandidateCosts(CandidateStoreYCbCr* store);

inline void freeCandidateStore(CandidateStore8u* store) { freeCandidateStore8u(store); }
inline void freeCandidateStore(CandidateStore16s* store) { freeCandidateStore16s(store); }
inline void freeCandidateStore(CandidateStoreYCbCr* store) { freeCandidateStoreYCbCr(store); }

// Owns a constructed store and releases it on every way out of the kernel's scope.
template <class Store>
class CandidateStoreHolder {
 public:
  CandidateStoreHolder() = default;
  CandidateStoreHolder(const CandidateStoreHolder&) = delete;
  CandidateStoreHolder& operator=(const CandidateStoreHolder&) = delete;
  ~CandidateStoreHolder() { freeCandidateStore(&store_); }
  Store* get() { return &store_; }
  Store* operator->() { return &store_; }

 private:
  Store store_;
};
