// Documents of the stand-in host: depth conversion, resampling, files.
#include "host/host_document.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace {

uint16_t& at16(HostDocument& d, int i) { return reinterpret_cast<uint16_t*>(d.pixels.data())[i]; }

TEST(ConvertDepth, EightToSixteenAndBackRoundToNearest) {
  const struct {
    uint8_t v8;
    uint16_t v16;
  } cases[] = {{0, 0}, {1, 129}, {128, 16448}, {254, 32639}, {255, 32768}};
  HostDocument d = HostDocument::blank(int32_t(std::size(cases)), 1, 8);
  for (size_t i = 0; i < std::size(cases); ++i) d.pixels[i * 3] = cases[i].v8;
  convertDepth(&d, 16);
  EXPECT_EQ(d.depth, 16);
  EXPECT_EQ(d.imageMode, 11);
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(at16(d, int(i * 3)), cases[i].v16);
  at16(d, 1) = 40000;  // above the host's range: white
  convertDepth(&d, 8);
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(d.pixels[i * 3], cases[i].v8);
  EXPECT_EQ(d.pixels[1], 255);
}

TEST(Resample, BilinearWithAlignedCentres) {
  HostDocument d = HostDocument::blank(2, 1, 8);
  d.pixels = {0, 0, 0, 100, 200, 40};
  d.icc = {1, 2, 3};
  resampleDocument(&d, 2.0);
  ASSERT_EQ(d.width, 4);
  ASSERT_EQ(d.height, 2);
  const uint8_t row[] = {0, 0, 0, 25, 50, 10, 75, 150, 30, 100, 200, 40};
  for (int y = 0; y < 2; ++y)
    for (int i = 0; i < 12; ++i) EXPECT_EQ(d.row(y)[i], row[i]) << y << " " << i;
  EXPECT_EQ(d.icc.size(), 3u);
}

TEST(DocumentFiles, EightBitPngRoundTrip) {
  char dir[] = "/tmp/vlhostdoc_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/a.png";
  HostDocument d = HostDocument::blank(7, 5, 8);
  for (size_t i = 0; i < d.pixels.size(); ++i) d.pixels[i] = uint8_t(i * 37);
  std::string error;
  ASSERT_TRUE(saveDocument(path, d, &error)) << error;
  HostDocument back;
  ASSERT_TRUE(loadDocument(path, &back, &error)) << error;
  EXPECT_EQ(back.width, 7);
  EXPECT_EQ(back.height, 5);
  EXPECT_EQ(back.pixels, d.pixels);
  EXPECT_FALSE(loadDocument(std::string(dir) + "/missing.png", &back, &error));
  EXPECT_NE(error.find("missing.png"), std::string::npos);
  (void)!std::system((std::string("rm -rf ") + dir).c_str());
}

}  // namespace
