// Direct five-field deinterlacing of YCbCr fields: from the current field F0, the fields
// one and two field times before it (F1, F2) and after it (F3, F4), the missing-line
// output (the lines between F0's lines) and the existing-line output (F0's own lines).
// F2 and F4 have F0's parity; F1 and F3 the other one, their line y lying half a line
// below F0's line y. Every candidate enters one weighted fusion directly (no ranked
// candidate lists); motion is one global velocity found on blurred luma.
//
// sr_DI5YFieldYCbCr (8-bit samples) and sr_DI5YFieldYCbCr_16s (16-bit, 0..32767; noise
// settings in sample units) take five W x H fields and two W x H outputs and return 1
// when the outputs were computed. They return 0 after copying F0 into both outputs
// (each resized to F0) when W < 42 or H < 30 or when a field or an output is not F0's
// size. Otherwise:
//   - missing lines O := the vertical half-pixel interpolation of F0 (halfPelShift phase
//     (0, 1); its outer three rows and columns keep what the caller put there);
//   - with both noise settings below 0.6 the existing-line output becomes a copy of F0
//     and the kernel returns 1;
//   - inside the rectangle R = (20, 14) .. (W - 21, H - 15) O becomes the fusion of O
//     (weight 255 x selfWeightMissing, or 32767 x in the 16-bit twin) with 35
//     motion-compensated pairs of F1/F3 or F2/F4, each weighted by a Gaussian of its cost
//     (width noiseMissing);
//   - the existing-line output becomes a copy of F0 and, when noiseExisting is at least
//     0.9, its R is the fusion of F0 (weight 255 x selfWeightExisting) with 21 pairs;
//   - with showConfidence set, plane 2 (Cr) of both outputs inside R shows the missing
//     lines' confidence: 255 (32767) x weight sum / (6 x O's own weight).
// The trailing int has no effect. Allocation failure throws MemoryException after the
// work planes are released. Runs on the calling thread; calls on distinct records may
// run concurrently.
#pragma once
#include <cstdint>

#include "foundation/plane_image.h"

int sr_DI5YFieldYCbCr(const PlaneImage3<uint8_t>* F0, const PlaneImage3<uint8_t>* F1,
                      const PlaneImage3<uint8_t>* F2, const PlaneImage3<uint8_t>* F3,
                      const PlaneImage3<uint8_t>* F4, PlaneImage3<uint8_t>* existingOut, float noiseExisting,
                      float noiseMissing, float selfWeightExisting, float selfWeightMissing,
                      PlaneImage3<uint8_t>* missingOut, int showConfidence, int unused);
int sr_DI5YFieldYCbCr_16s(const PlaneImage3<int16_t>* F0, const PlaneImage3<int16_t>* F1,
                          const PlaneImage3<int16_t>* F2, const PlaneImage3<int16_t>* F3,
                          const PlaneImage3<int16_t>* F4, PlaneImage3<int16_t>* existingOut, float noiseExisting,
                          float noiseMissing, float selfWeightExisting, float selfWeightMissing,
                          PlaneImage3<int16_t>* missingOut, int showConfidence, int unused);

// Candidate pair of the existing lines: with A' = A at (x0 - dx, y0 + dyA) and B' = B at
// (x0 + dx, y0 + dyB): cost = mean(|B'.Y - R|, |A'.Y - R|) with R the reference's Y at
// (x0, y0); prediction plane c = mean(B'.c, A'.c). Means round to nearest, ties to even.
// The region is the cost plane's size. Returns 0.
int fieldPairCandidate8u(const PlaneImage3<uint8_t>* R, const PlaneImage3<uint8_t>* A,
                         const PlaneImage3<uint8_t>* B, int x0, int y0, int dx, int dyA, int dyB,
                         PlaneImage<uint8_t>* cost, PlaneImage3<uint8_t>* prediction);
int fieldPairCandidate16s(const PlaneImage3<int16_t>* R, const PlaneImage3<int16_t>* A,
                          const PlaneImage3<int16_t>* B, int x0, int y0, int dx, int dyA, int dyB,
                          PlaneImage<int16_t>* cost, PlaneImage3<int16_t>* prediction);

// Candidate pair of the missing lines, with the same displacements: A1, B1 and R are
// blurred luma planes, A0 and B0 the fields: referenceCost = sat(|B1' - R| + |A1' - R|);
// cost = |B0'.Y - A0'.Y|; prediction plane c = mean(B0'.c, A0'.c). Returns 0.
int fieldPairConsistency8u(const PlaneImage3<uint8_t>* A0, const PlaneImage3<uint8_t>* B0,
                           const PlaneImage<uint8_t>* R, const PlaneImage<uint8_t>* A1,
                           const PlaneImage<uint8_t>* B1, int x0, int y0, int dx, int dyA, int dyB,
                           PlaneImage<uint8_t>* cost, PlaneImage<uint8_t>* referenceCost,
                           PlaneImage3<uint8_t>* prediction);
int fieldPairConsistency16s(const PlaneImage3<int16_t>* A0, const PlaneImage3<int16_t>* B0,
                            const PlaneImage<int16_t>* R, const PlaneImage<int16_t>* A1,
                            const PlaneImage<int16_t>* B1, int x0, int y0, int dx, int dyA, int dyB,
                            PlaneImage<int16_t>* cost, PlaneImage<int16_t>* referenceCost,
                            PlaneImage3<int16_t>* prediction);
