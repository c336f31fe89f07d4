// What the multi-frame 2x kernels share: the candidate offset tables of the four phases,
// the per-phase settings derived from the caller's floats, the gradient map of the
// centre frame and the gradient discount of the half-pixel phases.
//
// Phases are indexed 0 .. 3 in the order (0,0), (1,0), (0,1), (1,1).
//
// Spatial pairs: for phase (dx, dy) and offset (A, B) the candidate is the rounded mean
// of the centre frame at q + (A, B) and at q + (dx - A, dy - B), point-symmetric about
// the phase position q + (dx/2, dy/2).
//
// Temporal pairs at frame distance d: per axis an offset list, the integer list I_d for
// an axis whose phase offset is 0, the half list H_d (symmetric about 1/2) for 1. The
// list set depends on the global motion: still (no motion), slow, fast (a component
// above 2); the fast set has no distance 4.
//
// The four phases of a kernel share only what they read (the frames and the gradient
// map), so runPhases runs them side by side, one task each, every plane step of a phase
// on the thread that runs it: the steps are small and many, and a team each would only
// wait on the cores. Inside a caller's parallel work (one block a task) they run in turn.
#pragma once
#include <cstdint>
#include <vector>

#include "foundation/parallel.h"
#include "foundation/plane_image.h"
#include "foundation/thread_count.h"

namespace zoomcand {

constexpr int kPhase[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
constexpr float kPhaseOn = 0.51f;  // a phase is fused from this noise level on (float compare)

template <class Phase>
void runPhases(const Phase& phase) {
  vl::parallelFor(4, 1, [&phase](long p0, long p1) {
    const CallingThreadOnly oneThread;
    for (long p = p0; p < p1; ++p) phase(static_cast<int>(p));
  });
}

struct Offset {
  int x, y;
};
const std::vector<Offset>& spatialPairs(int phase);

enum class MotionSet { kStill, kSlow, kFast };
MotionSet motionSet(int vx, int vy);
// Offsets of one axis at distance d (1 .. 4) for an axis phase offset of 0 or 1; empty
// when the distance gives no candidates.
const std::vector<int>& temporalOffsets(MotionSet set, int d, int axisPhase);

// Per-phase settings. Gains and the chroma byte are 1/64 units, saturated to 0 .. 255;
// a gain is applied only above 64.
struct PhaseSettings {
  bool on = false;        // noiseLevel >= 0.51
  bool spatial = false;   // temporalBias < 0.95 (in double precision)
  bool temporal = false;  // temporalBias > 0.05 (in double precision)
  int gainS = 64;         // trunc(128 bias) when bias > 0.5
  int gainT = 64;         // trunc(128 (1 - bias)) when bias <= 0.5
  int chroma = 0;         // trunc(64 chromaWeight)
};
PhaseSettings phaseSettings(float noiseLevel, float temporalBias, float chromaWeight = 0.0f);

// The smallest self weight handed to a fusion: where every candidate weighs nothing the
// result is then the first estimate instead of a division by zero.
float fusionSelfWeight(float selfWeight);

// Gradient map of `size` at (x0, y0) of the centre plane c into g: mean (ties to even) of
// |c(x, y) - c(x + 1, y)| and |c(x, y) - c(x, y + 1)|, then the nine-tap Gaussian with
// sigma 1.2 (scratch: a plane of `size`).
void gradientMap(const PlaneImage<uint8_t>* c, int x0, int y0, PlaneImage<uint8_t>* g, PlaneImage<uint8_t>* scratch);
void gradientMap(const PlaneImage<int16_t>* c, int x0, int y0, PlaneImage<int16_t>* g, PlaneImage<int16_t>* scratch);

// Cost discount of a half-pixel phase with noise level h: d = min(round(max(0, g - t1) /
// 4), t2) with t1 = trunc(h), t2 = trunc(2h) (ties to even, settings saturated to the
// sample range), over g's size.
void gradientDiscount(const PlaneImage<uint8_t>* g, float h, PlaneImage<uint8_t>* d);
void gradientDiscount(const PlaneImage<int16_t>* g, float h, PlaneImage<int16_t>* d);

// Whether frames[0 .. n - 1] all have the size of frames[0] (n >= 1).
template <class Rec>
bool frameSizesAgree(const Rec* frames, int n) {
  for (int k = 1; k < n; ++k)
    if (frames[k].size.width != frames[0].size.width || frames[k].size.height != frames[0].size.height) return false;
  return true;
}

// An integer setting taken to the sample type, saturating.
template <class T>
T saturatedSetting(double v);

}  // namespace zoomcand
