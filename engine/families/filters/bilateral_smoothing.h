// Ready-made smoothing steps for one float plane built on the bilateral grid filter:
// a cross-shaped median on a 16-bit quantised copy, then the bilateral filter guided by
// the pre-filtered plane itself.
//   CBilateral16u splits a plane into a smooth base layer and a detail layer.
//   CBilateral32f smooths a plane in 0 .. 1 in place with settable median mask and
//   sampling.
#pragma once
#include <memory>

#include "foundation/img.h"
#include "families/filters/bilateral_filter.h"

// Quantised cross median of a float plane in 0 .. 1 (size.width x size.height samples at
// p): the plane becomes round(p x 32767) saturated to 16 bits, its interior (a frame of 2
// pixels excluded; nothing on planes of 4 or fewer rows or columns) the cross median of
// maskSize (3 or 5) of that, all scaled back by 1 / 32767. a and b are work images of at
// least the plane's size.
void quantisedCrossMedian32f(float* p, int step, prim::Size size, GIMG<short>* a, GIMG<short>* b, int maskSize);

class CBilateral16u {
 public:
  float rangeOffset = 0.0f;  // lower end of the plane's value range
  float rangeTop = 1.0f;     // upper end of the plane's value range

  // Range width and spatial sampling of the bilateral step for a strength:
  // t = strength x 4.5 / 6.3 clamped to 0.005 .. 0.2, s = trunc(t x 800 + 16).
  static void samplingFor(float strength, float* rangeSample, int* spatialSample);

  // source := its base layer (values clipped to the range, 5 x 5 cross median on a
  // 16-bit quantisation, Gaussian blur with sigma 2, bilateral filter at `strength`);
  // detail := the input minus the base, so base + detail gives the input back. Both are
  // used over their regions of interest. Returns 0; 2 when the two regions differ in
  // size, 4 when rangeTop is not above rangeOffset or the range is too deep for the grid
  // at this strength (nothing changed either way). Throws the image and grid codes when
  // work memory cannot be had.
  int run(GIMG<float>* source, GIMG<float>* detail, float strength);
};

class CBilateral32f {
 public:
  std::unique_ptr<GIMG<short>> shortA;      // quantised copy of the plane
  std::unique_ptr<GIMG<short>> shortB;      // median output
  std::unique_ptr<BilateralFilter> filter;  // created on first use
  int medianMask = 3;        // 0: no pre-filter; 3 or 5: cross median of that size
  float rangeSample = 0.0f;  // range-cell width of the bilateral filter, above 0.004
  int spatialSample = 8;     // pixels per grid cell, at least 4

  CBilateral32f() = default;
  CBilateral32f(const CBilateral32f&) = delete;
  CBilateral32f& operator=(const CBilateral32f&) = delete;

  // Back to the defaults, holding nothing.
  void init();
  // Smooths the plane's region of interest in place: with a median mask, the plane is
  // quantised to 1 / 32767 steps (values above 1 become 1), its interior (a 2-pixel
  // frame excluded) is cross-median filtered, then the bilateral filter runs over range
  // 0 .. 1. Returns 0; 4 with the plane unchanged when medianMask is not 0, 3 or 5,
  // rangeSample is not above 0.004 or spatialSample is below 4.
  int run(GIMG<float>* plane);
  // Makes the two 16-bit images width x height (reusing them at that size) and the filter.
  void prepare(int width, int height);
  // Frees the images (checking their guard rows: 103) and the filter (its grids' guards:
  // 104). The destructor frees without throwing.
  void release();
};
