// Pieces shared by the region smoothers of susan_region_smoothing.h: the argument checks,
// the tap list, the float brightness curve and the 8-bit weight tables.
#pragma once
#include <cmath>
#include <cstdint>
#include <deque>
#include <vector>

#include "foundation/parallel.h"
#include "foundation/plane_image.h"
#include "families/susan/susan_region_smoothing.h"
#include "families/susan/susan_tables.h"

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && defined(__linux__)
#define VL_SUSAN_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VL_SUSAN_CLONES
#endif

namespace susan {

constexpr int kMaxFrames = 7;
constexpr float kTapCut = 0.05f;

// Frame count 1..7, records present, the region at least r from every edge of the
// reference, every frame at least the reference's size.
template <class T>
bool hasData(const PlaneImage<T>& rec) {
  return rec.data != nullptr;
}
template <class T, int N>
bool hasData(const PlaneImageN<T, N>& rec) {
  for (const T* p : rec.data)
    if (!p) return false;
  return true;
}

template <class Rec>
bool framesAccepted(const Rec* const* frames, int frameCount, const Rec* reference, const PlaneRect* roi,
                    const float* frameWeights, int r) {
  if (frameCount < 1 || frameCount > kMaxFrames || !frames || !reference || !roi || !frameWeights) return false;
  const long width = reference->size.width, height = reference->size.height;
  if (!regionFits(width, height, roi->x, roi->y, roi->width, roi->height, r)) return false;
  if (!hasData(*reference)) return false;
  for (int k = 0; k < frameCount; ++k) {
    const Rec* f = frames[k];
    if (!f || !hasData(*f) || f->size.width < width || f->size.height < height) return false;
  }
  return true;
}

// One tap of the window: frame, offset and spatial weight per weight channel (1..3);
// take[c] when w[c] exceeds the 0.05 cut.
struct FrameTap {
  int frame, dx, dy;
  float w[3];
  bool take[3];
};

// The counted taps in order (frames, dy, dx innermost): those with some w_c above the cut,
// without the centre taps of frames of weight 1.0 or more unless includeCentre.
// doubleSpatial: the Gaussian in double precision rounded to single.
std::vector<FrameTap> frameTaps(int frameCount, int r, const float* sigmas, int channels, const float* frameWeights,
                                bool includeCentre, bool doubleSpatial);

// Brightness weight of a float difference d >= 0 for one threshold: piecewise linear
// through 13 breakpoints.
struct FloatCurve {
  static constexpr int kPoints = 13;
  float level[kPoints];
  float value[kPoints];
  float slope[kPoints - 1];
  explicit FloatCurve(float threshold);
};

// Evaluation without branches: the segment is selected by compares, so that row loops
// vectorise. The curve is passed by value so that its constants stay in registers.
struct CurveEval {
  float level[FloatCurve::kPoints - 1], value[FloatCurve::kPoints - 1], slope[FloatCurve::kPoints - 1];
  explicit CurveEval(const FloatCurve& c) {
    for (int i = 0; i < FloatCurve::kPoints - 1; ++i) {
      level[i] = c.level[i];
      value[i] = c.value[i];
      slope[i] = c.slope[i];
    }
  }
  float operator()(float d) const {
    d = d < 1e20f ? d : 1e20f;
    float v = value[0], l = level[0], s = slope[0];
#pragma GCC unroll 16
    for (int j = 1; j < FloatCurve::kPoints - 1; ++j) {
      const bool above = d >= level[j];
      v = above ? value[j] : v;
      l = above ? level[j] : l;
      s = above ? slope[j] : s;
    }
    return v + (d - l) * s;
  }
};

// 8-bit brightness table trunc(250 exp(-(d / t)^2)), d = 0..255 (double precision).
struct ByteCurve {
  int32_t entry[256];
  explicit ByteCurve(float threshold);
};

// q = trunc(128 w) of a spatial weight, limited to 0..255.
int byteTapScale(float w);

// 8-bit tap weights of one curve and one q: sat8(round(entry[d] q / 128)), d = 0..255,
// held in 32-bit lanes so that the tap loops can gather them.
struct ByteWeights {
  int32_t at[256];
  ByteWeights(const ByteCurve& curve, int q);
};

// The distinct ByteWeights of a call, built once per (curve, q) pair.
class ByteWeightCache {
 public:
  const int32_t* get(const ByteCurve& curve, int curveId, int q);

 private:
  struct Entry {
    int curveId, q;
    ByteWeights weights;
  };
  std::deque<Entry> entries_;  // stable addresses
};

// The fall-back medians of the classic mode.
// Whole float plane(s): samples rounded to int16 (ties to even, saturated); every pixel
// but the outermost rows and columns becomes the 3 x 3 median of the rounded samples, the
// outermost ones their rounded value (as planefilter::medianFilter16s with selector 2).
void roundedMedian3x3(PlaneImage<float>& plane);
void roundedMedian3x3(PlaneImage3<float>& planes);
// 8-bit: dst(i, j) = median of src's 3 x 3 block centred on (i, j) for a width x height
// region; src is read one pixel beyond the region on every side.
void median3x3(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width, int height);

// body(j) for every row j of [0, rows), bands of rows on the parallel helper.
template <class Body>
void forRows(int rows, int width, double costPerPixel, Body&& body) {
  vl::parallelRows(rows, width, costPerPixel, [&](long y0, long y1) {
    for (long j = y0; j < y1; ++j) body(static_cast<int>(j));
  });
}

// Row y of plane data with a step in bytes.
template <class T>
T* rowOf(T* data, int step, int y) {
  return prim::rowPtr(data, step, y);
}

}  // namespace susan
