/*
 * Checks the image classes and GuardedBuffer, which keep a known pattern behind their data and
 * report damage to it by throwing an int on release. A damaged block is not freed by that release,
 * so the tests save its address first and free it themselves. Images come from one of two
 * allocation routes, recorded in ippAllocated, or wrap the caller's memory. Allocation failures
 * are simulated through shared switches that have to be reset.
 */
#include "foundation/img.h"

#include <gtest/gtest.h>

#include <memory>

#include "foundation/guarded_buffer.h"

namespace {

// A damaged block stays allocated after its guard was reported; the test frees it.
template <class T, int N>
void freeDamagedBlock(T* base, bool ippAllocated) {
  // The block must return to the allocator it came from; callers read ippAllocated after the
  // release, so release() must leave it unchanged.
  if (ippAllocated)
    prim::freeImage(base);
  else
    delete[] reinterpret_cast<unsigned char*>(base);
}

// Resets both switches on scope exit, also when a test leaves early, so that later tests can
// allocate again.
struct AllocationFailure {
  AllocationFailure() {
    prim::setAllocationFailure(true);
    imgdetail::plainAllocationFails() = true;
  }
  ~AllocationFailure() {
    prim::setAllocationFailure(false);
    imgdetail::plainAllocationFails() = false;
  }
};

TEST(Img, OwnedImageHasAlignedStepAndGuardRow) {
  IMG3<float> img(10, 4);
  EXPECT_TRUE(img.ippAllocated);
  EXPECT_FALSE(img.external);
  EXPECT_EQ(img.step % 32, 0);
  EXPECT_GE(img.step, 10 * 3 * 4);
  EXPECT_EQ(img.status, 1);
  EXPECT_TRUE(img.guardIntact());
  EXPECT_NO_THROW(img.release());
}

TEST(Img, WidthZeroTakesFallbackRouteWithStep16) {
  GIMG<short> img(0, 5);
  EXPECT_FALSE(img.ippAllocated);
  EXPECT_EQ(img.step, 16);
  EXPECT_NO_THROW(img.release());
}

TEST(Img, HeightZeroStillChecksItsGuardRow) {
  GIMG<unsigned char> img(7, 0);
  // With no rows, row 0 is the guard row itself, and element 3 is among the 7 checked ones.
  img.row(0)[3] = 0;
  unsigned char* block = img.base;
  EXPECT_THROW(img.release(), int);
  freeDamagedBlock<unsigned char, 1>(block, img.ippAllocated);
}

TEST(Img, WriteIntoGuardRowIsReportedOnceAsCode103) {
  IMG3<short> img(5, 3);
  img.row(3)[4] = 1;  // element 4 of the guard row: within the first `width` elements
  short* block = img.base;
  try {
    img.release();
    FAIL() << "damaged guard not reported";
  } catch (int code) {
    EXPECT_EQ(code, 103);
  }
  EXPECT_NO_THROW(img.release());  // reported once; the destructor stays quiet too
  freeDamagedBlock<short, 3>(block, img.ippAllocated);
}

TEST(Img, GuardBeyondWidthElementsIsNotChecked) {
  IMG3<float> img(4, 2);
  // Only the first 4 elements of this row are checked, not all 4 * 3, so a write at index 11 goes
  // unreported.
  img.row(2)[4 * 3 - 1] = 0.0f;  // element width*N - 1 of the guard row
  EXPECT_NO_THROW(img.release());
}

TEST(Img, GuardValuesPerElementType) {
  GIMG<unsigned short> u(3, 1);
  EXPECT_EQ(u.row(1)[0], 0x6d6f);
  GIMG<short> s(3, 1);
  EXPECT_EQ(static_cast<unsigned short>(s.row(1)[2]), 0x6d6e);
  GIMG<unsigned char> b(3, 1);
  EXPECT_EQ(b.row(1)[1], 0x6d);
  GIMG<float> f(3, 1);
  uint32_t bits;
  std::memcpy(&bits, &f.row(1)[0], 4);
  EXPECT_EQ(bits, 0x6d676effu);
}

TEST(Img, ExternalImageIsNeverCheckedOrFreed) {
  float pixels[6] = {1, 2, 3, 4, 5, 6};
  // The array holds exactly two rows of 12 bytes, with no room for a guard row, and it lives on
  // the stack, so it must not be freed.
  auto img = std::make_unique<GIMG<float>>(3, 2, pixels, 12);
  EXPECT_TRUE(img->external);
  EXPECT_EQ(img->base, pixels);
  EXPECT_NO_THROW(img->release());
  img.reset();
  EXPECT_EQ(pixels[5], 6);
}

TEST(Img, NullDataAllocatesAndIgnoresStep) {
  GIMG<float> img(3, 2, nullptr, 4);
  EXPECT_FALSE(img.external);
  EXPECT_EQ(img.step, 32);
}

TEST(Img, RoiShiftsAccumulateAndReset) {
  IMG3<unsigned char> img(20, 10);
  img.shiftRoi(2, 3);
  // Shifts are in pixels: 2 pixels of 3 samples across and 3 rows of step bytes down. The size
  // shrinks by the same amounts.
  EXPECT_EQ(img.roiOrigin, img.base + 2 * 3 + 3 * img.step);
  EXPECT_EQ(img.roiWidth, 18);
  EXPECT_EQ(img.roiHeight, 7);
  img.shiftRoi(-2, -3);
  EXPECT_EQ(img.roiOrigin, img.base);
  EXPECT_EQ(img.roiWidth, 20);
  img.shiftRoi(5, 1);
  img.resetRoi();
  EXPECT_EQ(img.roiOrigin, img.base);
  EXPECT_EQ(img.roiHeight, 10);
}

TEST(Img, FailedAllocationCodesFollowTheOversizedAxis) {
  AllocationFailure failing;
  struct Case { int w, h, code; };
  // 6000 is over the limit on either axis and 4000 is not. Width takes precedence, so an image too
  // large both ways gives 112.
  for (Case c : {Case{6000, 6000, 112}, Case{4000, 6000, 113}, Case{4000, 4000, 102}}) {
    try {
      GIMG<float> img(c.w, c.h);
      ADD_FAILURE() << c.w << "x" << c.h << " allocated";
    } catch (int code) {
      EXPECT_EQ(code, c.code) << c.w << "x" << c.h;
    }
  }
}

TEST(Img, UnrepresentableSizeIsRejected) {
  // One row would take 200000000 * 3 * 4 = 2400000000 bytes, more than a 32-bit signed int can
  // hold.
  EXPECT_THROW((IMG3<float>(200000000, 2)), int);
}

// GuardedBuffer

struct CallbackLog {
  // The callbacks are plain function pointers, so their state is static; each test constructs a
  // CallbackLog first to reset it.
  static inline int allocs = 0, frees = 0;
  static inline bool failAlloc = false;
  static void* alloc(long n) {
    ++allocs;
    return failAlloc ? nullptr : std::malloc(n);
  }
  static void release(void* p, void*) {
    ++frees;
    std::free(p);
  }
  CallbackLog() { allocs = frees = 0; failAlloc = false; }
};

TEST(GuardedBuffer, UsesCallbacksWhenBothAreGiven) {
  CallbackLog log;
  auto* b = new GuardedBuffer(100, &CallbackLog::alloc, &CallbackLog::release, nullptr);
  EXPECT_TRUE(b->usesCallback);
  EXPECT_EQ(b->data[100], 0x6d);
  releaseGuardedBuffer(b);
  EXPECT_EQ(b->data, nullptr);
  EXPECT_EQ(CallbackLog::frees, 1);
  EXPECT_NO_THROW(releaseGuardedBuffer(b));  // a released buffer: nothing happens
  delete b;
}

TEST(GuardedBuffer, FallsBackToNewWhenCallbackFailsOrOnlyOneIsGiven) {
  CallbackLog log;
  CallbackLog::failAlloc = true;
  GuardedBuffer a(10, &CallbackLog::alloc, &CallbackLog::release, nullptr);
  EXPECT_FALSE(a.usesCallback);
  releaseGuardedBuffer(&a);
  EXPECT_EQ(CallbackLog::frees, 0);

  GuardedBuffer b(10, &CallbackLog::alloc, nullptr, nullptr);
  EXPECT_FALSE(b.usesCallback);
  // The count is still 1 from the first buffer: a lone callback is not called at all.
  EXPECT_EQ(CallbackLog::allocs, 1);
}

TEST(GuardedBuffer, DamagedGuardIsReportedOnceAs104) {
  CallbackLog log;
  GuardedBuffer b(8, &CallbackLog::alloc, &CallbackLog::release, nullptr);
  uint8_t* storage = b.data;
  b.data[8] = 0;
  EXPECT_THROW(
      try { releaseGuardedBuffer(&b); } catch (int code) {
        EXPECT_EQ(code, 104);
        throw;
      },
      int);
  EXPECT_EQ(CallbackLog::frees, 0);
  EXPECT_NO_THROW(releaseGuardedBuffer(&b));
  std::free(storage);  // the test owns the storage the engine left alone
}

}  // namespace

namespace {

// Byte offsets past 2^31 are computed in 64 bits: the last row and the guard row of a
// 2 GiB image lie where they should.
TEST(Img, RowsBeyondTwoGigabytesAreAddressedIn64Bits) {
  // The last row starts at 65536 * 32768 = 2^31, one past INT32_MAX.
  const int w = 65536, h = 32769;
  GIMG<unsigned char> img(w, h);
  ASSERT_EQ(img.step, w);
  unsigned char* last = img.row(h - 1);
  EXPECT_EQ(last - img.base, std::ptrdiff_t{w} * (h - 1));
  EXPECT_GT(last - img.base, std::ptrdiff_t{INT32_MAX});
  last[w - 1] = 7;
  EXPECT_TRUE(img.guardIntact());
  img.row(h)[0] = 0;  // the guard row is the next one
  EXPECT_FALSE(img.guardIntact());
  img.row(h)[0] = 0x6d;
  EXPECT_NO_THROW(img.release());
}

TEST(GuardedBuffer, UnrepresentableSizeThrows100) {
  try {
    // Adding room for the guard to SIZE_MAX would wrap around to a tiny size.
    GuardedBuffer b(SIZE_MAX, nullptr, nullptr, nullptr);
    ADD_FAILURE() << "allocated";
  } catch (int code) {
    EXPECT_EQ(code, 100);
  }
}

}  // namespace
