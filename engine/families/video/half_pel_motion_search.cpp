/*
 * Finds, for 16 x 16 blocks, the reference displacement with the smallest SAD, first in whole
 * pixels and then by a half-pixel step. The whole-pixel stage is an exhaustive scan or a diamond
 * walk; the walk records its SADs in a cost map, which the cost-model step reads afterwards to
 * save work. That map is valid only if the walk got past its start, so callers test the SAD
 * against the threshold before using it. The frame driver runs these stages block by block, in
 * parallel over block rows, with a separate map for each chunk.
 */
#include "families/video/half_pel_motion_search.h"

#include <emmintrin.h>

#include <algorithm>
#include <memory>
#include <new>

#include "foundation/parallel.h"

namespace {

// Sets the number of rows and the block spacing; the row width of 16 comes from the 128-bit loads,
// so this cannot be changed alone.
constexpr int kBlock = 16;
// Above any real SAD, which is at most 16 x 16 x 255 = 65280, yet small enough to be doubled in an
// int.
constexpr int kOutside = 1000000;     // cost of a neighbour outside the window
constexpr int kErrCostMap = 406;

// Bounds are inclusive. With xmin = -2, xmax = 2 and ymin = -1 the width is 5, and (1, 0) has
// index (0 + 1) x 5 + (1 + 2) = 8. index() does no check, so contains() must come first.
struct Window {
  int xmin, xmax, ymin, ymax;
  bool contains(int x, int y) const { return x >= xmin && x <= xmax && y >= ymin && y <= ymax; }
  int width() const { return xmax - xmin + 1; }
  int index(int x, int y) const { return (y - ymin) * width() + (x - xmin); }
  std::size_t area() const { return static_cast<std::size_t>(width()) * (ymax - ymin + 1); }
};

// Borrows both pointers; they stand at the same place in their planes.
struct Block {
  const uint8_t* cur;
  const uint8_t* ref;
  int step;
  // SAD of the integer displacement (x, y), or of the half-pixel vector (mx, my).
  int at(int x, int y) const { return sad16x16(cur, step, ref + x + static_cast<std::ptrdiff_t>(y) * step, step, 0); }
  // The shift rounds down and the low bit adds the half: mx = -3 gives column -2 plus half a
  // pixel, that is -1.5.
  int atHalf(int mx, int my) const {
    const uint8_t* p = ref + (mx >> 1) + static_cast<std::ptrdiff_t>(my >> 1) * step;
    return sad16x16(cur, step, p, step, (mx & 1) * 8 + (my & 1) * 4);
  }
};

inline __m128i load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// (a + b + c + d + 2) >> 2 of the 2 x 2 groups at p (16 results).
inline __m128i quadMean(const uint8_t* p, int step) {
  // Bytes are widened to 16 bits because four of them plus the rounding 2 can reach 1022.
  const __m128i zero = _mm_setzero_si128(), two = _mm_set1_epi16(2);
  const __m128i a = load(p), b = load(p + 1), c = load(p + step), d = load(p + step + 1);
  __m128i lo = _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)),
                             _mm_add_epi16(_mm_unpacklo_epi8(c, zero), _mm_unpacklo_epi8(d, zero)));
  __m128i hi = _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero)),
                             _mm_add_epi16(_mm_unpackhi_epi8(c, zero), _mm_unpackhi_epi8(d, zero)));
  lo = _mm_srli_epi16(_mm_add_epi16(lo, two), 2);
  hi = _mm_srli_epi16(_mm_add_epi16(hi, two), 2);
  // Each mean is at most 255, so packing loses nothing, and low then high half restores the pixel
  // order.
  return _mm_packus_epi16(lo, hi);
}

// One improvement rule for every search: a SAD strictly below the best replaces it.
struct Best {
  int x, y, sad;
};

// The order decides ties, because a later point must be strictly better to win.
const int kLargeDiamond[8][2] = {{-2, 0}, {-1, -1}, {0, -2}, {1, -1}, {2, 0}, {1, 1}, {0, 2}, {-1, 1}};
const int kSmallDiamond[4][2] = {{-1, 0}, {0, -1}, {1, 0}, {0, 1}};

// Guesses the half-pixel direction from the four whole-pixel neighbours and tests just that one
// candidate, instead of the eight that halfPelRefine may try.
void costModelStep(const Block& b, const Window& win, const int32_t* map, int x, int y, int c, int* sad,
                   MotionVector* out) {
  auto cost = [&](int px, int py) {
    // Must precede the map lookup, as an outside position would index past the map. A SAD computed
    // here is not stored back.
    if (!win.contains(px, py)) return kOutside;
    const int32_t known = map ? map[win.index(px, py)] : -1;
    return known != -1 ? static_cast<int>(known) : b.at(px, py);
  };
  const int up = cost(x, y - 1), down = cost(x, y + 1), left = cost(x - 1, y), right = cost(x + 1, y);
  // A side wins when its rise over c is less than half the rise on the other side. With c = 100,
  // minus = 120 and plus = 180, 40 < 80 gives -1; with plus = 130 neither test holds and the
  // result is 0.
  auto pick = [c](int minus, int plus) {
    if (2 * (minus - c) < plus - c) return -1;
    if (2 * (plus - c) < minus - c) return 1;
    return 0;
  };
  // An outside neighbour's cost is too high to be picked, so the step never leaves the window.
  const int hx = pick(left, right), hy = pick(up, down);
  *out = MotionVector{static_cast<int16_t>(2 * x), static_cast<int16_t>(2 * y)};
  *sad = c;
  if (hx == 0 && hy == 0) return;
  const int s = b.atHalf(2 * x + hx, 2 * y + hy);
  // A tie goes to the half-pixel position here, unlike in halfPelRefine, where the whole-pixel one
  // keeps it.
  if (s <= c) {
    *out = MotionVector{static_cast<int16_t>(2 * x + hx), static_cast<int16_t>(2 * y + hy)};
    *sad = s;
  }
}

}  // namespace

void halfPelCostStep(const uint8_t* cur, const uint8_t* ref, int step, int xmin, int xmax, int ymin, int ymax,
                     const int32_t* costMap, int x, int y, int* sad, MotionVector* out) {
  // *sad is passed by value as well, so the starting cost survives when the result is written
  // through the same pointer.
  costModelStep(Block{cur, ref, step}, Window{xmin, xmax, ymin, ymax}, costMap, x, y, *sad, sad, out);
}

int sad16x16(const uint8_t* cur, int curStep, const uint8_t* ref, int refStep, int type) {
  __m128i acc = _mm_setzero_si128();
  for (int i = 0; i < kBlock; ++i, cur += curStep, ref += refStep) {
    __m128i r;
    switch (type) {
      // The vertical half reads one row below the block, the horizontal half one column to its
      // right, and the diagonal both.
      case 4: r = _mm_avg_epu8(load(ref), load(ref + refStep)); break;
      case 8: r = _mm_avg_epu8(load(ref), load(ref + 1)); break;
      case 12: r = quadMean(ref, refStep); break;
      default: r = load(ref); break;
    }
    // The instruction yields two partial sums, one per 8 bytes, in separate 64-bit halves; they
    // are joined after the loop.
    acc = _mm_add_epi64(acc, _mm_sad_epu8(load(cur), r));
  }
  return _mm_cvtsi128_si32(acc) + _mm_cvtsi128_si32(_mm_srli_si128(acc, 8));
}

void fullBlockSearch(const uint8_t* cur, const uint8_t* ref, int step, int xmin, int xmax, int ymin, int ymax,
                     int* x, int* y, int* sad, int threshold) {
  const Block b{cur, ref, step};
  // The start is tested before the scan, so it wins ties against every scanned position, and it
  // may lie outside the window.
  Best best{*x, *y, b.at(*x, *y)};
  if (best.sad > threshold) {
    for (int dy = ymin; dy <= ymax && best.sad > threshold; ++dy)
      for (int dx = xmin; dx <= xmax; ++dx) {
        const int s = b.at(dx, dy);
        if (s < best.sad) {
          best = {dx, dy, s};
          // This leaves only the inner loop; the outer loop's condition then ends the scan.
          if (s <= threshold) break;
        }
      }
  }
  *x = best.x;
  *y = best.y;
  *sad = best.sad;
}

void diamondBlockSearch(const uint8_t* cur, const uint8_t* ref, int step, int xmin, int xmax, int ymin, int ymax,
                        int* x, int* y, int* sad, int32_t* costMap, int threshold) {
  const Block b{cur, ref, step};
  const Window win{xmin, xmax, ymin, ymax};
  int cx = *x, cy = *y, best = b.at(cx, cy);
  // Returns with costMap untouched, so it may still hold another block's values. Callers must not
  // read it when the SAD is within the threshold.
  if (best <= threshold) {
    *sad = best;
    return;
  }
  // The same map serves one block after another, so old entries have to be cleared.
  std::fill(costMap, costMap + win.area(), -1);
  if (win.contains(cx, cy)) costMap[win.index(cx, cy)] = best;
  // One pass over a pattern around the centre: the index of the best improving point,
  // -1 when none improves, or true in `stop` at a point good enough to end the search.
  auto pass = [&](const int(*pattern)[2], int n, bool* stop) {
    int chosen = -1;
    for (int k = 0; k < n; ++k) {
      const int px = cx + pattern[k][0], py = cy + pattern[k][1];
      // Successive diamonds overlap. A position already in the map cannot improve on best, which
      // is the minimum of all tested so far, so skipping it loses nothing.
      if (!win.contains(px, py) || costMap[win.index(px, py)] != -1) continue;
      const int s = b.at(px, py);
      // Results are written here, and -1 ends the caller's loop; the caller must look at stop to
      // tell this from a pass without improvement.
      if (s <= threshold) {
        *x = px;
        *y = py;
        *sad = s;
        *stop = true;
        return -1;
      }
      costMap[win.index(px, py)] = s;
      // best drops during the pass while the centre stays, so the last index chosen is the pass's
      // minimum.
      if (s < best) {
        best = s;
        chosen = k;
      }
    }
    return chosen;
  };
  bool stop = false;
  // Each move strictly lowers best, so the walk always ends.
  for (int k; (k = pass(kLargeDiamond, 8, &stop)) >= 0;) {
    cx += kLargeDiamond[k][0];
    cy += kLargeDiamond[k][1];
  }
  // The outputs already hold the final point, and the centre is out of date, so nothing more may
  // be written.
  if (stop) return;
  const int k = pass(kSmallDiamond, 4, &stop);
  if (stop) return;
  *x = cx + (k >= 0 ? kSmallDiamond[k][0] : 0);
  *y = cy + (k >= 0 ? kSmallDiamond[k][1] : 0);
  *sad = best;
}

void halfPelRefine(const uint8_t* cur, const uint8_t* ref, int step, int xmin, int xmax, int ymin, int ymax, int x,
                   int y, int* sad, MotionVector* out, int threshold) {
  const Block b{cur, ref, step};
  // At a window edge the half steps pointing outwards are dropped: with x = xmin all three left
  // candidates are barred.
  const bool left = x > xmin, right = x < xmax, up = y > ymin, down = y < ymax;
  const struct {
    int hx, hy;
    bool allowed;
  } steps[8] = {{-1, -1, left && up}, {0, -1, up},      {1, -1, right && up},  {-1, 0, left},
                {1, 0, right},        {-1, 1, left && down}, {0, 1, down}, {1, 1, right && down}};
  // Relies on *sad being the SAD at (x, y); it is not computed again.
  int best = *sad, bx = 0, by = 0;
  for (const auto& s : steps) {
    if (!s.allowed) continue;
    const int v = b.atHalf(2 * x + s.hx, 2 * y + s.hy);
    if (v < best) {
      best = v;
      bx = s.hx;
      by = s.hy;
      if (v <= threshold) break;
    }
  }
  *out = MotionVector{static_cast<int16_t>(2 * x + bx), static_cast<int16_t>(2 * y + by)};
  *sad = best;
}

void blockMotionSearch(const uint8_t* cur, const uint8_t* ref, int step, int xmin, int xmax, int ymin, int ymax,
                       int* sad, MotionVector* mv, int searchMode, int halfPelMode, int32_t* costMap, int threshold) {
  const Window win{xmin, xmax, ymin, ymax};
  // The predictor's half-pixel part is dropped by rounding down, so -3 starts at -2.
  int x = mv->x >> 1, y = mv->y >> 1;
  // One coordinate out of range resets both.
  if (!win.contains(x, y)) x = y = 0;
  if (searchMode == 0)
    fullBlockSearch(cur, ref, step, xmin, xmax, ymin, ymax, &x, &y, sad, threshold);
  else
    diamondBlockSearch(cur, ref, step, xmin, xmax, ymin, ymax, &x, &y, sad, costMap, threshold);
  // The threshold test also protects the step below from a map the diamond search never filled.
  if (halfPelMode == 1 || *sad <= threshold) {
    *mv = MotionVector{static_cast<int16_t>(2 * x), static_cast<int16_t>(2 * y)};
    return;
  }
  if (searchMode == 1)
    costModelStep(Block{cur, ref, step}, win, costMap, x, y, *sad, sad, mv);
  else
    halfPelRefine(cur, ref, step, xmin, xmax, ymin, ymax, x, y, sad, mv, threshold);
}

int motionSearchFrame(int32_t* mvX, int32_t* mvY, const uint8_t* refPlane, const uint8_t* curPlane, int step,
                      int originX, int originY, int blocksX, int blocksY, int rangeX, int rangeY, int mode) {
  if (blocksX <= 0 || blocksY <= 0) return 1;
  const Window win{-rangeX, rangeX, -rangeY, rangeY};
  const long grain = vl::rowGrain(blocksY, static_cast<long>(blocksX) * 256, 4.0 * static_cast<double>(win.area()));
  // Uses the same grain as parallelChunks below, so that each chunk index has its own slice of the
  // maps.
  const long chunks = vl::chunkCount(blocksY, grain);
  // One cost map per chunk of block rows, taken before any field entry is written.
  std::unique_ptr<int32_t[]> maps;
  if (mode == 1) {
    // The non-throwing form gives null on failure, which is turned into the int error code.
    maps.reset(new (std::nothrow) int32_t[win.area() * static_cast<std::size_t>(chunks)]);
    if (!maps) throw static_cast<int>(kErrCostMap);
  }
  vl::parallelChunks(blocksY, grain, [&](long chunk, long by0, long by1) {
    // Chunks never share a slice; the blocks within a chunk reuse theirs in turn.
    int32_t* map = maps ? maps.get() + win.area() * static_cast<std::size_t>(chunk) : nullptr;
    for (int by = static_cast<int>(by0); by < by1; ++by)
      for (int bx = 0; bx < blocksX; ++bx) {
        const std::size_t i = static_cast<std::size_t>(by) * blocksX + bx;
        const std::ptrdiff_t at =
            static_cast<std::ptrdiff_t>(originY + kBlock * by) * step + originX + kBlock * bx;
        const Block b{curPlane + at, refPlane + at, step};
        // Only the low 16 bits count, with their sign: an entry of 65535 reads as -1.
        int x = static_cast<int16_t>(mvX[i]) >> 1, y = static_cast<int16_t>(mvY[i]) >> 1;
        if (!win.contains(x, y)) x = y = 0;
        int sad = 0;
        MotionVector v{};
        if (mode == 1) {
          sad = b.at(x, y);
          if (sad != 0) diamondBlockSearch(b.cur, b.ref, step, win.xmin, win.xmax, win.ymin, win.ymax, &x, &y, &sad,
                                           map, 0);
          v = MotionVector{static_cast<int16_t>(2 * x), static_cast<int16_t>(2 * y)};
          // A SAD of 0 cannot be beaten, and in that case the map may be stale, so the step is
          // skipped.
          if (sad != 0) costModelStep(b, win, map, x, y, sad, &sad, &v);
        } else {
          fullBlockSearch(b.cur, b.ref, step, win.xmin, win.xmax, win.ymin, win.ymax, &x, &y, &sad, 0);
          v = MotionVector{static_cast<int16_t>(2 * x), static_cast<int16_t>(2 * y)};
          if (sad != 0) halfPelRefine(b.cur, b.ref, step, win.xmin, win.xmax, win.ymin, win.ymax, x, y, &sad, &v, 0);
        }
        // The change from the whole old entry, wrapping like the 32-bit subtraction it is.
        mvX[i] = static_cast<int32_t>(static_cast<uint32_t>(v.x) - static_cast<uint32_t>(mvX[i]));
        // With an old entry of 5 and a new vector of 3 this stores -2; adding the old entry back
        // gives the vector.
        mvY[i] = static_cast<int32_t>(static_cast<uint32_t>(v.y) - static_cast<uint32_t>(mvY[i]));
      }
  });
  return 1;
}

int motionSearchStub() { return 1; }
