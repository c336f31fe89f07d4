// Matte sharpening: the matte's deviation from its 5 x 5 Gaussian blur amplified by a
// gain that is largest where the matte is locally flat, in saturating 8-bit steps.
#include <algorithm>
#include <cstdint>

#include "foundation/borders.h"
#include "foundation/parallel.h"
#include "families/enhance/matting_solver.h"
#include "prim/detail.h"
#include "prim/linear_filter.h"
#include "prim/morphology.h"

void CMattingSolver::sharpenMatte(GIMG<unsigned char>* matte) const {
  const int w = matte->roiWidth, h = matte->roiHeight;
  if (w < 5 || h < 5) return;  // the blur's interior is empty: the matte keeps its values
  using Map8 = GIMG<unsigned char>;
  Map8 blur(w, h), low(w, h), high(w, h);
  const Map8 view(w, h, matte->roiOrigin, matte->step);
  // Points at pixel (d, d), so a filter over the inset size finds its neighbours inside the matte.
  auto at = [](const Map8& m, int d) { return m.roiRow(d) + d; };
  matte->status = prim::filterGauss5x5(at(view, 2), view.step, blur.row(2) + 2, blur.step, prim::Size{w - 4, h - 4});
  // In the outer two pixels the blur equals the matte, so both differences below are 0 and the
  // values stay.
  copyBorderBands8u(&view, &blur, 2, 2);
  prim::filterMin(at(view, 1), view.step, low.row(1) + 1, low.step, prim::Size{w - 2, h - 2}, prim::Size{3, 3}, 1, 1);
  prim::filterMax(at(view, 1), view.step, high.row(1) + 1, high.step, prim::Size{w - 2, h - 2}, prim::Size{3, 3}, 1,
                  1);
  copyBorderBands8u(&view, &low, 1, 1);
  copyBorderBands8u(&view, &high, 1, 1);

  // An amount of 1 gives 64; from just under 4 upwards the cap of 255 holds.
  const int v = static_cast<int>(std::min(64.0f * sharpenAmount, 255.0f));
  using prim::detail::saturateInt;
  using prim::detail::shiftRoundHalfEven;
  // The filters have finished reading the matte, and each pixel now needs only its own old value,
  // so rows can be overwritten in parallel.
  vl::parallelRows(h, w, 8.0, [&](long y0, long y1) {
    for (long y = y0; y < y1; ++y) {
      uint8_t* m = matte->roiRow(static_cast<int>(y));
      const uint8_t* g = blur.row(static_cast<int>(y));
      const uint8_t* lo = low.row(static_cast<int>(y));
      const uint8_t* hi = high.row(static_cast<int>(y));
      for (int x = 0; x < w; ++x) {
        const int range = std::max(hi[x] - lo[x], 0);
        // For v = 32, a flat spot (range 0) gives 32 + 64 = 96, a gain of 1.5; range 255 gives 64,
        // which leaves the pixel unchanged.
        int gain = saturateInt<uint8_t>(shiftRoundHalfEven((255 - range) * v, 8));
        gain = std::min(gain + 64, 255);  // gain / 64 >= 1
        // At most one of the two differences is nonzero. With gain 96, a matte of 200 over a blur
        // of 180 gives above = 30 and the result 210.
        const int below = saturateInt<uint8_t>(shiftRoundHalfEven(std::max(g[x] - m[x], 0) * gain, 6));
        const int above = saturateInt<uint8_t>(shiftRoundHalfEven(std::max(m[x] - g[x], 0) * gain, 6));
        m[x] = saturateInt<uint8_t>(std::min(g[x] + above, 255) - below);
      }
    }
  });
  blur.release();
  low.release();
  high.release();
}
