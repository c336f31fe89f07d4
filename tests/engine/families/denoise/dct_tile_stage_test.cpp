// The shared tile loop of the 3-D DCT stages: a whole 16-bit plane denoised tile by tile,
// repeatable for any thread count, every sample written, progress and cancel.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <vector>

#include "families/denoise/dct_tile_stage.h"
#include "noisy_photo.h"

using namespace vl;

namespace {

// The output plane of one run together with the code that runDctTiles returned: 0 when finished,
// -1 when the callback cancelled.
struct Walk {
  GIMG<short> out;
  int result;
};

// One plane walked single-scale with a flat profile of 2.7 at sigma (tile units).
std::unique_ptr<Walk> walk(GIMG<short>& in, float sigma, DnProgress* progress = nullptr, int perTick = 1,
                           int amount = 0) {
  auto w = std::unique_ptr<Walk>(new Walk{GIMG<short>(in.width, in.height), 0});
  GIMG<short>* ins[1] = {&in};
  GIMG<short>* outs[1] = {&w->out};
  BlockProcPmPnT proc;
  proc.writeToEdges = true;
  EXPECT_EQ(proc.init(1, ins, 1, outs, 128, 128, 8, 2), 1);
  static float profile[64];
  std::fill_n(profile, 64, 2.7f);
  DctTileSettings s;
  s.step = 2;
  s.checks = 24;
  s.profile = profile;
  const float sigmas[1] = {sigma};
  w->result = runDctTiles(proc, 0, 1, sigmas, s, progress, perTick, amount);
  return w;
}

// Reads the samples row by row over the plane's width, so nothing past the end of a row enters a
// comparison. A float holds every 16-bit value exactly, so equality stays exact.
std::vector<float> values(const GIMG<short>& p) {
  std::vector<float> v;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) v.push_back(p.row(y)[x]);
  return v;
}

}  // namespace

TEST(DctTileStage, DenoisesAPhotographAlikeForAnyThreadCount) {
  const noisyphoto::Rgb photo = noisyphoto::loadPhoto("camera.png");
  if (photo.empty()) GTEST_SKIP() << "camera.png not available";
  const int w = 400, h = 300;
  const noisyphoto::Plane clean = noisyphoto::cropPlane(*noisyphoto::lumaOf(photo), 60, 80, w, h);
  noisyphoto::Plane noisy = noisyphoto::clonePlane(*clean);
  noisyphoto::addNoise(*noisy, 25, 11);
  GIMG<short> in(w, h);  // 0 .. 1 -> 0 .. 16384
  // Noise can push samples below 0 or above 1. With 1.0 stored as 16384, a short has room for
  // values up to almost 2.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) in.row(y)[x] = static_cast<short>(std::lround(noisy->row(y)[x] * 16384.0f));
  std::vector<float> first;
  // The single-threaded run comes first and becomes the reference for the runs with 4 and 32
  // threads.
  for (int threads : {1, 4, 32}) {
    omp_set_num_threads(threads);
    // The half goes with 1.0 being stored as 16384, half of 32768: a sigma of 25 / 255 = 0.098
    // becomes 0.049.
    auto r = walk(in, 25.0f / 255.0f * 0.5f);
    ASSERT_EQ(r->result, 0);
    const std::vector<float> out = values(r->out);
    if (first.empty()) {
      first = out;
      noisyphoto::Plane result = noisyphoto::newPlane(w, h);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) result->row(y)[x] = r->out.row(y)[x] / 16384.0f;
      const double before = noisyphoto::psnr(*clean, *noisy), after = noisyphoto::psnr(*clean, *result);
      EXPECT_GT(after - before, 5.0) << before << " -> " << after;
      // A sample that no tile has written reads -32768, as the cancel case further down shows, so
      // each one must lie above that.
      for (float v : out) ASSERT_GT(v, -32768.0f);
    } else {
      EXPECT_EQ(out, first) << threads << " threads";
    }
  }
  // The thread count set in the loop would otherwise stay at 32 for the tests that run after this
  // one.
  omp_set_num_threads(omp_get_num_procs());
}

TEST(DctTileStage, FlatPlaneStaysFlatUpToItsEdges) {
  GIMG<short> in(300, 260);
  for (int y = 0; y < in.height; ++y) std::fill_n(in.row(y), in.width, static_cast<short>(1234));
  auto r = walk(in, 0.05f);
  ASSERT_EQ(r->result, 0);
  // Equality is exact up to the border: float rounding inside the transform must not move a sample
  // by even one step.
  for (int y = 0; y < in.height; ++y)
    for (int x = 0; x < in.width; ++x) ASSERT_EQ(r->out.row(y)[x], 1234) << x << "," << y;
}

TEST(DctTileStage, ProgressTicksPerGroupOfTilesAndCancelStops) {
  GIMG<short> in(600, 260);  // 5 x 2 tiles
  for (int y = 0; y < in.height; ++y)
    for (int x = 0; x < in.width; ++x) in.row(y)[x] = static_cast<short>((x * 31 + y * 17) % 900);
  struct Calls {
    // The count is raised before it is compared, so it starts at 1 and a cancelAt of -1 never
    // matches.
    int count = 0, cancelAt = -1;
    std::vector<int> done;
  };
  // Without captures the lambda converts to a plain function pointer, and its state arrives
  // through ctx. The value is recorded before the answer is chosen, so the cancelling tick is in
  // the list too.
  auto callback = [](int done, int, void* ctx) {
    Calls* c = static_cast<Calls*>(ctx);
    c->done.push_back(done);
    return ++c->count == c->cancelAt ? 0 : 1;
  };
  // Ten tiles at 3 per tick make groups of 3, 3, 3 and 1, hence four ticks of 40: 40, 80, then 120
  // and 160, both held at the total of 100. With 2 per tick and a cancel on the second call, the
  // list ends at 18.
  struct Case {
    int perTick, amount, cancelAt, result;
    std::vector<int> done;
  } cases[] = {{1, 7, -1, 0, {7, 14, 21, 28, 35, 42, 49, 56, 63, 70}},
               {2, 9, -1, 0, {9, 18, 27, 36, 45}},
               {3, 40, -1, 0, {40, 80, 100, 100}},  // the last, shorter group ticks too
               {2, 9, 2, -1, {9, 18}}};
  for (const Case& k : cases) {
    Calls calls;
    calls.cancelAt = k.cancelAt;
    DnProgress p;
    p.total = 100;
    p.callback = callback;
    p.ctx = &calls;
    auto r = walk(in, 0.01f, &p, k.perTick, k.amount);
    EXPECT_EQ(r->result, k.result);
    EXPECT_EQ(calls.done, k.done) << "per tick " << k.perTick;
    if (k.result == -1) {
      EXPECT_EQ(r->out.row(255)[590], -32768);  // the last tile was not saved
    }
  }
  DnProgress silent;  // no context: counted, never called
  silent.total = 100;
  silent.callback = callback;
  EXPECT_EQ(walk(in, 0.01f, &silent, 1, 3)->result, 0);
  // Ten tiles at 3 each. The callback would dereference the null context, so being called at all
  // would not go unnoticed.
  EXPECT_EQ(silent.done, 30);
}
