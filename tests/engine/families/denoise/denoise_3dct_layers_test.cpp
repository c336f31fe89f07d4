// The 3-D DCT denoiser's tile stages: the coarsest layer, layer 2 and the guided luma
// layers, with their tile layouts, progress amounts, cancels and preconditions.
#include <gtest/gtest.h>

#include <vector>

#include "foundation/return_codes.h"
#include "dct_denoiser_fixture.h"
#include "families/denoise/denoise_3dct.h"

using namespace vl;
using dctfixture::Recorder;
using dctfixture::samples;

namespace {

// A denoiser with its input planes. The denoiser is given bare pointers to the planes, so p is
// declared before d: members are destroyed in reverse order, and the planes outlive it.
struct Planes {
  std::vector<std::unique_ptr<GIMG<short>>> p;
  Denoise3DCT d;
  // Plane 0 is the luma and gets a different last argument from the others. The seeds 7, 8, 9 give
  // the planes different textures but repeat from one fixture to the next, so separate runs can be
  // compared.
  Planes(int w, int h, int count, float strength = 0.02f) {
    for (int c = 0; c < count; ++c) {
      p.push_back(dctfixture::texturedPlane(w, h, 7 + c, c ? 0.0f : 8000.0f));
      EXPECT_EQ(d.addPlane(p.back().get()), 0);
    }
    dctfixture::setStrength(d, strength);
  }
  GIMG<short>& layer(int c, int k) { return *d.pyramid[c]->layer[k]; }
};

// -32768 marks a sample that no tile has written; finding a single one is enough.
bool holdsUnwritten(const GIMG<short>& p) {
  for (short v : samples(p))
    if (v == -32768) return true;
  return false;
}

}  // namespace

TEST(Denoise3DCTBaseLayer, OneTickPerTileAndACancelKeepsTheLayer) {
  // The budget is split evenly over the tiles in whole numbers: 100 / 3 = 33 per tile, so three
  // tiles end at 99 and the remainder is dropped.
  struct Case {
    int w, h, planes, budget, cancelAt, result;
    std::vector<int> done;
  } cases[] = {
      {800, 640, 1, 100, -1, 0, {100}},          // layer 3 of 100 x 80: one tile, the whole budget
      {2720, 256, 3, 100, -1, 0, {33, 66, 99}},  // 340 x 32: three tiles, the last without a partner
      {800, 640, 3, 100, 1, -1, {100}},          // cancelled on the first tick
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.w << "x" << k.h << " planes " << k.planes);
    Planes s(k.w, k.h, k.planes);
    Recorder r(k.budget, 1000, k.cancelAt);
    s.d.progress = &r.p;
    std::vector<std::vector<short>> before;
    // The stage replaces the layer's samples in place, so they are copied before the call.
    for (int c = 0; c < k.planes; ++c) before.push_back(samples(s.layer(c, 3)));
    EXPECT_EQ(s.d.dnBaseLayer(), k.result);
    EXPECT_EQ(r.done, k.done);
    for (int c = 0; c < k.planes; ++c) {
      EXPECT_EQ(s.d.pyramid[c]->levels, 3);
      // One comparison serves both outcomes: after a cancel the layer must equal its copy, and
      // after a finished run it must differ.
      EXPECT_EQ(samples(s.layer(c, 3)) == before[c], k.result == -1) << "plane " << c;
      EXPECT_FALSE(holdsUnwritten(s.layer(c, 3)));
    }
  }
}

TEST(Denoise3DCTLayer2, TicksEveryTileUpToTheTotal) {
  Planes s(6000, 3120, 1);  // layer 2 of 1500 x 780: 13 x 7 tiles
  // The budget of 1000 over 91 tiles is 10 per tile, 910 in all. The total of 905 is set below
  // that so that the last tick has to be clamped.
  Recorder r(1000, 905);
  s.d.progress = &r.p;
  ASSERT_EQ(s.d.dnLayer2(), 0);
  ASSERT_EQ(r.done.size(), 91u);
  for (size_t i = 0; i < 90; ++i) EXPECT_EQ(r.done[i], 10 * static_cast<int>(i + 1));
  EXPECT_EQ(r.done[90], 905);  // 910 clamped
  EXPECT_EQ(s.d.pyramid[0]->levels, 2);
  EXPECT_FALSE(holdsUnwritten(s.layer(0, 2)));
}

TEST(Denoise3DCTLayer2, SilentRecordsAndCancelAfterTheFirstTileOfAPair) {
  // The first round has no callback and the second no context. Either way nothing is called, yet
  // the count still reaches 3 x 100 = 300.
  for (int silent = 0; silent < 2; ++silent) {
    Planes s(1600, 512, 3);  // layer 2 of 400 x 128: three tiles
    Recorder r(300, 1000);
    if (silent)
      r.p.ctx = nullptr;
    else
      r.p.callback = nullptr;
    s.d.progress = &r.p;
    EXPECT_EQ(s.d.dnLayer2(), 0);
    EXPECT_TRUE(r.done.empty());
    EXPECT_EQ(r.p.done, 300);
  }
  Planes s(1600, 512, 3);
  Recorder r(300, 1000, 1);
  s.d.progress = &r.p;
  std::vector<std::vector<short>> before;
  for (int c = 0; c < 3; ++c) before.push_back(samples(s.layer(c, 2)));
  EXPECT_EQ(s.d.dnLayer2(), -1);
  EXPECT_EQ(r.done, std::vector<int>{100});
  for (int c = 0; c < 3; ++c) {
    // A finished run leaves 2 levels, as the test above shows; a cancelled one keeps all 3 along
    // with the old samples.
    EXPECT_EQ(s.d.pyramid[c]->levels, 3);
    EXPECT_EQ(samples(s.layer(c, 2)), before[c]);
  }
}

TEST(Denoise3DCTGuidedLayers, RefuseOrSkipWithoutTheirBand) {
  Planes s(256, 256, 1);
  // Each collapseTop takes one level off the pyramid, which starts at 3. The guided pass over
  // layer 0 throws at 3, at 2 and at 0 levels.
  EXPECT_THROW(s.d.dnLayer0G(), VlBase::VLRC);  // levels 3
  s.d.pyramid[0]->collapseTop();
  try {
    s.d.dnLayer0G();  // levels 2: layer 1 skipped
    ADD_FAILURE() << "no throw";
  } catch (VlBase::VLRC code) {
    EXPECT_EQ(code, VlBase::kVlrcUnsupported);
  }
  s.d.pyramid[0]->collapseTop();
  s.d.pyramid[0]->collapseTop();
  // Copied after the last collapse, at level 0, so the comparison below judges the three calls
  // alone. The other two stages find no band of theirs, return 0 and change nothing.
  const std::vector<short> whole = samples(*s.p[0]);
  EXPECT_THROW(s.d.dnLayer0G(), VlBase::VLRC);
  EXPECT_EQ(s.d.dnLayer1G(), 0);
  EXPECT_EQ(s.d.dnLayer2(), 0);
  EXPECT_EQ(samples(*s.p[0]), whole);
}

TEST(Denoise3DCTGuidedLayers, TickPerPairThenTheFinalTick) {
  // 600 x 480: layer 0 in 5 x 4 tiles, layer 1 (300 x 240) in 2 x 2, the coarser ones in one.
  struct Case {
    int cancelAt, result, levels;
    std::vector<int> done;
  } cases[] = {{-1, 0, 0, {9, 18, 27, 36, 45, 54, 63, 72, 81, 90, 100}},
               {11, -1, 0, {9, 18, 27, 36, 45, 54, 63, 72, 81, 90, 100}},  // final tick: plane 0 finished
               {3, -1, 1, {9, 18, 27}}};
  for (const Case& k : cases) {
    Planes s(600, 480, 3);
    Recorder one(100);
    s.d.progress = &one.p;
    // The stages must run from coarse to fine, since each takes plane 0 down to the level that the
    // next one needs: 3 after the base layer, 2 after layer 2, 1 after layer 1.
    ASSERT_EQ(s.d.dnBaseLayer(), 0);
    ASSERT_EQ(s.d.dnLayer2(), 0);
    ASSERT_EQ(s.d.dnLayer1G(), 0);
    EXPECT_EQ(one.done, (std::vector<int>{100, 200, 250, 300}));  // 1 tile, 1 tile, 2 x 2 tiles in 2 pairs
    // The guided stages work on the luma alone, so plane 1 must keep both its samples and its 2
    // levels.
    std::vector<short> chroma = samples(s.layer(1, 0));
    Recorder r(100, 1000, k.cancelAt);
    s.d.progress = &r.p;
    EXPECT_EQ(s.d.dnLayer0G(), k.result);
    EXPECT_EQ(r.done, k.done);
    EXPECT_EQ(s.d.pyramid[0]->levels, k.levels);
    EXPECT_EQ(s.d.pyramid[1]->levels, 2);
    EXPECT_EQ(samples(s.layer(1, 0)), chroma);
    EXPECT_FALSE(holdsUnwritten(*s.p[0]));
  }
}

TEST(Denoise3DCTGuidedLayers, LumaBilateralOnlyAboveItsThreshold) {
  std::vector<std::vector<short>> out;
  for (float bilateral : {0.0f, 0.0001f, 0.05f}) {
    // Every strength starts from fresh planes with the same seeds, because the stages overwrite
    // them; the bilateral strength is then the one thing that differs.
    Planes s(300, 260, 1);
    dctfixture::setStrength(s.d, 0.02f, false, bilateral);
    ASSERT_EQ(s.d.dnBaseLayer() | s.d.dnLayer2() | s.d.dnLayer1G() | s.d.dnLayer0G(), 0);
    out.push_back(samples(*s.p[0]));
  }
  // 0.0001 must give exactly the samples of 0, while 0.05 must change them, so the threshold lies
  // between those two.
  EXPECT_EQ(out[1], out[0]);
  EXPECT_NE(out[2], out[0]);
}
