#include "families/filters/four_scale_denoise.h"

#include <algorithm>
#include <cmath>

#include "foundation/borders.h"
#include "foundation/parallel.h"
#include "foundation/plane_copy.h"
#include "families/filters/directional_frame.h"
#include "families/filters/gauss_split.h"
#include "prim/convert.h"
#include "prim/copy.h"
#include "road/filters/median_filter.h"
#include "prim/fill.h"

namespace {

// The planes of a one- or three-plane record.
template <class Rec> struct PlaneCount;
template <class T> struct PlaneCount<PlaneImage<T>> { static constexpr int value = 1; };
template <class T> struct PlaneCount<PlaneImage3<T>> { static constexpr int value = 3; };

template <class T> PlaneImage<T> planeOf(const PlaneImage<T>& r, int) { return r; }
template <class T> PlaneImage<T> planeOf(const PlaneImage3<T>& r, int c) { return r.plane(c); }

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

// low[c] += W x el[c] over the interior rows of [y0, y1), W the clamped ramp of band s
// from el and ol.
template <int N>
void addBandRows(const Bands<N>& bands, int s, const PlaneImage<float>* el, const PlaneImage<float>* ol,
                 const PlaneImage<float>* low, int y0, int y1) {
  const int w = low[0].size.width, h = low[0].size.height, b = kDirectionalBorder;
  const float minW = bands.minWeight, maxW = bands.maxWeight[s];
  for (int y = std::max(y0, b); y < std::min(y1, h - b); ++y) {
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
}

// dst[p] := src[p] converted (rounded to nearest, ties to even, and saturated to an
// integer type), `count` planes of one size, bands of rows in parallel.
template <class S, class D>
void convertPlanes(const PlaneImage<S>* src, const PlaneImage<D>* dst, int count) {
  const int w = src[0].size.width, h = src[0].size.height;
  vl::parallelRows(h, w, count, [&](long y0, long y1) {
    const prim::Size rows{w, static_cast<int>(y1 - y0)};
    for (int p = 0; p < count; ++p)
      prim::convert<S, D>(src[p].row(static_cast<int>(y0)), src[p].step, dst[p].row(static_cast<int>(y0)),
                          dst[p].step, rows);
  });
}

void zeroPlanes(const PlaneImage<float>* planes, int count) {
  const int w = planes[0].size.width, h = planes[0].size.height;
  vl::parallelRows(h, w, count, [&](long y0, long y1) {
    for (int p = 0; p < count; ++p)
      prim::set(0.0f, planes[p].row(static_cast<int>(y0)), planes[p].step, prim::Size{w, static_cast<int>(y1 - y0)});
  });
}

// The planes of a one- or three-plane record.
template <int N, class Rec>
void planesOf(const Rec& rec, PlaneImage<float>* planes) {
  for (int c = 0; c < N; ++c) planes[c] = planeOf(rec, c);
}

// The work images of one call, all of the image's size, the splits' work planes and the
// directional filtering's working memory, all taken before anything is changed. The
// float Gaussian's splits have a scratch plane for each plane of a record, and split the
// even and the odd responses one after the other; the 16-bit Gaussian's (one plane) have
// two int16 planes for each of the two, and split both at once.
template <class Rec>
struct Work {
  static constexpr int N = PlaneCount<Rec>::value;
  PlaneHolder<Rec> low, even, odd, evenCoarse, oddCoarse;
  PlaneHolder<PlaneImage<float>> floatScratch[N];
  PlaneHolder<PlaneImage<int16_t>> intScratch[4];
  PlaneImage<float> floatViews[N];
  PlaneImage<int16_t> intViews[4];
  vl::ChunkScratch responses;
  bool sixteenBit;
  Work(IppiSize size, const DirectionalBank& bank, bool sixteenBitSplit)
      : responses(directionalResponseFloats(bank)), sixteenBit(N == 1 && sixteenBitSplit) {
    static_assert(N == 1 || N == 3, "one or three planes");
    for (Rec* r : {low.get(), even.get(), odd.get(), evenCoarse.get(), oddCoarse.get()})
      allocRecord(r, size.width, size.height);
    for (int k = 0; k < (sixteenBit ? 4 : 0); ++k) {
      allocPlaneImage(intScratch[k].get(), size.width, size.height);
      intViews[k] = *intScratch[k];
    }
    for (int k = 0; k < (sixteenBit ? 0 : N); ++k) {
      allocPlaneImage(floatScratch[k].get(), size.width, size.height);
      floatViews[k] = *floatScratch[k];
    }
  }
  // Splits the N planes of one record.
  void split(const PlaneImage<float>* images, const PlaneImage<float>* lows, float sigma) {
    if constexpr (N == 1)
      if (sixteenBit) {
        guassLPFHPFBands_C1(images, lows, intViews, 1, sigma);
        return;
      }
    guassLPFHPFBands(images, lows, floatViews, N, sigma);
  }
  // Splits the even and the odd responses; rowsDone follows each band of rows once both
  // are final on it.
  void splitPair(const PlaneImage<float>* e, const PlaneImage<float>* o, const PlaneImage<float>* el,
                 const PlaneImage<float>* ol, float sigma, const SplitRowsDone& rowsDone) {
    if constexpr (N == 1)
      if (sixteenBit) {
        const PlaneImage<float> images[2] = {e[0], o[0]}, lows[2] = {el[0], ol[0]};
        guassLPFHPFBands_C1(images, lows, intViews, 2, sigma, rowsDone);
        return;
      }
    guassLPFHPFBands(e, el, floatViews, N, sigma);
    guassLPFHPFBands(o, ol, floatViews, N, sigma, rowsDone);
  }
};

template <class Rec>
void replicateRing(Rec& rec) {
  const int b = kDirectionalBorder;
  for (int c = 0; c < PlaneCount<Rec>::value; ++c) {
    const PlaneImage<float> p = planeOf(rec, c);
    replicateEdges<float>(p.data, p.step, p.size, b, b, b, b);
  }
}

// The scheme on a float detail image (changed: it becomes the detail band), result in
// work.low.
template <class Rec>
void denoiseBands(Rec& image, Work<Rec>& work, const DirectionalBank& bank,
                  const Bands<PlaneCount<Rec>::value>& bands) {
  constexpr int N = PlaneCount<Rec>::value;
  PlaneImage<float> detail[N], lowP[N], eP[N], oP[N], elP[N], olP[N];
  planesOf<N>(image, detail);
  planesOf<N>(*work.low, lowP);
  planesOf<N>(*work.even, eP);
  planesOf<N>(*work.odd, oP);
  planesOf<N>(*work.evenCoarse, elP);
  planesOf<N>(*work.oddCoarse, olP);
  convertPlanes(detail, lowP, N);
  zeroPlanes(elP, N);
  zeroPlanes(olP, N);
  work.split(detail, lowP, bands.sigma[0]);

  for (int d = 0; d < bank.directions; ++d) {
    directionalResponsePlanes(bank, d, detail, N, eP, oP, &work.responses);
    replicateRing(*work.even);
    replicateRing(*work.odd);
    // Each band of rows adds its share of the scale once the splits have ended on it, and
    // after the last split also the share of what remains.
    for (int s = 0; s + 1 < bands.count; ++s)
      work.splitPair(eP, oP, elP, olP, bands.sigma[s + 1], [&](int y0, int y1) {
        addBandRows(bands, s, elP, olP, lowP, y0, y1);
        if (s + 2 == bands.count) addBandRows(bands, bands.count - 1, eP, oP, lowP, y0, y1);
      });
  }
}

// detail := the image as float, through the median of `selector` (1 .. 4) when it asks
// for one. The median filters a copy: the image itself is only written by the result.
template <class Rec16, class RecF>
void medianDetail(const Rec16& image, int selector, RecF& detail) {
  constexpr int N = PlaneCount<RecF>::value;
  PlaneImage<int16_t> from[N];
  PlaneImage<float> to[N];
  PlaneHolder<Rec16> filtered;
  if (selector >= 1 && selector <= 4) {
    allocRecord(filtered.get(), image.size.width, image.size.height);
    copyToSized(&image, filtered.get());
    planefilter::medianFilter16s(*filtered, selector);
  }
  const Rec16& source = (selector >= 1 && selector <= 4) ? *filtered : image;
  for (int c = 0; c < N; ++c) {
    from[c] = planeOf(source, c);
    to[c] = planeOf(detail, c);
  }
  convertPlanes(from, to, N);
}

// image := the work's low-pass (rounded to nearest, ties to even, and saturated for int16).
template <class RecF, class Rec>
void storeResult(const RecF& low, Rec& image) {
  constexpr int N = PlaneCount<RecF>::value;
  PlaneImage<float> from[N];
  decltype(planeOf(image, 0)) to[N];
  for (int c = 0; c < N; ++c) {
    from[c] = planeOf(low, c);
    to[c] = planeOf(image, c);
  }
  convertPlanes(from, to, N);
}

bool tooSmall(IppiSize size) { return size.width <= 24 || size.height <= 24; }

}  // namespace

int vdwldn4scale_32fRGB_P3IR(PlaneImage3<float>& image, const float* thresholds, const float* rampScales,
                             const float* maxWeights, int directions, int scales, float minWeight) {
  const DirectionalBank* bank = directionalKernels(directions);
  if (tooSmall(image.size) || !bank) return 0;
  const Bands<3> bands(scales, thresholds, rampScales, maxWeights, minWeight);
  Work<PlaneImage3<float>> work(image.size, *bank, false);
  denoiseBands(image, work, *bank, bands);
  storeResult(*work.low, image);
  return 1;
}

int vdwldn4scale_16s_P3IR(PlaneImage3<int16_t>& image, int medianSelector, const float* thresholds,
                          const float* rampScales, const float* maxWeights, int directions, int scales,
                          float minWeight) {
  const DirectionalBank* bank = directionalKernels(directions);
  if (tooSmall(image.size) || !bank) return 0;
  const Bands<3> bands(scales, thresholds, rampScales, maxWeights, minWeight);
  Work<PlaneImage3<float>> work(image.size, *bank, false);
  PlaneHolder<PlaneImage3<float>> detail;
  allocPlaneImage3(detail.get(), image.size.width, image.size.height);
  medianDetail(image, medianSelector, *detail);
  denoiseBands(*detail, work, *bank, bands);
  storeResult(*work.low, image);
  return 1;
}

int vdwldn4scale_16s_C1IR(PlaneImage<int16_t>& image, int medianSelector, const float* thresholds,
                          const float* rampScales, const float* maxWeights, int directions, int scales,
                          float minWeight) {
  const DirectionalBank* bank = directionalKernels(directions);
  if (tooSmall(image.size) || !bank) return 0;
  const Bands<1> bands(scales, thresholds, rampScales, maxWeights, minWeight);
  Work<PlaneImage<float>> work(image.size, *bank, true);
  PlaneHolder<PlaneImage<float>> detail;
  allocPlaneImage(detail.get(), image.size.width, image.size.height);
  medianDetail(image, medianSelector, *detail);
  denoiseBands(*detail, work, *bank, bands);
  storeResult(*work.low, image);
  return 1;
}

int vdwldn4scale_32f_C1IR(PlaneImage<float>& image, const float* thresholds, const float* rampScales,
                          const float* maxWeights, int directions, int scales, float minWeight) {
  const DirectionalBank* bank = directionalKernels(directions);
  if (tooSmall(image.size) || !bank) return 0;
  const Bands<1> bands(scales, thresholds, rampScales, maxWeights, minWeight);
  Work<PlaneImage<float>> work(image.size, *bank, true);
  denoiseBands(image, work, *bank, bands);
  storeResult(*work.low, image);
  return 1;
}
