// Settings and working arrays of the gradient-percentile measurement: the flattest
// `percentile` of an image's pixels (by gradient magnitude, 256-bin histogram) whose value
// lies in lowValue .. highValue, measured with a 3 x 3 second-difference mask.
#pragma once
#include <cstdint>

class GradientPercentileState {
 public:
  static constexpr int kArraySize = 258;  // the histogram uses 256, the edges 257

  // Stores the arguments unchanged (no validation), writes the mask and allocates both
  // arrays (std::bad_alloc when they cannot be had); meanSqrtValue starts as the mean of
  // the bounds' square roots.
  GradientPercentileState(float percentile, float lowValue, float highValue);
  ~GradientPercentileState();
  GradientPercentileState(const GradientPercentileState&) = delete;
  GradientPercentileState& operator=(const GradientPercentileState&) = delete;

  float percentile;
  float lowValue;
  float highValue;
  float kernel[9] = {1, -2, 1, -2, 4, -2, 1, -2, 1};
  int32_t* histogram = nullptr;
  int32_t* binEdges = nullptr;
  float meanSqrtValue;
  float flatCount = 0;  // set by a measurement
};
