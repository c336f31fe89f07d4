#include "families/denoise/noise_estimate.h"

#include <gtest/gtest.h>

#include <cmath>

#include "noisy_photo.h"

using namespace noisyphoto;

namespace {

TEST(NoiseEstbyMedf, RatioLevelTable) {
  struct Case {
    float ratio, level;
  } cases[] = {{0.95f, 0.0f},  {0.88207f, 0.0f}, {0.88206f, 0.5f}, {0.85f, 0.5f},   {0.82104f, 0.5f},
               {0.5f, 0.85615f}, {0.42193f, 1.0f}, {0.25626f, 0.5f}, {0.2562f, 1.5f}, {0.01f, 1.5f}};
  for (const Case& c : cases) EXPECT_NEAR(NoiseEstbyMedf::ratioLevelFor(c.ratio), c.level, 1e-4) << c.ratio;
  // Continuous from 0.5 just below 0.82103 to 1.5 at the bottom of the table.
  EXPECT_NEAR(NoiseEstbyMedf::ratioLevelFor(0.821f), 0.5f, 1e-3);
  EXPECT_NEAR(NoiseEstbyMedf::ratioLevelFor(0.25627f), 1.5f, 1e-3);
}

// A flat plane: every residual is 0, so bin 1 holds most pixels (K = 1) and the
// estimate is half a bin, b coming from the mean of the residual plane with its frame
// of converted plane values.
TEST(NoiseEstbyMedf, ZeroResidualsGiveHalfTheFirstBin) {
  Plane p = newPlane(40, 40, 0.5f);
  NoiseEstbyMedf e;
  const float s = e.estNoise(p.get());
  const double frame = 40 * 40 - 36 * 36;
  const double meanResidual = frame * 16383 / 1600.0;  // 0.5 x 32767 truncated
  const int b = static_cast<int>(static_cast<float>(2 * meanResidual) / 110);
  EXPECT_NEAR(s, 0.5 * b * 1.54 / 32767, 1e-7);
  EXPECT_NEAR(e.meanLevel, 16383 / 32767.0, 1e-6);
}

TEST(NoiseEstbyMedf, EstimateLeavesThePlaneAndTheMaskSize) {
  Plane p = newPlane(64, 48);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) p->row(y)[x] = 0.3f + 0.4f * x / 64.0f;
  addNoise(*p, 10, 5);
  Plane orig = clonePlane(*p);
  NoiseEstbyMedf e;
  e.medianSize = 3;
  NoiseEstimate est;
  EXPECT_EQ(e.estimate(p.get(), &est), 1);
  EXPECT_EQ(e.medianSize, 5);
  EXPECT_EQ(est.sigma, e.sigma);
  EXPECT_GE(est.ratioLevel, 0.0f);
  EXPECT_LE(est.ratioLevel, 1.5f);
  for (int y = 0; y < 48; ++y) ASSERT_EQ(std::memcmp(p->row(y), orig->row(y), 64 * sizeof(float)), 0);
  e.medianSize = 4;
  EXPECT_EQ(e.estNoise(p.get()), -1.0f);
  // A new size re-creates the work planes.
  Plane q = newPlane(30, 31, 0.5f);
  e.medianSize = 5;
  e.estNoise(q.get());
  EXPECT_EQ(e.work[0]->width, 30);
  EXPECT_EQ(e.work[2]->height, 31);
}

// Every pixel left out: nothing is measured.
TEST(NoiseEstbyMedf, NothingCountedMeasuresNothing) {
  Plane p = newPlane(50, 50, 0.4f);
  addNoise(*p, 10, 6);
  NoiseEstbyMedf e;
  e.highFraction = 0.0f;  // every smoothed value counts as bright
  EXPECT_EQ(e.estNoise(p.get()), 0.0f);
  NoiseEstimate est{1.0f, 1.0f};
  EXPECT_EQ(e.estimate(p.get(), &est), 0);
  EXPECT_EQ(est.sigma, 0.0f);
  EXPECT_EQ(est.ratioLevel, 0.0f);
}

// Right half: flat 0.95 above (brighter than the mean: left out) and noisy 0.25 below;
// left half dark (327 of 32767, the minimum) with two flat rectangles, B at 1507 and C
// at 1376. Dark pixels are those below a tenth of the way from the minimum to the mean
// (about 11450): 1440. B's zero residuals count, C's do not, so darkening C changes
// nothing and darkening B raises the estimate.
TEST(NoiseEstbyMedf, DarkAreasBelowATenthOfTheWayToTheMeanAreLeftOut) {
  auto plane = [](float b, float c) {
    Plane p = newPlane(200, 100);
    for (int y = 0; y < 100; ++y)
      for (int x = 100; x < 200; ++x) p->row(y)[x] = 0.25f;
    addNoise(*p, 10, 3);
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 200; ++x) {
        const bool rows = y >= 10 && y < 90;
        if (x < 100) p->row(y)[x] = rows && x >= 10 && x < 45 ? b : rows && x >= 55 && x < 90 ? c : 0.01f;
        if (x >= 100 && y < 60) p->row(y)[x] = 0.95f;
      }
    return p;
  };
  const float b = 0.046f, c = 0.042f;
  const float both = NoiseEstbyMedf().estNoise(plane(b, c).get());
  EXPECT_EQ(NoiseEstbyMedf().estNoise(plane(b, 0.01f).get()), both);
  EXPECT_LT(both, NoiseEstbyMedf().estNoise(plane(0.01f, c).get()));
}

TEST(NoiseEstbyMedf, MinBlockEstimate) {
  Plane small = newPlane(36, 36, 0.5f);
  NoiseEstbyMedf e;
  EXPECT_EQ(e.estNoiseMinBlock(small.get()), 1e-5f);
  Plane p = newPlane(120, 100, 0.5f);
  addNoise(*p, 20, 8);
  const float s = e.estNoiseMinBlock(p.get());
  EXPECT_GT(s, 0.0f);
  EXPECT_LT(s, 3 * 20 / 255.0f);
}

// A smooth synthetic plane with Gaussian noise: the estimate lies within 15%.
TEST(NoiseEstbyMedf, SmoothPlaneNoiseWithinFifteenPercent) {
  for (double sigma8 : {2.0, 5.0, 10.0, 25.0, 50.0}) {
    Plane p = newPlane(400, 300);
    for (int y = 0; y < 300; ++y)
      for (int x = 0; x < 400; ++x)
        p->row(y)[x] = 0.45f + 0.15f * std::sin(x / 60.0f) * std::cos(y / 45.0f);
    addNoise(*p, sigma8, 11);
    NoiseEstimate est;
    NoiseEstbyMedf().estimate(p.get(), &est);
    EXPECT_NEAR(est.sigma * 255, sigma8, 0.15 * sigma8) << sigma8;
  }
}

}  // namespace
