#include "families/filters/gauss_split.h"

#include <algorithm>
#include <vector>

#include "foundation/parallel.h"
#include "foundation/plane_copy.h"
#include "families/filters/plane_gauss_filter.h"
#include "road/filters/gauss9_filter.h"
#include "road/filters/gauss_kernels.h"
#include "road/filters/work_plane.h"
#include "prim/arith.h"
#include "prim/convert.h"
#include "prim/copy.h"
#include "prim/linear_filter.h"

namespace {

// body(p, y0, y1) for the rows of every plane of `count` planes of `h` rows, in parallel
// bands of at least 8 rows: one run of count x h rows, each chunk cut where a plane ends.
template <class Body>
void planeRows(int count, int h, int w, double cost, Body body) {
  const long rows = static_cast<long>(count) * h;
  const long grain = std::max(vl::rowGrain(rows, w, cost), std::min(8L, static_cast<long>(h)));
  vl::parallelFor(rows, grain, [&](long r0, long r1) {
    for (long r = r0; r < r1;) {
      const int p = static_cast<int>(r / h), y0 = static_cast<int>(r % h);
      const int y1 = static_cast<int>(std::min<long>(r1 - static_cast<long>(p) * h, h));
      body(p, y0, y1);
      r = static_cast<long>(p) * h + y1;
    }
  });
}

// Rows [y0, y1) of a plane whose top and bottom `half` rows are the source's and whose
// other rows a column pass fills: copy(y0, y1) for the first, filter(y0, y1) for the others.
template <class Copy, class Filter>
void framedRows(int y0, int y1, int h, int half, Copy copy, Filter filter) {
  const int top = std::clamp(half, 0, h), bottom = std::max(h - half, top);
  if (y0 < top) copy(y0, std::min(y1, top));
  if (std::max(y0, top) < std::min(y1, bottom)) filter(std::max(y0, top), std::min(y1, bottom));
  if (y1 > bottom) copy(std::max(y0, bottom), y1);
}

// Rows a band of the second pass: at least 8 (a band's kernels and row set-up are then
// a small part of its work), about 2^16 samples each on wider images.
long bandGrain(int h, int w) { return std::max(vl::rowGrain(h, w, 4.0), std::min(8L, static_cast<long>(h))); }

// image := image - lowPass over rows [y0, y1).
void subtractRows(const PlaneImage<float>& image, const PlaneImage<float>& lowPass, int y0, int y1) {
  prim::sub(image.row(y0), image.step, lowPass.row(y0), lowPass.step, image.row(y0), image.step,
            prim::Size{image.size.width, y1 - y0});
}

}  // namespace

void guassLPFHPFBands(const PlaneImage<float>* images, const PlaneImage<float>* lowPasses,
                      const PlaneImage<float>* scratch, int count, float sigma, const SplitRowsDone& rowsDone) {
  const int w = images[0].size.width, h = images[0].size.height;
  if (count <= 0 || w <= 0 || h <= 0) return;
  const bool runs = planefilter::gaussPassRuns(sigma) && images[0].data;
  std::vector<float> kernel(runs ? static_cast<size_t>(planefilter::floatGaussLength(sigma)) : 0);
  if (runs) planefilter::computeGauss(kernel.data(), static_cast<int>(kernel.size()), sigma);
  const int n = static_cast<int>(kernel.size()), half = n / 2;
  // The columns into the scratch planes: every row of every plane before any row pass.
  if (runs)
    planeRows(count, h, w, n, [&](int p, int y0, int y1) {
      const PlaneImage<float>& src = images[p];
      const PlaneImage<float>& dst = scratch[p];
      framedRows(
          y0, y1, h, half,
          [&](int r0, int r1) { prim::copy(src.row(r0), src.step, dst.row(r0), dst.step, prim::Size{w, r1 - r0}); },
          [&](int r0, int r1) {
            prim::filterColumn32f(src.row(r0), src.step, dst.row(r0), dst.step, prim::Size{w, r1 - r0},
                                  kernel.data(), n, half);
          });
    });
  // The rows into the low-passes over the columns a half kernel in, then the difference.
  vl::parallelFor(h, bandGrain(h, w), [&](long b0, long b1) {
    const int y0 = static_cast<int>(b0), y1 = static_cast<int>(b1);
    for (int p = 0; p < count; ++p) {
      if (runs && w > 2 * half)
        prim::filterRow32f(scratch[p].row(y0) + half, scratch[p].step, lowPasses[p].row(y0) + half,
                           lowPasses[p].step, prim::Size{w - 2 * half, y1 - y0}, kernel.data(), n, half);
      subtractRows(images[p], lowPasses[p], y0, y1);
    }
    if (rowsDone) rowsDone(y0, y1);
  });
}

void guassLPFHPFBands_C1(const PlaneImage<float>* images, const PlaneImage<float>* lowPasses,
                         const PlaneImage<int16_t>* scratch, int count, float sigma, const SplitRowsDone& rowsDone) {
  const int w = images[0].size.width, h = images[0].size.height;
  if (count <= 0 || w <= 0 || h <= 0) return;
  const bool runs = planefilter::gaussPassRuns(sigma) && images[0].data;
  const int nV = runs ? 2 * (planefilter::verticalGaussLength16s(sigma) / 2) + 1 : 0, halfV = nV / 2;
  const int nH = runs ? 2 * (planefilter::horizontalGaussLength16s(sigma) / 2) + 1 : 0, halfH = nH / 2;
  std::vector<int> kV(static_cast<size_t>(nV)), kH(static_cast<size_t>(nH));
  const int divV = runs ? planefilter::computeGauss(kV.data(), nV, sigma) : 0;
  const int divH = runs ? planefilter::computeGauss(kH.data(), nH, sigma) : 0;
  // The planes rounded to int16 (ties to even, saturated), every row before the columns.
  if (runs)
    planeRows(count, h, w, 1.0, [&](int p, int y0, int y1) {
      prim::convert<float, int16_t>(images[p].row(y0), images[p].step, scratch[2 * p].row(y0), scratch[2 * p].step,
                                    prim::Size{w, y1 - y0});
    });
  // Each band: its columns, then its rows through a band of its own (the outer columns
  // keep the rounded image), back to float, then the difference.
  vl::parallelFor(h, bandGrain(h, w), [&](long b0, long b1) {
    const int y0 = static_cast<int>(b0), y1 = static_cast<int>(b1), rows = y1 - y0;
    std::vector<int16_t> band(runs ? static_cast<size_t>(w) * rows : 0);
    const int bandStep = static_cast<int>(sizeof(int16_t)) * w;
    for (int p = 0; p < count; ++p) {
      const PlaneImage<float>& image = images[p];
      const PlaneImage<float>& low = lowPasses[p];
      if (!runs) {
        prim::copy(image.row(y0), image.step, low.row(y0), low.step, prim::Size{w, y1 - y0});
        subtractRows(image, low, y0, y1);
        continue;
      }
      const PlaneImage<int16_t>& a = scratch[2 * p];
      const PlaneImage<int16_t>& b = scratch[2 * p + 1];
      framedRows(
          y0, y1, h, halfV,
          [&](int r0, int r1) { prim::copy(a.row(r0), a.step, b.row(r0), b.step, prim::Size{w, r1 - r0}); },
          [&](int r0, int r1) {
            prim::filterColumn32s(a.row(r0), a.step, b.row(r0), b.step, prim::Size{w, r1 - r0}, kV.data(), nV, halfV,
                                  divV);
          });
      prim::copy(a.row(y0), a.step, band.data(), bandStep, prim::Size{w, rows});
      if (w > 2 * halfH)
        prim::filterRow32s(b.row(y0) + halfH, b.step, band.data() + halfH, bandStep, prim::Size{w - 2 * halfH, rows},
                           kH.data(), nH, halfH, divH);
      prim::convert<int16_t, float>(band.data(), bandStep, low.row(y0), low.step, prim::Size{w, rows});
      subtractRows(image, low, y0, y1);
    }
    if (rowsDone) rowsDone(y0, y1);
  });
}

int guassLPFHPF(PlaneImage3<float>& image, PlaneImage3<float>& lowPass, float sigma) {
  if (!planefilter::holdsAtLeast(lowPass, image.size.width, image.size.height)) return 0;
  PlaneHolder<PlaneImage3<float>> scratch;
  if (planefilter::gaussPassRuns(sigma)) allocPlaneImage3(scratch.get(), image.size.width, image.size.height);
  PlaneImage<float> images[3], lows[3], work[3];
  for (int c = 0; c < 3; ++c) {
    images[c] = image.plane(c);
    lows[c] = PlaneImage<float>{lowPass.data[c], lowPass.step, image.size};
    work[c] = scratch->plane(c);
  }
  guassLPFHPFBands(images, lows, work, 3, sigma);
  return 1;
}

int guassLPFHPFSerial(PlaneImage3<float>& image, PlaneImage3<float>& lowPass, PlaneImage<float>& scratch,
                      float sigma) {
  if (!planefilter::holdsAtLeast(lowPass, image.size.width, image.size.height) ||
      !planefilter::holdsAtLeast(scratch, image.size.width, image.size.height))
    return 0;
  planefilter::guassFilter(image, lowPass, scratch, sigma);
  for (int c = 0; c < 3; ++c)
    prim::sub(image.data[c], image.step, lowPass.data[c], lowPass.step, image.data[c], image.step, image.size);
  return 1;
}

int guassLPFHPF_C1(PlaneImage<float>& image, PlaneImage<float>& lowPass, float sigma) {
  if (!planedetail::sameSize(lowPass.size, image.size)) {
    releaseRecord(&lowPass);
    allocRecord(&lowPass, image.size.width, image.size.height);
  }
  PlaneHolder<PlaneImage<int16_t>> a, b;
  if (planefilter::gaussPassRuns(sigma)) {
    allocPlaneImage(a.get(), image.size.width, image.size.height);
    allocPlaneImage(b.get(), image.size.width, image.size.height);
  }
  const PlaneImage<int16_t> work[2] = {*a, *b};
  guassLPFHPFBands_C1(&image, &lowPass, work, 1, sigma);
  return 1;
}
