#include "families/filters/four_scale_denoise.h"

#include <cmath>

#include "foundation/borders.h"
#include "foundation/parallel.h"
#include "foundation/plane_copy.h"
#include "families/filters/directional_frame.h"
#include "families/filters/gauss_split.h"
#include "road/filters/median_filter.h"
#include "prim/fill.h"

namespace {

// The planes of a one- or three-plane float record.
template <class Rec> struct PlaneCount;
template <> struct PlaneCount<PlaneImage<float>> { static constexpr int value = 1; };
template <> struct PlaneCount<PlaneImage3<float>> { static constexpr int value = 3; };

inline PlaneImage<float> planeOf(const PlaneImage<float>& r, int) { return r; }
inline PlaneImage<float> planeOf(const PlaneImage3<float>& r, int c) { return r.plane(c); }

// Scale count, sigmas and the per-band ramp terms of one call.
template <int N>
struct Bands {
  int count = 4;
  float sigma[4] = {6.0f, 3.0f, 1.5f, 0.75f};
  float threshold[4][N];
  float factor[4][N];
  float maxWeight[4];
  float minWeight;

  Bands(int scales, const float* thresholds, const float* rampScales, const float* maxWeights, float minW)
      : minWeight(minW) {
    if (scales == 2) {
      count = 2;
      sigma[0] = 4.0f;
      sigma[1] = 1.5f;
    } else if (scales == 3) {
      count = 3;
      sigma[0] = 5.0f;
      sigma[1] = 2.2f;
      sigma[2] = 1.0f;
    }
    for (int s = 0; s < count; ++s) {
      maxWeight[s] = maxWeights[s];
      for (int c = 0; c < N; ++c) {
        const float t = thresholds[N * s + c], width = t * rampScales[N * s + c];
        threshold[s][c] = t;
        factor[s][c] = (N == 3 ? 1.0f / 3.0f : 1.0f) / (width > 1e-15f ? width : 1e-15f);
      }
    }
  }
};

// low[c] += W x el[c] over the interior, W the clamped ramp of band s from el and ol.
template <int N>
void addBand(const Bands<N>& bands, int s, const PlaneImage<float>* el, const PlaneImage<float>* ol,
             PlaneImage<float>* low) {
  const int w = low[0].size.width, h = low[0].size.height, b = kDirectionalBorder;
  const float minW = bands.minWeight, maxW = bands.maxWeight[s];
  vl::parallelRows(h - b - (b), w, 8.0, [&](long y0, long y1) {
    for (int y = static_cast<int>(y0 + (b)); y < y1 + (b); ++y) {
      const float* e[N];
      const float* o[N];
      float* l[N];
      for (int c = 0; c < N; ++c) {
        e[c] = el[c].row(y);
        o[c] = ol[c].row(y);
        l[c] = low[c].row(y);
      }
      for (int x = b; x < w - b; ++x) {
        float weight = 0.0f;
        for (int c = 0; c < N; ++c) {
          const float term = (std::fabs(e[c][x]) + std::fabs(o[c][x]) - bands.threshold[s][c]) * bands.factor[s][c];
          weight = (N == 1) ? term : weight + term;
        }
        weight = weight < minW ? minW : weight;
        weight = weight > maxW ? maxW : weight;
        for (int c = 0; c < N; ++c) l[c][x] += weight * e[c][x];
      }
    }
  });
}

// The work images of one call, all of the image's size, and the directional filtering's
// working memory, all taken before anything is changed.
template <class Rec>
struct Work {
  PlaneHolder<Rec> low, even, odd, evenCoarse, oddCoarse;
  vl::ChunkScratch responses;
  Work(IppiSize size, const DirectionalBank& bank) : responses(directionalResponseFloats(bank)) {
    for (Rec* r : {low.get(), even.get(), odd.get(), evenCoarse.get(), oddCoarse.get()})
      allocRecord(r, size.width, size.height);
  }
};

template <class Rec>
void fillZero(Rec& rec) {
  for (int c = 0; c < PlaneCount<Rec>::value; ++c) {
    const PlaneImage<float> p = planeOf(rec, c);
    prim::set(0.0f, p.data, p.step, p.size);
  }
}

template <class Rec>
void replicateRing(Rec& rec) {
  const int b = kDirectionalBorder;
  for (int c = 0; c < PlaneCount<Rec>::value; ++c) {
    const PlaneImage<float> p = planeOf(rec, c);
    replicateEdges<float>(p.data, p.step, p.size, b, b, b, b);
  }
}

// The scheme on a float detail image (changed: it becomes the detail band), result in
// work.low. split(image, lowPass, sigma) is the member's Gaussian split.
template <class Rec, class Split>
void denoiseBands(Rec& image, Work<Rec>& work, const DirectionalBank& bank,
                  const Bands<PlaneCount<Rec>::value>& bands, Split split) {
  constexpr int N = PlaneCount<Rec>::value;
  Rec& low = *work.low;
  Rec& e = *work.even;
  Rec& o = *work.odd;
  Rec& el = *work.evenCoarse;
  Rec& ol = *work.oddCoarse;
  copyToSized(&image, &low);
  fillZero(el);
  fillZero(ol);
  split(image, low, bands.sigma[0]);

  PlaneImage<float> detail[N], lowP[N], eP[N], oP[N], elP[N], olP[N];
  for (int c = 0; c < N; ++c) {
    detail[c] = planeOf(image, c);
    lowP[c] = planeOf(low, c);
    eP[c] = planeOf(e, c);
    oP[c] = planeOf(o, c);
    elP[c] = planeOf(el, c);
    olP[c] = planeOf(ol, c);
  }
  for (int d = 0; d < bank.directions; ++d) {
    directionalResponsePlanes(bank, d, detail, N, eP, oP, &work.responses);
    replicateRing(e);
    replicateRing(o);
    for (int s = 0; s + 1 < bands.count; ++s) {
      split(e, el, bands.sigma[s + 1]);
      split(o, ol, bands.sigma[s + 1]);
      addBand(bands, s, elP, olP, lowP);
    }
    addBand(bands, bands.count - 1, eP, oP, lowP);
  }
}

// detail := the image as float, through the median of `selector` (1 .. 4) when it asks
// for one. The median filters a copy: the image itself is only written by the result.
template <class Rec16, class RecF>
void medianDetail(const Rec16& image, int selector, RecF& detail) {
  if (selector < 1 || selector > 4) {
    copyToSized(&image, &detail);
    return;
  }
  PlaneHolder<Rec16> filtered;
  allocRecord(filtered.get(), image.size.width, image.size.height);
  copyToSized(&image, filtered.get());
  planefilter::medianFilter16s(*filtered, selector);
  copyToSized(filtered.get(), &detail);
}

bool tooSmall(IppiSize size) { return size.width <= 24 || size.height <= 24; }

}  // namespace

int vdwldn4scale_32fRGB_P3IR(PlaneImage3<float>& image, const float* thresholds, const float* rampScales,
                             const float* maxWeights, int directions, int scales, float minWeight) {
  const DirectionalBank* bank = directionalKernels(directions);
  if (tooSmall(image.size) || !bank) return 0;
  const Bands<3> bands(scales, thresholds, rampScales, maxWeights, minWeight);
  Work<PlaneImage3<float>> work(image.size, *bank);
  denoiseBands(image, work, *bank, bands, [](PlaneImage3<float>& img, PlaneImage3<float>& low, float sigma) {
    guassLPFHPF(img, low, sigma);
  });
  copyToSized(work.low.get(), &image);
  return 1;
}

int vdwldn4scale_16s_P3IR(PlaneImage3<int16_t>& image, int medianSelector, const float* thresholds,
                          const float* rampScales, const float* maxWeights, int directions, int scales,
                          float minWeight) {
  const DirectionalBank* bank = directionalKernels(directions);
  if (tooSmall(image.size) || !bank) return 0;
  const Bands<3> bands(scales, thresholds, rampScales, maxWeights, minWeight);
  Work<PlaneImage3<float>> work(image.size, *bank);
  PlaneHolder<PlaneImage3<float>> detail;
  PlaneHolder<PlaneImage<float>> scratch;
  allocPlaneImage3(detail.get(), image.size.width, image.size.height);
  allocPlaneImage(scratch.get(), image.size.width, image.size.height);
  medianDetail(image, medianSelector, *detail);
  PlaneImage<float>& scratchPlane = *scratch;
  denoiseBands(*detail, work, *bank, bands,
               [&scratchPlane](PlaneImage3<float>& img, PlaneImage3<float>& low, float sigma) {
                 guassLPFHPFSerial(img, low, scratchPlane, sigma);
               });
  copyToSized(work.low.get(), &image);
  return 1;
}

int vdwldn4scale_16s_C1IR(PlaneImage<int16_t>& image, int medianSelector, const float* thresholds,
                          const float* rampScales, const float* maxWeights, int directions, int scales,
                          float minWeight) {
  const DirectionalBank* bank = directionalKernels(directions);
  if (tooSmall(image.size) || !bank) return 0;
  const Bands<1> bands(scales, thresholds, rampScales, maxWeights, minWeight);
  Work<PlaneImage<float>> work(image.size, *bank);
  PlaneHolder<PlaneImage<float>> detail;
  allocPlaneImage(detail.get(), image.size.width, image.size.height);
  medianDetail(image, medianSelector, *detail);
  denoiseBands(*detail, work, *bank, bands, guassLPFHPF_C1);
  copyToSized(work.low.get(), &image);
  return 1;
}

int vdwldn4scale_32f_C1IR(PlaneImage<float>& image, const float* thresholds, const float* rampScales,
                          const float* maxWeights, int directions, int scales, float minWeight) {
  const DirectionalBank* bank = directionalKernels(directions);
  if (tooSmall(image.size) || !bank) return 0;
  const Bands<1> bands(scales, thresholds, rampScales, maxWeights, minWeight);
  Work<PlaneImage<float>> work(image.size, *bank);
  denoiseBands(image, work, *bank, bands, guassLPFHPF_C1);
  copyToSized(work.low.get(), &image);
  return 1;
}
