#include "road/effect/lane_memory.h"

#include <gtest/gtest.h>

#include <atomic>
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

// A clock that stands still until the test moves it; set for the test's lifetime. The
// engine's timer thread reads it while the test moves it: an atomic count of ticks.
class TestClock : public LaneMemoryClock {
 public:
  using Clock = std::chrono::steady_clock;
  TestClock() : ticks_(Clock::now().time_since_epoch().count()) { setLaneMemoryClock(this); }
  ~TestClock() override { setLaneMemoryClock(nullptr); }
  Clock::time_point now() const override { return Clock::time_point(Clock::duration(ticks_.load())); }
  void advance(double seconds) {
    ticks_ += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)).count();
    laneMemoryClockMoved();
  }

 private:
  std::atomic<Clock::rep> ticks_;
};

// Memory for a large image (a final render) goes once no call has used it for the idle
// time; each call starts that time again.
TEST(LaneMemory, LargeImageMemoryReleasedAfterIdleTime) {
  dropLaneMemory();
  TestClock clock;
  const LaneMemoryKey render{3841, 2160};  // one column above the kept size
  std::unique_ptr<LaneMemory> memory = takeLaneMemory(render);
  GIMG<float>* planes[3];
  memory->slot(0, 16, 16, planes);
  LaneMemory* const kept = memory.get();
  returnLaneMemory(std::move(memory), render);
  clock.advance(kLaneMemoryIdleSeconds - 0.5);
  memory = takeLaneMemory(render);
  ASSERT_EQ(memory.get(), kept) << "released before the idle time";
  returnLaneMemory(std::move(memory), render);  // the idle time starts again
  clock.advance(kLaneMemoryIdleSeconds - 0.001);
  memory = takeLaneMemory(render);
  ASSERT_EQ(memory.get(), kept) << "the call before did not start the idle time again";
  returnLaneMemory(std::move(memory), render);
  clock.advance(kLaneMemoryIdleSeconds);
  EXPECT_TRUE(takeLaneMemory(render)->slots.empty()) << "kept past the idle time";
}

// A photographer pauses between slider moves: the memory of a preview (an image of at most
// a 3840 x 2160 screen's pixels) stays over any pause, beside a large image's that goes,
// and a preview that takes over a final render's memory keeps only what it used.
TEST(LaneMemory, PreviewMemoryOutlastsAnyPause) {
  dropLaneMemory();
  TestClock clock;
  const LaneMemoryKey preview{3840, 2160}, render{6000, 4000};
  GIMG<float>* planes[3];
  std::unique_ptr<LaneMemory> r = takeLaneMemory(render);
  for (int i = 0; i < 4; ++i) r->slot(i, 16, 16, planes);
  for (int i = 0; i < 4; ++i) r->work(i);
  returnLaneMemory(std::move(r), render);

  std::unique_ptr<LaneMemory> p = takeLaneMemory(preview);  // the render's memory, made over
  ASSERT_EQ(p->slots.size(), 12u);
  p->slot(0, 16, 16, planes);
  p->work(0);
  float* const base = planes[0]->base;
  LaneMemory* const kept = p.get();
  returnLaneMemory(std::move(p), preview);
  std::unique_ptr<LaneMemory> other = takeLaneMemory(render);  // a render of its own
  other->slot(0, 24, 24, planes);
  returnLaneMemory(std::move(other), render);

  clock.advance(3600);
  p = takeLaneMemory(preview);
  ASSERT_EQ(p.get(), kept) << "the preview's memory went after a pause";
  EXPECT_EQ(p->slots.size(), 3u) << "the slots the preview did not use are still held";
  EXPECT_EQ(p->works.size(), 1u) << "the lanes the preview did not use are still held";
  p->slot(0, 16, 16, planes);
  EXPECT_EQ(planes[0]->base, base);
  returnLaneMemory(std::move(p), preview);
  EXPECT_TRUE(takeLaneMemory(render)->slots.empty()) << "the render's memory was kept past the idle time";
  dropLaneMemory();
}

}  // namespace
