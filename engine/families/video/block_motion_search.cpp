/*
 * Estimates block motion by comparing a block with displaced blocks in neighbouring frames and
 * keeping the displacement with the smallest sum of absolute differences. The exported functions
 * only fix the sample type and image kind, then enter one of three templates. These differ in the
 * cost they hand to searchGrid: one vector for each frame, one vector followed through all frames,
 * or one vector through separately passed records. Nothing clips a displaced block, so the caller
 * must provide enough margin around it.
 */
#include "families/video/block_motion_search.h"

#include <cstdlib>
#include <type_traits>

namespace {

// Sums each row in an integer and the rows in double, which holds whole numbers exactly up to
// 2^53. A block without rows costs 0.
template <class T>
double sad(const T* a, int aStep, const T* b, int bStep, const IppiSize& s) {
  double total = 0.0;
  for (int y = 0; y < s.height; ++y) {
    const T* __restrict pa = prim::rowPtr(a, aStep, y);
    const T* __restrict pb = prim::rowPtr(b, bStep, y);
    // A row of 8-bit differences fits 32 bits; 16-bit ones (up to 65535 each) use 64.
    using Acc = std::conditional_t<sizeof(T) == 1, int32_t, int64_t>;
    // With 16-bit samples a 32-bit sum could overflow from 32769 columns on, since 32769 x 65535
    // exceeds 2^31 - 1.
    Acc row = 0;
    for (int x = 0; x < s.width; ++x) row += std::abs(static_cast<int32_t>(pa[x]) - static_cast<int32_t>(pb[x]));
    total += static_cast<double>(row);
  }
  return total;
}

// Luma view of either record kind.
template <class T>
struct Luma {
  const T* data;
  int step;
  const T* at(int x, int y) const { return prim::rowPtr(data, step, y) + x; }
};
template <class T>
Luma<T> luma(const PlaneImage<T>& p) { return {p.data, p.step}; }
// Only plane 0 of a three-plane image takes part in the search; the other two do not influence the
// vector.
template <class T>
Luma<T> luma(const PlaneImage3<T>& p) { return {p.data[0], p.step}; }

// The coarse grid of step 2, then the four diagonal neighbours of its winner.
template <class Cost>
void searchGrid(int rx, int ry, Cost cost, int* outX, int* outY) {
  double best = 1e50;
  int bx = 0, by = 0;
  // Visits -3, -1, 1, 3 for ry = 4 and -2, 0, 2 for ry = 3. With both ranges 4 this takes 16 costs
  // plus 4 for the diagonals, where trying every vector in -4..4 would take 81.
  for (int vy = 1 - ry; vy < ry; vy += 2)
    for (int vx = 1 - rx; vx < rx; vx += 2) {
      const double c = cost(vx, vy);
      // The strict comparison lets the earliest candidate in row order win a tie, and below it
      // lets the grid winner beat an equal diagonal.
      if (c < best) {
        best = c;
        bx = vx;
        by = vy;
      }
    }
  // The centre is fixed here because bx and by may change while its diagonals are tried.
  const int cx = bx, cy = by;
  // This step can go one beyond the grid: a winner of 3 with ry = 4 leads to 4. Vectors therefore
  // reach the full range in both directions, and the margin must allow for that.
  for (int vy = cy - 1; vy <= cy + 1; vy += 2)
    for (int vx = cx - 1; vx <= cx + 1; vx += 2) {
      const double c = cost(vx, vy);
      if (c < best) {
        best = c;
        bx = vx;
        by = vy;
      }
    }
  *outX = bx;
  *outY = by;
}

// Expects 2n + 1 frames with the reference at index n, and room for as many entries in dx and dy.
// Each frame is searched on its own, so the vectors need not agree with one another.
template <class Rec>
int perFrame(const Rec* frames, int n, int x, int y, const IppiSize& block, int rx, int ry, int* dx, int* dy) {
  const auto c = luma(frames[n]);
  for (int k = 0; k <= 2 * n; ++k) {
    // The reference frame is not searched; its vector is 0 by definition.
    if (k == n) {
      dx[k] = dy[k] = 0;
      continue;
    }
    const auto f = luma(frames[k]);
    searchGrid(
        rx, ry, [&](int vx, int vy) { return sad(c.at(x, y), c.step, f.at(x + vx, y + vy), f.step, block); },
        &dx[k], &dy[k]);
  }
  return 1;
}

// Finds a single vector, the motion per frame step, by adding up the differences to the n frames
// on either side of frames[n]. The displacement grows with distance, so the margin must cover n
// times the search range.
template <class Rec>
int linear(const Rec* frames, int n, int x, int y, const IppiSize& block, int rx, int ry, int* dx, int* dy) {
  *dx = *dy = 0;
  const auto c = luma(frames[n]);
  searchGrid(
      rx, ry,
      [&](int vx, int vy) {
        double total = 0.0;
        for (int j = 1; j <= n; ++j) {
          const auto before = luma(frames[n - j]), after = luma(frames[n + j]);
          // Earlier frames are displaced against the vector and later ones along it: with vx = 2
          // and j = 3 the block is read at x - 6 and x + 6.
          total += sad(c.at(x, y), c.step, before.at(x - j * vx, y - j * vy), before.step, block);
          total += sad(c.at(x, y), c.step, after.at(x + j * vx, y + j * vy), after.step, block);
        }
        return total;
      },
      dx, dy);
  return 1;
}

// Works like linear over four records on each side, but with two references instead of one. The
// k-th record on either side is displaced by k times the vector, so the margin must cover four
// times the search range.
template <class Rec>
int fields(const Rec* E, const Rec* O, const Rec* m1, const Rec* m2, const Rec* m3, const Rec* m4, const Rec* p1,
           const Rec* p2, const Rec* p3, const Rec* p4, int x, int y, const IppiSize& block, int rx, int ry, int* dx,
           int* dy) {
  *dx = *dy = 0;
  const auto e = luma(*E), o = luma(*O);
  const Rec* before[4] = {m1, m2, m3, m4};
  const Rec* after[4] = {p1, p2, p3, p4};
  searchGrid(
      rx, ry,
      [&](int vx, int vy) {
        double total = 0.0;
        for (int k = 1; k <= 4; ++k) {
          // Distances 1 and 3 are compared with O, distances 2 and 4 with E.
          const auto& ref = (k & 1) ? o : e;
          const auto b = luma(*before[k - 1]), a = luma(*after[k - 1]);
          total += sad(ref.at(x, y), ref.step, b.at(x - k * vx, y - k * vy), b.step, block);
          total += sad(ref.at(x, y), ref.step, a.at(x + k * vx, y + k * vy), a.step, block);
        }
        return total;
      },
      dx, dy);
  return 1;
}

}  // namespace

// Gives callers the same measure the searches minimise, so the values can be compared directly
// with one another.
double blockSad8u(const uint8_t* a, int aStep, const uint8_t* b, int bStep, const IppiSize& block) {
  return sad(a, aStep, b, bStep, block);
}
double blockSad16s(const int16_t* a, int aStep, const int16_t* b, int bStep, const IppiSize& block) {
  return sad(a, aStep, b, bStep, block);
}

// Fills 2n + 1 vectors, one for each entry of frames, with 0 at index n.
int searchMotionPerFrame8u(const PlaneImage3<uint8_t>* frames, int n, int x, int y, const IppiSize& block, int rx,
                           int ry, int* dx, int* dy) {
  return perFrame(frames, n, x, y, block, rx, ry, dx, dy);
}
int searchMotionPerFrame16s(const PlaneImage3<int16_t>* frames, int n, int x, int y, const IppiSize& block, int rx,
                            int ry, int* dx, int* dy) {
  return perFrame(frames, n, x, y, block, rx, ry, dx, dy);
}
// Writes one vector, in samples per frame step, that fits the 2n neighbours jointly.
int searchMotionLinear8u(const PlaneImage3<uint8_t>* frames, int n, int x, int y, const IppiSize& block, int rx,
                         int ry, int* dx, int* dy) {
  return linear(frames, n, x, y, block, rx, ry, dx, dy);
}
int searchMotionLinear16s(const PlaneImage3<int16_t>* frames, int n, int x, int y, const IppiSize& block, int rx,
                          int ry, int* dx, int* dy) {
  return linear(frames, n, x, y, block, rx, ry, dx, dy);
}
// Runs the same search as the three-plane form; the luma overload picks the only plane.
int searchMotionLinearPlane8u(const PlaneImage<uint8_t>* frames, int n, int x, int y, const IppiSize& block, int rx,
                              int ry, int* dx, int* dy) {
  return linear(frames, n, x, y, block, rx, ry, dx, dy);
}
int searchMotionLinearPlane16s(const PlaneImage<int16_t>* frames, int n, int x, int y, const IppiSize& block, int rx,
                               int ry, int* dx, int* dy) {
  return linear(frames, n, x, y, block, rx, ry, dx, dy);
}
// The records m1..m4 and p1..p4 must be passed in order of distance, because their position sets
// the multiple of the vector applied to them.
int searchMotionFields8u(const PlaneImage3<uint8_t>* E, const PlaneImage3<uint8_t>* O,
                         const PlaneImage3<uint8_t>* m1, const PlaneImage3<uint8_t>* m2,
                         const PlaneImage3<uint8_t>* m3, const PlaneImage3<uint8_t>* m4,
                         const PlaneImage3<uint8_t>* p1, const PlaneImage3<uint8_t>* p2,
                         const PlaneImage3<uint8_t>* p3, const PlaneImage3<uint8_t>* p4, int x, int y,
                         const IppiSize& block, int rx, int ry, int* dx, int* dy) {
  return fields(E, O, m1, m2, m3, m4, p1, p2, p3, p4, x, y, block, rx, ry, dx, dy);
}
int searchMotionFieldsPlane8u(const PlaneImage<uint8_t>* E, const PlaneImage<uint8_t>* O,
                              const PlaneImage<uint8_t>* m1, const PlaneImage<uint8_t>* m2,
                              const PlaneImage<uint8_t>* m3, const PlaneImage<uint8_t>* m4,
                              const PlaneImage<uint8_t>* p1, const PlaneImage<uint8_t>* p2,
                              const PlaneImage<uint8_t>* p3, const PlaneImage<uint8_t>* p4, int x, int y,
                              const IppiSize& block, int rx, int ry, int* dx, int* dy) {
  return fields(E, O, m1, m2, m3, m4, p1, p2, p3, p4, x, y, block, rx, ry, dx, dy);
}
int searchMotionFieldsPlane16s(const PlaneImage<int16_t>* E, const PlaneImage<int16_t>* O,
                               const PlaneImage<int16_t>* m1, const PlaneImage<int16_t>* m2,
                               const PlaneImage<int16_t>* m3, const PlaneImage<int16_t>* m4,
                               const PlaneImage<int16_t>* p1, const PlaneImage<int16_t>* p2,
                               const PlaneImage<int16_t>* p3, const PlaneImage<int16_t>* p4, int x, int y,
                               const IppiSize& block, int rx, int ry, int* dx, int* dy) {
  return fields(E, O, m1, m2, m3, m4, p1, p2, p3, p4, x, y, block, rx, ry, dx, dy);
}
