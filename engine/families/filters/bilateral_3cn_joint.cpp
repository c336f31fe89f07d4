#include "families/filters/bilateral_3cn_joint.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/parallel.h"
#include "prim/arith.h"
#include "prim/copy.h"
#include "prim/fill.h"
#include "prim/lut.h"

namespace {

// Range kernel: levels in multiples of the range sigma, values exp(-x^2) at x = level.
constexpr int kRangeLevels = 13;
constexpr float kLevelScale[kRangeLevels - 1] = {0.0f, 0.15f, 0.25f, 0.5f, 1.0f, 1.25f,
                                                 1.5f, 1.75f, 2.0f, 2.25f, 3.0f, 5.0f};
constexpr float kRangeValues[kRangeLevels] = {1.0f,     0.97775f,   0.93941f,    0.7788f,   0.36788f,
                                              0.20961f, 0.1054f,    0.046771f,   0.018316f, 0.0063297f,
                                              0.00012341f, 1.3888e-11f, 1e-20f};

struct Offset {
  int dx, dy;
  float g;  // product of the three spatial weights
};

}  // namespace

int BLF3CnJoint::kernelRadius(const float sigma[3]) const {
  const double top = std::max(1, maxRadius);
  int r = 1;
  for (int c = 0; c < 3; ++c) {
    const double t = std::trunc(1.25 * static_cast<double>(sigma[c]) + 0.49);
    const double rc = t >= 1.0 ? (t <= top ? t : top) : 1.0;  // NaN counts as 1
    r = std::max(r, static_cast<int>(rc));
  }
  return r;
}

int BLF3CnJoint::Proc(GIMG<float>* src[3], GIMG<float>* guide[3], const float* rangeSigma,
                      const float spatialSigma[3]) const {
  if (!rangeSigma || !(*rangeSigma > 0.0f)) return 0;  // the table's levels would collapse
  const float s = *rangeSigma;
  const int R = kernelRadius(spatialSigma);
  const int W = src[0]->roiWidth, H = src[0]->roiHeight;
  const int iw = W - 2 * R, ih = H - 2 * R;
  if (iw < 2 || ih < 2) return 0;
  for (int c = 0; c < 3; ++c)
    if (src[c]->roiWidth < W || src[c]->roiHeight < H || guide[c]->roiWidth < W || guide[c]->roiHeight < H)
      return 0;

  float levels[kRangeLevels];
  for (int k = 0; k < kRangeLevels - 1; ++k) levels[k] = kLevelScale[k] * s;
  levels[kRangeLevels - 1] = 1e20f;

  // Offsets whose spatial weight is above 0.01 in every plane, in window order.
  std::vector<Offset> offsets;
  for (int dy = -R; dy <= R; ++dy)
    for (int dx = -R; dx <= R; ++dx) {
      if (dx == 0 && dy == 0) continue;
      const float d2 = static_cast<float>(dx * dx + dy * dy);
      float g[3];
      for (int c = 0; c < 3; ++c) g[c] = std::exp(-d2 / (spatialSigma[c] * spatialSigma[c]));
      if (g[0] > 0.01f && g[1] > 0.01f && g[2] > 0.01f) offsets.push_back({dx, dy, g[0] * g[1] * g[2]});
    }

  // Results go to separate images: the window of later rows still reads the input.
  GIMG<float> out0(iw, ih), out1(iw, ih), out2(iw, ih);
  GIMG<float>* out[3] = {&out0, &out1, &out2};

  const float e = eps;
  const prim::Size line{iw, 1};  // one row: the steps below are never used
  vl::parallelFor(ih, vl::rowGrain(ih, iw, 20.0 * static_cast<double>(offsets.size())), [&](long y0, long y1) {
    // Per band: three range rows, the weight sum and three accumulators.
    GIMG<float> scratch(iw, 7);
    for (int y = static_cast<int>(y0); y < y1; ++y) {
      float* range[3] = {scratch.row(0), scratch.row(1), scratch.row(2)};
      float* wsum = scratch.row(3);
      float* acc[3] = {scratch.row(4), scratch.row(5), scratch.row(6)};
      const int Y = y + R;
      for (int c = 0; c < 3; ++c) prim::mulC(src[c]->roiRow(Y) + R, 0, e, acc[c], 0, line);
      prim::set(e, wsum, 0, line);
      for (const Offset& o : offsets) {
        for (int c = 0; c < 3; ++c) {
          prim::absDiff(guide[c]->roiRow(Y + o.dy) + R + o.dx, 0, guide[c]->roiRow(Y) + R, 0, range[c], 0, line);
          prim::lutLinear32f(range[c], 0, range[c], 0, line, levels, kRangeValues, kRangeLevels);
        }
        prim::mul(range[0], 0, range[1], 0, range[0], 0, line);
        prim::mul(range[0], 0, range[2], 0, range[0], 0, line);
        prim::mulC(range[0], 0, o.g, range[0], 0, line);
        prim::add(wsum, 0, range[0], 0, wsum, 0, line);
        for (int c = 0; c < 3; ++c) prim::addProduct(range[0], 0, src[c]->roiRow(Y + o.dy) + R + o.dx, 0, acc[c], 0, line);
      }
      // Reciprocal of the weight sum, then the normalised accumulators.
      prim::set(1.0f, range[0], 0, line);
      prim::div(range[0], 0, wsum, 0, range[0], 0, line);
      for (int c = 0; c < 3; ++c) prim::mul(acc[c], 0, range[0], 0, out[c]->row(y), 0, line);
    }
    scratch.release();
  });

  for (int c = 0; c < 3; ++c)
    prim::copy(out[c]->row(0), out[c]->step, src[c]->roiRow(R) + R, src[c]->step, {iw, ih});
  for (GIMG<float>* o : out) o->release();
  return 1;
}
