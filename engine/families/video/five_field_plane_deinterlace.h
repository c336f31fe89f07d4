// Five-field deinterlacing of one plane: the missing lines of field t rebuilt from that
// field and the four fields before and after it (fields of five interlaced frames).
//
// Fields: current (t), past1..past4 (t-1..t-4), next1..next4 (t+1..t+4), all w x h.
// Fields t+-1 and t+-3 have the other parity (their row y lies on the missing line
// between current's rows y and y + 1); fields t+-2 and t+-4 have current's parity.
// Outputs: ownLines becomes a copy of current (resized to it); missingLines (w x h,
// the caller's) row y receives the line between current's rows y and y + 1.
//
// Per pixel of the fused region, the (w - 64) x (h - 64) rectangle at (32, 32), the
// kernel ranks candidates by a cost measured on 3 x 3 Gaussian guide planes: five
// edge-directed means inside the field (spatial, dx = -2..2) and 86 samples of the
// neighbouring fields along straight trajectories around one global motion (temporal);
// it keeps the candidateCount cheapest in a candidate store and fuses them with the line
// average, each weighted by a Gaussian of its raw difference (width noiseLevel), the line
// average by 255 x selfWeight (selfWeight in the 16-bit kernel). temporalBias (0..1)
// turns spatial candidates off at 0.95 and above, temporal ones at 0.05 and below, and
// makes the disfavoured kind dearer; the integer part of noiseLevel is added to every
// spatial cost. Spatial values are clamped into the range of the two field pixels above
// and below; temporal values are not.
//
// Returns 1 when done. Returns 0 with missingLines a copy of current as well when the
// fused region is under 2 x 2, candidateCount is outside 1..6, or a field or
// missingLines is not current's size. With noiseLevel below 0.50001 only the line
// average is made (rows 0..h-2). Outside the fused region missingLines keeps the line
// average; its last row is never written. With showConfidence set, both outputs show the
// store's confidence map (mean candidate weight) in the fused region. Allocation failure
// throws MemoryException after everything is released. Runs on the calling thread.
#pragma once
#include <cstdint>

#include "foundation/plane_image.h"

int srDeinterlace5Plane8u(const PlaneImage<uint8_t>* current, const PlaneImage<uint8_t>* past1,
                          const PlaneImage<uint8_t>* past2, const PlaneImage<uint8_t>* past3,
                          const PlaneImage<uint8_t>* past4, const PlaneImage<uint8_t>* next1,
                          const PlaneImage<uint8_t>* next2, const PlaneImage<uint8_t>* next3,
                          const PlaneImage<uint8_t>* next4, PlaneImage<uint8_t>* ownLines,
                          PlaneImage<uint8_t>* missingLines, int candidateCount, int showConfidence, float noiseLevel,
                          float selfWeight, float temporalBias);
int srDeinterlace5Plane16s(const PlaneImage<int16_t>* current, const PlaneImage<int16_t>* past1,
                           const PlaneImage<int16_t>* past2, const PlaneImage<int16_t>* past3,
                           const PlaneImage<int16_t>* past4, const PlaneImage<int16_t>* next1,
                           const PlaneImage<int16_t>* next2, const PlaneImage<int16_t>* next3,
                           const PlaneImage<int16_t>* next4, PlaneImage<int16_t>* ownLines,
                           PlaneImage<int16_t>* missingLines, int candidateCount, int showConfidence,
                           float noiseLevel, float selfWeight, float temporalBias);
