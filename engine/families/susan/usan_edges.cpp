/*
 * Marks edge points in an 8-bit image by keeping response values that peak across the local edge
 * direction. Each entry point first has the matching response function fill r, then visits the
 * positive pixels in parallel; r is only read from there on, so rows can look at their neighbours.
 * The direction comes from first moments when the similar area lies clearly to one side (mark 1),
 * otherwise from second moments (mark 2). Other pixels of edgeMap keep the caller's values, which
 * must be 8 or more for usan_edge_thinning to treat them as empty.
 */
#include <cmath>

#include "foundation/parallel.h"
#include "families/susan/susan_detector.h"
#include "families/susan/susan_tables.h"

namespace {

struct Step {
  int a, b;  // rows down, columns right
};

// Direction across the edge from the first moments: z = Y / X.
Step firstMomentStep(int x, int y) {
  const float z = x == 0 ? 1000000.0f : static_cast<float>(y) / static_cast<float>(x);
  if (std::fabs(z) < 0.5f) return {0, 1};
  if (std::fabs(z) > 2.0f) return {1, 0};
  return z > 0 ? Step{1, 1} : Step{-1, 1};
}

// Direction from the second moments: z = X2 / Y2, the diagonal chosen by the sign of W.
Step secondMomentStep(int x2, int y2, int w) {
  // A small ratio means the similar area extends mostly up and down, so the edge is vertical and
  // the test must step along columns. A positive w means it follows the down-right diagonal, so
  // the step takes the other one.
  const float z = y2 == 0 ? 1000000.0f : static_cast<float>(x2) / static_cast<float>(y2);
  if (z < 0.5f) return {0, 1};
  if (z > 2.0f) return {1, 0};
  return w > 0 ? Step{-1, 1} : Step{1, 1};
}

// Non-maximum suppression across the edge: strict toward +step, non-strict toward -step.
bool isMaximum(const int* r, int width, int i, int j, Step s, int m, bool twoSteps) {
  const auto at = [&](int di, int dj) { return r[static_cast<std::ptrdiff_t>(i + di) * width + j + dj]; };
  // The mixed comparison keeps one point of a two-pixel plateau: with equal values side by side
  // and a step to the right, the right one passes and the left one fails.
  if (!(m > at(s.a, s.b) && m >= at(-s.a, -s.b))) return false;
  return !twoSteps || (m > at(2 * s.a, 2 * s.b) && m >= at(-2 * s.a, -2 * s.b));
}

}  // namespace

int usan_edges_8u(const uint8_t* image, int* r, uint8_t* edgeMap, const uint8_t* brightness, int limit, int width,
                  int height) {
  usan_response_8u(image, r, brightness, limit, width, height);
  const uint8_t* sim0 = brightness + 256;
  vl::parallelRows(height - 8, width, 36, [&](long r0, long r1) {
    for (long i = r0 + 4; i < r1 + 4; ++i) {
      for (int j = 4; j < width - 4; ++j) {
        const std::ptrdiff_t p = i * width + j;
        const int m = r[p];
        if (m <= 0) continue;
        // Recovers the area from the response, so limit must be the value the response was
        // computed with.
        const int n = limit - m;
        const uint8_t* sim = sim0 + image[p];
        if (n > 600) {
          int x = 0, y = 0;
          for (const susan::MaskPoint& q : susan::kMask37) {
            const int s = sim[-image[p + q.dy * width + q.dx]];
            x += q.dx * s;
            y += q.dy * s;
          }
          // For n = 1000 the moment must exceed 900, a mean offset of more than 0.9 pixel.
          if (static_cast<double>(std::sqrt(static_cast<float>(x * x + y * y))) > 0.9 * n) {
            if (isMaximum(r, width, static_cast<int>(i), j, firstMomentStep(x, y), m, true)) edgeMap[p] = 1;
            // Skips the second-moment test even if the point was not a maximum.
            continue;
          }
        }
        int x2 = 0, y2 = 0, w = 0;
        for (const susan::MaskPoint& q : susan::kMask37) {
          const int s = sim[-image[p + q.dy * width + q.dx]];
          x2 += q.dx * q.dx * s;
          y2 += q.dy * q.dy * s;
          w += q.dx * q.dy * s;
        }
        if (isMaximum(r, width, static_cast<int>(i), j, secondMomentStep(x2, y2, w), m, true)) edgeMap[p] = 2;
      }
    }
  });
  return 1;
}

int usan_edges_8u_3x3(const uint8_t* image, int* r, uint8_t* edgeMap, const uint8_t* brightness, int limit,
                      int width, int height) {
  // Must equal the constant in usan_response_8u_3x3, which ignores its limit argument; otherwise n
  // below would be wrong.
  constexpr int kLimit = 730;
  usan_response_8u_3x3(image, r, brightness, limit, width, height);
  const uint8_t* sim0 = brightness + 256;
  vl::parallelRows(height - 4, width, 16, [&](long r0, long r1) {
    for (long i = r0 + 2; i < r1 + 2; ++i) {
      for (int j = 2; j < width - 2; ++j) {
        const std::ptrdiff_t p = i * width + j;
        const int m = r[p];
        if (m <= 0) continue;
        const int n = kLimit - m;
        const uint8_t* sim = sim0 + image[p];
        int s[3][3];  // [dy + 1][dx + 1]
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) s[dy + 1][dx + 1] = sim[-image[p + dy * width + dx]];
        if (n > 250) {
          int x = 0, y = 0;
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
              x += dx * s[dy + 1][dx + 1];
              y += dy * s[dy + 1][dx + 1];
            }
          if (static_cast<double>(std::sqrt(static_cast<float>(x * x + y * y))) > 0.4 * n) {
            if (isMaximum(r, width, static_cast<int>(i), j, firstMomentStep(x, y), m, false)) edgeMap[p] = 1;
            continue;
          }
        }
        // The middle column is left out because its dx is 0, and likewise the middle row in y2.
        const int x2 = s[0][0] + s[0][2] + s[1][0] + s[1][2] + s[2][0] + s[2][2];
        const int y2 = s[0][0] + s[0][1] + s[0][2] + s[2][0] + s[2][1] + s[2][2];
        const int w = s[0][0] - s[0][2] - s[2][0] + s[2][2];
        if (isMaximum(r, width, static_cast<int>(i), j, secondMomentStep(x2, y2, w), m, false)) edgeMap[p] = 2;
      }
    }
  });
  return 1;
}
