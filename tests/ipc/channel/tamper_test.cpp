// Damaged or tampered segments are refused with an error before anything is read from
// them.
#include "ipc/vlipc.h"

#include "ipc_test_env.h"

#include <fcntl.h>

namespace {

using TamperTest = IpcTest;

// Creates a valid pair, damages one part of it through truncate or the mapped control block, and
// opens it again by name. openCode turns the int thrown by the channel into a return value, with 0
// for a successful open. The creating object stays in scope during each test so that its files
// still exist. A successful open removes the names again when its object is destroyed, so it has
// to come last.
int openCode() {
  try {
    CVLIPC<unsigned char> c(IPCNameRgb, 0);
  } catch (int code) {
    return code;
  }
  return 0;
}

TEST_F(TamperTest, ShortDataFile) {
  CVLIPC<unsigned char> rgb(IPCNameRgb, 4096);
  ASSERT_EQ(truncate(path(IPCNameRgb).c_str(), 100), 0);
  EXPECT_EQ(openCode(), CVLIPC_SHM_INVALID);
}

TEST_F(TamperTest, DataFileLongerThanItsCount) {
  CVLIPC<unsigned char> rgb(IPCNameRgb, 4096);
  // 4096 elements make a file of 4112 bytes. A longer file is refused as well, so the size must
  // match exactly.
  ASSERT_EQ(truncate(path(IPCNameRgb).c_str(), 8192), 0);
  EXPECT_EQ(openCode(), CVLIPC_SHM_INVALID);
}

TEST_F(TamperTest, CountLargerThanTheFile) {
  CVLIPC<unsigned char> rgb(IPCNameRgb, 4096);
  // The last two values would wrap to 15 and 0 if the 16 extra bytes were added in 64 bits without
  // a check.
  for (std::uint64_t bad : {std::uint64_t(4097), std::uint64_t(1) << 40, ~std::uint64_t(0),
                            ~std::uint64_t(0) - 15}) {
    rgb.info->elementCount = bad;
    EXPECT_EQ(openCode(), CVLIPC_SHM_INVALID) << bad;
  }
  rgb.info->elementCount = 4096;
  EXPECT_EQ(openCode(), 0);
}

TEST_F(TamperTest, CountStillZeroMeansNotReady) {
  CVLIPC<unsigned char> rgb(IPCNameRgb, 4096);
  // Zero has a code of its own, the one a missing pair also gives, so an opener can tell a pair
  // not yet filled from a damaged one.
  rgb.info->elementCount = 0;
  EXPECT_EQ(openCode(), CVLIPC_SHM_OPEN_NOT_READY);
}

TEST_F(TamperTest, ControlFileOfTheWrongSize) {
  CVLIPC<unsigned char> rgb(IPCNameRgb, 4096);
  ASSERT_EQ(truncate(path("__varnelSorbel_rgbInfo").c_str(), 8), 0);
  EXPECT_EQ(openCode(), CVLIPC_SHM_INVALID);
  ASSERT_EQ(truncate(path("__varnelSorbel_rgbInfo").c_str(), 0), 0);
  EXPECT_EQ(openCode(), CVLIPC_SHM_INVALID);
}

TEST_F(TamperTest, RecordWithHugeWidthOrShortRowsIsRefusedAgainstTheRealSegment) {
  CVLIPC<IPCParams2> param(IPCNameParam, 1);
  CVLIPC<unsigned char> rgb(IPCNameRgb, ipcPixelCount(50, 304));
  IPCParams2& rec = *param.data;
  rec.width = 100;
  rec.height = 50;
  rec.rowBytes = 304;
  rec.bytesPerChannel = 1;
  // The checks below use the count of the opened segment, 50 * 304 + 64 = 15264, and not a size
  // derived from the record.
  CVLIPC<unsigned char> opened(IPCNameRgb, 0);
  EXPECT_EQ(ipcCheckImage(rec, opened.count), nullptr);
  // Three bytes a pixel make 3221225472, which would turn negative in 32 bits and then pass as
  // shorter than the row.
  rec.width = 1 << 30;
  EXPECT_NE(ipcCheckImage(rec, opened.count), nullptr);
  rec.width = 100;
  rec.rowBytes = 200;
  EXPECT_NE(ipcCheckImage(rec, opened.count), nullptr);
  rec.rowBytes = 304;
  // One row more needs 51 * 304 + 64 = 15568 bytes, above the 15264 present.
  rec.height = 51;
  EXPECT_NE(ipcCheckImage(rec, opened.count), nullptr);
}

TEST_F(TamperTest, RefusalIsTracedWithItsReason) {
  setenv("VLTRACE", "1", 1);
  CVLIPC<unsigned char> rgb(IPCNameRgb, 4096);
  ASSERT_EQ(truncate(path(IPCNameRgb).c_str(), 10), 0);
  EXPECT_EQ(openCode(), CVLIPC_SHM_INVALID);
  EXPECT_NE(readTrace().find("VA-OpenSharedMem(), exception CVLIPC_SHM_INVALID - data segment size"),
            std::string::npos);
}

}  // namespace
