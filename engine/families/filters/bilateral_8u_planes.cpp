/*
 * Smooths up to four 8-bit planes with a joint bilateral filter whose weights come from a separate
 * set of guide planes. A range table and a list of weighted window offsets are built once and then
 * only read by the parallel bands. Each band works a whole row at a time, adding one offset after
 * another to float accumulators, then divides by the weight sum. Results reach the source planes
 * only after all bands have finished, and a frame of the window radius stays untouched.
 */
#include "families/filters/bilateral_8u_planes.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "foundation/img.h"
#include "foundation/parallel.h"
#include "prim/arith.h"
#include "prim/convert.h"
#include "prim/copy.h"
#include "prim/fill.h"
#include "prim/lut.h"

namespace {

struct Offset {
  int dx, dy;
  uint8_t q;  // spatial weight in 1/128 steps
};

}  // namespace

int CBLFRGB(int width, int height, uint8_t* src[], int srcStride, int srcCount, uint8_t* guide[],
            float rangeSigma, float spatialSigma, float centreWeight, int guideStride, int guideCount,
            int radius) {
  if (radius < 1 || radius > 3) return 0;
  const int r = radius;
  const int iw = width - 2 * r, ih = height - 2 * r;
  if (iw < 2 || ih < 2) return 0;
  // Accumulators exist for four planes only; the range table needs a positive sigma.
  if (srcCount < 1 || srcCount > kBlf8uMaxPlanes || guideCount < 1) return 0;
  // Written as a negated comparison so that a NaN sigma is turned away as well.
  if (!(rangeSigma > 0.0f) || !src || !guide) return 0;
  for (int c = 0; c < srcCount; ++c)
    if (!src[c]) return 0;
  for (int k = 0; k < guideCount; ++k)
    if (!guide[k]) return 0;

  uint8_t rangeLut[256];
  for (int d = 0; d < 256; ++d) {
    const double x = d / static_cast<double>(rangeSigma);
    // With rangeSigma 10, a difference of 0 gives 255 and a difference of 10 gives 255 * exp(-3) =
    // 12.7, stored as 12. Large differences truncate to 0 and drop the neighbour entirely.
    rangeLut[d] = static_cast<uint8_t>(std::trunc(255.0 * std::exp(-3.0 * x * x)));
  }

  std::vector<Offset> offsets;
  for (int dy = -r; dy <= r; ++dy)
    for (int dx = -r; dx <= r; ++dx) {
      if (dx == 0 && dy == 0) continue;
      const float g = std::exp(-static_cast<float>(dx * dx + dy * dy) / (2.0f * spatialSigma * spatialSigma));
      // With spatialSigma 1, a direct neighbour has g = 0.607 and is stored as 77, that is 77/128.
      offsets.push_back({dx, dy, static_cast<uint8_t>(std::min(255.0f, std::trunc(g * 128.0f)))});
    }

  // On the scale of the range table, whose peak is 255, so a centreWeight of 1 counts like an
  // identical neighbour at full spatial weight.
  const float centre = 255.0f * centreWeight;
  const int n = srcCount;
  auto at = [](uint8_t* plane, int stride, int x, int y) { return plane + static_cast<std::ptrdiff_t>(y) * stride + x; };

  // Results go to separate images: later rows and the guides (possibly the sources
  // themselves) still read the input.
  std::unique_ptr<GIMG<unsigned char>> out[kBlf8uMaxPlanes];
  for (int c = 0; c < n; ++c) out[c] = std::make_unique<GIMG<unsigned char>>(iw, ih);

  const prim::Size line{iw, 1};  // one row: the steps below are never used
  vl::parallelFor(ih, vl::rowGrain(ih, iw, 8.0 * static_cast<double>(offsets.size())), [&](long y0, long y1) {
    // Per band: difference, weight and a spare byte row; weight sum, a float row and n
    // accumulators.
    GIMG<unsigned char> bytes(iw, 3);
    GIMG<float> floats(iw, 2 + n);
    for (int y = static_cast<int>(y0); y < y1; ++y) {
      uint8_t* diff = bytes.row(0);
      uint8_t* weight = bytes.row(1);
      uint8_t* more = bytes.row(2);
      float* wsum = floats.row(0);
      float* wf = floats.row(1);
      float* acc[kBlf8uMaxPlanes];
      for (int c = 0; c < n; ++c) acc[c] = floats.row(2 + c);
      const int Y = y + r;

      // The weight sum and the accumulators must start with the same centre weight, or the
      // division below would not give an average.
      prim::set(centre, wsum, 0, line);
      for (int c = 0; c < n; ++c) {
        prim::convert(at(src[c], srcStride, r, Y), 0, acc[c], 0, line);
        prim::mulC(acc[c], 0, centre, acc[c], 0, line);
      }
      for (const Offset& o : offsets) {
        prim::absDiff(at(guide[0], guideStride, r + o.dx, Y + o.dy), 0, at(guide[0], guideStride, r, Y), 0, diff, 0, line);
        for (int k = 1; k < guideCount; ++k) {
          prim::absDiff(at(guide[k], guideStride, r + o.dx, Y + o.dy), 0, at(guide[k], guideStride, r, Y), 0, more, 0,
                        line);
          // Differences add up over the guide planes and stop at 255, which keeps the sum a valid
          // index into the 256-entry table.
          prim::addSat(diff, 0, more, 0, diff, 0, line);
        }
        prim::lut8u(diff, 0, weight, 0, line, rangeLut);
        // The shift by 7 undoes the 1/128 steps of q: a range weight of 255 with q = 77 becomes
        // about 153.
        prim::mulCScaled(weight, 0, o.q, weight, 0, line, 7);
        // One weight row serves all source planes, so they are averaged in the same proportions.
        for (int c = 0; c < n; ++c) prim::addProduct(weight, 0, at(src[c], srcStride, r + o.dx, Y + o.dy), 0, acc[c], 0, line);
        prim::convert(weight, 0, wf, 0, line);
        prim::add(wsum, 0, wf, 0, wsum, 0, line);
      }
      // Reciprocal of the weight sum; a pixel without any weight keeps its value.
      prim::set(1.0f, wf, 0, line);
      prim::div(wf, 0, wsum, 0, wf, 0, line);
      for (int c = 0; c < n; ++c) {
        const uint8_t* own = at(src[c], srcStride, r, Y);
        uint8_t* o = out[c]->row(y);
        prim::mul(acc[c], 0, wf, 0, acc[c], 0, line);
        prim::convert(acc[c], 0, o, 0, line);
        // The sum can be 0 when centreWeight is 0 and all neighbour weights have truncated to 0;
        // the quotient is meaningless there and the source byte replaces it.
        for (int x = 0; x < iw; ++x) o[x] = wsum[x] != 0.0f ? o[x] : own[x];
      }
    }
    bytes.release();
    floats.release();
  });

  for (int c = 0; c < n; ++c)
    prim::copy(out[c]->row(0), out[c]->step, at(src[c], srcStride, r, r), srcStride, {iw, ih});
  for (int c = 0; c < n; ++c) out[c]->release();
  return 1;
}
