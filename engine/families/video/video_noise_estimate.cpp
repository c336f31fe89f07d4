// Noise of a video frame from the spread of its channels between pixels two columns apart.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "foundation/parallel.h"
#include "families/video/denoise_enlarge_steps.h"
#include "families/video/frame_colour8.h"

namespace {

// First and count of the histogram window along a side of n pixels.
void window(int n, int* first, int* len) {
  // Beyond 32 pixels, 8 are left out at each end: n = 100 gives positions 8 to 91, and the partner
  // two further on reaches 93. A side of 32 gives 0 to 27, with partners up to 29.
  if (n > 32) {
    *first = 8;
    *len = n - 16;
  } else {
    *first = 0;
    *len = std::max(0, n - 4);
  }
}

}  // namespace

// Uses the middle frame alone, and each out value is the median non-zero difference of one
// channel.
int noiseEstYCbCr(uint8_t* const* frames, int count, int stride, int width, int height, float out[3]) {
  const uint8_t* frame = frames[count / 2];
  int x0, nx, y0, ny;
  window(width, &x0, &nx);
  window(height, &y0, &ny);
  if (width < 5 || height < 5) nx = ny = 0;  // no difference is computed

  using Histogram = std::vector<long>;  // 3 x 256 bins
  const long grain = vl::rowGrain(ny, nx + 2, 8.0);
  const long chunks = vl::chunkCount(ny, grain);
  // Each chunk counts into its own histogram, so the threads need no lock. The same grain must go
  // to chunkCount and parallelChunks, or chunk could index past part.
  std::vector<Histogram> part(static_cast<std::size_t>(chunks), Histogram(3 * 256, 0));
  vl::parallelChunks(ny, grain, [&](long chunk, long begin, long end) {
    Histogram& h = part[static_cast<std::size_t>(chunk)];
    // Two pixels more than the window, because the last difference reads two columns to the right.
    std::vector<uint8_t> ycc(3 * static_cast<std::size_t>(nx + 2));
    for (long i = begin; i < end; ++i) {
      const uint8_t* p = frame + (y0 + i) * static_cast<long>(stride) + 4 * x0;
      for (int x = 0; x < nx + 2; ++x, p += 4)
        vcolour::rgbToYCbCr601(p[0], p[1], p[2], &ycc[3 * x], &ycc[3 * x + 1], &ycc[3 * x + 2]);
      for (int x = 0; x < nx; ++x)
        for (int c = 0; c < 3; ++c) ++h[256 * c + std::abs(ycc[3 * (x + 2) + c] - ycc[3 * x + c])];
    }
  });
  Histogram hist(3 * 256, 0);
  for (const Histogram& h : part)
    for (int i = 0; i < 3 * 256; ++i) hist[i] += h[i];

  for (int c = 0; c < 3; ++c) {
    const long* bins = &hist[256 * c];
    long total = 0;
    // Bins 0 and 255 are left out, so flat areas cannot pull the median down to 0.
    for (int v = 1; v <= 254; ++v) total += bins[v];
    int median = 254;
    long run = 0;
    for (int v = 1; v <= 254; ++v) {
      run += bins[v];
      // With counts 3, 4, 3 in bins 1 to 3 the total is 10 and run passes 5 at bin 2. With no
      // counts the test never holds and the median stays 254.
      if (run > 0.5 * total) {
        median = v;
        break;
      }
    }
    out[c] = static_cast<float>(median);
  }
  return 1;
}
