// BilateralLocalHistEq: adaptive, contrast-limited local equalisation of one float plane
// on a bilateral grid (road/filters/bilateral_grid.h). Every block of spatialSample x
// spatialSample pixels gets a histogram over the value range; each histogram is
// contrast-limited, optionally flattened, smoothed across neighbouring blocks and values,
// and turned into a cumulative tone curve into outLow .. outLow + outHigh (1 - outLow).
// Every pixel then reads the curves at its position and value by trilinear
// interpolation. A tone weight can favour or suppress the middle of the range, and a
// temporal mode blends the curves with those of the previous call.
#pragma once
#include <vector>

#include "foundation/img.h"
#include "road/filters/bilateral_grid.h"

class BilateralLocalHistEq {
 public:
  static constexpr float kToneWidth = 0.3f;   // tone weight width, fraction of each side
  static constexpr float kClipScale = 12.0f;  // multiple of the mean count clipLimit refers to

  BilateralLocalHistEq() = default;
  BilateralLocalHistEq(const BilateralLocalHistEq&) = delete;
  BilateralLocalHistEq& operator=(const BilateralLocalHistEq&) = delete;
  // Frees the grids whose guards are intact; never throws (see release()).
  ~BilateralLocalHistEq() = default;

  // Fixes the image size, the grid sampling (as BilateralFilter::setup), the mode and the
  // curve settings: outLow is the curve at the bottom of the range, outHigh its scale,
  // toneAmount the strength of the tone weight (0: every value weighs 1) centred at
  // toneCenter (a fraction of the range axis). Returns 5 with nothing changed for a
  // sampling the grid cannot take (spatialSample < 2, a range sample that is not
  // positive, a range that does not rise); else 0. Keeps the grids when their shape and
  // the mode are unchanged; every set-up restarts the temporal recursion. Throws the int
  // 1 when a grid cannot be allocated and 104 when an old grid's guard was damaged.
  int setup(int width, int height, int spatialSample, int temporal, float rangeMin, float rangeMax,
            float rangeSample, float outLow, float outHigh, float toneAmount, float toneCenter);

  // Replaces the plane's values (over its region of interest) by their locally equalised
  // values. flatten (clamped to 0 .. 1) keeps that share of each histogram and replaces
  // the rest by a flat one (above 0.99 the histograms stay as they are); alpha weighs the
  // previous curves in temporal mode; clipLimit limits the contrast (1: no limit). Values
  // above rangeMax count as rangeMax; values below rangeMin read the bottom of the curves
  // by extrapolation. Returns 2 with nothing changed when the plane is null or its width
  // or height differs from the set-up's; else 0.
  int proc(GIMG<float>* plane, float flatten, float alpha, float clipLimit);

  // Checks every grid's guard word and frees the grids; throws kErrBufferGuard when one was
  // overwritten. The object must be set up again before the next proc.
  void release();

  // Weight of range cell d in the curves (1 everywhere when toneAmount is 0).
  float toneWeight(int d) const;

  const GridShape& shape() const { return grids_.shape(); }
  float clipLimit() const { return clipLimit_; }
  bool fresh() const { return fresh_; }
  // Per-cell histograms while the grid is built, then the per-cell curves.
  const float* histGrid() const { return grids_.grid(kHist); }

 private:
  enum { kHist };

  // Guide-to-cell map of the histograms: values above the range count as its top; values
  // below it fall into the two cells under the first data cell (splat) or are read by
  // extrapolation (slice).
  struct ValueCells {
    float min = 0.0f, max = 1.0f, sample = 1.0f;
    int lastCell = kGridFirstCell;  // gz - 3, the last data cell
    int splatCell(float v) const;
    void sliceCell(float v, int* z, float* f) const;
  };

  void limitContrast();
  void flattenHistograms(float keep);
  void buildCurves();

  int width_ = 0;
  int height_ = 0;
  int spatialSample_ = 0;
  ValueCells cells_;
  float clipLimit_ = 1.0f;
  float toneAmount_ = 0.0f;
  float toneCenter_ = 0.5f;
  float outLow_ = 0.05f;
  float outHigh_ = 0.95f;
  std::vector<float> toneWeights_;  // toneWeight(d) for every range cell
  bool fresh_ = true;
  GridSet grids_;  // histograms (then curves); previous curves in temporal mode
};
