/*
 * Replaces 8-bit pixels by integer weighted means of their neighbourhood. A kernel builds a
 * brightness table and a list of spatial taps, then for each pixel sums weights in a and weighted
 * values in t and stores t / a. Neighbours come from one buffer and the centre estimate from
 * another, which is also the output, so repeated passes refine the estimate while the neighbours
 * stay as they were. The drivers set up those two buffers, optionally start from a cross median,
 * and lower the threshold between passes.
 */
#include "families/susan/susan_smoothing.h"

#include <cstring>

#include "foundation/parallel.h"
#include "families/susan/susan_mask.h"
#include "families/susan/susan_tables.h"

using susan::Buffer;

// data and target must be separate buffers: bands run in parallel and write target while
// neighbours are read from data. Of target, a pixel reads only its own old value, so the order of
// rows does not matter.
int susan_smoothing_8uC1(const uint8_t* data, uint8_t* target, int width, int height, int x, int y, int w,
                         int h, int threshold, float sigma) {
  const int r = snMaskRadius(sigma);
  if (!data || !target || !susan::kernelFits(width, height, x, y, w, h, r)) return 0;
  const susan::BrightnessTable bright(threshold, 2);
  const susan::SpatialTable spatial(sigma, r);
  susan::Tap taps[susan::kMaxTaps];
  const int count = susan::spatialTaps(spatial, r, width, 1, taps);
  vl::parallelRows(h, w, count, [&](long r0, long r1) {
    for (long row = r0; row < r1; ++row) {
      const std::ptrdiff_t base = (y + row) * width + x;
      for (std::ptrdiff_t p = base; p < base + w; ++p) {
        // The entry reached is target[p] - v, from -255 to 255; centre 120 and neighbour 100 use
        // the entry for 20.
        const uint8_t* sim = bright.centred() + target[p];  // sim[-v]: similarity of v
        const uint8_t* d = data + p;
        // int is wide enough: table weights are at most 100 and the radius at most 6, so t stays
        // within 169 x 10000 x 255 = 430,950,000.
        int a = 0, t = 0;
        for (int k = 0; k < count; ++k) {
          const int v = d[taps[k].offset];
          const int weight = taps[k].weight * sim[-v];
          a += weight;
          t += weight * v;
        }
        // a is 0 when no neighbour is similar enough, and the pixel then keeps its estimate. The
        // division truncates.
        if (a != 0) target[p] = static_cast<uint8_t>(t / a);
      }
    }
  });
  return 1;
}

int susan_filter_8uC1(uint8_t* image, int width, int height, int x, int y, int w, int h, int threshold,
                      int passes, int preFilter, float sigma) {
  const int r = snMaskRadius(sigma);
  if (!image || !susan::regionFits(width, height, x, y, w, h, r)) return 0;
  const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  Buffer<uint8_t> work(size);
  std::memcpy(work.data(), image, size);
  // The median goes into image, the first estimate, while work keeps the unfiltered samples that
  // each pass averages.
  if (preFilter) cross_median_8u(work.data(), image, width, x, y, w, h);
  const susan::PassSchedule schedule(passes);
  for (int pass = 0; pass < schedule.passes(); ++pass) {
    susan_smoothing_8uC1(work.data(), image, width, height, x, y, w, h, threshold, sigma);
    threshold = schedule.next(threshold);
  }
  return 1;
}

int susan_smoothing_8uPn(const uint8_t* stack, uint8_t* target, int width, int height, int n, int x, int y,
                         int w, int h, int threshold, const float* planeWeights, float sigma) {
  const int r = snMaskRadius(sigma);
  if (!stack || !target || !planeWeights || n <= 0 || !susan::kernelFits(width, height, x, y, w, h, r)) return 0;
  const susan::BrightnessTable bright(threshold, 2);
  const susan::SpatialTable spatial(sigma, r);
  susan::Tap taps[susan::kMaxTaps];
  const int count = susan::spatialTaps(spatial, r, width, 1, taps);
  const std::ptrdiff_t plane = static_cast<std::ptrdiff_t>(width) * height;
  vl::parallelRows(h, w, static_cast<double>(count) * n, [&](long r0, long r1) {
    for (long row = r0; row < r1; ++row) {
      const std::ptrdiff_t base = (y + row) * width + x;
      for (std::ptrdiff_t p = base; p < base + w; ++p) {
        const uint8_t* sim = bright.centred() + target[p];
        // 64 bits because planes add up: five full planes of weight 1 could reach 2,154,750,000,
        // beyond int.
        int64_t a = 0, t = 0;
        for (int k = 0; k < n; ++k) {
          const uint8_t* d = stack + k * plane + p;
          int ak = 0, tk = 0;
          for (int i = 0; i < count; ++i) {
            const int v = d[taps[i].offset];
            const int weight = taps[i].weight * sim[-v];
            ak += weight;
            tk += weight * v;
          }
          // Each plane's sums are scaled and truncated separately, so 10001 at weight 0.5 adds
          // 5000.
          a += static_cast<int64_t>(static_cast<float>(ak) * planeWeights[k]);
          t += static_cast<int64_t>(static_cast<float>(tk) * planeWeights[k]);
        }
        if (a != 0) target[p] = static_cast<uint8_t>(t / a);
      }
    }
  });
  return 1;
}

int susan_filter_8uPn(uint8_t* stack, int width, int height, int n, int reference, int x, int y, int w, int h,
                      int threshold, const float* planeWeights, int passes, int preFilter, float sigma) {
  const int r = snMaskRadius(sigma);
  // The two tests on reference also refuse n of zero or less.
  if (!stack || !susan::regionFits(width, height, x, y, w, h, r) || reference < 0 || reference >= n) return 0;
  const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  const uint8_t* plane = stack + size * static_cast<std::size_t>(reference);
  // Here work holds the estimate, the reverse of the single-plane driver, and the stack supplies
  // the neighbours unchanged through all passes.
  Buffer<uint8_t> work(size);
  std::memcpy(work.data(), plane, size);
  if (preFilter) cross_median_8u(plane, work.data(), width, x, y, w, h);
  const susan::PassSchedule schedule(passes);
  for (int pass = 0; pass < schedule.passes(); ++pass) {
    susan_smoothing_8uPn(stack, work.data(), width, height, n, x, y, w, h, threshold, planeWeights, sigma);
    threshold = schedule.next(threshold);
  }
  // Must wait for the last pass, since plane 0 is itself among the averaged planes. The whole
  // plane is copied, so outside the region plane 0 takes the reference plane's samples.
  std::memcpy(stack, work.data(), size);  // over plane 0, whatever the reference
  return 1;
}
