#include "prim/core.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace prim {
namespace {
std::atomic<bool> gFailAllocations{false};
std::atomic<bool> gCountingDown{false};
std::atomic<long> gSuccessesLeft{0};
constexpr std::size_t kAlign = 64;
constexpr std::size_t kLargePage = std::size_t{2} << 20;

bool failNow() {
  if (gFailAllocations.load()) return true;
  return gCountingDown.load() && gSuccessesLeft.fetch_sub(1) <= 0;
}
}  // namespace

void setAllocationFailure(bool fail) {
  gCountingDown.store(false);
  gFailAllocations.store(fail);
}
void setAllocationFailureAfter(long successes) {
  gFailAllocations.store(false);
  gSuccessesLeft.store(successes);
  gCountingDown.store(successes >= 0);
}
bool allocationFailureSet() { return gFailAllocations.load() || gCountingDown.load(); }

void* mallocImage(int widthBytes, int rows, int* step) {
  if (widthBytes <= 0 || rows <= 0) {
    if (step) *step = 0;
    return nullptr;
  }
  const std::size_t rowStep = (static_cast<std::size_t>(widthBytes) + 31) / 32 * 32;
  if (rowStep > 0x7fffffffu) {
    if (step) *step = 0;
    return nullptr;
  }
  if (step) *step = static_cast<int>(rowStep);
  if (failNow()) return nullptr;
  const std::size_t rowCount = static_cast<std::size_t>(rows);
  if (rowCount > SIZE_MAX / rowStep) return nullptr;
  const std::size_t bytes = (rowStep * rowCount + kAlign - 1) / kAlign * kAlign;
  if (bytes < kLargeImageBytes) return std::aligned_alloc(kAlign, bytes);
  // Not rounded up to whole 2 MB pages: the tail past the last whole one stays on 4 KB
  // pages, so that a first use zeroes no more than the image holds (an image of a few
  // 2 MB pages and a bit would otherwise fault a whole page for the bit).
  void* p = nullptr;
  if (posix_memalign(&p, kLargePage, bytes) != 0) return nullptr;
  adviseLargePages(p, bytes);
  return p;
}

void freeImage(void* p) { std::free(p); }

void adviseLargePages(void* p, std::size_t bytes) {
  const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(p) + kLargePage - 1) & ~(kLargePage - 1);
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(kLargePage - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

void* mallocVector(std::size_t bytes) {
  if (bytes == 0 || failNow()) return nullptr;
  const std::size_t rounded = (bytes + kAlign - 1) / kAlign * kAlign;
  if (rounded < bytes) return nullptr;
  return std::aligned_alloc(kAlign, rounded);
}

void freeVector(void* p) { std::free(p); }

}  // namespace prim
