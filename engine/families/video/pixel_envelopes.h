// Luma envelopes of pixel pairs and 2 x 2 blocks of an 8-bit YCbCr picture, and the
// clamp of a candidate picture to such an envelope. Whole pixels (Y, Cb, Cr) move
// together, chosen by comparing luma only (strict comparisons: on equal luma the first
// pixel P0 stays).
//
// Region: the size of `lower`. Source pixel (x + i, y + j) belongs to region pixel
// (i, j); the envelopes are read and written at their own origin. P0 is the source
// pixel (x + i, y + j), P1 its right, P2 its lower and P3 its lower-right neighbour.
//
//   pairEnvelopeH   upper = P1 where L(P1) > L(P0), else P0; lower = P1 where
//                   L(P1) < L(P0), else P0
//   pairEnvelopeV   the same with P2
//   quadEnvelope    upper starts as P0, then P1, P2, P3 in turn replace it when brighter
//                   than P0 (so the last brighter one wins, not the brightest); lower
//                   likewise with the darker ones
// then margin (its low byte) is added to every plane of upper and subtracted from every
// plane of lower, saturated to 0..255.
//
//   clampToEnvelope  candidate pixel C at (x + i, y + j) becomes the fallback pixel at
//                    (x + i, y + j) where L(C) > L(upper(i, j)); then, with C as it now
//                    is, where L(C) < L(lower(i, j)).
//
// The caller keeps every read inside the records (one more column and row of the source
// for the neighbours) and gives every record at least the region's size; `mask` is an
// 8-bit scratch plane of at least that size. Nothing is validated or resized. All return
// 0, the status of a successful plane operation.
#pragma once
#include <cstdint>

#include "foundation/plane_image.h"

int pairEnvelopeH(const PlaneImage3<uint8_t>* source, int x, int y, int margin, PlaneImage3<uint8_t>* lower,
                  PlaneImage3<uint8_t>* upper, PlaneImage<uint8_t>* mask);
int pairEnvelopeV(const PlaneImage3<uint8_t>* source, int x, int y, int margin, PlaneImage3<uint8_t>* lower,
                  PlaneImage3<uint8_t>* upper, PlaneImage<uint8_t>* mask);
int quadEnvelope(const PlaneImage3<uint8_t>* source, int x, int y, int margin, PlaneImage3<uint8_t>* lower,
                 PlaneImage3<uint8_t>* upper, PlaneImage<uint8_t>* mask);
int clampToEnvelope(const PlaneImage3<uint8_t>* fallback, PlaneImage3<uint8_t>* candidate, int x, int y,
                    const PlaneImage3<uint8_t>* lower, const PlaneImage3<uint8_t>* upper,
                    PlaneImage<uint8_t>* mask);
