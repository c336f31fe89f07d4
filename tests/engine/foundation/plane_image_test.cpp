/*
 * Checks the life of single, three- and four-plane image records: allocation, row layout, release,
 * reuse and failure. Each test drives a record through allocate, write and free, then reads its
 * pointers, step and size back. The allocator's failure switch is shared by the whole process, so
 * a guard object turns it on for a scope only.
 */
#include "foundation/plane_image.h"

#include <gtest/gtest.h>

namespace {

// Clears the switch in the destructor, so that a test left early by a failed ASSERT does not make
// later allocations fail. It sets false rather than the earlier value, so guards must not be
// nested.
struct AllocationFailure {
  AllocationFailure() { prim::setAllocationFailure(true); }
  ~AllocationFailure() { prim::setAllocationFailure(false); }
};

TEST(PlaneImage, EmptyAreaLeavesDataNullAndKeepsSize) {
  for (auto [w, h] : {std::pair{0, 5}, std::pair{7, 0}, std::pair{-3, 4}}) {
    PlaneImage<float> rec;
    allocPlaneImage(&rec, w, h);
    EXPECT_EQ(rec.data, nullptr);
    EXPECT_EQ(rec.step, 0);
    EXPECT_EQ(rec.size.width, w);
    EXPECT_EQ(rec.size.height, h);
    freePlaneImage(&rec);
  }
}

TEST(PlaneImage, PackedPixelRowsHoldTheirBytes) {
  PlaneImage<Packed3<uint16_t>> rec;
  allocPlaneImage(&rec, 11, 3);
  ASSERT_NE(rec.data, nullptr);
  EXPECT_GE(rec.step, 11 * 6);
  // The last sample of the last pixel: the row needs 11 * 3 * 2 = 66 bytes, and this write fills
  // bytes 64 and 65 of row 2.
  rec.row(2)[10].c[2] = 7;
  freePlaneImage(&rec);
  EXPECT_EQ(rec.data, nullptr);
  EXPECT_EQ(rec.size.width, 0);
}

TEST(PlaneImage, ThreePlanesLieInOneBlock) {
  PlaneImage3<short> rec = makePlaneImage3<short>(9, 4);
  ASSERT_NE(rec.data[0], nullptr);
  auto* b = reinterpret_cast<unsigned char*>(rec.data[0]);
  // The step counts bytes, hence the byte pointer: with 4 rows, plane 1 starts 4 steps in and
  // plane 2 starts 8.
  EXPECT_EQ(reinterpret_cast<unsigned char*>(rec.data[1]), b + 4 * rec.step);
  EXPECT_EQ(reinterpret_cast<unsigned char*>(rec.data[2]), b + 8 * rec.step);
  freePlaneImage3(&rec);
  EXPECT_EQ(rec.data[0], nullptr);
  EXPECT_EQ(rec.data[2], nullptr);
  EXPECT_EQ(rec.step, 0);
}

TEST(PlaneImage, FreeFormsOnNullAndEmptyRecords) {
  freePlaneImage<float>(nullptr);
  freePlaneImage3<float>(nullptr);
  freePlaneImage4<float>(nullptr);
  PlaneImage<uint8_t> rec;
  rec.size = {4, 4};
  freePlaneImageData(&rec);  // no block: record unchanged
  EXPECT_EQ(rec.size.width, 4);
  freePlaneImage(&rec);  // always zeroes
  EXPECT_EQ(rec.size.width, 0);

  PlaneImage4<float> four;
  allocPlaneImage4(&four, 3, 3);
  freePlaneImage4(&four);
  for (float* p : four.data) EXPECT_EQ(p, nullptr);
  EXPECT_EQ(four.size.height, 0);
}

TEST(PlaneImage, AllocationFailureThrowsWithNewSizeSet) {
  AllocationFailure fail;
  PlaneImage<float> rec;
  EXPECT_THROW(allocPlaneImage(&rec, 8, 8), MemoryException);
  EXPECT_EQ(rec.size.width, 8);
  EXPECT_EQ(rec.data, nullptr);
  PlaneImage3<uint8_t> rec3;
  EXPECT_THROW(allocPlaneImage3(&rec3, 8, 8), MemoryException);
}

TEST(PlaneImage, EnsureSizeReusesMatchingBlock) {
  PlaneImage<float> rec;
  ensurePlaneImageSize(&rec, 5, 5);
  float* first = rec.data;
  ensurePlaneImageSize(&rec, 5, 5);
  EXPECT_EQ(rec.data, first);
  // Only the size is compared here, since an allocator may hand the same address out again.
  ensurePlaneImageSize(&rec, 6, 5);
  EXPECT_EQ(rec.size.width, 6);
  freePlaneImage(&rec);
}

TEST(PlaneImage, EnsureSizeAllocatesAgainAfterAFailure) {
  PlaneImage<int16_t> rec;
  {
    AllocationFailure fail;
    EXPECT_THROW(ensurePlaneImageSize(&rec, 64, 32), MemoryException);
  }
  ensurePlaneImageSize(&rec, 64, 32);  // the size is already set, the rows are not
  ASSERT_NE(rec.data, nullptr);
  rec.row(31)[63] = 5;
  freePlaneImage(&rec);
}

// A record that counts its releases (found by the holder through argument lookup).
struct CountedRecord {
  // Points outside the record, because the count must outlive the holder; it must be set before
  // release, which dereferences it unchecked.
  int* releases = nullptr;
};
void releaseRecord(CountedRecord* r) { ++*r->releases; }

TEST(PlaneImage, HolderReleasesItsRecordOnEveryWayOut) {
  int releases = 0;
  {
    PlaneHolder<CountedRecord> h;
    h->releases = &releases;
  }
  EXPECT_EQ(releases, 1);
  try {
    PlaneHolder<CountedRecord> h;
    h->releases = &releases;
    throw MemoryException();
  } catch (const MemoryException&) {
  }
  EXPECT_EQ(releases, 2);
  // A real record: its planes go back to the allocator and the record is cleared.
  PlaneImage3<float> rec;
  allocPlaneImage3(&rec, 4, 4);
  EXPECT_NE(rec.data[0], nullptr);
  releaseRecord(&rec);
  EXPECT_EQ(rec.data[0], nullptr);
  EXPECT_EQ(rec.size.width, 0);
}

}  // namespace
