/*
 * Turns the area of similar brightness around each pixel into an edge response that grows as the
 * area shrinks and is 0 from the limit upward. Both variants clear the whole map first, because
 * the loops write only pixels within the limit and leave a border of 3 or 1 pixels where the mask
 * would not fit.
 */
#include <cstring>

#include "foundation/parallel.h"
#include "families/susan/susan_detector.h"
#include "families/susan/susan_tables.h"

int usan_response_8u(const uint8_t* image, int* response, const uint8_t* brightness, int limit, int width,
                     int height) {
  std::memset(response, 0, sizeof(int) * static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  const uint8_t* sim = brightness + 256;
  vl::parallelRows(height - 6, width, 36, [&](long r0, long r1) {
    for (long i = r0 + 3; i < r1 + 3; ++i) {
      for (int j = 3; j < width - 3; ++j) {
        const int n = 100 + susan::usanArea37(image, width, static_cast<int>(i), j, sim);
        if (n <= limit) response[i * width + j] = limit - n;
      }
    }
  });
  return 1;
}

int usan_response_8u_3x3(const uint8_t* image, int* response, const uint8_t* brightness, int /*limit*/, int width,
                         int height) {
  constexpr int kLimit = 730;
  std::memset(response, 0, sizeof(int) * static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  const uint8_t* sim0 = brightness + 256;
  vl::parallelRows(height - 2, width, 8, [&](long r0, long r1) {
    for (long i = r0 + 1; i < r1 + 1; ++i) {
      for (int j = 1; j < width - 1; ++j) {
        const uint8_t* p = image + i * width + j;
        const uint8_t* sim = sim0 + *p;
        // With table entries of 100 a flat area gives n = 900 and no response; if one side column
        // differs completely, n is 600 and the response 130.
        const int n = 100 + sim[-p[-width - 1]] + sim[-p[-width]] + sim[-p[-width + 1]] + sim[-p[-1]] + sim[-p[1]] +
                      sim[-p[width - 1]] + sim[-p[width]] + sim[-p[width + 1]];
        if (n <= kLimit) response[i * width + j] = kLimit - n;
      }
    }
  });
  return 1;
}
