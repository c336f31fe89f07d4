// Plug-in routines called inside a host call: plane transfer, the error string, handle
// checks.
#include "image_transfer.h"
#include "plugin_entry.h"
#include "plugin_globals.h"
#include "script_params.h"

#include "host/host_handles.h"
#include "host/plugin_host.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// testEntry has a fixed signature with no room for a closure, so the body reaches it through this
// global. It keeps references to a finished test's locals until run() replaces it.
std::function<void()> gBody;

// Sets the globals that the plug-in routines read, then runs the body as if it were the plug-in.
// Only gFilterRecord is cleared afterwards.
void testEntry(int16_t, FilterRecord* record, intptr_t* data, int16_t* result) {
  gFilterRecord = record;
  gDataHandle = data;
  gResult = result;
  if (record->bigDocumentData) record->bigDocumentData->pluginUsing32BitCoordinates = 1;
  gBody();
  gFilterRecord = nullptr;
}

struct HostCall : ::testing::Test {
  void SetUp() override { host.useEntry(testEntry); }
  // Returns the code the host got from the call, so a test can check the error that a routine
  // reported from inside the body.
  int16_t run(HostDocument& doc, std::function<void()> body) {
    gBody = std::move(body);
    host.prepareRecord(doc, HostRunOptions());
    const int16_t rc = host.call(filterSelectorStart);
    return rc;
  }
  PluginHost host;
};

uint16_t& at(HostDocument& d, int x, int y, int c) { return reinterpret_cast<uint16_t*>(d.row(y))[x * 3 + c]; }

TEST_F(HostCall, OnePlaneGoesToEveryNthSampleAndBack) {
  HostDocument doc = HostDocument::blank(5, 3, 16);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x)
      for (int c = 0; c < 3; ++c) at(doc, x, y, c) = uint16_t(1000 * c + 10 * y + x);
  // The order is top, left, bottom, right: rows 1 and 2, columns 1 to 3.
  const PIRect32 rect{1, 1, 3, 4};  // 3 x 2 pixels
  std::vector<uint16_t> buf(2 * 8, 0);  // rows of 8 samples, the plane in every second one
  ASSERT_EQ(run(doc,
                [&] {
                  // A failed ASSERT here leaves only the lambda; the checks after run() still
                  // execute.
                  ASSERT_TRUE(getAInPlane(1, rect, buf.data(), 16, 2));
                  // The unused samples between the plane's own change too, so writing them back by
                  // mistake would show up in channels 0 and 2.
                  for (uint16_t& v : buf) v = uint16_t(v + 5);
                  ASSERT_TRUE(saveAOutPlane(1, rect, buf.data(), 16, 2));
                }),
            0);
  EXPECT_EQ(buf[0], 1000 + 10 + 1 + 5);
  EXPECT_EQ(buf[4], 1000 + 10 + 3 + 5);
  // Second buffer row, second pixel: x = 2, y = 2, so 1000 + 20 + 2 + 5 = 1027.
  EXPECT_EQ(buf[8 + 2], 1000 + 20 + 2 + 5);
  const HostDocument& out = host.workingDocument();
  auto sample = [&](int x, int y, int c) { return reinterpret_cast<const uint16_t*>(out.row(y))[x * 3 + c]; };
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      const bool inside = x >= 1 && x < 4 && y >= 1 && y < 3;
      EXPECT_EQ(sample(x, y, 1), 1000 + 10 * y + x + (inside ? 5 : 0)) << x << "," << y;
      EXPECT_EQ(sample(x, y, 0), 10 * y + x);
      EXPECT_EQ(sample(x, y, 2), 2000 + 10 * y + x);
    }
}

TEST_F(HostCall, RequestOutsideTheImageFails) {
  HostDocument doc = HostDocument::blank(5, 3, 8);
  // Bottom 4 exceeds the height of 3, while right 5 just equals the width.
  ASSERT_EQ(run(doc, [&] { EXPECT_FALSE(getInData(PIRect32{0, 0, 4, 5}, nullptr, 0)); }), 0);
}

TEST_F(HostCall, ErrorStringIsLengthPrefixedAndCut) {
  HostDocument doc = HostDocument::blank(2, 2, 8);
  const int16_t rc = run(doc, [&] {
    setError(std::string(300, 'x').c_str());
    // Byte 0 holds the length, so the text's last character sits at index 254.
    EXPECT_EQ(gFilterRecord->errorString[0], 254);
    EXPECT_EQ(gFilterRecord->errorString[254], 'x');
    setError("abc");
    EXPECT_EQ(gFilterRecord->errorString[0], 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(gFilterRecord->errorString + 1), 3), "abc");
  });
  EXPECT_EQ(rc, piReportStringErr);
}

// A parameter handle too small for the nine parameters is treated as missing.
TEST_F(HostCall, TooSmallAParameterHandleIsBadParameters) {
  HostDocument doc = HostDocument::blank(2, 2, 8);
  const int16_t rc = run(doc, [&] {
    CreateDataHandle();
    gFilterRecord->parameters = hostNewHandle(8);
    EXPECT_FALSE(LockHandles());
  });
  EXPECT_EQ(rc, piBadParametersErr);
}

}  // namespace
