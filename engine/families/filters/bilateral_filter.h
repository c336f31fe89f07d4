// BilateralFilter: the single-plane joint (cross) bilateral filter on a bilateral grid
// (road/filters/bilateral_grid.h). It filters one float plane in place guided by a second
// plane of the same size; pass the plane twice for the ordinary bilateral filter. In
// temporal mode the normalised grid of the previous call is kept and blended with the
// new one, for successive frames or passes of one image.
//
// Set up once for an image size and sampling, then apply any number of times.
#pragma once
#include "foundation/img.h"
#include "road/filters/bilateral_grid.h"

class BilateralFilter {
 public:
  BilateralFilter() = default;
  BilateralFilter(const BilateralFilter&) = delete;
  BilateralFilter& operator=(const BilateralFilter&) = delete;
  // Frees the grids whose guards are intact; never throws (see release()).
  ~BilateralFilter() = default;

  // Fixes the image size, the sampling (spatialSample pixels per cell along rows and
  // columns, rangeSample guide units per cell over rangeMin .. rangeMax, guide values
  // clamped into that range) and the mode (temporal nonzero: blend with the previous
  // grid). Returns 5 with nothing changed when spatialSample < 2, the range sample is not
  // positive, the range does not rise or the guide axis would be deeper than
  // kMaxGridDepth; else 0. Keeps the grids when their shape and the mode are unchanged.
  // Every set-up restarts the temporal recursion. Throws kErrGridAlloc when a grid cannot be
  // allocated (the filter is then not set up) and 104 when an old grid's guard was
  // damaged.
  int setup(int width, int height, int spatialSample, int temporal, float rangeMin, float rangeMax,
            float rangeSample);

  // Replaces srcDst's pixels (over its region of interest) by their bilateral filter
  // guided by guide. alpha, clamped to 0 .. 1, is the weight of the previous grid in
  // temporal mode (the first call after a set-up is not blended) and is ignored
  // otherwise. Returns 2 with nothing changed when a pointer is null, srcDst's width or
  // height differs from the set-up's, or the guide's region of interest differs in size
  // from srcDst's; else 0.
  int proc(GIMG<float>* srcDst, const GIMG<float>* guide, float alpha);

  // Checks every grid's guard word and frees the grids; throws kErrBufferGuard when one was
  // overwritten. The filter must be set up again before the next proc.
  void release();

  const GridShape& shape() const { return grids_.shape(); }
  bool temporal() const { return grids_.temporal(); }
  // True after a set-up until the next proc.
  bool fresh() const { return fresh_; }
  const float* valueGrid() const { return grids_.grid(kValues); }

 private:
  enum { kWeights, kValues };

  int width_ = 0;
  int height_ = 0;
  int spatialSample_ = 0;
  GuideRange range_;
  bool fresh_ = true;
  GridSet grids_;  // weights, values; previous values in temporal mode
};
