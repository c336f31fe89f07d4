/*
 * Finds corners in an 8-bit image where little of a circular neighbourhood resembles its centre,
 * and writes them as a list closed by an end record. Both entry points first fill r with limit
 * minus the similarity area in a parallel pass, then collectMaxima scans r serially and keeps the
 * local peaks. The first variant also demands that the similar area lie well off centre and
 * continue straight away from the point. The fast one skips those tests and describes each corner
 * from a 5 x 5 window.
 */
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/parallel.h"
#include "families/susan/susan_detector.h"
#include "families/susan/susan_tables.h"

namespace {

// Nearest integer, halves away from zero.
int nearest(float a) {
  // The sum is formed in double because in float the largest value below 0.5 would round up to 1
  // when 0.5 is added. The cast truncates toward zero, so 2.5 gives 3 and -2.5 gives -3.
  return static_cast<int>(a < 0 ? static_cast<double>(a) - 0.5 : static_cast<double>(a) + 0.5);
}

// Appends the local maxima of r over 7 x 7 neighbourhoods (strict toward the points
// before in row order, non-strict toward those after) in rows and columns
// [border, size - border), then the end record; at most capacity - 1 corners.
template <class Record>
void collectMaxima(const int* r, int width, int height, int border, SnCorner* corners, Record record) {
  int count = 0;
  for (int i = border; i < height - border && count < kSnCornerCapacity - 1; ++i) {
    for (int j = border; j < width - border && count < kSnCornerCapacity - 1; ++j) {
      const int x = r[static_cast<std::ptrdiff_t>(i) * width + j];
      if (x <= 0) continue;
      bool maximum = true;
      for (int dy = -3; dy <= 3 && maximum; ++dy) {
        const int* row = r + static_cast<std::ptrdiff_t>(i + dy) * width + j;
        for (int dx = -3; dx <= 3; ++dx) {
          if (dy == 0 && dx == 0) continue;
          const bool before = dy < 0 || (dy == 0 && dx < 0);
          // Of two equal peaks side by side only the first in row order survives: it passes >=
          // against the later one, which fails > against it.
          if (before ? !(x > row[dx]) : !(x >= row[dx])) {
            maximum = false;
            break;
          }
        }
      }
      if (maximum) corners[count++] = record(i, j);
    }
  }
  corners[count] = SnCorner{0, 0, kSnCornerEnd, 0, 0, 0};
}

}  // namespace

int usan_corners_8u(const uint8_t* image, int* r, const uint8_t* brightness, int limit, SnCorner* corners, int width,
                    int height) {
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  std::memset(r, 0, sizeof(int) * pixels);
  // The contents start undefined. That is harmless because record runs only where r is positive,
  // and exactly those pixels get their entries written below.
  susan::Buffer<int32_t> cogX(pixels), cogY(pixels);
  if (height <= 10) {
    corners[0] = SnCorner{0, 0, kSnCornerEnd, 0, 0, 0};
    return 1;
  }
  const uint8_t* sim0 = brightness + 256;
  vl::parallelRows(height - 10, width, 36, [&](long r0, long r1) {
    for (long i = r0 + 5; i < r1 + 5; ++i) {
      for (int j = 5; j < width - 5; ++j) {
        const std::ptrdiff_t p = i * width + j;
        const uint8_t* sim = sim0 + image[p];
        // The 100 stands for the centre, which kMask37 leaves out, so n is at least 100 and can
        // serve as a divisor.
        const int n = 100 + susan::usanArea37(image, width, static_cast<int>(i), j, sim0);
        if (n >= limit) continue;
        int x = 0, y = 0;
        for (const susan::MaskPoint& q : susan::kMask37) {
          const int s = sim[-image[p + q.dy * width + q.dx]];
          x += q.dx * s;
          y += q.dy * s;
        }
        // The first moment must be longer than n / sqrt(2). This also rules out x and y both being
        // 0, so the larger component divided by below is non-zero.
        if (x * x + y * y <= (n * n) / 2) continue;
        const auto similarity = [&](long row, int col) { return sim[-image[row * width + col]]; };
        int sum;
        // Samples three points toward the centre of gravity, one pixel at a time along the longer
        // axis. With x = 300 and y = -600, d is 0.5 and s is -1, giving columns j + 1, j + 1 and j
        // + 2 in rows i - 1, i - 2 and i - 3.
        if (y * y >= x * x) {
          const float d = static_cast<float>(x) / static_cast<float>(std::abs(y));
          const int s = y > 0 ? 1 : -1;
          sum = similarity(i + s, j + nearest(d)) + similarity(i + 2 * s, j + nearest(2 * d)) +
                similarity(i + 3 * s, j + nearest(3 * d));
        } else {
          const float d = static_cast<float>(y) / static_cast<float>(std::abs(x));
          const int s = x > 0 ? 1 : -1;
          sum = similarity(i + nearest(d), j + s) + similarity(i + nearest(2 * d), j + 2 * s) +
                similarity(i + nearest(3 * d), j + 3 * s);
        }
        // With table entries of at most 100 the sum peaks at 300, so all three samples must nearly
        // match the centre.
        if (sum > 290) {
          r[p] = limit - n;
          cogX[static_cast<std::size_t>(p)] = (51 * x) / n;
          cogY[static_cast<std::size_t>(p)] = (51 * y) / n;
        }
      }
    }
  });
  collectMaxima(r, width, height, 5, corners, [&](int i, int j) {
    const std::size_t p = static_cast<std::size_t>(i) * width + j;
    return SnCorner{j, i, 0, cogX[p], cogY[p], image[p]};
  });
  return 1;
}

int usan_corners_8u_fast(const uint8_t* image, int* r, const uint8_t* brightness, int limit, SnCorner* corners,
                         int width, int height) {
  std::memset(r, 0, sizeof(int) * static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  if (height < 15) {
    corners[0] = SnCorner{0, 0, kSnCornerEnd, 0, 0, 0};
    return 1;
  }
  const uint8_t* sim0 = brightness + 256;
  // The offset of 7 keeps seven rows clear at the top and bottom, and the same border is passed to
  // collectMaxima.
  vl::parallelRows(height - 14, width, 36, [&](long r0, long r1) {
    for (long i = r0 + 7; i < r1 + 7; ++i) {
      for (int j = 7; j < width - 7; ++j) {
        const int n = 100 + susan::usanArea37(image, width, static_cast<int>(i), j, sim0);
        if (n < limit) r[i * width + j] = limit - n;
      }
    }
  });
  collectMaxima(r, width, height, 7, corners, [&](int i, int j) {
    int sum = 0, dx = 0, dy = 0;
    for (int y = -2; y <= 2; ++y) {
      for (int x = -2; x <= 2; ++x) {
        const int v = image[static_cast<std::ptrdiff_t>(i + y) * width + j + x];
        sum += v;
        // The squares of x over the window sum to 50, so brightness rising by 3 per column gives
        // dx = 150 and a stored value of 10.
        dx += x * v;
        dy += y * v;
      }
    }
    return SnCorner{j, i, 0, dx / 15, dy / 15, sum / 25};
  });
  return 1;
}
