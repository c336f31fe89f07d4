// Block motion searches on the luma plane (plane 0 of a PlaneImage3, or a single plane)
// by sums of absolute differences (SAD, exact per row, summed in double).
//
// Common search: a coarse grid with a step of 2 (dx = 1 - Rx, 3 - Rx, ... below Rx, Rx
// values; dy likewise with Ry; range 4 gives -3, -1, 1, 3 and range 3 gives -2, 0, 2),
// visited row by row (dy outer, dx inner, both increasing), a candidate replacing the best
// only when its cost is strictly lower; then the four diagonal neighbours of the winner
// (dy - 1 before dy + 1, dx - 1 before dx + 1), and nothing else. The result is therefore
// a grid point or a grid point moved by (+-1, +-1). An empty grid (range below 1) refines
// around (0, 0).
//
// The centre block has its top-left sample at (x, y) and the size `block`; a block
// displaced by (dx, dy) starts at (x + dx, y + dy). The caller keeps every block read
// inside its frame (the largest displacement is the range times the largest frame
// distance). Every member returns 1.
#pragma once
#include <cstdint>

#include "foundation/plane_image.h"

// Per frame: frames[0 .. 2n], centre frames[n]; every other frame k gets its own vector
// (dx[k], dy[k]) minimising SAD(centre, frame k displaced); dx[n] = dy[n] = 0.
int searchMotionPerFrame8u(const PlaneImage3<uint8_t>* frames, int n, int x, int y, const IppiSize& block, int rx,
                           int ry, int* dx, int* dy);
int searchMotionPerFrame16s(const PlaneImage3<int16_t>* frames, int n, int x, int y, const IppiSize& block, int rx,
                            int ry, int* dx, int* dy);

// Linear: one velocity v minimising the sum over j = 1 .. n of SAD(centre, frame n - j
// displaced by -j v) + SAD(centre, frame n + j displaced by +j v).
int searchMotionLinear8u(const PlaneImage3<uint8_t>* frames, int n, int x, int y, const IppiSize& block, int rx,
                         int ry, int* dx, int* dy);
int searchMotionLinear16s(const PlaneImage3<int16_t>* frames, int n, int x, int y, const IppiSize& block, int rx,
                          int ry, int* dx, int* dy);
int searchMotionLinearPlane8u(const PlaneImage<uint8_t>* frames, int n, int x, int y, const IppiSize& block, int rx,
                              int ry, int* dx, int* dy);
int searchMotionLinearPlane16s(const PlaneImage<int16_t>* frames, int n, int x, int y, const IppiSize& block, int rx,
                               int ry, int* dx, int* dy);

// Fields: one velocity v over the fields at distances -1 .. -4 (m1 .. m4) and +1 .. +4
// (p1 .. p4); odd distances are compared with the reference O, even ones with E (both at
// (x, y)); a field at distance k is displaced by k v.
int searchMotionFields8u(const PlaneImage3<uint8_t>* E, const PlaneImage3<uint8_t>* O,
                         const PlaneImage3<uint8_t>* m1, const PlaneImage3<uint8_t>* m2,
                         const PlaneImage3<uint8_t>* m3, const PlaneImage3<uint8_t>* m4,
                         const PlaneImage3<uint8_t>* p1, const PlaneImage3<uint8_t>* p2,
                         const PlaneImage3<uint8_t>* p3, const PlaneImage3<uint8_t>* p4, int x, int y,
                         const IppiSize& block, int rx, int ry, int* dx, int* dy);
int searchMotionFieldsPlane8u(const PlaneImage<uint8_t>* E, const PlaneImage<uint8_t>* O,
                              const PlaneImage<uint8_t>* m1, const PlaneImage<uint8_t>* m2,
                              const PlaneImage<uint8_t>* m3, const PlaneImage<uint8_t>* m4,
                              const PlaneImage<uint8_t>* p1, const PlaneImage<uint8_t>* p2,
                              const PlaneImage<uint8_t>* p3, const PlaneImage<uint8_t>* p4, int x, int y,
                              const IppiSize& block, int rx, int ry, int* dx, int* dy);
int searchMotionFieldsPlane16s(const PlaneImage<int16_t>* E, const PlaneImage<int16_t>* O,
                               const PlaneImage<int16_t>* m1, const PlaneImage<int16_t>* m2,
                               const PlaneImage<int16_t>* m3, const PlaneImage<int16_t>* m4,
                               const PlaneImage<int16_t>* p1, const PlaneImage<int16_t>* p2,
                               const PlaneImage<int16_t>* p3, const PlaneImage<int16_t>* p4, int x, int y,
                               const IppiSize& block, int rx, int ry, int* dx, int* dy);

// SAD of the blocks of `block` size at a and b (steps in bytes), summed exactly per row.
double blockSad8u(const uint8_t* a, int aStep, const uint8_t* b, int bStep, const IppiSize& block);
double blockSad16s(const int16_t* a, int aStep, const int16_t* b, int bStep, const IppiSize& block);
