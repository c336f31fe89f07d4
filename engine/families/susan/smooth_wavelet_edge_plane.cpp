// Median, SUSAN smoothing and three wavelet edge passes on a 15-bit plane.
#include "families/susan/smooth_wavelet_edge_plane.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "foundation/parallel.h"
#include "foundation/plane_copy.h"
#include "foundation/plane_image.h"
#include "families/filters/directional_coring.h"
#include "road/filters/median_filter.h"
#include "families/filters/wavelet_edge_filter.h"
#include "families/susan/susan_region_smoothing.h"

namespace {

constexpr float kScale = 128.0f;  // 8-bit thresholds and samples to the 15-bit scale

template <class S>
void readChannel(const S* image, std::ptrdiff_t pixelStep, std::ptrdiff_t rowStep, PlaneImage<int16_t>& p) {
  const int w = p.size.width;
  vl::parallelRows(p.size.height, w, 1.0, [&](long y0, long y1) {
    for (long y = y0; y < y1; ++y) {
      const S* s = image + y * rowStep;
      int16_t* d = p.row(static_cast<int>(y));
      for (int x = 0; x < w; ++x) {
        const int v = s[x * pixelStep];
        // The largest 8-bit sample gives 255 x 128 = 32640, which still fits. Without the limit a
        // 16-bit sample above 32767 would turn negative in int16_t.
        d[x] = static_cast<int16_t>(sizeof(S) == 1 ? v * 128 : std::min(v, 32767));
      }
    }
  });
}

template <class S>
void blendChannel(S* image, std::ptrdiff_t pixelStep, std::ptrdiff_t rowStep, const PlaneImage<int16_t>& p,
                  float keep) {
  const int w = p.size.width;
  const float hi = sizeof(S) == 1 ? 255.0f : 32767.0f;
  // The division by 128 is folded into the plane's weight. With keep = 0.25, an 8-bit sample of
  // 100 and a plane value of 12800 give 25 + 12800 x 0.75 / 128 = 100.
  const float wp = sizeof(S) == 1 ? (1.0f - keep) / kScale : 1.0f - keep;
  vl::parallelRows(p.size.height, w, 1.0, [&](long y0, long y1) {
    for (long y = y0; y < y1; ++y) {
      S* s = image + y * rowStep;
      const int16_t* q = p.row(static_cast<int>(y));
      for (int x = 0; x < w; ++x) {
        S& v0 = s[x * pixelStep];
        const float v = static_cast<float>(v0) * keep + static_cast<float>(q[x]) * wp;
        // The range is tested before the cast, because converting a float outside the target
        // type's range is undefined.
        v0 = v < 0.0f ? S(0) : (v > hi ? static_cast<S>(hi) : static_cast<S>(v));
      }
    }
  });
}

void smoothPlane(PlaneImage<int16_t>& p, float threshold, float sigma) {
  const int w = p.size.width, h = p.size.height;
  if (w < 13 || h < 13) return;  // no smoothing rectangle inside the 6-pixel band
  // The guide g is a copy of its own, so it is not the plane that receives the smoothing.
  PlaneHolder<PlaneImage<float>> s, g;
  copyToSized(&p, s.get());
  copyToSized(s.get(), g.get());
  const PlaneImage<float>* guides[1] = {g.get()};
  // Leaves a band of 6 pixels on each side unsmoothed; at the minimum size of 13 a single row or
  // column remains.
  const PlaneRect roi = {6, 6, w - 12, h - 12};
  const float weight = 1.0f;
  snSmoothPlane32f(guides, 1, s.get(), &roi, kScale * threshold, sigma, &weight, 0);
  copyToSized(s.get(), &p);
}

}  // namespace

int smoothWaveletEdgePlane(int sixteenBit, void* image, int pixelStep, int rowStep, int width, int height,
                           float smoothThreshold, float smoothSigma, float edgeMix, float keepInput, int medianMask,
                           const float edgeThresholds[3], const float edgeGains[3]) {
  PlaneHolder<PlaneImage<int16_t>> work;
  allocPlaneImage(work.get(), width, height);
  PlaneImage<int16_t>& p = *work;
  // Without a working plane the image stays untouched and the result is still 1.
  if (!p.data) return 1;
  if (sixteenBit)
    readChannel(static_cast<const uint16_t*>(image), pixelStep, rowStep, p);
  else
    readChannel(static_cast<const uint8_t*>(image), pixelStep, rowStep, p);

  // From here each step works in place on p, so it sees the output of the one before, and
  // reordering them changes the result.
  if (medianMask > 0) planefilter::medianFilter16s(p, std::min(medianMask, 4));
  if (smoothThreshold > 0.2f) smoothPlane(p, smoothThreshold, smoothSigma);

  const float coarse[2] = {5.0f, 5.0f}, fine[2] = {2.0f, 2.0f}, finest[2] = {0.75f, 0.75f};
  // Either setting alone starts a pass: a gain of 1.5 runs it even with a threshold of 0, which
  // then goes in as 0.
  if (edgeThresholds[0] > 0.1f || edgeGains[0] > 1.01f)
    vdwledgeSerial_16s_C1IR(p, coarse, 0, 4, kScale * edgeThresholds[0], 3.0f, edgeGains[0], 0.0f);
  if (edgeThresholds[1] > 0.1f || edgeGains[1] > 1.01f)
    vdwledgeSerial_16s_C1IR(p, fine, 0, 4, kScale * edgeThresholds[1], 3.0f, edgeGains[1], 0.0f);
  if (edgeThresholds[2] > 0.01f || edgeGains[2] > 1.01f) {
    // The directions at index 0 and 4 count half as much as the other six.
    const float weights[8] = {0.5f, 1.0f, 1.0f, 1.0f, 0.5f, 1.0f, 1.0f, 1.0f};
    vdwledge_16s_C1IR(p, finest, 0, weights, 8, kScale * edgeThresholds[2], edgeGains[2], edgeMix, 0.0f);
  }

  // The image has not been written until now, so the blend still finds the original samples, and
  // an exception thrown earlier leaves them intact.
  if (sixteenBit)
    blendChannel(static_cast<uint16_t*>(image), pixelStep, rowStep, p, keepInput);
  else
    blendChannel(static_cast<uint8_t*>(image), pixelStep, rowStep, p, keepInput);
  return 1;
}
