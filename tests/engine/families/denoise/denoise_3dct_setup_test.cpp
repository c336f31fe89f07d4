// 3-D DCT denoiser set-up: planes, parameters, matcher settings and built-in profiles.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "foundation/return_codes.h"
#include "families/denoise/denoise_3dct.h"

using namespace vl;

namespace {

std::unique_ptr<GIMG<short>> flatPlane(int w, int h, short v = 100) {
  auto p = std::make_unique<GIMG<short>>(w, h);
  for (int y = 0; y < h; ++y) std::fill_n(p->row(y), w, v);
  return p;
}

// The four level values differ from one another, as do the plane values, so an entry stored at the
// wrong index is noticed.
const float kLevels[4] = {0.01f, 0.02f, 0.03f, 0.04f}, kPlanes[4] = {1.0f, 0.5f, 0.6f, 0.7f};

}  // namespace

// The expected sets lie 0.5 apart: twice the setting, held to 0..4, is the position among the five
// sets. 1.2 gives 2.4, so 0.4 of the way from set 2 to set 3. A whole position is written as the
// set below with t = 1, which keeps lower + 1 at 4 or less; 2.5 ends on set 4 like 2.0.
TEST(Denoise3DCTSetup, ProfilesFollowTheCorrelationSetting) {
  struct Case {
    float a;
    int lower;
    float t;
  } cases[] = {{-1.0f, 0, 0.0f}, {0.0f, 0, 0.0f}, {0.25f, 0, 0.5f}, {0.5f, 0, 1.0f},
               {0.75f, 1, 0.5f}, {1.2f, 2, 0.4f}, {2.0f, 3, 1.0f},  {2.5f, 3, 1.0f}};
  for (const Case& k : cases) {
    Denoise3DCT d;
    d.setParams(false, kLevels, kPlanes, k.a, 0.0f, 0.0f, 0.0f);
    for (int level = 0; level < 4; ++level) {
      // The profile in use points into the denoiser's own store, where the blend is kept, and not
      // at a built-in table.
      ASSERT_EQ(d.noiseProfile[level], d.noiseProfileStore[level]);
      const float* p = noiseProfileTable(k.lower, level);
      const float* q = noiseProfileTable(k.lower + 1, level);
      for (int i = 0; i < 64; ++i)
        ASSERT_NEAR(d.noiseProfile[level][i], p[i] * (1 - k.t) + q[i] * k.t, 1e-6f) << "a " << k.a << " level " << level;
    }
  }
  Denoise3DCT fresh;  // before setParams: the white-noise set and plane strengths 1
  for (int i = 0; i < 64; ++i) EXPECT_EQ(fresh.noiseProfile[2][i], noiseProfileTable(0, 2)[i]);
  for (float s : fresh.planeStrength) EXPECT_EQ(s, 1.0f);
}

// The spatial widths are not passed in; setParams fills them itself, for example 10 and 18 with
// bilateral strengths 0.1 and 0.05. The fast mode widens the reference step and cuts trees and
// checks on levels 0 and 1.
TEST(Denoise3DCTSetup, ParametersAndMatcherSettings) {
  struct Case {
    bool fast;
    float c, d, lumaSpatial, chromaSpatial;
    int step0, trees0, checks0, step1, trees1, checks1;
  } cases[] = {{false, 0.1f, 0.05f, 10.0f, 18.0f, 2, 2, 24, 2, 4, 32},
               {true, 0.03f, 0.1f, 7.0f, 24.0f, 3, 1, 16, 3, 2, 24}};
  for (const Case& k : cases) {
    Denoise3DCT d;
    d.setParams(k.fast, kLevels, kPlanes, 0.0f, 0.3f, k.c, k.d);
    EXPECT_FLOAT_EQ(d.lumaBilateral, k.c);
    EXPECT_FLOAT_EQ(d.lumaBilateralSpatial, k.lumaSpatial);
    EXPECT_FLOAT_EQ(d.chromaBilateral, k.d);
    EXPECT_FLOAT_EQ(d.chromaBilateralSpatial, k.chromaSpatial);
    EXPECT_FLOAT_EQ(d.gainStrength, 0.3f);
    EXPECT_EQ(d.refStep[0], k.step0);
    EXPECT_EQ(d.annTrees[0], k.trees0);
    EXPECT_EQ(d.annChecks[0], k.checks0);
    EXPECT_EQ(d.refStep[1], k.step1);
    EXPECT_EQ(d.annTrees[1], k.trees1);
    EXPECT_EQ(d.annChecks[1], k.checks1);
    // The two coarse levels keep the same matcher settings in both modes.
    for (int level : {2, 3}) {
      EXPECT_EQ(d.refStep[level], 3);
      EXPECT_EQ(d.annTrees[level], 2);
      EXPECT_EQ(d.annChecks[level], 32);
    }
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(d.levelStrength[i], kLevels[i]);
      EXPECT_EQ(d.planeStrength[i], kPlanes[i]);
    }
  }
}

// Both sides have to be at least 256. A plane that is too small is refused by a return value of 4,
// whereas a plane beyond the fourth is refused by throwing 4, so callers have to handle both.
TEST(Denoise3DCTSetup, PlanesAreAddedUpToFour) {
  Denoise3DCT d;
  auto small = flatPlane(255, 400);
  auto low = flatPlane(400, 255);
  EXPECT_EQ(d.addPlane(small.get()), 4);
  EXPECT_EQ(d.addPlane(low.get()), 4);
  EXPECT_EQ(d.planeCount, 0);  // refused planes take no slot
  // The refusal comes before the in-place split, so the sample still holds its fill value.
  EXPECT_EQ(small->row(0)[0], 100);
  std::unique_ptr<GIMG<short>> planes[5];
  planes[0] = flatPlane(256, 300);
  ASSERT_EQ(d.addPlane(planes[0].get()), 0);
  for (int i = 1; i < 4; ++i) {
    planes[i] = flatPlane(256, 300);
    ASSERT_EQ(d.addPlane(planes[i].get()), 0);
  }
  for (int i = 0; i < 4; ++i) {
    ASSERT_NE(d.pyramid[i], nullptr);
    EXPECT_EQ(d.pyramid[i]->levels, 3);
    // Layer 0 is the caller's own plane, not a copy, so the plane must stay alive for as long as
    // the denoiser works on it.
    EXPECT_EQ(d.pyramid[i]->layer[0], planes[i].get());
  }
  EXPECT_EQ(planes[0]->row(10)[10], 0);  // a flat plane's finest band
  // 256 x 256 passes the size check, which leaves the full slots as the reason for the refusal.
  planes[4] = flatPlane(256, 256);
  try {
    d.addPlane(planes[4].get());
    ADD_FAILURE() << "a fifth plane was accepted";
  } catch (VlBase::VLRC code) {
    EXPECT_EQ(code, 4);
  }
  EXPECT_EQ(d.planeCount, 4);
}

TEST(Denoise3DCTSetup, BuiltInProfilesHoldTheReferenceValuesAndAreSymmetric) {
  struct Ref {
    int set, level;
    float v[7];
  } refs[] = {
      {0, 0, {0.3841f, 0.6561f, 0.9125f, 0.9828f, 0.8022f, 0.9979f, 0.9977f}},
      {0, 1, {0.1404f, 0.2600f, 0.3197f, 0.2188f, 0.3023f, 0.2602f, 0.1025f}},
      {0, 2, {0.0661f, 0.1216f, 0.1499f, 0.0848f, 0.1389f, 0.1107f, 0.0326f}},
      {0, 3, {0.1187f, 0.1052f, 0.0796f, 0.0405f, 0.0916f, 0.0559f, 0.0137f}},
      {1, 0, {0.2982f, 0.5357f, 0.6825f, 0.5841f, 0.6340f, 0.5817f, 0.3415f}},
      {1, 3, {0.1183f, 0.1048f, 0.0795f, 0.0393f, 0.0921f, 0.0524f, 0.0135f}},
      {2, 0, {0.1589f, 0.2996f, 0.2183f, 0.0300f, 0.2961f, 0.0801f, 0.0011f}},
      {3, 0, {0.1076f, 0.1694f, 0.0630f, 0.0074f, 0.1205f, 0.0086f, 0.0001f}},
      {4, 0, {0.0783f, 0.0907f, 0.0168f, 0.0046f, 0.0456f, 0.0012f, 0.0000f}},
      {4, 1, {0.0720f, 0.1328f, 0.0897f, 0.0086f, 0.1253f, 0.0250f, 0.0002f}},
      {4, 2, {0.0513f, 0.0986f, 0.1021f, 0.0315f, 0.1115f, 0.0581f, 0.0044f}},
      {4, 3, {0.1138f, 0.0997f, 0.0721f, 0.0318f, 0.0851f, 0.0455f, 0.0083f}},
  };
  // Positions are row x 8 + column: four from the first row, then 18, 36 and 63 on the diagonal.
  const int at[7] = {0, 2, 4, 7, 2 * 8 + 2, 4 * 8 + 4, 7 * 8 + 7};
  for (const Ref& r : refs)
    for (int i = 0; i < 7; ++i) EXPECT_EQ(noiseProfileTable(r.set, r.level)[at[i]], r.v[i]) << r.set << "/" << r.level;
  for (int s = 0; s < 5; ++s)
    for (int level = 0; level < 4; ++level) {
      const float* t = noiseProfileTable(s, level);
      for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) {
          // Swapping row and column changes nothing, so horizontal and vertical frequencies are
          // weighted alike.
          ASSERT_EQ(t[v * 8 + u], t[u * 8 + v]);
          ASSERT_GE(t[v * 8 + u], 0.0f);
          ASSERT_LE(t[v * 8 + u], 1.05f);
        }
      // Smooth: neighbours differ by a fraction of the table's range.
      for (int i = 0; i < 63; ++i)
        if (i % 8 != 7) {
          // Indices 7, 15 and so on are skipped, since the next entry belongs to the following
          // row. Only neighbours within a row are compared; the symmetry checked above extends the
          // result to columns.
          ASSERT_LT(std::fabs(t[i + 1] - t[i]), 0.3f) << s << "/" << level << " at " << i;
        }
    }
  // From white to low-pass: the highest frequency falls set by set at level 0.
  for (int s = 1; s < 5; ++s) EXPECT_LT(noiseProfileTable(s, 0)[63], noiseProfileTable(s - 1, 0)[63]);
}
