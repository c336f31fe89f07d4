// The multi-level 3-D DCT run: progress budget, cancel, plane counts, flat planes, row
// steps, the bilateral and single-plane passes, repeatability and gains on a photograph.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <memory>
#include <vector>

#include "foundation/return_codes.h"
#include "dct_colour_run.h"
#include "dct_denoiser_fixture.h"
#include "families/denoise/denoise_3dct.h"

using namespace vl;

namespace {

using Plane16 = std::unique_ptr<GIMG<short>>;

// Calls f row by row from left to right. texture() depends on this order because its f draws from
// a random generator, so visiting the samples in another order would give a different plane for
// the same seed.
Plane16 plane16(int w, int h, const std::function<short(int, int)>& f) {
  auto p = std::make_unique<GIMG<short>>(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p->row(y)[x] = f(x, y);
  return p;
}

// Copies just the region of interest, row by row, so two planes with different row steps can be
// compared sample for sample and row padding is left out.
std::vector<short> samples(const GIMG<short>& p) {
  std::vector<short> v;
  for (int y = 0; y < p.roiHeight; ++y) v.insert(v.end(), p.roiRow(y), p.roiRow(y) + p.roiWidth);
  return v;
}

// Strengths for a noise sigma in tile units: 2.7 sigma at every level, planes alike.
void setStrengths(Denoise3DCT& d, float sigmaTile, bool fast = false) {
  const float lev[4] = {2.7f * sigmaTile, 2.7f * sigmaTile, 2.7f * sigmaTile, 2.7f * sigmaTile};
  const float pl[4] = {1, 1, 1, 1};
  // The four zeros are the correlation setting, the gain strength and the luma and chroma
  // bilateral strengths, so the runs here use the white-noise profile with the optional stages at
  // strength 0.
  d.setParams(fast, lev, pl, 0.0f, 0.0f, 0.0f, 0.0f);
}

// The same size and seed give the same plane. Values swing between 3000 and 9000 before noise of
// sigma 600 is added, which leaves ample room inside the short range.
Plane16 texture(int w, int h, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> n(0.0f, 600.0f);
  return plane16(w, h, [&](int x, int y) {
    return static_cast<short>(std::lround(6000 + 3000 * std::sin(x * 0.05) * std::cos(y * 0.04) + n(rng)));
  });
}

// Progress recorder handed over as the callback context. p has to be set before the run, because
// logCall reads the budget through it. cancelAt counts calls from 1, so the default -1 matches no
// call.
struct Log {
  DnProgress* p = nullptr;
  std::vector<int> budgets, done;
  int cancelAt = -1;
};
int logCall(int done, int, void* ctx) {
  Log* l = static_cast<Log*>(ctx);
  l->done.push_back(done);
  // Stores a budget only when it differs from the last one stored, so the list shows how stages
  // share the budget. Neighbouring stages with equal budgets would appear as one entry.
  if (l->budgets.empty() || l->budgets.back() != l->p->budget) l->budgets.push_back(l->p->budget);
  // Returning 0 asks the run to stop; 1 lets it go on.
  return static_cast<int>(l->done.size()) == l->cancelAt ? 0 : 1;
}

}  // namespace

TEST(Denoise3DCTRun, BudgetSplitCancelAndPlaneCounts) {
  struct Case {
    int budget, cancelAt, result;
    // The stage budgets 10, 40, 120, 180 and 40 are 1, 4, 12, 18 and 4 times 10, and 10 is 380 /
    // 38. With 37 the integer share 37 / 38 is 0, hence the logged 0. The third case stops at the
    // first call, before a new budget is seen.
    std::vector<int> budgets;
  } cases[] = {{380, -1, 0, {380, 10, 40, 120, 180, 40}}, {37, -1, 0, {37, 0}}, {380, 1, -1, {380}}};
  for (const Case& k : cases) {
    Plane16 planes[3] = {texture(300, 260, 1), texture(300, 260, 2), texture(300, 260, 3)};
    Denoise3DCT d;
    for (auto& p : planes) ASSERT_EQ(d.addPlane(p.get()), 0);
    // Taken after addPlane, not before, because addPlane splits the plane in place and leaves its
    // finest band there. A cancelled run is compared with that state, not with the original
    // picture.
    const std::vector<short> afterAdd = samples(*planes[1]);
    setStrengths(d, 0.02f);
    DnProgress progress;
    progress.budget = k.budget;
    progress.total = 1000;
    Log log;
    log.p = &progress;
    log.cancelAt = k.cancelAt;
    progress.callback = logCall;
    progress.ctx = &log;
    d.progress = &progress;
    EXPECT_EQ(d.denoise(), k.result);
    EXPECT_EQ(log.budgets, k.budgets) << "budget " << k.budget;
    if (k.budget < 38) {
      EXPECT_EQ(progress.done, 1);
    }
    if (k.result == -1) {
      EXPECT_EQ(samples(*planes[1]), afterAdd);
    } else {
      // addPlane builds three levels; a finished run has folded them back into the full plane,
      // which leaves 0.
      EXPECT_EQ(d.pyramid[1]->levels, 0);
    }
  }
  // addPlane accepts two or four planes without complaint; it is denoise() that refuses the count,
  // by throwing code 4 rather than returning it. An empty denoiser throws as well.
  for (int count : {2, 4}) {
    std::vector<Plane16> planes;
    Denoise3DCT d;
    for (int i = 0; i < count; ++i) {
      planes.push_back(texture(256, 256, 10 + i));
      d.addPlane(planes.back().get());
    }
    setStrengths(d, 0.02f);
    try {
      d.denoise();
      ADD_FAILURE() << count << " planes were run";
    } catch (VlBase::VLRC code) {
      EXPECT_EQ(code, 4);
    }
  }
  Denoise3DCT none;
  EXPECT_THROW(none.denoise(), VlBase::VLRC);
}

TEST(Denoise3DCTRun, GrayPlaneFlatPlanesAndRowSteps) {
  // A flat plane comes back flat, frame included; one plane runs without the chroma pass.
  Plane16 flat = plane16(333, 290, [](int, int) { return short(4000); });
  Denoise3DCT d;
  ASSERT_EQ(d.addPlane(flat.get()), 0);
  setStrengths(d, 0.03f);
  EXPECT_EQ(d.denoise(), 0);
  // Calling the chroma pass directly with one plane is expected to return 0 instead of throwing.
  // The flatness check comes after it, so it covers both calls.
  EXPECT_EQ(d.dnChroma(), 0);
  for (short v : samples(*flat)) ASSERT_EQ(v, 4000);
  // A plane inside a wider buffer (its own row step) gives the same result.
  Plane16 a = texture(300, 270, 4);
  std::vector<short> wide(static_cast<size_t>(340) * 270);
  // The view is 300 samples wide over rows of 340, so its row step is 340 x 2 = 680 bytes. The
  // samples stay in wide, which is declared first and so outlives the view.
  GIMG<short> view(300, 270, wide.data(), 340 * 2);
  // The copy has to be made before either plane is added, since addPlane overwrites the samples it
  // is given.
  for (int y = 0; y < 270; ++y) std::copy_n(a->row(y), 300, view.row(y));
  for (GIMG<short>* p : {a.get(), &view}) {
    Denoise3DCT r;
    ASSERT_EQ(r.addPlane(p), 0);
    setStrengths(r, 0.03f);
    ASSERT_EQ(r.denoise(), 0);
  }
  EXPECT_EQ(samples(*a), samples(view));
  // The input lies thousands above zero, so a sample at the bottom of the short range could not be
  // a plausible result.
  for (short v : samples(*a)) ASSERT_GT(v, -32768);
}

// The stages must run from the coarsest layer to the finest. Right after addPlane the pyramid
// still has three levels, so asking for layer 0 at once throws.
TEST(Denoise3DCTRun, StagePreconditionsBilateralAndSinglePlanePass) {
  Plane16 p = texture(256, 256, 5);
  Denoise3DCT d;
  d.addPlane(p.get());
  setStrengths(d, 0.02f);
  EXPECT_THROW(d.dnLayer0G(), VlBase::VLRC);  // levels 3
  // Bilateral: values beyond +-0.64 of full scale keep their level; constant planes stay.
  Plane16 bright = plane16(300, 300, [](int x, int) { return short(x < 150 ? 1000 : 30000); });
  EXPECT_EQ(Denoise3DCT::dnBilateral(bright.get(), 0.05f, 4.0f), 1);
  EXPECT_NEAR(bright->row(150)[290], 30000, 2);
  EXPECT_NEAR(bright->row(150)[10], 1000, 2);
  Plane16 constant = plane16(300, 300, [](int, int) { return short(-500); });
  EXPECT_EQ(Denoise3DCT::dnBilateral(constant.get(), 0.05f, 4.0f), 1);
  for (short v : samples(*constant)) ASSERT_EQ(v, -500);
  // The single-plane wavelet pass: done, or cancelled with the plane unchanged.
  Plane16 q = texture(500, 420, 6);
  const std::vector<short> before = samples(*q);
  // No plane is added and no parameters are set: dnPlaneDTCWT works on the plane and strengths
  // passed to it and takes just the progress pointer from the object.
  Denoise3DCT s;
  DnProgress progress;
  progress.budget = 100;
  progress.total = 100;
  Log log;
  log.p = &progress;
  log.cancelAt = 1;
  progress.callback = logCall;
  progress.ctx = &log;
  s.progress = &progress;
  // The return values differ from denoise(): here 0 means cancelled and 1 means done, whereas
  // denoise() gives -1 and 0.
  EXPECT_EQ(s.dnPlaneDTCWT(q.get(), 0.02f, 0.01f), 0);
  EXPECT_EQ(samples(*q), before);
  s.progress = nullptr;
  EXPECT_EQ(s.dnPlaneDTCWT(q.get(), 0.02f, 0.01f), 1);
  EXPECT_NE(samples(*q), before);
}

// The first run, on one thread, gives the reference planes. Runs on 4 and 32 threads must match it
// bit for bit, so tile results may not depend on the order in which threads finish.
TEST(Denoise3DCTRun, ColourPhotoGainsAlikeForAnyThreadCount) {
  const noisyphoto::Rgb photo = noisyphoto::loadPhoto("coffee.png");
  if (photo.empty()) GTEST_SKIP() << "coffee.png not available";
  noisyphoto::Rgb clean = noisyphoto::crop(photo, 60, 60, 320, 288);
  noisyphoto::toYCbCr(clean);
  struct Case {
    int sigma;
    double minGain;
  } cases[] = {{25, 4.75}};  // half of what the run is built for
  for (const Case& k : cases) {
    noisyphoto::Rgb noisy = noisyphoto::cloneRgb(clean);
    noisyphoto::addSampleNoiseYCbCr(noisy, k.sigma, 5);
    std::vector<short> first[3];
    for (int threads : {1, 4, 32}) {
      omp_set_num_threads(threads);
      Plane16 planes[3];
      Denoise3DCT d;
      for (int c = 0; c < 3; ++c) {
        planes[c] = plane16(clean.width, clean.height, [&](int x, int y) {
          // 1.0 maps to 16384. The clamp at 1.9 keeps the largest value at about 31130, which
          // still fits a short.
          return static_cast<short>(std::lround(std::clamp(noisy.p[c]->row(y)[x], -1.9f, 1.9f) * 16384.0f));
        });
        ASSERT_EQ(d.addPlane(planes[c].get()), 0);
      }
      // Sigma 25 is 25 / 255 = 0.098 in plane units, or about 1606 after scaling by 16384. That is
      // 0.049 of 32768, which is where the factor 0.5 comes from.
      setStrengths(d, k.sigma / 255.0f * 0.5f);
      ASSERT_EQ(d.denoise(), 0);
      // The gain is measured once; the later runs have to equal this one exactly, so measuring
      // them again would add nothing.
      if (first[0].empty()) {
        noisyphoto::Rgb out = noisyphoto::cloneRgb(clean);
        for (int c = 0; c < 3; ++c)
          for (int y = 0; y < clean.height; ++y)
            for (int x = 0; x < clean.width; ++x) out.p[c]->row(y)[x] = planes[c]->row(y)[x] / 16384.0f;
        const double before = noisyphoto::psnr(noisy, clean), after = noisyphoto::psnr(out, clean);
        RecordProperty("psnr", std::to_string(before) + " -> " + std::to_string(after));
        EXPECT_GT(after - before, k.minGain) << before << " -> " << after;
        for (int c = 0; c < 3; ++c) first[c] = samples(*planes[c]);
      } else {
        for (int c = 0; c < 3; ++c) EXPECT_EQ(samples(*planes[c]), first[c]) << threads << " threads";
      }
    }
  }
  // The thread setting outlasts the test, so it is put back to the processor count for the tests
  // that follow.
  omp_set_num_threads(omp_get_num_procs());
}

TEST(Denoise3DCTRun, ReportsAtTotalAndRefusesUnequalPlanes) {
  Plane16 planes[3] = {texture(300, 260, 1), texture(300, 260, 2), texture(300, 260, 3)};
  Denoise3DCT d;
  for (auto& p : planes) d.addPlane(p.get());
  setStrengths(d, 0.02f);
  dctfixture::Recorder atTotal(380, 50);  // done already at total: every tick still reports
  atTotal.p.done = 50;
  d.progress = &atTotal.p;
  ASSERT_EQ(d.denoise(), 0);
  EXPECT_GT(atTotal.done.size(), 5u);
  // Reported progress is capped at the total, and ticks that leave the value unchanged still reach
  // the callback. A caller can therefore cancel even when the bar is full.
  EXPECT_EQ(atTotal.done, std::vector<int>(atTotal.done.size(), 50));

  Plane16 y = texture(300, 260, 4), u = texture(300, 256, 5), v = texture(300, 260, 6);
  Denoise3DCT unequal;  // a chroma plane four rows short: nothing may read past it
  // Adding planes of different heights is allowed; the sizes are compared when a stage starts.
  for (GIMG<short>* p : {y.get(), u.get(), v.get()}) unequal.addPlane(p);
  setStrengths(unequal, 0.02f);
  const std::vector<short> before = samples(*u);
  // The base and chroma stages can be called on their own, so they have to check the sizes
  // themselves and not rely on denoise() having done it.
  for (int (Denoise3DCT::*run)() : {&Denoise3DCT::denoise, &Denoise3DCT::dnBaseLayer, &Denoise3DCT::dnChroma}) {
    try {
      (unequal.*run)();
      ADD_FAILURE() << "unequal planes were run";
    } catch (VlBase::VLRC code) {
      EXPECT_EQ(code, VlBase::kVlrcSizeMismatch);
    }
  }
  EXPECT_EQ(samples(*u), before);
}

// The plane strengths differ so that a mixed-up index would show. Cb gives 2.5 x 2 x 0.1 = 0.5 and
// Cr 2.5 x 3 x 0.1 = 0.75. Luma starts from 0.1 x 0.5 = 0.05 and gives 0.06, and turning the
// chroma bilateral on raises it by 0.2 to 0.26.
TEST(Denoise3DCTRun, ChromaNoiseFollowsTheStrengths) {
  Denoise3DCT d;
  const float lev[4] = {0.1f, 0, 0, 0}, pl[4] = {0.5f, 2.0f, 3.0f, 1.0f};
  struct Case {
    float chromaBilateral, lumaNoise;
  } cases[] = {{0.0f, 0.05f + 0.2f * 0.05f}, {0.05f, 0.2f + 0.05f + 0.2f * 0.05f}};
  for (const Case& k : cases) {
    d.setParams(false, lev, pl, 0, 0, 0, k.chromaBilateral);
    const Denoise3DCT::ChromaNoise n = d.chromaNoise();
    EXPECT_FLOAT_EQ(n.lumaNoise, k.lumaNoise);
    EXPECT_FLOAT_EQ(n.cbNoise, 2.5f * 2.0f * 0.1f);
    EXPECT_FLOAT_EQ(n.crNoise, 2.5f * 3.0f * 0.1f);
    EXPECT_FLOAT_EQ(n.chromaShape, 0.65f * 0.2f);
    EXPECT_FLOAT_EQ(n.lumaShape, 0.65f * 0.2f);
  }
}

// A C++ exception must not leave an OpenMP parallel region, or the program ends. A failure inside
// a tile therefore has to be caught there and thrown again after the region, which is what this
// loop exercises at many depths.
TEST(Denoise3DCTRun, AllocationFailuresInTileRegionsComeOutAsTheirCode) {
  // The run makes a few hundred image allocations, most of them inside tile regions; fail
  // every ninth one in turn until a run gets through.
  imgdetail::plainAllocationFails() = true;
  int failing = 0, finished = -1;
  for (long n = 0; n < 2000 && finished < 0; n += 9) {
    Plane16 planes[3];
    Denoise3DCT d;
    for (int c = 0; c < 3; ++c) {
      planes[c] = texture(256, 256, 20 + c);
      d.addPlane(planes[c].get());
    }
    setStrengths(d, 0.02f);
    // Set after setStrengths, which passes 0 for it, so that the chroma bilateral takes part in
    // the run too.
    d.chromaBilateral = 0.02f;
    // Armed after the planes are built, so the count covers what denoise() allocates.
    prim::setAllocationFailureAfter(n);
    try {
      finished = d.denoise();
    } catch (int code) {
      // An int handler matches an int exception and nothing else; other types fall through to the
      // catch-all and fail the test.
      EXPECT_EQ(code, 102) << "failing after " << n;
      ++failing;
    } catch (...) {
      ADD_FAILURE() << "another exception after " << n;
    }
    // Disarmed before the next round, whose planes are created outside the try block.
    prim::setAllocationFailure(false);
  }
  imgdetail::plainAllocationFails() = false;
  EXPECT_EQ(finished, 0);
  // More than 20 failures in steps of nine means that runs still failed at n = 180, so the
  // failures reached well into the run.
  EXPECT_GT(failing, 20);
}

TEST(Denoise3DCTRun, ColourCropsGainOnTheEnginesYuvPlanes) {
  const noisyphoto::Rgb photo = noisyphoto::loadPhoto("astronaut.png");
  if (photo.empty()) GTEST_SKIP() << "astronaut.png not available";
  const noisyphoto::Rgb clean = noisyphoto::crop(photo, 160, 60, 320, 288);
  struct Case {
    double sigma, minGain;  // half of what the run is built for
    // 0 leaves the thread count as it is; the other values are set in turn and their outputs
    // compared exactly with the first.
    std::vector<int> threads;
  } cases[] = {{10, 2.75, {0}}, {25, 4.75, {1, 4, 32}}, {50, 5.75, {0}}};
  for (const Case& k : cases) {
    noisyphoto::Rgb noisy = noisyphoto::cloneRgb(clean);
    noisyphoto::addSampleNoise(noisy, k.sigma, 5);
    dctcolour::Planes quantised = dctcolour::toPlanes(noisy);
    // The starting quality is measured on the planes after quantisation, so rounding to shorts
    // counts neither for nor against the denoiser.
    const double before = noisyphoto::psnr(clean, dctcolour::toRgb(quantised));
    std::vector<float> first;
    for (int threads : k.threads) {
      if (threads) omp_set_num_threads(threads);
      int result = 1;
      const noisyphoto::Rgb out = dctcolour::denoise(noisy, k.sigma, false, &result);
      ASSERT_EQ(result, 0);
      std::vector<float> all;
      for (int c = 0; c < 3; ++c)
        for (int y = 0; y < out.height; ++y) all.insert(all.end(), out.p[c]->row(y), out.p[c]->row(y) + out.width);
      if (first.empty()) {
        first = all;
        const double after = noisyphoto::psnr(clean, out);
        EXPECT_GT(after - before, k.minGain) << "sigma " << k.sigma << ": " << before << " -> " << after;
      } else {
        EXPECT_EQ(all, first) << threads << " threads";
      }
    }
  }
  omp_set_num_threads(omp_get_num_procs());
}

TEST(Denoise3DCTRun, StageTicksFollowTheirTileCounts) {
  // 800 x 640: layer 3 is 100 x 80 (one tile), layer 2 200 x 160 (2 x 2 tiles), layer 1
  // 400 x 320 (3 x 3), layer 0 800 x 640 (7 x 5, pairs: 18 ticks).
  Plane16 p = texture(800, 640, 7);
  Denoise3DCT d;
  ASSERT_EQ(d.addPlane(p.get()), 0);
  setStrengths(d, 0.02f);
  DnProgress progress;
  // Far above the sum of the stage budgets, so the cap at the total cannot shorten a step.
  progress.total = 100000;
  Log log;
  log.p = &progress;
  progress.callback = logCall;
  progress.ctx = &log;
  d.progress = &progress;
  // The order matters, as one denoiser goes through the stages in turn. Layer 2 has 4 tiles, so
  // 1000 / 4 = 250. Layer 1 has 9 tiles ticked in pairs: 2 x 1000 / 9 = 222, five times. Layer 0
  // has 35 tiles: 2 x 100 / 35 = 5, eighteen times, and a last tick of 10 brings 90 up to 100.
  struct Case {
    int (Denoise3DCT::*stage)();
    int budget;
    std::vector<int> steps;
  } cases[] = {{&Denoise3DCT::dnBaseLayer, 77, {77}},
               {&Denoise3DCT::dnLayer2, 1000, {250, 250, 250, 250}},
               {&Denoise3DCT::dnLayer1G, 1000, std::vector<int>(5, 222)},
               {&Denoise3DCT::dnLayer0G, 100, [] {
                  std::vector<int> v(18, 5);
                  v.push_back(10);
                  return v;
                }()}};
  for (const Case& k : cases) {
    log.done.clear();
    // done keeps growing from stage to stage, so steps are counted from its value at the start of
    // this one.
    const int start = progress.done;
    progress.budget = k.budget;
    ASSERT_EQ((d.*k.stage)(), 0);
    std::vector<int> steps;
    int last = start;
    for (int v : log.done) {
      steps.push_back(v - last);
      last = v;
    }
    EXPECT_EQ(steps, k.steps) << "budget " << k.budget;
  }
  EXPECT_EQ(d.pyramid[0]->levels, 0);
  for (short v : samples(*p)) ASSERT_GT(v, -32768);
}

TEST(Denoise3DCTRun, AllocationFailureComesOutAsItsCode) {
  Plane16 p = texture(300, 300, 8);
  Denoise3DCT d;
  ASSERT_EQ(d.addPlane(p.get()), 0);
  setStrengths(d, 0.02f);
  prim::setAllocationFailure(true);
  imgdetail::plainAllocationFails() = true;
  int code = 0;
  try {
    d.dnBaseLayer();
  } catch (int c) {
    code = c;
  }
  // Both switches go back before the second dnBaseLayer() call, which has to succeed on the same
  // denoiser.
  prim::setAllocationFailure(false);
  imgdetail::plainAllocationFails() = false;
  EXPECT_EQ(code, 102);
  EXPECT_EQ(d.dnBaseLayer(), 0);  // nothing was left half done
}
