/*
 * Prepares three 16-bit planes for the directional bank and computes the bank's responses one
 * direction at a time. The first function yields float detail planes, optionally with a low-pass
 * beside them; the second takes float planes and writes the even and odd responses of direction d
 * at the same coordinates as their source pixels. Both spread work by plane and row, so each
 * output row has a single writer.
 */
#include "filters/directional_frame.h"

#include <cstring>

#include "core/plane_copy.h"
#include "filters/gauss9_filter.h"
#include "filters/median_filter.h"
#include "prim/detail.h"

void splitDetail3(PlaneImage3<int16_t>& image, const float sigma[2], int medianSelector, DirectionalSplit3* out) {
  const int w = image.size.width, h = image.size.height;
  // Either sigma is enough to turn the split on, unlike the one-plane frame, which looks at
  // sigma[0] alone.
  out->split = static_cast<double>(sigma[0]) >= 0.2 || static_cast<double>(sigma[1]) >= 0.2;
  allocPlaneImage3(out->lowPass.get(), w, h);
  allocPlaneImage3(out->detail.get(), w, h);
  for (int c = 0; c < 3; ++c) out->detailPlanes[c] = out->detail->plane(c);
  // Filters the image in place before any copy is taken, so the low-pass and the detail both
  // derive from the median's result.
  if (medianSelector >= 1 && medianSelector <= 4) planefilter::medianFilter16s(image, medianSelector);
  PlaneImage3<int16_t>& low = *out->lowPass;
  PlaneImage3<float>& detail = *out->detail;
  if (!out->split) {
    copyToSized(&image, &detail);
    return;
  }
  copyToSized(&image, &low);
  const float sx[3] = {sigma[0], sigma[0], sigma[0]}, sy[3] = {sigma[1], sigma[1], sigma[1]};
  planefilter::gauss9Planes16s(low, sx, sy);
#pragma omp parallel for collapse(2) schedule(static) if (static_cast<long>(w) * h >= (1L << 15))
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < h; ++y) {
      const int16_t* __restrict p = image.row(c, y);
      const int16_t* __restrict l = low.row(c, y);
      float* __restrict d = detail.row(c, y);
      // The difference is formed in int and can leave the int16 range: 32767 - (-1) = 32768 is
      // stored as 32767.
      for (int x = 0; x < w; ++x) d[x] = static_cast<float>(prim::detail::saturateInt<int16_t>(p[x] - l[x]));
    }
}

void directionalResponsePlanes(const DirectionalBank& bank, int d, const PlaneImage<float>* planes, int count,
                               PlaneImage<float>* even, PlaneImage<float>* odd) {
  const int width = planes[0].size.width - 2 * kDirectionalBorder;
  const int height = planes[0].size.height - 2 * kDirectionalBorder;
  if (width <= 0 || height <= 0) return;
  const bool parallel = static_cast<long>(width) * height >= kDirectionalParallelPixels;
  const int threads = parallel ? omp_get_max_threads() : 1;
  // Floats per thread: 48 for each pixel of a segment with 7 x 7 kernels, 80 with 9 x 9.
  const std::size_t perThread = static_cast<std::size_t>(bank.taps2() - 1) * kDirectionalSegment;
  float* block = static_cast<float*>(prim::mallocVector(sizeof(float) * perThread * threads));
  if (!block) throw MemoryException();
  const int reach = kDirectionalBorder - bank.anchor;
#pragma omp parallel num_threads(threads) if (parallel)
  {
    float* pairs = block + perThread * omp_get_thread_num();
    const float* rows[9];
#pragma omp for collapse(2) schedule(static)
    for (int p = 0; p < count; ++p)
      for (int y = kDirectionalBorder; y < kDirectionalBorder + height; ++y)
        for (int x = 0; x < width; x += kDirectionalSegment) {
          const int n = width - x < kDirectionalSegment ? width - x : kDirectionalSegment;
          const int x0 = kDirectionalBorder + x;
          // Points at kernel column 0 for the segment's first output; with 9 x 9 kernels the first
          // interior pixel (8, 8) reads from (4, 4).
          for (int j = 0; j < bank.size; ++j) rows[j] = planes[p].row(y - bank.anchor + j) + reach + x;
          // The pairs do not depend on d, and each segment overwrites the thread's previous ones.
          directionalPairs(bank, rows, n, pairs);
          directionalResponses(bank, d, pairs, planes[p].row(y) + x0, n, even[p].row(y) + x0, odd[p].row(y) + x0);
        }
  }
  prim::freeVector(block);
}
