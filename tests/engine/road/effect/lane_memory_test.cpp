#include "road/effect/lane_memory.h"

#include <gtest/gtest.h>

#include <chrono>

#include "prim/core.h"

namespace {

TEST(LaneMemory, KeptFromCallToCallWithItsPlanes) {
  dropLaneMemory();
  std::unique_ptr<LaneMemory> first = takeLaneMemory();
  GIMG<float>* planes[3];
  first->slot(1, 64, 48, planes);
  first->work(1);
  LaneMemory* kept = first.get();
  float* base = planes[0]->base;
  returnLaneMemory(std::move(first));

  std::unique_ptr<LaneMemory> second = takeLaneMemory();
  EXPECT_EQ(second.get(), kept);
  EXPECT_EQ(takeLaneMemory().get() == kept, false);  // a call running alongside gets its own
  GIMG<float>* again[3];
  second->slot(1, 64, 48, again);
  EXPECT_EQ(again[0]->base, base);  // same size: nothing allocated
  second->slot(1, 80, 48, again);
  EXPECT_EQ(again[0]->width, 80);   // another tile size: made anew
  returnLaneMemory(std::move(second));
  dropLaneMemory();
}

// The width of the memory's first slot, which tells the sets apart (0: new memory).
int mark(const LaneMemory& m) { return m.slots.empty() || !m.slots[0] ? 0 : m.slots[0]->width; }

// A preview below 100 % renders its quick and its faithful pass in turn: once a geometry
// comes back after the other, the memory of both is kept. A call of another geometry (a
// final render) makes over the memory used last and the other set goes.
TEST(LaneMemory, AlternatingGeometriesKeepTheirMemoryAndAThirdHoldsOneSet) {
  dropLaneMemory();
  const LaneMemoryKey quick{1333, 1000}, faithful{2000, 1500}, render{4000, 3000};
  GIMG<float>* planes[3];
  const auto call = [&](LaneMemoryKey key, int width) {
    std::unique_ptr<LaneMemory> m = takeLaneMemory(key);
    const int before = mark(*m);
    m->slot(0, width, 8, planes);
    returnLaneMemory(std::move(m), key);
    return before;
  };
  EXPECT_EQ(call(quick, 11), 0);
  EXPECT_EQ(call(faithful, 22), 11);  // not yet in turn: the quick pass's memory made over
  EXPECT_EQ(call(quick, 11), 0);      // back after the other: memory of its own
  for (int turn = 0; turn < 3; ++turn) {
    EXPECT_EQ(call(faithful, 22), 22) << turn;
    EXPECT_EQ(call(quick, 11), 11) << turn;
  }
  std::unique_ptr<LaneMemory> r = takeLaneMemory(render);
  EXPECT_EQ(mark(*r), 11);  // the memory used last
  std::unique_ptr<LaneMemory> f = takeLaneMemory(faithful);
  EXPECT_EQ(mark(*f), 0);  // the faithful pass's set went when the render took its memory
  returnLaneMemory(std::move(f), faithful);
  returnLaneMemory(std::move(r), render);
  dropLaneMemory();
}

TEST(LaneMemory, DamagedGuardIsReportedAndNothingIsKept) {
  dropLaneMemory();
  std::unique_ptr<LaneMemory> memory = takeLaneMemory();
  GIMG<float>* planes[3];
  memory->slot(0, 32, 32, planes);
  float* damaged = planes[2]->base;
  planes[2]->row(32)[0] = 1.0f;  // the guard row
  try {
    returnLaneMemory(std::move(memory));
    FAIL() << "no code";
  } catch (int code) {
    EXPECT_EQ(code, 103);
  }
  std::unique_ptr<LaneMemory> next = takeLaneMemory();
  EXPECT_TRUE(next->slots.empty());
  prim::freeImage(damaged);  // a damaged block is reported and left alone
}

// A clock that stands still until the test moves it; set for the test's lifetime.
class TestClock : public LaneMemoryClock {
 public:
  TestClock() { setLaneMemoryClock(this); }
  ~TestClock() override { setLaneMemoryClock(nullptr); }
  std::chrono::steady_clock::time_point now() const override { return now_; }
  void advance(double seconds) {
    now_ += std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    laneMemoryClockMoved();
  }

 private:
  std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::now();
};

// Kept memory goes once no call has used it for the idle time; each call starts that
// time again.
TEST(LaneMemory, ReleasedAfterIdleTime) {
  dropLaneMemory();
  TestClock clock;
  std::unique_ptr<LaneMemory> memory = takeLaneMemory();
  GIMG<float>* planes[3];
  memory->slot(0, 16, 16, planes);
  LaneMemory* const kept = memory.get();
  returnLaneMemory(std::move(memory));
  clock.advance(kLaneMemoryIdleSeconds - 0.5);
  memory = takeLaneMemory();
  ASSERT_EQ(memory.get(), kept) << "released before the idle time";
  returnLaneMemory(std::move(memory));  // the idle time starts again
  clock.advance(kLaneMemoryIdleSeconds - 0.001);
  memory = takeLaneMemory();
  ASSERT_EQ(memory.get(), kept) << "the call before did not start the idle time again";
  returnLaneMemory(std::move(memory));
  clock.advance(kLaneMemoryIdleSeconds);
  EXPECT_TRUE(takeLaneMemory()->slots.empty()) << "kept past the idle time";
}

}  // namespace
