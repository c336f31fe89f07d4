#include "foundation/guarded_buffer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "prim/core.h"

namespace {

// The VmFlags of the mapping that holds address p (/proc/self/smaps), or "" when none does.
std::string vmFlagsAt(const void* p) {
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    std::uintptr_t begin = 0, end = 0;
    char dash = 0;
    std::istringstream head(line);
    if (line.find(':') > line.find(' ') && head >> std::hex >> begin >> dash >> end && dash == '-') {
      inside = begin <= at && at < end;
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      return line;
    }
  }
  return "";
}

void* mallocProc(long n) { return std::malloc(static_cast<std::size_t>(n)); }
void freeProc(void* p, void*) { std::free(p); }

// A working image of 24 megapixels faults ~35 000 pages of 4 KB, zeroed one by one by the
// kernel, and gives them back one by one: large buffers, the caller's too, are asked to
// lie on 2 MB pages; small ones are left as they are.
TEST(GuardedBuffer, LargeBuffersAskForLargePages) {
  if (access("/sys/kernel/mm/transparent_hugepage/enabled", R_OK) != 0) GTEST_SKIP() << "no transparent huge pages";
  const std::size_t large = 40u << 20, small = prim::kLargeImageBytes - 1;
  for (const bool callbacks : {false, true}) {
    GuardedBuffer buffer(large, callbacks ? mallocProc : nullptr, callbacks ? freeProc : nullptr, nullptr);
    EXPECT_EQ(buffer.usesCallback, callbacks);
    const auto middle = reinterpret_cast<std::uintptr_t>(buffer.data) + large / 2;
    const void* page = reinterpret_cast<void*>(middle & ~((std::uintptr_t{2} << 20) - 1));
    EXPECT_NE(vmFlagsAt(page).find(" hg"), std::string::npos) << (callbacks ? "callbacks: " : "own: ") << vmFlagsAt(page);
    EXPECT_EQ(buffer.data[large], GuardedBuffer::kGuard);
    releaseGuardedBuffer(&buffer);
  }
  GuardedBuffer buffer(small, nullptr, nullptr, nullptr);
  EXPECT_EQ(vmFlagsAt(buffer.data + small / 2).find(" hg"), std::string::npos) << vmFlagsAt(buffer.data + small / 2);
}

}  // namespace
