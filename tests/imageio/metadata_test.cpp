// EXIF, XMP and the comment from a load to a save, per format, as the files hold them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../../imageio/src/raster.h"
#include "vlimageio.h"

namespace {

std::string readFile(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string text(const unsigned char* p, int32_t n) { return p ? std::string(reinterpret_cast<const char*>(p), size_t(n)) : ""; }

// A big-endian EXIF block as a camera writes it: Make, then Orientation 6 (turn right to
// show), in the first IFD.
const std::string kExif("MM\0*\0\0\0\x08"
                        "\0\x02"
                        "\x01\x0f\0\x02\0\0\0\x04" "Cam\0"
                        "\x01\x12\0\x03\0\0\0\x01\0\x06\0\0"
                        "\0\0\0\0",
                        38);
const std::string kXmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF/></x:xmpmeta>";
const std::string kComment = "Taken at the lake, \xc3\xa9t\xc3\xa9";  // UTF-8

class Metadata : public ::testing::Test {
protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vl_metadata_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    m_dir = tmpl;
    m_pixels.assign(size_t(vlio::rgbRowBytes(8, 8)) * 6, 0x80);
    m_rec.pixels8 = m_pixels.data();
    m_rec.rowBytes = int32_t(vlio::rgbRowBytes(8, 8));
    m_rec.width = 8;
    m_rec.height = 6;
    m_rec.bitsPerChannel = 8;
    m_meta.exif = reinterpret_cast<unsigned char*>(const_cast<char*>(kExif.data()));
    m_meta.exifSize = int32_t(kExif.size());
    m_meta.xmp = reinterpret_cast<unsigned char*>(const_cast<char*>(kXmp.data()));
    m_meta.xmpSize = int32_t(kXmp.size());
    m_meta.comment = reinterpret_cast<unsigned char*>(const_cast<char*>(kComment.data()));
    m_meta.commentSize = int32_t(kComment.size());
  }
  void TearDown() override { (void)!std::system(("rm -rf '" + m_dir + "'").c_str()); }

  std::string m_dir;
  std::vector<unsigned char> m_pixels;
  ImageFileRecord m_rec{};
  ImageMetadata m_meta{};
};

TEST_F(Metadata, EachFormatKeepsWhatItCanHold) {
  const struct {
    const char* name;
    std::string inFile;  // bytes the file must hold
    bool wholeExif;      // else only the orientation
  } cases[] = {
      {"a.jpg", std::string("\xff\xe1\0\x2e" "Exif\0\0", 10) + kExif.substr(0, 8), true},
      {"a.png", "eXIf" + kExif.substr(0, 8), true},
      {"a.tif", kXmp, false},
  };
  for (const auto& c : cases) {
    const std::string path = m_dir + "/" + c.name;
    ASSERT_EQ(vlImageSaveWithMetadata(path.c_str(), &m_rec, &m_meta, 0), VL_IMAGEIO_OK) << c.name;
    const std::string file = readFile(path);
    EXPECT_NE(file.find(c.inFile), std::string::npos) << c.name;

    ImageFileRecord rec{};
    ImageMetadata meta{};
    ASSERT_EQ(vlImageLoadWithMetadata(path.c_str(), &rec, &meta, 0), VL_IMAGEIO_OK) << c.name;
    if (c.wholeExif) {
      EXPECT_EQ(text(meta.exif, meta.exifSize), kExif) << c.name;
    }
    EXPECT_EQ(vlio::exifOrientation(meta.exif, size_t(meta.exifSize)), 6) << c.name;
    EXPECT_EQ(text(meta.xmp, meta.xmpSize), kXmp) << c.name;
    EXPECT_EQ(text(meta.comment, meta.commentSize), kComment) << c.name;

    // Saved again from what was loaded (as a host does), the blocks stay the same.
    const std::string again = m_dir + "/again_" + c.name;
    ASSERT_EQ(vlImageSaveWithMetadata(again.c_str(), &rec, &meta, 0), VL_IMAGEIO_OK);
    ImageFileRecord rec2{};
    ImageMetadata meta2{};
    ASSERT_EQ(vlImageLoadWithMetadata(again.c_str(), &rec2, &meta2, 0), VL_IMAGEIO_OK);
    EXPECT_EQ(text(meta2.exif, meta2.exifSize), text(meta.exif, meta.exifSize)) << c.name;
    EXPECT_EQ(text(meta2.xmp, meta2.xmpSize), kXmp) << c.name;
    EXPECT_EQ(text(meta2.comment, meta2.commentSize), kComment) << c.name;
    for (ImageFileRecord* r : {&rec, &rec2}) vlImageRelease(r);
    for (ImageMetadata* m : {&meta, &meta2}) vlImageReleaseMetadata(m);
  }
}

// A plain load and a save without metadata stay as they were: nothing is made up.
TEST_F(Metadata, NoneInNoneOut) {
  for (const char* name : {"b.jpg", "b.png", "b.tif"}) {
    const std::string path = m_dir + "/" + name;
    ASSERT_EQ(vlImageSave(path.c_str(), &m_rec, 0), VL_IMAGEIO_OK);
    ImageFileRecord rec{};
    ImageMetadata meta{};
    ASSERT_EQ(vlImageLoadWithMetadata(path.c_str(), &rec, &meta, 0), VL_IMAGEIO_OK);
    EXPECT_EQ(meta.exif, nullptr) << name;
    EXPECT_EQ(meta.xmp, nullptr) << name;
    EXPECT_EQ(meta.comment, nullptr) << name;
    vlImageRelease(&rec);
  }
}

TEST(ExifOrientation, ReadsBothByteOrdersAndRefusesWhatIsNotThere) {
  EXPECT_EQ(vlio::exifOrientation(reinterpret_cast<const unsigned char*>(kExif.data()), kExif.size()), 6);
  const std::vector<unsigned char> made = vlio::exifWithOrientation(8);
  EXPECT_EQ(vlio::exifOrientation(made.data(), made.size()), 8);
  EXPECT_EQ(vlio::exifOrientation(made.data(), 12), 0);  // cut inside the IFD
  std::string noOrientation = kExif;
  noOrientation[23] = 0x13;  // the tag becomes 0x0113
  EXPECT_EQ(vlio::exifOrientation(reinterpret_cast<const unsigned char*>(noOrientation.data()), noOrientation.size()), 0);
  EXPECT_EQ(vlio::exifOrientation(reinterpret_cast<const unsigned char*>("II*\0\xff\xff\0\0"), 8), 0);
}

}  // namespace
