// NoiseEstbyMedf: measures the standard deviation of the noise in one float plane
// (nominally 0 .. 1), robustly against image structure.
//
// estNoise works on a 16-bit copy (32767 = full scale): the plane smoothed by a cross
// median (medianSize 3 or 5) gives S; the absolute residual |S - plane|, median-filtered
// again (5 x 5 cross), is histogrammed over 110 bins of width b = max(1, trunc(2 mean /
// 110)) with the pixels in dark areas (S below lowFraction of the way from the minimum
// to the mean) and in bright ones (S above highFraction x the mean) left out; the
// percentile's bin centre, x 1.54 / 32767, is the estimate. estimate runs it with both
// mask sizes and maps the ratio s3 / s5 through a fixed table to ratioLevel.
//
// The caller's plane is only read (scaled while it is converted), over its region of
// interest. When every pixel is left out nothing is measured: the estimate is 0.
#pragma once
#include "foundation/img.h"

struct NoiseEstimate {
  float sigma = 0.0f;       // noise standard deviation in the plane's units
  float ratioLevel = 0.0f;  // 0 .. 1.5
};

class NoiseEstbyMedf {
 public:
  GIMG<short>* work[3] = {};  // owned work planes of the last plane's size
  float minLevel = 0.0f;      // minimum of the 16-bit plane / 32767 (last call)
  float meanLevel = 0.0f;     // mean of the smoothed 16-bit plane / 32767 (last call)
  float sigma = 0.0f;         // last result
  int medianSize = 5;         // 3 or 5
  float percentile = 0.5f;
  float lowFraction = 0.1f;
  float highFraction = 1.0f;

  NoiseEstbyMedf() = default;
  NoiseEstbyMedf(const NoiseEstbyMedf&) = delete;
  NoiseEstbyMedf& operator=(const NoiseEstbyMedf&) = delete;
  ~NoiseEstbyMedf();

  // Both estimates (mask 3, then 5; medianSize is 5 afterwards); out->sigma = the mask-5
  // estimate, out->ratioLevel from their ratio. Returns 1, or 0 when nothing could be
  // measured (out = {0, 0}).
  int estimate(const GIMG<float>* plane, NoiseEstimate* out);
  // The estimate with the current medianSize (also stored in sigma); -1 when medianSize
  // is neither 3 nor 5; 0 when every pixel is left out. Planes under 5 x 5 give 0.
  float estNoise(const GIMG<float>* plane);
  // The smallest mean absolute difference of the residual with itself shifted by (2, 2)
  // over 16 x 16 blocks at mid-level points, x 1.09 / 32767; 1e-5 when no block fits
  // (planes of 36 x 36 or less).
  float estNoiseMinBlock(const GIMG<float>* plane);
  // Work planes of width x height (kept when they already have that size).
  void ensureBuffers(int width, int height);
  // The table lookup of estimate: ratio s3 / s5 -> ratioLevel.
  static float ratioLevelFor(float ratio);

 private:
  void releaseBuffers();
};
