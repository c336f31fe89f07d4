// The parameter record: row stride, message field, hand-back order and the checks the
// opener makes before it uses the image fields.
#include "ipc/ipc_params.h"
#include "ipc/vlipc.h"

#include "ipc_test_env.h"

#include <cstring>
#include <limits>

namespace {

// Checks the arithmetic and the text handling that both ends of the channel share. Table cases
// feed widths, heights and segment counts to the helpers and compare the results with worked
// numbers. The pair tests then create real segments and compare the file sizes on disk with those
// counts. The remaining tests work on a record in local memory, filling it by hand and passing it
// to the message, hand-back and check helpers, where a null return means accepted.
struct StrideCase {
  int width;
  int bytesPerChannel;
  int rowBytes;
};

TEST(RowStride, Table) {
  const StrideCase cases[] = {
      {100, 1, 304},   {100, 2, 608},    // 300 -> 288 + 16; 600 -> 592 + 16
      {1365, 1, 4096}, {1365, 2, 8192},  // 4095 -> 4080 + 16; 8190 -> 8176 + 16
      {1366, 1, 4112}, {1366, 2, 8208},  // 4098 -> 4096 + 16; 8196 -> 8192 + 16
      {16, 1, 64},     {16, 2, 112},     // already multiples of 16: a full 16 bytes more
      {1, 1, 16},      {1, 2, 16},
  };
  for (const StrideCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " px at " << c.bytesPerChannel << " bytes");
    const std::int64_t rb = ipcRowBytes(c.width, c.bytesPerChannel);
    EXPECT_EQ(rb, c.rowBytes);
    const std::int64_t used = std::int64_t(c.width) * 3 * c.bytesPerChannel;
    // The padding is 1 to 16 bytes and never 0: 16 px at 1 byte use 48 bytes, already a multiple
    // of 16, and still get 64.
    EXPECT_GE(rb - used, 1);
    EXPECT_LE(rb - used, 16);
    EXPECT_EQ(rb % 16, 0);
  }
}

TEST(RowStride, LargeWidthStaysExactIn64Bits) {
  // 400000000 * 3 * 2 is 2400000000, past the 32-bit signed limit of 2147483647, so the product
  // has to be formed in 64 bits. It is a multiple of 16 and gains a full 16.
  EXPECT_EQ(ipcRowBytes(400000000, 2), 2400000000LL / 16 * 16 + 16);
  // The count is height times row bytes, plus 64 bytes after the last row.
  EXPECT_EQ(ipcPixelCount(100000, 2400000016LL), 240000001600000ULL + 64);
}

using RecordPairTest = IpcTest;

TEST_F(RecordPairTest, HundredByFiftyAt8Bits) {
  const std::int64_t rowBytes = ipcRowBytes(100, 1);
  ASSERT_EQ(rowBytes, 304);
  // 50 * 304 = 15200, plus the 64 extra bytes, gives 15264.
  const std::uint64_t n = ipcPixelCount(50, rowBytes);
  ASSERT_EQ(n, 15264u);
  CVLIPC<unsigned char> rgb(IPCNameRgb, n);
  struct stat st;
  ASSERT_EQ(stat(path(IPCNameRgb).c_str(), &st), 0);
  // The file is 16 bytes longer than the element count, which itself stays at 15264 in the control
  // block.
  EXPECT_EQ(st.st_size, 15264 + 16);
  EXPECT_TRUE(rgb.guardIntact());
  EXPECT_EQ(rgb.info->elementCount, 15264u);
}

TEST_F(RecordPairTest, NewRecordReadsZeroAndProfileWithoutDocumentProfile) {
  CVLIPC<IPCParams2> param(IPCNameParam, 1);
  EXPECT_EQ(param.data->presetFlag, 0);
  EXPECT_EQ(param.data->iccSize, 0);
  // Without a document profile the segment still exists with a small non-zero count, because a
  // count of 0 would mean open instead of create.
  CVLIPC<unsigned char> icc(IPCNameSrcIcc, IPCIccEmptyCount);
  struct stat st;
  ASSERT_EQ(stat(path(IPCNameSrcIcc).c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 32);
  EXPECT_EQ(ipcCheckProfile(*param.data, icc.count), nullptr);
}

TEST(RecordMessage, CutTo255AndTerminated) {
  IPCParams2 rec;
  // Every byte starts non-zero, so the terminator found below must have been written by
  // ipcSetMessage.
  std::memset(&rec, 0x5A, sizeof rec);
  const std::string longText(300, 'e');
  ipcSetMessage(rec, longText.c_str());
  EXPECT_EQ(std::strlen(rec.message), 255u);
  EXPECT_EQ(rec.message[255], '\0');
  EXPECT_EQ(ipcMessage(rec), std::string(255, 'e'));

  ipcSetMessage(rec, "short");
  EXPECT_STREQ(rec.message, "short");
  // The rest of the field is cleared too; otherwise the 'e' characters of the longer text would
  // remain behind the new terminator.
  for (int i = 5; i < IPCMessageSize; ++i) ASSERT_EQ(rec.message[i], '\0');
  ipcSetMessage(rec, nullptr);
  EXPECT_STREQ(rec.message, "");
}

TEST(RecordMessage, ReadingStopsAtTheEndOfTheField) {
  IPCParams2 rec;
  std::memset(&rec, 'x', sizeof rec);  // no NUL anywhere
  // With no terminator the read has to end at the field's 256 bytes and not run on into whatever
  // follows in the record.
  EXPECT_EQ(ipcMessage(rec).size(), 256u);
}

TEST(RecordHandBack, EachPathSetsItsStatusAndPayload) {
  IPCParams2 rec{};
  rec.status = IPCStatusRunning;
  piParam fin = kDefaultParams;
  fin.Strength = 3;
  ipcHandBackDone(rec, fin);
  EXPECT_EQ(ipcStatus(rec), IPCStatusDone);
  EXPECT_EQ(rec.params.Strength, 3);

  // Back to running before each hand-back, so that the status checked next comes from that call
  // and not from the previous one.
  rec.status = IPCStatusRunning;
  ipcHandBackCancelled(rec);
  EXPECT_EQ(ipcStatus(rec), IPCStatusCancelled);

  rec.status = IPCStatusRunning;
  ipcHandBackError(rec, std::string(300, 'm').c_str());
  EXPECT_EQ(ipcStatus(rec), IPCStatusError);
  EXPECT_EQ(ipcMessage(rec), std::string(255, 'm'));
}

// pixelCount is what the segment really holds, kept apart from the record's fields so that a case
// can claim more than is there.
struct ImageCase {
  const char* what;
  int width, height, rowBytes, bytesPerChannel;
  std::uint64_t pixelCount;
  bool ok;
};

TEST(RecordCheck, ImageFieldsAgainstThePixelSegment) {
  const std::uint64_t n100x50 = ipcPixelCount(50, 304);
  // Most refused cases break one rule and keep the others. 700000000 px need 2100000000 bytes,
  // which fit both the row and an int, so the segment's size must refuse them. 3 bytes per channel
  // come with a matching row (900 -> 912) and count, so the channel size itself must be refused.
  const ImageCase cases[] = {
      {"plain 100x50", 100, 50, 304, 1, n100x50, true},
      {"16-bit 100x50", 100, 50, 608, 2, ipcPixelCount(50, 608), true},
      {"segment one byte short", 100, 50, 304, 1, n100x50 - 1, false},
      {"zero width", 0, 50, 304, 1, n100x50, false},
      {"negative height", 100, -50, 304, 1, n100x50, false},
      {"row bytes too small", 100, 50, 299, 1, n100x50, false},
      {"row bytes negative", 100, 50, -304, 1, n100x50, false},
      {"huge width", std::numeric_limits<int>::max(), 50, 304, 1, n100x50, false},
      {"huge width and rows", 700000000, 1, 2100000016, 1, n100x50, false},
      {"height x rowBytes past 32 bits", 100, 2000000000, 2000000000, 1, n100x50, false},
      {"bytes per channel 3", 100, 50, 912, 3, ipcPixelCount(50, 912), false},
      {"bytes per channel 0", 100, 50, 304, 0, n100x50, false},
  };
  for (const ImageCase& c : cases) {
    IPCParams2 rec{};
    rec.width = c.width;
    rec.height = c.height;
    rec.rowBytes = c.rowBytes;
    rec.bytesPerChannel = c.bytesPerChannel;
    EXPECT_EQ(ipcCheckImage(rec, c.pixelCount) == nullptr, c.ok) << c.what;
  }
}

TEST(RecordCheck, ProfileSizeAndPresetText) {
  IPCParams2 rec{};
  rec.iccSize = 600;
  EXPECT_EQ(ipcCheckProfile(rec, 700), nullptr);
  // A profile of 600 bytes cannot lie in a segment of 599.
  EXPECT_NE(ipcCheckProfile(rec, 599), nullptr);
  rec.iccSize = -1;
  EXPECT_NE(ipcCheckProfile(rec, 700), nullptr);

  const char withNul[] = "<preset/>";
  // sizeof counts the terminator: 9 characters and the NUL make 10.
  EXPECT_EQ(ipcCheckPresetText(withNul, sizeof withNul), nullptr);
  EXPECT_NE(ipcCheckPresetText(withNul, sizeof withNul - 1), nullptr);  // NUL outside
  EXPECT_NE(ipcCheckPresetText(withNul, 0), nullptr);
}

}  // namespace
