#include "effect/lane_memory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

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

// A preview below 100 % renders its quick and its faithful pass in turn: the memory of
// both geometries is kept, and a third takes over the one used longer ago.
TEST(LaneMemory, TheLastTwoGeometriesKeepTheirMemory) {
  dropLaneMemory();
  const LaneMemoryKey quick{1333, 1000}, faithful{2000, 1500}, other{640, 480};
  std::unique_ptr<LaneMemory> q = takeLaneMemory(quick);
  LaneMemory* quickMemory = q.get();
  returnLaneMemory(std::move(q), quick);
  std::unique_ptr<LaneMemory> f = takeLaneMemory(faithful);
  LaneMemory* faithfulMemory = f.get();
  EXPECT_NE(faithfulMemory, quickMemory);
  returnLaneMemory(std::move(f), faithful);
  for (int turn = 0; turn < 2; ++turn) {
    q = takeLaneMemory(quick);
    EXPECT_EQ(q.get(), quickMemory) << turn;
    returnLaneMemory(std::move(q), quick);
    f = takeLaneMemory(faithful);
    EXPECT_EQ(f.get(), faithfulMemory) << turn;
    returnLaneMemory(std::move(f), faithful);
  }
  std::unique_ptr<LaneMemory> o = takeLaneMemory(other);
  EXPECT_EQ(o.get(), quickMemory);  // the older of the two, made over
  returnLaneMemory(std::move(o), other);
  EXPECT_EQ(takeLaneMemory(faithful).get(), faithfulMemory);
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

TEST(LaneMemory, ReleasedAfterIdleTime) {
  dropLaneMemory();
  std::unique_ptr<LaneMemory> memory = takeLaneMemory();
  GIMG<float>* planes[3];
  memory->slot(0, 16, 16, planes);
  returnLaneMemory(std::move(memory));
  std::this_thread::sleep_for(std::chrono::duration<double>(kLaneMemoryIdleSeconds + 0.5));
  EXPECT_TRUE(takeLaneMemory()->slots.empty());
}

}  // namespace
