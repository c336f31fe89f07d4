// Where an effect call spends its time, for benchmarks: each stage adds the wall time of
// its runs to a process-wide total while recording is on (off by default, when a timer
// costs one relaxed load). Stages that run side by side on several tiles add up, so a
// total is the time the stage held its callers, not elapsed time.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>

namespace vl {

// kGridSplat and kGridSlice are the steps of a grid filter run on its own (its blur
// follows the splat chunk by chunk); kFusion is the effect's smoothing, whose grids,
// detail weights and blend run as one pipeline.
enum class Stage { kImport, kAccent, kGridSplat, kGridSlice, kFusion, kTexture, kTileIo, kCount };

// The stage's name as benchmarks print it.
const char* stageName(Stage stage);

// Turns recording on or off and sets every total to zero.
void recordStageTimes(bool on);
// Seconds recorded for the stage since recording was turned on.
double stageSeconds(Stage stage);

namespace detail {
extern std::atomic<bool> gStageTimesOn;
void addStageTime(Stage stage, int64_t nanoseconds);
}  // namespace detail

// Adds the time from its construction to its destruction to `stage` while recording.
class StageTimer {
 public:
  explicit StageTimer(Stage stage) : stage_(stage), on_(detail::gStageTimesOn.load(std::memory_order_relaxed)) {
    if (on_) start_ = std::chrono::steady_clock::now();
  }
  ~StageTimer() {
    if (on_)
      detail::addStageTime(stage_, std::chrono::duration_cast<std::chrono::nanoseconds>(
                                       std::chrono::steady_clock::now() - start_)
                                       .count());
  }
  StageTimer(const StageTimer&) = delete;
  StageTimer& operator=(const StageTimer&) = delete;

 private:
  Stage stage_;
  bool on_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace vl
