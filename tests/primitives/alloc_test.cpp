#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "prim/core.h"

namespace {

// Rows of every image start 64-byte aligned; images of kLargeImageBytes or more start on
// a 2 MB boundary (for 2 MB pages) and hold all their bytes.
TEST(PrimAlloc, ImagesAreAlignedAndLargeOnesStartOn2MBBoundaries) {
  struct Case {
    int widthBytes, rows;
    bool large;
  } cases[] = {{100, 3, false}, {4096, 1023, false}, {4096, 1024, true}, {24000, 4000, true}};
  for (const Case& c : cases) {
    int step = 0;
    void* p = prim::mallocImage(c.widthBytes, c.rows, &step);
    ASSERT_NE(p, nullptr);
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    EXPECT_EQ(step % 32, 0);
    EXPECT_EQ(at % 64, 0u);
#ifdef __SANITIZE_THREAD__
    // The race detector's allocator starts a new size class on a region boundary, which
    // may be a 2 MB one: only the large images' boundary is checked.
    const bool boundaryChecked = c.large;
#else
    const bool boundaryChecked = true;
#endif
    if (boundaryChecked) {
      EXPECT_EQ(at % (std::uintptr_t{2} << 20) == 0, c.large) << c.widthBytes << " x " << c.rows;
    }
    std::memset(p, 1, static_cast<std::size_t>(step) * c.rows);  // every row is there
    prim::freeImage(p);
  }
}

}  // namespace
