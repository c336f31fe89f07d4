// Row loop shared by the element-wise primitives: runs body(y) for every row of a region,
// as an OpenMP loop (static schedule) when the region is large and no team is active yet.
// Rows are independent, so the result never depends on the thread count.
#pragma once
#include <cstddef>

#include "prim/core.h"

namespace prim {

// Regions of at least this many samples are split over threads.
constexpr std::size_t kParallelSamples = std::size_t{1} << 17;

template <class Body>
inline void forEachRow(Size roi, std::size_t samplesPerRow, Body&& body) {
  const bool wide = samplesPerRow * static_cast<std::size_t>(roi.height) >= kParallelSamples;
#pragma omp parallel for schedule(static) if (wide)
  for (int y = 0; y < roi.height; ++y) body(y);
}

}  // namespace prim
