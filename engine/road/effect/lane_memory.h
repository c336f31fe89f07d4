// The effect's tile working memory: per lane a SorbelTileWork and a block of three planes
// that holds a tile from its fetch until it is written back. It outlives the call: a call
// takes the memory the previous call left (so a preview after a preview allocates and
// faults nothing), and gives it back at its end when every guard is intact. Kept memory
// is released after kLaneMemoryIdleSeconds without a call. Calls that alternate between
// two image geometries (a preview below 100 % renders a quick and a faithful pass in
// turn, each with its own tile size) keep memory for both; a call of any other geometry
// makes over the memory used last and the other is released.
#pragma once
#include <chrono>
#include <memory>
#include <vector>

#include "foundation/img.h"
#include "road/effect/sorbel_block_step.h"

constexpr double kLaneMemoryIdleSeconds = 2.0;

struct LaneMemory {
  std::vector<std::unique_ptr<SorbelTileWork>> works;
  std::vector<std::unique_ptr<GIMG<float>>> slots;  // 3 planes per lane

  SorbelTileWork& work(int lane);
  // The planes of slot i, made w x h.
  void slot(int i, int w, int h, GIMG<float>* planes[3]);
  // True when no guard was overwritten.
  bool guardsIntact() const;
  // Checks every guard and frees everything; the first damaged guard's code is thrown
  // after all was released.
  void release();
};

// The geometry a call's memory was made for (the image's width and height).
struct LaneMemoryKey {
  int width = 0, height = 0;
  bool operator==(const LaneMemoryKey& o) const { return width == o.width && height == o.height; }
};

// The memory a call of this geometry left; else new memory for a geometry that comes
// back after one other, or the memory of the last call (or new memory when there is none
// or another call has it).
std::unique_ptr<LaneMemory> takeLaneMemory(LaneMemoryKey key = {});
// Ends a call's use of its memory: with every guard intact it is kept for the next call
// of the geometry (and the idle timer restarted); otherwise it is released, which throws
// the code of the first damaged guard.
void returnLaneMemory(std::unique_ptr<LaneMemory> memory, LaneMemoryKey key = {});
// Releases the kept memory now (quietly).
void dropLaneMemory();

// The clock of the idle release. Without one set, the steady clock, and a timer thread
// that wakes when the idle time is up. A test sets its own and calls laneMemoryClockMoved()
// after moving it: that releases, on the caller's thread, the memory that has gone unused
// for the idle time by then (the timer thread then only waits to be told).
class LaneMemoryClock {
 public:
  virtual ~LaneMemoryClock() = default;
  virtual std::chrono::steady_clock::time_point now() const = 0;
};
// Sets the clock (nullptr: the steady clock again); the clock must outlive its use.
void setLaneMemoryClock(const LaneMemoryClock* clock);
void laneMemoryClockMoved();
