#include "families/filters/plane_taper.h"

#include <algorithm>
#include <vector>

const float kTaperTable[16] = {0.9961f, 0.9844f, 0.9648f, 0.9375f, 0.9023f, 0.8594f, 0.8086f, 0.75f,
                               0.6836f, 0.6094f, 0.5273f, 0.4375f, 0.3398f, 0.2344f, 0.1211f, 0.0f};

namespace {

// Scales the rows and then the columns of a plane of `channels` floats per pixel outside
// the inner rectangle; rowWeight(k) and columnWeight(k) give the factor k steps away.
template <class RowW, class ColW>
void taper(float* plane, int step, IppiSize size, IppiRect r, int channels, RowW rowWeight, ColW columnWeight) {
  const int w = size.width, h = size.height;
  const int n = w * channels;
  auto scaleRow = [&](int y, float f) {
    float* p = prim::rowPtr(plane, step, y);
    for (int i = 0; i < n; ++i) p[i] *= f;
  };
  for (int k = 0, y = r.y - 1; y >= 0; ++k, --y)
    if (y < h) scaleRow(y, rowWeight(k));
  for (int k = 0, y = r.y + r.height; y < h; ++k, ++y)
    if (y >= 0) scaleRow(y, rowWeight(k));

  // One weight per column: 1 inside the rectangle's columns.
  std::vector<float> weight(w, 1.0f);
  for (int k = 0, x = r.x - 1; x >= 0; ++k, --x)
    if (x < w) weight[x] = columnWeight(k);
  for (int k = 0, x = r.x + r.width; x < w; ++k, ++x)
    if (x >= 0) weight[x] = columnWeight(k);
  for (int y = 0; y < h; ++y) {
    float* p = prim::rowPtr(plane, step, y);
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c) p[channels * x + c] *= weight[x];
  }
}

float tableEntry(int k) { return k < 16 ? kTaperTable[k] : 0.0f; }

}  // namespace

void taperOutsideRect32f(float* plane, int step, const IppiSize* size, const IppiRect* inner, int n) {
  taper(plane, step, *size, *inner, 1, [n](int k) { return k < n ? tableEntry(k) : 0.0f; },
        [n](int k) { return k <= n ? tableEntry(k) : 0.0f; });
}

void taperOutsideRectComplex32f(float* plane, int step, const IppiSize* size, const IppiRect* inner, float d) {
  auto weight = [d](int k) { return std::max(1.0f - (k + 1) * d, 0.0f); };
  taper(plane, step, *size, *inner, 2, weight, weight);
}
