// The first-call benchmark's runner: in a fresh process, renders one photograph-like image
// `calls` times as the application does (its malloc / free callbacks and heap setting,
// strength 3) and prints, per call, "call <i> <milliseconds> <minor page faults> <system
// CPU milliseconds>" (the kernel's share: faulting, zeroing and giving back pages).
//   first_call_runner <width> <height> <bits 8|16> <calls>
#include <malloc.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "photo_like.h"
#include "vlisorbel30.h"

namespace {

void* allocProc(long n) { return std::malloc(static_cast<std::size_t>(n)); }
void freeProc(void* p, void*) { std::free(p); }
int progressProc(int, int, void*) { return 1; }

struct Usage {
  long faults;
  double systemMs;
};

Usage usage() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return {u.ru_minflt, u.ru_stime.tv_sec * 1e3 + u.ru_stime.tv_usec * 1e-3};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s <width> <height> <bits 8|16> <calls>\n", argv[0]);
    return 2;
  }
  const int w = std::atoi(argv[1]), h = std::atoi(argv[2]), bits = std::atoi(argv[3]), calls = std::atoi(argv[4]);
  if (w <= 0 || h <= 0 || (bits != 8 && bits != 16) || calls <= 0) {
    std::fprintf(stderr, "%s: the width, height and calls must be positive and the bits 8 or 16\n", argv[0]);
    return 2;
  }
  mallopt(M_MMAP_THRESHOLD, 32 << 20);  // the application's heap setting
  mallopt(M_TRIM_THRESHOLD, 128 << 20);
  const bool sixteen = bits == 16;
  const int rowBytes = (w * 3 * (sixteen ? 2 : 1)) / 16 * 16 + 16;
  std::vector<uint8_t> src = photoLike(w, h, sixteen, rowBytes);
  std::vector<uint8_t> dst(src.size(), 0);
  EngineImageDesc d{sixteen ? 3 : 1, src.data(), rowBytes, dst.data(), rowBytes, w, h, 1,
                    allocProc, freeProc, progressProc, nullptr};
  const float thresholds[3] = {0.05f, 0.05f, 0.05f};
  const float weights[3] = {1, 1, 1};
  const float invBoost = static_cast<float>(1.0 / 1.5);
  for (int i = 0; i < calls; ++i) {
    const Usage before = usage();
    const auto start = std::chrono::steady_clock::now();
    const int rc = vlSorbelRGB2(&d, 1, 3, thresholds, weights, 2, 8.0f, 1.5f, 1.2f, 0.025f, 0.5f, invBoost, 2.0f);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (rc != 1) {
      std::fprintf(stderr, "%s: the effect returned %d\n", argv[0], rc);
      return 1;
    }
    const Usage after = usage();
    std::printf("call %d %.3f %ld %.3f\n", i, ms, after.faults - before.faults, after.systemMs - before.systemMs);
  }
  return 0;
}
