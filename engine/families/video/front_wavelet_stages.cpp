// Margin check, EnhEdge stage and one-channel variant choice of the wavelet front ends.
#include "families/video/front_wavelet_stages.h"

#include "foundation/parallel.h"
#include "foundation/plane_copy.h"
#include "families/filters/directional_coring.h"
#include "families/filters/edge_detail_gains.h"
#include "families/filters/wavelet_edge_filter.h"

namespace wavefront {

// Requires m pixels between the rectangle and each image edge. With width 100, m = 8 and x = 8, a
// roiW of 84 leaves exactly 8 and passes, while 85 fails. An empty rectangle is allowed, a
// negative size is not.
bool marginFits(int width, int height, int x, int y, int roiW, int roiH, int m) {
  if (roiW < 0 || roiH < 0) return false;
  return x >= m && y >= m && static_cast<long>(width) - x - roiW >= m && static_cast<long>(height) - y - roiH >= m;
}

// The comparison is in double, so an amount of 1.1f counts as above the limit: it widens to about
// 1.10000002.
bool wantsEnhEdge(float amount) { return static_cast<double>(amount) > 1.1; }

namespace {

// dst := src converted (copyToSized's rounding and saturation), dst of src's size first;
// bands of rows in parallel.
template <class S, class D>
void convertInBands(const PlaneImage<S>& src, PlaneImage<D>& dst) {
  // Must happen before the bands start, since they take row addresses in dst at the same time.
  planedetail::sizeLike(&dst, src.size);
  const int w = src.size.width;
  vl::parallelRows(src.size.height, w, 1.0, [&](long y0, long y1) {
    const int r0 = static_cast<int>(y0);
    prim::convert<S, D>(src.row(r0), src.step, dst.row(r0), dst.step, IppiSize{w, static_cast<int>(y1 - y0)});
  });
}

}  // namespace

void enhEdgeStage(PlaneImage<int16_t>* const* planes, int count, const float sigma[2], float amount) {
  EnhEdge enh(0.75f * sigma[0], 0.75f * sigma[1], 0.05f, 1.0, 1.0);
  // Kept outside the loop so that the float records are reused from plane to plane.
  PlaneHolder<PlaneImage<float>> in, out;
  for (int k = 0; k < count; ++k) {
    convertInBands(*planes[k], *in);
    applyDetailGains(enh, *in, *out, 1.0f, amount);
    // Overwrites the plane with the result, so the stage works in place.
    convertInBands(*out, *planes[k]);
  }
}

int edgeVariant1(PlaneImage<int16_t>& plane, int parallel, const float sigma[2], int medianSize,
                 const float* weights, int directions, float noiseLevel, float gain, float mix, float extra) {
  // Only the parallel variant takes weights and mix; the serial one ignores both and gets a fixed
  // 3.0f.
  if (parallel) return vdwledge_16s_C1IR(plane, sigma, medianSize, weights, directions, noiseLevel, gain, mix, extra);
  return vdwledgeSerial_16s_C1IR(plane, sigma, medianSize, directions, noiseLevel, 3.0f, gain, extra);
}

}  // namespace wavefront
