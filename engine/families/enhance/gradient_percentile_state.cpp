/*
 * Allocates and frees the two working arrays, which belong to one state object alone.
 */
#include "families/enhance/gradient_percentile_state.h"

#include <cmath>
#include <memory>

GradientPercentileState::GradientPercentileState(float percentile_, float lowValue_, float highValue_)
    : percentile(percentile_),
      lowValue(lowValue_),
      highValue(highValue_),
      meanSqrtValue(static_cast<float>((std::sqrt(static_cast<double>(lowValue_)) +
                                        std::sqrt(static_cast<double>(highValue_))) *
                                       0.5)) {
  // Held by a smart pointer until the second allocation succeeds: if that throws, the destructor
  // does not run and this array would leak.
  std::unique_ptr<int32_t[]> histogramArray(new int32_t[kArraySize]);
  binEdges = new int32_t[kArraySize];
  histogram = histogramArray.release();
}

GradientPercentileState::~GradientPercentileState() {
  delete[] histogram;
  delete[] binEdges;
}
