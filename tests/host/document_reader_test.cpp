// Reading a document on its own thread: the header first, then the document the loader
// gives; failures in the loader's words; a stop that ends the wait while the read goes on.
#include "host/document_reader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <unistd.h>

namespace {

// Holds a reading thread until the test lets it go on; a test that never does fails
// after a minute instead of hanging.
class Gate {
public:
  void open() { m_promise.set_value(); }
  void pass() {
    if (m_future.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
      ADD_FAILURE() << "the reading thread waited a minute for the test to let it go on";
  }

private:
  std::promise<void> m_promise;
  std::shared_future<void> m_future = m_promise.get_future().share();
};

class DocumentReaderTest : public ::testing::Test {
protected:
  void SetUp() override {
    char dir[] = "/tmp/vlhostreader_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    m_dir = dir;
  }
  void TearDown() override { (void)!std::system(("rm -rf '" + m_dir + "'").c_str()); }

  // A 16-bit PNG of w x h with a profile, and the same file cut in half.
  std::string image(int w, int h) {
    HostDocument d = HostDocument::blank(w, h, 16);
    for (size_t i = 0; i < d.pixels.size() / 2; ++i) reinterpret_cast<uint16_t*>(d.pixels.data())[i] = uint16_t(i * 97 % 32769);
    d.icc = {'i', 'c', 'c'};
    const std::string path = m_dir + "/image.png";
    std::string error;
    EXPECT_TRUE(saveDocument(path, d, &error)) << error;
    return path;
  }
  std::string halved(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string cut = m_dir + "/halved.png";
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    return cut;
  }

  std::string m_dir;
};

// The header is known while the rest is still to come (here held back after the load),
// and the document is the loader's, as prepare left it.
TEST_F(DocumentReaderTest, HeaderComesFirstAndTheDocumentIsTheLoadersAsPrepared) {
  const std::string path = image(40, 30);
  HostDocument expected;
  std::string error;
  ASSERT_TRUE(loadDocument(path, &expected, &error)) << error;
  convertDepth(&expected, 8);

  Gate gate;
  DocumentReader reader(path, nullptr, [&](HostDocument* d) {
    gate.pass();
    convertDepth(d, 8);
  });
  int32_t w = 0, h = 0;
  int bits = 0;
  ASSERT_TRUE(reader.waitForHeader(&w, &h, &bits));
  EXPECT_EQ(w, 40);
  EXPECT_EQ(h, 30);
  EXPECT_EQ(bits, 16);
  gate.open();
  HostDocument doc;
  ASSERT_TRUE(reader.waitForDocument(&doc, &error)) << error;
  EXPECT_EQ(doc.depth, 8);
  EXPECT_EQ(doc.pixels, expected.pixels);
  EXPECT_EQ(doc.icc, expected.icc);
  EXPECT_EQ(doc.fileFormat, expected.fileFormat);
  EXPECT_FALSE(reader.waitForDocument(&doc, &error)) << "the document was handed over twice";
}

// A file that is missing or refused gives no header; one whose pixels are damaged gives
// its header and then the loader's own error.
TEST_F(DocumentReaderTest, FailedAndRefusedReadsSayWhy) {
  const std::string good = image(40, 30);
  const struct {
    const char* name;
    std::string path;
    std::string refusal;
    bool header;
  } cases[] = {
      {"missing", m_dir + "/missing.png", "", false},
      {"refused", good, "too large for this test", false},
      {"damaged", halved(good), "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string expected;
    HostDocument unread;
    if (c.refusal.empty()) ASSERT_FALSE(loadDocument(c.path, &unread, &expected));
    else expected = c.refusal;
    const std::string refusal = c.refusal;
    DocumentReader reader(c.path, [refusal](int32_t, int32_t, int) { return refusal; }, nullptr);
    int32_t w = 0, h = 0;
    int bits = 0;
    EXPECT_EQ(reader.waitForHeader(&w, &h, &bits), c.header);
    HostDocument doc;
    std::string error;
    EXPECT_FALSE(reader.waitForDocument(&doc, &error));
    EXPECT_EQ(error, expected);
  }
}

// A stop (an interrupt) ends the wait at once while the read is held up; the read still
// ends and its document can be taken afterwards.
TEST_F(DocumentReaderTest, StopEndsTheWaitWhileTheReadGoesOn) {
  const std::string path = image(8, 6);
  Gate gate;
  DocumentReader reader(path, [&](int32_t, int32_t, int) {
    gate.pass();
    return std::string();
  }, nullptr);
  volatile sig_atomic_t stop = 1;
  HostDocument doc;
  std::string error;
  EXPECT_FALSE(reader.waitForDocument(&doc, &error, &stop, 1));
  EXPECT_EQ(error, "interrupted");
  gate.open();
  stop = 0;
  EXPECT_TRUE(reader.waitForDocument(&doc, &error, &stop, 1)) << error;
  EXPECT_EQ(doc.width, 8);
}

}  // namespace
