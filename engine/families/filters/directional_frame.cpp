/*
 * Prepares the planes that three-plane directional filters work on and computes their responses.
 * splitDetail3 turns an image into a low-pass and a float detail image with one view per plane;
 * directionalResponsePlanes takes such float planes and writes even and odd responses for one
 * direction. Both treat the planes as one stacked run of rows for threading and recover plane and
 * row by division and remainder.
 */
#include "families/filters/directional_frame.h"

#include <cstring>
#include <memory>
#include <optional>

#include "foundation/parallel.h"
#include "foundation/plane_copy.h"
#include "road/filters/gauss9_filter.h"
#include "road/filters/median_filter.h"
#include "prim/detail.h"

void splitDetail3(PlaneImage3<int16_t>& image, const float sigma[2], int medianSelector, DirectionalSplit3* out) {
  const int w = image.size.width, h = image.size.height;
  // Either sigma is enough to turn the split on. 0.2f widens to slightly above 0.2, so it counts
  // as reaching the limit.
  out->split = static_cast<double>(sigma[0]) >= 0.2 || static_cast<double>(sigma[1]) >= 0.2;
  allocPlaneImage3(out->lowPass.get(), w, h);
  allocPlaneImage3(out->detail.get(), w, h);
  if (out->split) allocPlaneImage(out->gaussScratch.get(), w, h);
  for (int c = 0; c < 3; ++c) out->detailPlanes[c] = out->detail->plane(c);
  // Changes the image itself, so low-pass and detail are both taken from the median's result.
  // Other selectors skip it.
  if (medianSelector >= 1 && medianSelector <= 4) planefilter::medianFilter16s(image, medianSelector);
  PlaneImage3<int16_t>& low = *out->lowPass;
  PlaneImage3<float>& detail = *out->detail;
  if (!out->split) {
    copyToSized(&image, &detail);
    return;
  }
  // The Gaussian runs in place on this copy, because the subtraction below still needs the
  // unsmoothed image.
  copyToSized(&image, &low);
  const float sx[3] = {sigma[0], sigma[0], sigma[0]}, sy[3] = {sigma[1], sigma[1], sigma[1]};
  planefilter::gauss9Planes16s(low, sx, sy, *out->gaussScratch);
  // Rows of the three planes as one run of 3 h rows.
  vl::parallelRows(3L * h, w, 1.0, [&](long r0, long r1) {
    for (long r = r0; r < r1; ++r) {
      // With h = 100, run row 230 is row 30 of plane 2.
      const int c = static_cast<int>(r / h), y = static_cast<int>(r % h);
      const int16_t* __restrict p = image.row(c, y);
      const int16_t* __restrict l = low.row(c, y);
      float* __restrict d = detail.row(c, y);
      // The subtraction is done in int and then saturated: 30000 - (-10000) = 40000 becomes 32767
      // instead of wrapping.
      for (int x = 0; x < w; ++x) d[x] = static_cast<float>(prim::detail::saturateInt<int16_t>(p[x] - l[x]));
    }
  });
}

void directionalResponsePlanes(const DirectionalBank& bank, int d, const PlaneImage<float>* planes, int count,
                               PlaneImage<float>* even, PlaneImage<float>* odd, vl::ChunkScratch* reserved) {
  const int width = planes[0].size.width - 2 * kDirectionalBorder;
  const int height = planes[0].size.height - 2 * kDirectionalBorder;
  if (width <= 0 || height <= 0) return;
  const bool parallel = static_cast<long>(width) * height >= kDirectionalParallelPixels;
  std::optional<vl::ChunkScratch> own;
  vl::ChunkScratch& scratch = reserved ? *reserved : own.emplace(directionalResponseFloats(bank), parallel ? 0 : 1);
  // Column offset of the kernel's first tap for the first interior pixel: an anchor of 4 gives 4,
  // so the taps start 4 pixels left of column 8. The anchor may not exceed the border, or reads
  // would begin before the row.
  const int reach = kDirectionalBorder - bank.anchor;
  // The interior rows of all planes as one run of count x height rows.
  const long rows = static_cast<long>(count) * height;
  vl::parallelFor(rows, vl::rowGrain(rows, width, 2.0 * bank.taps2()), [&](long r0, long r1) {
    const vl::ChunkScratch::Lease lease(scratch);
    float* pairs = lease.get();
    const float* taps[9];
    for (long r = r0; r < r1; ++r) {
      const int p = static_cast<int>(r / height), y = kDirectionalBorder + static_cast<int>(r % height);
      for (int x = 0; x < width; x += kDirectionalSegment) {
        const int n = width - x < kDirectionalSegment ? width - x : kDirectionalSegment;
        const int x0 = kDirectionalBorder + x;
        // Tap row j lies j - anchor rows from y, and reach + x equals x0 - anchor, so the window
        // is placed the same way in both directions.
        for (int j = 0; j < bank.size; ++j) taps[j] = planes[p].row(y - bank.anchor + j) + reach + x;
        directionalPairs(bank, taps, n, pairs);
        directionalResponses(bank, d, pairs, planes[p].row(y) + x0, n, even[p].row(y) + x0, odd[p].row(y) + x0);
      }
    }
  }, parallel ? 0 : 1);
}
