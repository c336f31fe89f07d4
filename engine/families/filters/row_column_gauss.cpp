/*
 * Smooths a float plane with one of five fixed 17-tap kernels, first along columns into a scratch
 * plane and then along rows into the destination. The kernels share one layout, with the centre
 * tap at index 8, which is why both passes use anchor 8 and leave out eight pixels at each side.
 */
#include "families/filters/row_column_gauss.h"

#include <array>
#include <cmath>

#include "foundation/frame_copy.h"
#include "road/filters/work_plane.h"
#include "prim/linear_filter.h"

namespace planefilter {
namespace {

using Kernel17 = std::array<float, 17>;

Kernel17 normalDensity() {
  Kernel17 k{};
  const double root2pi = std::sqrt(2.0 * 3.14159265358979323846);
  // Offsets -5 .. 5 land at indices 3 .. 13; the tails below fill 2 .. 0 and 14 .. 16.
  for (int d = -5; d <= 5; ++d) k[static_cast<size_t>(d + 8)] = static_cast<float>(std::exp(-d * d / 2.0) / root2pi);
  const float tails[3] = {6.07588e-09f, 9.13e-12f, 1e-14f};
  for (int i = 0; i < 3; ++i) k[static_cast<size_t>(2 - i)] = k[static_cast<size_t>(14 + i)] = tails[i];
  return k;
}

Kernel17 normalised(double sigma) {
  Kernel17 k{};
  double e[17], sum = 0;
  for (int d = -8; d <= 8; ++d) sum += e[d + 8] = std::exp(-d * d / (2.0 * sigma * sigma));
  for (int i = 0; i < 17; ++i) k[static_cast<size_t>(i)] = static_cast<float>(e[i] / sum);
  return k;
}

}  // namespace

const float* rowColumnKernel(int selector) {
  // Built once, on the first call, so the returned pointers stay valid afterwards. The order must
  // match the selector numbering.
  static const std::array<Kernel17, 5> kernels = {normalDensity(), normalised(2.5), normalised(4.0),
                                                  normalised(2.0), normalised(5.0)};
  if (selector < 1 || selector > 5) return nullptr;
  return kernels[static_cast<size_t>(selector - 1)].data();
}

void filterRowColumn32f(const PlaneImage<float>& src, PlaneImage<float>& dst, int selector,
                        PlaneImage<float>& scratch) {
  const float* kernel = rowColumnKernel(selector);
  if (!kernel) return;
  const int w = src.size.width, h = src.size.height;
  ensureAtLeast(scratch, w, h);
  ensureAtLeast(dst, w, h);
  if (!src.data || w <= 16 || h <= 16) return;
  const prim::Size inner{w - 16, h - 16};
  // The row pass reads eight columns beyond each side of the inner area, which the column pass
  // never writes.
  copyFrame(src.row(8), src.step, scratch.row(8), scratch.step, prim::Size{w, h - 16}, 8, 0);
  prim::filterColumn32f(src.row(8) + 8, src.step, scratch.row(8) + 8, scratch.step, inner, kernel, 17, 8);
  prim::filterRow32f(scratch.row(8) + 8, scratch.step, dst.row(8) + 8, dst.step, inner, kernel, 17, 8);
}

}  // namespace planefilter
