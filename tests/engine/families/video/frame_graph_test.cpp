#include "families/video/frame_graph.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "foundation/errors.h"

namespace {

// A node that records its computations; `result` is what computeFrame returns.
class CountingFrame : public Frame {
 public:
  int computed = 0;
  int64_t lastComputed = FRAME_NONE;
  int result = 0;
  bool throwIt = false;
  std::vector<int64_t> seenInputs;  // input indices at the last computation

 protected:
  int computeFrame() override {
    if (throwIt) throw MemoryException();
    ++computed;
    lastComputed = index;
    seenInputs.clear();
    if (inputs)
      for (int i = 0; i < inputs->count; ++i) seenInputs.push_back(inputs->node[i]->index);
    return result;
  }
};

// A window that fails with a fixed code.
class FailingWindow : public FrameWindow {
 public:
  int selectInputs(int64_t) override { return 0x123; }
};

// A node with five source inputs and a centred window of five.
struct FiveInputs {
  CountingFrame src[5];
  FrameInputs in;
  CentredFrameWindow window{5};
  CountingFrame top;
  FiveInputs() {
    in.count = 5;
    for (int i = 0; i < 5; ++i) in.node[i] = &src[i];
    top.inputs = &in;
    top.window = &window;
  }
  std::vector<int64_t> held() const {
    std::vector<int64_t> v;
    for (int i = 0; i < 5; ++i) v.push_back(in.node[i]->index);
    return v;
  }
};

TEST(FrameGraph, HeldResultServesRequestsWithinTolerance) {
  CountingFrame f;
  ASSERT_EQ(f.getFrame(10), 0);
  EXPECT_EQ(f.index, 10);
  EXPECT_EQ(f.getFrame(10), 0);
  EXPECT_EQ(f.computed, 1);
  EXPECT_EQ(f.getFrame(11), 0);  // tolerance 0: only the same index hits
  EXPECT_EQ(f.computed, 2);
  f.tolerance = 2;
  for (int64_t r : {9, 11, 13}) EXPECT_EQ(f.getFrame(r), 0);
  EXPECT_EQ(f.computed, 2);
  EXPECT_EQ(f.index, 11);
  EXPECT_EQ(f.getFrame(14), 0);
  EXPECT_EQ(f.computed, 3);
}

TEST(FrameGraph, ResultCodesOfComputeFrame) {
  CountingFrame f;
  f.result = FRAME_NO_FRAME;  // success without a result
  EXPECT_EQ(f.getFrame(3), 0);
  EXPECT_EQ(f.index, FRAME_NONE);
  f.result = 0x42;  // e.g. a progress callback's stop value
  EXPECT_EQ(f.getFrame(3), 0x42);
  EXPECT_EQ(f.index, FRAME_NONE);
  f.throwIt = true;  // an exception passes on and leaves the node empty
  EXPECT_THROW(f.getFrame(4), MemoryException);
  EXPECT_EQ(f.index, FRAME_NONE);
}

TEST(FrameGraph, SlidingWindowKeepsHeldInputsAndRecomputesOnlyTheNewIndex) {
  FiveInputs g;
  ASSERT_EQ(g.top.getFrame(10), 0);  // window 8..12
  EXPECT_EQ(g.held(), (std::vector<int64_t>{8, 9, 10, 11, 12}));
  for (auto& s : g.src) EXPECT_EQ(s.computed, 1);
  Frame* held8 = g.in.node[0];

  ASSERT_EQ(g.top.getFrame(11), 0);  // window 9..13
  EXPECT_EQ(g.held(), (std::vector<int64_t>{9, 10, 11, 12, 13}));
  EXPECT_EQ(g.top.seenInputs, (std::vector<int64_t>{9, 10, 11, 12, 13}));
  EXPECT_EQ(g.in.node[4], held8);  // the node that held 8 was asked for 13
  EXPECT_EQ(g.src[0].computed, 2);
  int total = 0;
  for (auto& s : g.src) total += s.computed;
  EXPECT_EQ(total, 6);
}

TEST(FrameGraph, EmptyNodeIsUsedBeforeAHoldingOne) {
  FiveInputs g;
  ASSERT_EQ(g.top.getFrame(10), 0);  // 8..12
  g.src[2].index = FRAME_NONE;        // the node that held 10 is emptied
  ASSERT_EQ(g.top.getFrame(20), 0);  // 18..22: nothing is held
  EXPECT_EQ(g.held(), (std::vector<int64_t>{18, 19, 20, 21, 22}));
  for (auto& s : g.src) EXPECT_EQ(s.computed, 2) << "each node recomputed once";

  // With one empty node among holders, the first missing index (9) goes to the empty
  // node before any holding node is sacrificed; the node that held 8 then gives 13.
  FiveInputs h;
  ASSERT_EQ(h.top.getFrame(10), 0);  // 8..12
  Frame* empty = h.in.node[1];
  empty->index = FRAME_NONE;  // 9 gone
  ASSERT_EQ(h.top.getFrame(11), 0);  // needs 9..13; 9 and 13 are missing
  EXPECT_EQ(h.held(), (std::vector<int64_t>{9, 10, 11, 12, 13}));
  EXPECT_EQ(h.in.node[0], empty);  // the empty node gave 9
  EXPECT_EQ(h.in.node[4], &h.src[0]);
  int total = 0;
  for (auto& s : h.src) total += s.computed;
  EXPECT_EQ(total, 7);
}

TEST(FrameGraph, FailingInputLeavesNodeEmptyAndOtherInputsKeepResults) {
  FiveInputs g;
  g.src[3].result = 0x55;
  EXPECT_EQ(g.top.getFrame(10), 0x55);
  EXPECT_EQ(g.top.index, FRAME_NONE);
  EXPECT_EQ(g.top.computed, 0);
  EXPECT_EQ(g.held(), (std::vector<int64_t>{8, 9, 10, FRAME_NONE, FRAME_NONE}));

  FailingWindow bad;
  g.top.window = &bad;
  EXPECT_EQ(g.top.getFrame(10), 0x123);
  EXPECT_EQ(g.top.index, FRAME_NONE);
}

TEST(FrameGraph, InvalidateEmptiesEverythingUpstream) {
  FiveInputs g;
  CountingFrame last;
  FrameInputs lastIn;
  lastIn.count = 1;
  lastIn.node[0] = &g.top;
  CentredFrameWindow one(1);
  last.inputs = &lastIn;
  last.window = &one;
  ASSERT_EQ(last.getFrame(10), 0);
  EXPECT_EQ(last.invalidate(), 0);
  EXPECT_EQ(last.index, FRAME_NONE);
  EXPECT_EQ(g.top.index, FRAME_NONE);
  for (auto& s : g.src) EXPECT_EQ(s.index, FRAME_NONE);
  ASSERT_EQ(last.getFrame(10), 0);
  EXPECT_EQ(g.top.computed, 2);
  for (auto& s : g.src) EXPECT_EQ(s.computed, 2);
}

}  // namespace
