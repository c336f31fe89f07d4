#include "families/filters/edge_detail_gains.h"

#include "foundation/parallel.h"

namespace {

// Puts the filter's gain fields back however the call ends.
struct KeepGains {
  EnhEdge& f;
  const float base, edge, limit;
  explicit KeepGains(EnhEdge& filter)
      : f(filter), base(filter.baseGain), edge(filter.edgeGain), limit(filter.edgeGainLimit) {}
  ~KeepGains() {
    f.baseGain = base;
    f.edgeGain = edge;
    f.edgeGainLimit = limit;
  }
};

}  // namespace

int applyDetailGains(EnhEdge& filter, const PlaneImage<float>& src, PlaneImage<float>& dst, float baseGain,
                     float edgeGain) {
  const KeepGains keep(filter);
  const float limit = keep.limit;
  // T - blurred is -(blurred - T): the negated gains give the output straight away while
  // the limit is off. A limit bounds edgeGain x edgeMap from above, which the negated
  // product cannot express, so that output is formed again from the filter's planes.
  filter.baseGain = -baseGain;
  filter.edgeGain = -edgeGain;
  if (!(limit < 99.0f)) return filter.apply(src, dst);
  filter.edgeGain = 0.0f;
  filter.edgeGainLimit = 1000.0f;
  filter.apply(src, dst);
  const int w = filter.workSize.width, h = filter.workSize.height;
  vl::parallelRows(h, w, 6.0, [&](long y0, long y1) {
    for (int y = static_cast<int>(y0); y < y1; ++y) {
      const float* em = filter.edgeMap.row(y);
      const float* sd = filter.smoothDiff.row(y);
      const float* b = filter.blurred.row(y);
      float* d = dst.row(y);
      for (int i = 0; i < w; ++i) {
        float g = em[i] * edgeGain;
        g = g > limit ? limit : g;
        d[i] = b[i] - (g + baseGain) * sd[i];
      }
    }
  });
  return 1;
}
