// The multi-frame 2x and denoise front ends run their many small plane steps on the
// threads of their own tasks (the four phases, or the 1x denoise's bands of rows, side by
// side on the engine's pool): called with many threads allowed, none starts an OpenMP
// team for a plane step (a team of every thread for each of hundreds of small steps made
// a call tens of times slower than on one thread on a busy machine), and the caller's
// thread count is the same afterwards.
#include <dirent.h>
#include <gtest/gtest.h>
#include <omp.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "allocation_countdown.h"
#include "plane_records.h"
#include "foundation/errors.h"
#include "families/video/sr_packed_front_ends.h"

namespace {

const float kNoise[4] = {8, 8, 8, 8}, kSelf[4] = {1, 1, 1, 1}, kChroma[4] = {0.5f, 0.5f, 0.5f, 0.5f};
const float kBias[4] = {0.5f, 0.5f, 0.5f, 0.5f}, kSigmas[4] = {1, 1, 1, 1}, kCostSigmas[2] = {1, 1};
const int kCounts[2] = {3, 3};
constexpr int kW = 72, kH = 64, kStep = 4 * kW;
constexpr int kCallerThreads = 16;

// Thread ids of this process.
std::set<long> processThreads() {
  std::set<long> ids;
  if (DIR* d = opendir("/proc/self/task")) {
    while (const dirent* e = readdir(d))
      if (e->d_name[0] != '.') ids.insert(std::atol(e->d_name));
    closedir(d);
  }
  return ids;
}

// Threads of a team of kCallerThreads started now on this thread: the OpenMP runtime
// keeps a team's threads for the next team of the same thread, so a team that a call
// started shows again here.
std::set<long> nextTeam() {
  std::vector<long> ids(kCallerThreads, 0);
#pragma omp parallel num_threads(kCallerThreads)
  ids[static_cast<std::size_t>(omp_get_thread_num())] = static_cast<long>(syscall(SYS_gettid));
  return std::set<long>(ids.begin() + 1, ids.end());
}

// Frame i of a moving texture, ARGB8 (RGB8 when bpp is 3).
std::vector<uint8_t> frame(int i, int bpp) {
  std::vector<uint8_t> f(static_cast<std::size_t>(kW) * kH * bpp, 0);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      for (int c = 0; c < 3; ++c)
        f[(static_cast<std::size_t>(y) * kW + x) * bpp + bpp - 3 + c] =
            static_cast<uint8_t>((x * 7 + y * 3 + i * 2 + c * 40 + ((x / 9 + y / 7) % 2) * 60) % 256);
  return f;
}

TEST(SrFrontEndThreads, NoCallStartsAnOpenMPTeam) {
  std::vector<uint8_t> argb[9], rgb[9];
  const uint8_t* argbPtrs[9];
  const uint8_t* rgbPtrs[9];
  uint8_t* rgbMutable[9];
  int steps[9];
  std::vector<std::unique_ptr<OwnedPlane<uint8_t>>> p8;
  std::vector<std::unique_ptr<OwnedPlane<int16_t>>> p16;
  const PlaneImage<uint8_t>* planes8[7];
  const PlaneImage<int16_t>* planes16[7];
  for (int i = 0; i < 9; ++i) {
    argb[i] = frame(i, 4);
    rgb[i] = frame(i, 3);
    argbPtrs[i] = argb[i].data();
    rgbPtrs[i] = rgbMutable[i] = rgb[i].data();
    steps[i] = kStep;
  }
  for (int i = 0; i < 7; ++i) {
    p8.push_back(std::make_unique<OwnedPlane<uint8_t>>(kW, kH, [i](int x, int y) { return (x * 7 + y * 3 + i) % 256; }));
    p16.push_back(std::make_unique<OwnedPlane<int16_t>>(kW, kH, [i](int x, int y) { return (x * 7 + y * 3 + i) % 256; }));
    planes8[i] = &p8.back()->rec;
    planes16[i] = &p16.back()->rec;
  }
  std::vector<uint8_t> dst(static_cast<std::size_t>(4) * kStep * 2 * kH);
  OwnedPlane<uint8_t> dst8(2 * kW, 2 * kH);
  OwnedPlane<int16_t> dst16(2 * kW, 2 * kH);

  struct Case {
    const char* what;
    std::function<int()> call;
  };
  const Case cases[] = {
      {"sr2X7FrameFront", [&] { return sr2X7FrameFront(rgbPtrs, 3, kW, kH, dst.data(), kNoise, kSelf, 3, 0); }},
      {"srDenoise2XFront",
       [&] {
         return srDenoise2XFront(rgbPtrs, 3, kW, kH, dst.data(), kNoise, kSelf, kChroma, kCounts, kBias, kSigmas,
                                 kSigmas, 0, 1.2f);
       }},
      {"srDenoiseFront",
       [&] { return srDenoiseFront(rgbMutable, 2, kW, kH, kCounts, kCostSigmas, 0, 8, 1.2f, 1, 0.5f, 0.5f); }},
      {"srDenoise2XFrontARGB",
       [&] {
         return srDenoise2XFrontARGB(argbPtrs, steps, kW, kH, 7, 8, 8, 40, 40, dst.data(), 2 * kStep, kNoise, kSelf,
                                     kChroma, kCounts, kBias, 0, 1.2f);
       }},
      {"srDenoiseFrontARGB",
       [&] {
         return srDenoiseFrontARGB(0, argbPtrs, steps, kW, kH, 5, 8, 8, 40, 40, dst.data(), kStep, kCounts, 0, 8,
                                   1.2f, 1, 0.5f, 0.5f);
       }},
      {"srZoom2XFrontARGB",
       [&] {
         return srZoom2XFrontARGB(argbPtrs, steps, kW, kH, 7, 8, 8, 40, 40, dst.data(), 2 * kStep, kNoise, kSelf,
                                  kCounts, kBias, 0, 1.2f);
       }},
      {"srZoom2XFront8u",
       [&] { return srZoom2XFront8u(planes8, 7, 8, 8, 40, 40, &dst8.rec, kNoise, kSelf, kCounts, kBias, 1.2f); }},
      {"srZoom2XFront16s",
       [&] { return srZoom2XFront16s(planes16, 7, 8, 8, 40, 40, &dst16.rec, kNoise, kSelf, kCounts, kBias, 1.2f); }},
  };
  for (const Case& c : cases) {
    // A thread of its own, so that no team of an earlier call is there to be reused. The
    // threads the call made are the engine pool's (which it keeps) or a team's; the next
    // team of this thread must be made of none of them.
    int result = -1, threadsAfter = 0;
    std::set<long> before, after, team;
    std::thread caller([&] {
      omp_set_num_threads(kCallerThreads);
      before = processThreads();
      result = c.call();
      after = processThreads();
      threadsAfter = omp_get_max_threads();
      team = nextTeam();
    });
    caller.join();
    EXPECT_EQ(result, 1) << c.what;
    int reused = 0;
    for (long id : team) reused += after.count(id) && !before.count(id);
    EXPECT_EQ(reused, 0) << c.what << " started a team of " << reused + 1 << " threads";
    EXPECT_EQ(threadsAfter, kCallerThreads) << c.what;
  }
}

// A failed allocation in any of the 1x denoise's bands, which run on pool threads, reaches
// the caller as MemoryException (nothing else, and no band still running) with the
// caller's frames and destination as they were; the first call that gets all its memory
// gives the full result (no band lost its failure on the way).
TEST(SrFrontEndThreads, DenoiseBandsPassAFailedAllocationToTheCaller) {
  std::vector<uint8_t> argb[5], rgb[5];
  for (int i = 0; i < 5; ++i) {
    argb[i] = frame(i, 4);
    rgb[i] = frame(i, 3);
  }
  std::vector<uint8_t> copies[5], dst;
  uint8_t* ptrs[5];
  int steps[5];
  const auto prepare = [&](const std::vector<uint8_t>* start) {
    for (int i = 0; i < 5; ++i) {
      copies[i] = start[i];
      ptrs[i] = copies[i].data();
      steps[i] = kStep;
    }
    dst.assign(static_cast<std::size_t>(kStep) * kH, 0x42);
  };
  const auto unchanged = [&](const std::vector<uint8_t>* start) {
    for (int i = 0; i < 5; ++i)
      if (copies[i] != start[i]) return false;
    return std::all_of(dst.begin(), dst.end(), [](uint8_t v) { return v == 0x42; });
  };
  const auto memoryOnly = [](const std::function<void()>& call) {
    try {
      call();
    } catch (const MemoryException&) {
      throw;
    } catch (...) {
      ADD_FAILURE() << "a failed allocation came back as another exception";
    }
  };
  const struct {
    const char* what;
    const std::vector<uint8_t>* start;
    std::function<void()> call;
    const std::vector<uint8_t>& result;
  } cases[] = {
      {"srDenoiseFront", rgb,
       [&] { srDenoiseFront(ptrs, 2, kW, kH, kCounts, kCostSigmas, 0, 8, 1.2f, 1, 0.5f, 0.5f); }, copies[2]},
      {"srDenoiseFrontARGB", argb,
       [&] {
         srDenoiseFrontARGB(0, ptrs, steps, kW, kH, 5, 0, 0, kW, kH, dst.data(), kStep, kCounts, 0, 8, 1.2f, 1, 0.5f,
                            0.5f);
       },
       dst},
  };
  const int saved = omp_get_max_threads();
  omp_set_num_threads(4);
  for (const auto& c : cases) {
    prepare(c.start);
    c.call();
    const std::vector<uint8_t> full = c.result;
    EXPECT_GT(allocationFailuresLeaveDataAlone([&] { prepare(c.start); }, [&] { memoryOnly(c.call); },
                                               [&] { return unchanged(c.start); }),
              0)
        << c.what;
    EXPECT_EQ(c.result, full) << c.what;
  }
  omp_set_num_threads(saved);
}

}  // namespace
