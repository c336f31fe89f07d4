// Keeping a destination pixel within the luma range of two neighbouring source pixels,
// on 8-bit YCbCr frames; the chroma moves with the luma. The caller keeps every sample
// read inside its plane (the row-pair checks read one row below the block, the column
// pair one column to its right).
#pragma once
#include <cstdint>

#include "foundation/plane_image.h"

// For every pixel of the width x height block at (x, y) of S and D: D.Y becomes the median
// of D.Y and the luma of S at the pixel and the one below (clampToRowPair8u) or to its
// right (clampToColumnPair8u); where it changes, D's Y, Cb, Cr take the bounding source
// pixel's. Of two equal source samples the upper (left) one is the low bound.
void clampToRowPair8u(const PlaneImage3<uint8_t>* S, PlaneImage3<uint8_t>* D, int x, int y, int width, int height);
void clampToColumnPair8u(const PlaneImage3<uint8_t>* S, PlaneImage3<uint8_t>* D, int x, int y, int width,
                         int height);

// Over D's size (S and Alt read at (x, y), D, Lo, Hi and K at their origins): Hi :=
// min(255, max(S.Y, S.Y below) + t), Lo := max(0, min(S.Y, S.Y below) - t); where D.Y > Hi,
// and then where D.Y < Lo, D's three planes take Alt's pixel. Lo, Hi and the mask K are
// work planes of at least D's size. Returns the status of the last pixel operation.
int replaceOutsideRowPairRange8u(uint8_t t, const PlaneImage3<uint8_t>* S, const PlaneImage3<uint8_t>* Alt, int x,
                                 int y, PlaneImage3<uint8_t>* D, PlaneImage<uint8_t>* Lo, PlaneImage<uint8_t>* Hi,
                                 PlaneImage<uint8_t>* K);
