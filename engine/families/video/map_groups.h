// Group size of the field deinterlacers' candidate maps: the maps of a group are made
// side by side, one candidate a task, before the group is ranked or fused in bands of
// rows. As many as the call may run threads (so a call inside a caller's parallel work,
// which runs on one thread, keeps one map), at most kMaxMapsAtOnce (the memory of the
// maps), and groups of about equal size, so that no short last group leaves threads
// idle. The bytes the kernels give do not depend on it, nor on the bands.
#pragma once
#include <algorithm>

#include "foundation/parallel.h"

constexpr int kMaxMapsAtOnce = 32;

inline int mapGroupSize(int count) {
  const int most = std::clamp(vl::parallelThreads(), 1, kMaxMapsAtOnce);
  const int groups = (std::max(count, 1) + most - 1) / most;
  return std::max(1, (count + groups - 1) / groups);
}

// Rows a band of `rows` rows when a group is ranked or fused: one band a thread the call
// may run (a call on one thread takes its rows in one band, each step on the whole
// rectangle at once).
inline long mapBandRows(long rows) {
  const long threads = std::max(1, vl::parallelThreads());
  return std::max(1L, (rows + threads - 1) / threads);
}
