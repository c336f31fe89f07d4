// The effect's tile working memory: per lane a SorbelTileWork and a block of three planes
// that holds a tile from its fetch until it is written back. It outlives the call: a call
// takes the memory the previous call left (so a preview after a preview allocates and
// faults nothing), and gives it back at its end when every guard is intact, holding only
// the slots and lanes that call used. Memory for an image of at most kLaneMemoryKeptPixels
// (an editor's preview, whose user pauses between slider moves) is kept for the process's
// lifetime; memory for a larger image (a final render) is released after
// kLaneMemoryIdleSeconds without a call. Calls that alternate between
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
// The most pixels of an image whose memory outlasts the idle time: a 3840 x 2160 screen's.
constexpr long kLaneMemoryKeptPixels = 3840L * 2160;

struct LaneMemory {
  std::vector<std::unique_ptr<SorbelTileWork>> works;
  std::vector<std::unique_ptr<GIMG<float>>> slots;  // 3 planes per lane
  // The smoothing's strip blocks, shared by every lane's work: a block for each thread
  // that filters a strip, whichever lane it works for.
  FusionWork::StripBlocks stripBlocks;
  int worksUsed = 0, slotsUsed = 0;                   // by the call that holds the memory

  SorbelTileWork& work(int lane);
  // The planes of slot i, made w x h. Threads may call it side by side only for slots the
  // calling thread made at that size before (it then changes nothing).
  void slot(int i, int w, int h, GIMG<float>* planes[3]);
  // Per slot, the pixels of its tile outside the tile's sole part, as the lanes hand
  // them from the smoothing to the in-order write-back (BlockProcC3P3::setSoleRow).
  std::vector<std::vector<float>> rests;
  // The rest of slot i, at least `floats` floats (as slot, side by side only for slots
  // the calling thread sized so before).
  float* rest(int i, std::size_t floats);
  // Frees the works and slots beyond those used since the memory was taken (quietly:
  // their guards were checked when the memory was last kept).
  void trimToUse();
  // True when no guard was overwritten.
  bool guardsIntact() const;
  // Checks every guard and frees everything; the first damaged guard's code is thrown
  // after all was released.
  void release();
};

// The geometry a call's memory was made for (the image's width and height).
struct LaneMemoryKey {
  int width = 0, height = 0;
  bool keptForLife() const { return static_cast<long>(width) * height <= kLaneMemoryKeptPixels; }
  bool operator==(const LaneMemoryKey& o) const { return width == o.width && height == o.height; }
};

// The memory a call of this geometry left; else new memory for a geometry that comes
// back after one other, or the memory of the last call (or new memory when there is none
// or another call has it).
std::unique_ptr<LaneMemory> takeLaneMemory(LaneMemoryKey key = {});
// Ends a call's use of its memory: with every guard intact it is kept for the next call
// of the geometry (and the idle timer restarted), without the works and slots the call did
// not use; otherwise it is released, which throws
// the code of the first damaged guard.
void returnLaneMemory(std::unique_ptr<LaneMemory> memory, LaneMemoryKey key = {});
// Releases the kept memory now (quietly).
void dropLaneMemory();

// The clock of the idle release (of memory for images above kLaneMemoryKeptPixels). Without one set, the steady clock, and a timer thread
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
