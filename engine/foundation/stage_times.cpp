/*
 * Keeps one atomic nanosecond total per stage, which timers on any thread add to and benchmarks
 * read back as seconds.
 */
#include "foundation/stage_times.h"

namespace vl {
namespace {
constexpr int kStages = static_cast<int>(Stage::kCount);
std::atomic<int64_t> gTotals[kStages];
}  // namespace

namespace detail {
std::atomic<bool> gStageTimesOn{false};

void addStageTime(Stage stage, int64_t nanoseconds) {
  gTotals[static_cast<int>(stage)].fetch_add(nanoseconds, std::memory_order_relaxed);
}
}  // namespace detail

const char* stageName(Stage stage) {
  // In the order of the Stage enumerators, whose values are the indices.
  static const char* const names[kStages] = {"import", "accent",  "grid_splat_and_blur", "grid_slice",
                                             "fusion", "texture", "tile_io"};
  const int i = static_cast<int>(stage);
  return i >= 0 && i < kStages ? names[i] : "?";
}

void recordStageTimes(bool on) {
  // A timer already running with recording on still adds its whole time later, even to the zeroed
  // totals.
  for (auto& t : gTotals) t.store(0, std::memory_order_relaxed);
  detail::gStageTimesOn.store(on, std::memory_order_relaxed);
}

double stageSeconds(Stage stage) {
  return static_cast<double>(gTotals[static_cast<int>(stage)].load(std::memory_order_relaxed)) * 1e-9;
}

}  // namespace vl
