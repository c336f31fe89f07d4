/*
 * Filters a sequence of frames in place over time, mixing each inner frame with its two neighbours
 * on either side. Because frames are overwritten in rising order, the two earlier ones come from a
 * three-slot ring of saved originals, while the two later ones are still unfiltered and are read
 * directly. The one- and three-channel entry points share one template.
 */
#include "families/filters/five_tap_temporal_filter.h"

#include <memory>

#include "prim/copy.h"

namespace {

template <int N>
int temporal5(IMG<float, N>** frames, int count, const float* wt) {
  if (count < 5) return 0;
  const int w = frames[0]->roiWidth, h = frames[0]->roiHeight;
  const prim::Size size{w, h};
  // Ring of the last unfiltered frames: slot i % 3 holds frame i.
  std::unique_ptr<IMG<float, N>> saved[3];
  for (auto& s : saved) s = std::make_unique<IMG<float, N>>(w, h);
  auto save = [&](int i) {
    prim::copy<float, N>(frames[i]->roiOrigin, frames[i]->step, saved[i % 3]->base,
                         saved[i % 3]->step, size);
  };
  save(0);
  save(1);
  const float w0 = wt[0], w1 = wt[1], w2 = wt[2], w3 = wt[3], w4 = wt[4];
  // At i = 5, frame 5 replaces frame 2 in slot 2, while slots 0 and 1 still hold frames 3 and 4.
  // The save must come before the row loop overwrites the frame.
  for (int i = 2; i <= count - 3; ++i) {
    save(i);
    const IMG<float, N>& p2 = *saved[(i - 2) % 3];
    const IMG<float, N>& p1 = *saved[(i - 1) % 3];
    IMG<float, N>& cur = *frames[i];
    const IMG<float, N>& n1 = *frames[i + 1];
    const IMG<float, N>& n2 = *frames[i + 2];
    for (int y = 0; y < h; ++y) {
      float* __restrict f = cur.roiRow(y);
      const float* __restrict a = p2.row(y);
      const float* __restrict b = p1.row(y);
      const float* __restrict c = n1.roiRow(y);
      const float* __restrict d = n2.roiRow(y);
      for (int x = 0; x < w * N; ++x) {
        float v = w2 * f[x];
        v += w0 * a[x];
        v += w1 * b[x];
        v += w3 * c[x];
        v += w4 * d[x];
        f[x] = v;
      }
    }
  }
  for (auto& s : saved) s->release();
  return 0;
}

}  // namespace

int temporalFilter5Tap32f(GIMG<float>** frames, int count, const float* weights) {
  return temporal5(frames, count, weights);
}

int temporalFilter5Tap32fC3(IMG3<float>** frames, int count, const float* weights) {
  return temporal5(frames, count, weights);
}
