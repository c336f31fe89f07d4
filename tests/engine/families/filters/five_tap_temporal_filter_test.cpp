/*
 * Checks a five-tap filter that runs in place along a sequence of frames, mixing each frame with
 * the two before and the two after it. Frames that lack two neighbours on either side keep their
 * content, and each output has to be built from unfiltered frames. Every test frame carries its
 * own index as its value, so a result tells directly which frames went into it.
 */
#include "families/filters/five_tap_temporal_filter.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

template <int N>
struct Frames {
  // own keeps the frames alive; ptrs holds plain pointers to the same frames, in the array form
  // the filter takes.
  std::vector<std::unique_ptr<IMG<float, N>>> own;
  std::vector<IMG<float, N>*> ptrs;
  // Frame i holds i in channel 0 and 10 i + c in channel c > 0.
  explicit Frames(int count) {
    for (int i = 0; i < count; ++i) {
      own.push_back(std::make_unique<IMG<float, N>>(4, 3));
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
          for (int c = 0; c < N; ++c) own.back()->row(y)[x * N + c] = c == 0 ? i : 10.0f * i + c;
      ptrs.push_back(own.back().get());
    }
  }
  // Reads the last pixel of the last row, so a filter that stopped short would show.
  float at(int i, int c = 0) { return own[static_cast<size_t>(i)]->row(2)[3 * N + c]; }
  ~Frames() {
    for (auto& f : own) f->release();
  }
};

TEST(TemporalFilter, IdentityWeightsLeaveEveryFrame) {
  Frames<1> f(7);
  const float w[5] = {0, 0, 1, 0, 0};
  EXPECT_EQ(temporalFilter5Tap32f(f.ptrs.data(), 7, w), 0);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(f.at(i), i);
}

TEST(TemporalFilter, BoxWeightsAverageTheInnerFramesOnly) {
  Frames<1> f(6);
  const float w[5] = {0.2f, 0.2f, 0.2f, 0.2f, 0.2f};
  temporalFilter5Tap32f(f.ptrs.data(), 6, w);
  // On this ramp the mean equals the middle frame: frame 2 gives (0 + 1 + 2 + 3 + 4) / 5 = 2.
  const float want[6] = {0, 1, 2, 3, 4, 5};
  for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(f.at(i), want[i]) << i;
}

TEST(TemporalFilter, OutputsReadUnfilteredNeighbours) {
  // Frame i := frame i - 2 as it was: a filtered frame 2 (now 0) must not feed frame 4.
  Frames<1> past(7);
  const float back[5] = {1, 0, 0, 0, 0};
  temporalFilter5Tap32f(past.ptrs.data(), 7, back);
  // Frames 2, 3 and 4 take 0, 1 and 2; the two at each end stay.
  const float wantPast[7] = {0, 1, 0, 1, 2, 5, 6};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(past.at(i), wantPast[i]) << i;

  // C3: frame i := frame i + 2 in every channel.
  Frames<3> ahead(6);
  const float fwd[5] = {0, 0, 0, 0, 1};
  EXPECT_EQ(temporalFilter5Tap32fC3(ahead.ptrs.data(), 6, fwd), 0);
  // Of six frames only 2 and 3 are filtered: they take frames 4 and 5, while frame 4 keeps its 41.
  EXPECT_EQ(ahead.at(2, 0), 4);
  EXPECT_EQ(ahead.at(2, 2), 42);
  EXPECT_EQ(ahead.at(3, 1), 51);
  EXPECT_EQ(ahead.at(4, 1), 41);
}

TEST(TemporalFilter, FewerThanFiveFramesDoNothing) {
  Frames<1> f(4);
  // The weights sum to 5, so filtering would visibly change the values.
  const float w[5] = {1, 1, 1, 1, 1};
  EXPECT_EQ(temporalFilter5Tap32f(f.ptrs.data(), 4, w), 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(f.at(i), i);
}

}  // namespace
