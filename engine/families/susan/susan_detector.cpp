/*
 * Smooths one 8-bit grey image or marks its edges or corners, writing the outcome over the input.
 * vlsn_8u picks the path: smoothing reads from a mirrored, enlarged copy, while detection first
 * fills a response buffer. The responses are either stretched to bytes as the result, or lead to
 * an edge map, thinned on request, or to a corner list. Detection has to finish before the drawing
 * functions run, because they change the pixels it reads.
 */
#include "families/susan/susan_detector.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/parallel.h"
#include "families/susan/susan_tables.h"

using susan::Buffer;

// Nothing is clipped, so the pixel must have neighbours on all four sides; the smoother passes
// positions in the enlarged buffer. Middle values 10 and 13 give 11.
int median8_8u(const uint8_t* image, int row, int column, int stride) {
  const uint8_t* p = image + static_cast<std::ptrdiff_t>(row) * stride + column;
  uint8_t v[8] = {p[-stride - 1], p[-stride], p[-stride + 1], p[-1], p[1], p[stride - 1], p[stride], p[stride + 1]};
  std::sort(v, v + 8);
  return (v[3] + v[4]) / 2;
}

uint8_t* mirror_border_8u(const uint8_t* image, uint8_t* enlarged, int width, int height, int border) {
  const std::ptrdiff_t stride = width + 2 * border;
  const auto row = [&](int r) { return enlarged + static_cast<std::ptrdiff_t>(r) * stride; };
  for (int i = 0; i < height; ++i)
    std::memcpy(row(i + border) + border, image + static_cast<std::ptrdiff_t>(i) * width, static_cast<std::size_t>(width));
  // k = 0 copies the edge row to the row just outside it. Needs border <= height, else rows beyond
  // the image would be read.
  for (int k = 0; k < border; ++k) {
    std::memcpy(row(border - 1 - k) + border, image + static_cast<std::ptrdiff_t>(k) * width,
                static_cast<std::size_t>(width));
    std::memcpy(row(height + border + k) + border, image + static_cast<std::ptrdiff_t>(height - 1 - k) * width,
                static_cast<std::size_t>(width));
  }
  // The columns come after the rows and cover the border rows too, which fills the four corners.
  // With border 2 the row a b c becomes b a a b c c b.
  for (int r = 0; r < height + 2 * border; ++r) {
    uint8_t* p = row(r);
    for (int k = 0; k < border; ++k) {
      p[border - 1 - k] = p[border + k];
      p[width + border + k] = p[width + border - 1 - k];
    }
  }
  return enlarged;
}

int usan_smoothing_8u(int smallMask, uint8_t* image, int width, int height, const uint8_t* brightness,
                      float distance) {
  // The negated comparison refuses a NaN distance as well.
  if (!image || !brightness || !(distance <= 15.0f)) return 0;
  // Distance 4 gives trunc(6) + 1 = 7. The value stays a double until it has passed the checks on
  // the next line.
  const double radius = smallMask ? 1.0 : std::trunc(1.5 * static_cast<double>(distance)) + 1.0;
  if (radius < 1.0 || width <= 2 * radius || height <= 2 * radius) return 0;
  const int m = static_cast<int>(radius);
  const std::ptrdiff_t stride = width + 2 * m;
  Buffer<uint8_t> enlarged(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height + 2 * m));
  mirror_border_8u(image, enlarged.data(), width, height, m);
  // Entry 256 belongs to difference 0, so sim[-v] below reads index 256 + centre - v, between 1
  // and 511.
  const uint8_t* sim0 = brightness + 256;

  if (smallMask) {
    vl::parallelRows(height, width, 9, [&](long r0, long r1) {
      for (long i = r0; i < r1; ++i) {
        for (int j = 0; j < width; ++j) {
          const uint8_t* e = enlarged.data() + (i + m) * stride + j + m;
          const uint8_t* sim = sim0 + *e;
          int area = 0, total = 0;
          for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
              const int v = e[dy * stride + dx];
              area += sim[-v];
              total += sim[-v] * v;
            }
          }
          // Takes off the centre's own vote of 100. Centre 50 with a single similar neighbour of
          // 60 at similarity 40 gives area 140 and total 7400, so (7400 - 5000) / 40 = 60.
          const int a = area - 100;
          image[i * width + j] = static_cast<uint8_t>(
              a != 0 ? (total - 100 * *e) / a : median8_8u(enlarged.data(), static_cast<int>(i) + m, j + m, static_cast<int>(stride)));
        }
      }
    });
    return 1;
  }

  const susan::SpatialTable spatial(distance, m);
  const int side = 2 * m + 1;
  Buffer<susan::Tap> taps(static_cast<std::size_t>(side) * side);
  int count = 0;
  for (int dy = -m; dy <= m; ++dy)
    for (int dx = -m; dx <= m; ++dx)
      if (spatial.at(dx, dy) != 0) taps[static_cast<std::size_t>(count++)] = susan::Tap{dy * stride + dx, spatial.at(dx, dy)};
  vl::parallelRows(height, width, count, [&](long r0, long r1) {
    for (long i = r0; i < r1; ++i) {
      for (int j = 0; j < width; ++j) {
        const uint8_t* e = enlarged.data() + (i + m) * stride + j + m;
        const uint8_t* sim = sim0 + *e;
        // Distance 15 gives radius 23 and up to 47 * 47 = 2209 taps; at 10000 per tap and
        // brightness 255 the total reaches about 5.6e9, too much for a 32-bit int.
        int64_t area = 0, total = 0;
        for (int k = 0; k < count; ++k) {
          const int v = e[taps[static_cast<std::size_t>(k)].offset];
          const int weight = taps[static_cast<std::size_t>(k)].weight * sim[-v];
          area += weight;
          total += static_cast<int64_t>(weight) * v;
        }
        // The centre's own vote is spatial weight times similarity here, 100 * 100.
        const int64_t a = area - 10000;
        image[i * width + j] = static_cast<uint8_t>(
            a != 0 ? (total - 10000 * static_cast<int64_t>(*e)) / a
                   : median8_8u(enlarged.data(), static_cast<int>(i) + m, j + m, static_cast<int>(stride)));
      }
    }
  });
  return 1;
}

void int_to_uchar(const int* values, uint8_t* out, int count) {
  if (count <= 0) return;
  const auto [lo, hi] = std::minmax_element(values, values + count);
  // 64-bit, since the spread of two ints and its product with 255 can exceed an int. Values 10,
  // 20, 30 become 0, 127, 255.
  const int64_t minimum = *lo, range = static_cast<int64_t>(*hi) - *lo;
  for (int i = 0; i < count; ++i)
    out[i] = static_cast<uint8_t>(range == 0 ? 0 : (255 * (values[i] - minimum)) / range);
}

void draw_edges_8u(uint8_t* image, const uint8_t* edgeMap, int width, int height, int drawing) {
  const auto at = [&](int i, int j) { return static_cast<std::ptrdiff_t>(i) * width + j; };
  if (drawing == 0) {
    for (int i = 0; i < height; ++i)
      for (int j = 0; j < width; ++j)
        if (edgeMap[at(i, j)] < 8)
          for (int y = std::max(0, i - 1); y <= std::min(height - 1, i + 1); ++y)
            for (int x = std::max(0, j - 1); x <= std::min(width - 1, j + 1); ++x)
              if (y != i || x != j) image[at(y, x)] = 255;
  }
  // A separate sweep after the rings: where edge points adjoin, the ring of one whitens the other,
  // and this turns them black again.
  for (std::ptrdiff_t p = 0; p < static_cast<std::ptrdiff_t>(width) * height; ++p)
    if (edgeMap[p] < 8) image[p] = 0;
}

void draw_corners_8u(uint8_t* image, const SnCorner* corners, int width, int drawing) {
  // Stops at the end record or at the capacity. The ring is not clipped, so with drawing 0 corners
  // must lie at least one pixel inside the image.
  for (int k = 0; k < kSnCornerCapacity && corners[k].kind != kSnCornerEnd; ++k) {
    uint8_t* p = image + static_cast<std::ptrdiff_t>(corners[k].y) * width + corners[k].x;
    if (drawing == 0) {
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) p[dy * width + dx] = 255;
    }
    *p = 0;
  }
}

int vlsn_8u(uint8_t* image, int width, int height, int mode, int response, int fastCorners, float distance,
            int smallMask, int brightness, int thin, int drawing, int cornerLimit, int edgeLimit) {
  // Applies to response 1 alone; with another nonzero value mode 0 still smooths.
  if (response == 1 && mode == 0) mode = 1;
  if (!image || width <= 0 || height <= 0 || mode < 0 || mode > 2) return 1;
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  if (mode == 0) {
    const susan::BrightnessTable table(brightness, 2);
    usan_smoothing_8u(smallMask, image, width, height, table.entries(), distance);
    return 1;
  }
  Buffer<int32_t> r(pixels);
  const susan::BrightnessTable table(brightness, 6);
  if (response) {
    if (mode == 1 && smallMask) {
      usan_response_8u_3x3(image, r.data(), table.entries(), edgeLimit, width, height);
    } else {
      usan_response_8u(image, r.data(), table.entries(), mode == 1 ? edgeLimit : cornerLimit, width, height);
    }
    int_to_uchar(r.data(), image, static_cast<int>(std::min<std::size_t>(pixels, INT32_MAX)));
    return 1;
  }
  if (mode == 1) {
    Buffer<uint8_t> map(pixels);
    // Marks below 8 are drawn as edge points, so 100 stands for no edge.
    std::memset(map.data(), 100, pixels);
    if (smallMask) {
      usan_edges_8u_3x3(image, r.data(), map.data(), table.entries(), edgeLimit, width, height);
    } else {
      usan_edges_8u(image, r.data(), map.data(), table.entries(), edgeLimit, width, height);
    }
    if (thin) usan_edge_thinning(r.data(), map.data(), width, height);
    draw_edges_8u(image, map.data(), width, height, drawing);
    return 1;
  }
  Buffer<SnCorner> corners(kSnCornerCapacity);
  if (fastCorners) {
    usan_corners_8u_fast(image, r.data(), table.entries(), cornerLimit, corners.data(), width, height);
  } else {
    usan_corners_8u(image, r.data(), table.entries(), cornerLimit, corners.data(), width, height);
  }
  draw_corners_8u(image, corners.data(), width, drawing);
  return 1;
}
