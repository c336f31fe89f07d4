// EXIF, XMP and the comment from a load to a save, per format, as the files hold them.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "../../imageio/src/raster.h"
#include "../../imageio/src/tiff_exif.h"
#include "camera_exif.h"
#include "vlimageio.h"

namespace {

std::string readFile(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string text(const unsigned char* p, int32_t n) { return p ? std::string(reinterpret_cast<const char*>(p), size_t(n)) : ""; }
std::string text(const std::vector<unsigned char>& v) { return std::string(v.begin(), v.end()); }

vlio::ExifTags tagsOf(const std::string& block) {
  return vlio::parseExif(reinterpret_cast<const unsigned char*>(block.data()), block.size());
}

// The tag's entry in the first, the EXIF or the GPS directory, or null (the GPS tags are
// the only ones below 0x100).
const vlio::ExifEntry* find(const vlio::ExifTags& tags, uint16_t tag) {
  for (const auto* list : {&tags.main, &tags.camera, &tags.gps})
    for (const vlio::ExifEntry& e : *list)
      if (e.tag == tag) return &e;
  return nullptr;
}

// Value i of a number entry (values are little-endian in the entry).
double number(const vlio::ExifEntry& e, size_t i = 0) {
  auto u32 = [&](size_t at) {
    at += i * (e.type == 3 ? 2 : e.type == 4 ? 4 : 8);
    return uint32_t(e.value[at]) | uint32_t(e.value[at + 1]) << 8 | uint32_t(e.value[at + 2]) << 16 |
           uint32_t(e.value[at + 3]) << 24;
  };
  switch (e.type) {
    case 3: return e.value[i * 2] | e.value[i * 2 + 1] << 8;
    case 4: return u32(0);
    case 5: return double(u32(0)) / u32(4);
    case 10: return double(int32_t(u32(0))) / int32_t(u32(4));
    default: return -12345;
  }
}

// The orientation an EXIF block names, 0 for none.
int orientationOf(const std::string& block) {
  const vlio::ExifTags tags = tagsOf(block);
  const vlio::ExifEntry* e = find(tags, 0x0112);
  return e ? int(number(*e)) : 0;
}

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
  // TIFF keeps the tags as its own, so its block comes back little-endian.
  const std::string asTiff = text(vlio::exifBlock(tagsOf(kExif)));
  ASSERT_EQ(tagsOf(asTiff).main.size(), 2u);
  const struct {
    const char* name;
    std::string inFile;  // bytes the file must hold
    std::string exif;    // the block a load gives
  } cases[] = {
      {"a.jpg", std::string("\xff\xe1\0\x2e" "Exif\0\0", 10) + kExif.substr(0, 8), kExif},
      {"a.png", "eXIf" + kExif.substr(0, 8), kExif},
      {"a.tif", kXmp, asTiff},
  };
  for (const auto& c : cases) {
    const std::string path = m_dir + "/" + c.name;
    ASSERT_EQ(vlImageSaveWithMetadata(path.c_str(), &m_rec, &m_meta, 0), VL_IMAGEIO_OK) << c.name;
    const std::string file = readFile(path);
    EXPECT_NE(file.find(c.inFile), std::string::npos) << c.name;

    ImageFileRecord rec{};
    ImageMetadata meta{};
    ASSERT_EQ(vlImageLoadWithMetadata(path.c_str(), &rec, &meta, 0), VL_IMAGEIO_OK) << c.name;
    EXPECT_EQ(text(meta.exif, meta.exifSize), c.exif) << c.name;
    EXPECT_EQ(orientationOf(text(meta.exif, meta.exifSize)), 6) << c.name;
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

// What a camera block says, as every format must give it back.
void expectCameraTags(const std::string& block, const std::string& where) {
  const vlio::ExifTags tags = tagsOf(block);
  const struct {
    uint16_t tag;
    double value;
    const char* text;  // or null for a number
  } expected[] = {
      {0x010f, 0, "Cam"},   {0x0110, 0, "X-100"},         {0x0112, 6, nullptr},   {0x0132, 0, "2026:12:18 10:00:00"},
      {0x8298, 0, "(c) 2026"}, {0x829a, 1.0 / 250, nullptr}, {0x829d, 2.8, nullptr}, {0x8827, 400, nullptr},
      {0x9000, 0, "0232"},  {0x9003, 0, "2026:12:18 09:59:58"}, {0x9204, -1.0 / 3, nullptr}, {0x920a, 50, nullptr},
      {0x927c, 0, "maker"}, {0x0001, 0, "N"},  {0x0002, 52, nullptr},     {0x0006, 35, nullptr},
  };
  for (const auto& x : expected) {
    const vlio::ExifEntry* e = find(tags, x.tag);
    ASSERT_NE(e, nullptr) << where << ": tag " << std::hex << x.tag;
    if (x.text) {
      const std::string value(e->value.begin(), e->value.end());
      EXPECT_EQ(value.substr(0, value.find('\0')), x.text) << where << ": tag " << std::hex << x.tag;
    } else {
      EXPECT_DOUBLE_EQ(number(*e), x.value) << where << ": tag " << std::hex << x.tag;
    }
  }
  // The baseline tags stay in the first directory, the camera's in the EXIF directory.
  for (const vlio::ExifEntry& e : tags.main) EXPECT_LT(e.tag, 0x829a) << where;
  EXPECT_EQ(tags.camera.size(), 8u) << where;
  EXPECT_EQ(tags.gps.size(), 4u) << where;
  const vlio::ExifEntry* latitude = find(tags, 0x0002);
  ASSERT_TRUE(latitude && latitude->count == 3) << where;
  EXPECT_DOUBLE_EQ(number(*latitude, 2), 12.34) << where;  // seconds
}

// The camera's tags through TIFF: written as the file's own tags and an EXIF directory
// (as other programs read them), and back into a JPEG or PNG from there.
TEST_F(Metadata, CameraTagsSurviveTiffBothWays) {
  const std::string camera = camera_exif::block();
  expectCameraTags(camera, "the fixture");
  const struct {
    const char* name;
    std::vector<std::string> hops;
  } rows[] = {
      {"JPEG -> TIFF -> JPEG", {"jpg", "tif", "jpg"}},
      {"TIFF -> PNG", {"tif", "png"}},
  };
  int n = 0;
  for (const auto& row : rows) {
    ImageFileRecord rec{};
    ImageMetadata meta{};
    const ImageFileRecord* from = &m_rec;
    ImageMetadata given = m_meta;
    given.exif = reinterpret_cast<unsigned char*>(const_cast<char*>(camera.data()));
    given.exifSize = int32_t(camera.size());
    const ImageMetadata* fromMeta = &given;
    for (const std::string& hop : row.hops) {
      const std::string path = m_dir + "/hop" + std::to_string(n++) + "." + hop;
      ASSERT_EQ(vlImageSaveWithMetadata(path.c_str(), from, fromMeta, 0), VL_IMAGEIO_OK) << row.name << " " << hop;
      if (hop == "tif") {
        TIFF* t = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(t, nullptr);
        const char* make = nullptr;
        uint64_t at = 0;
        uint16_t isoCount = 0;
        uint16_t* iso = nullptr;
        EXPECT_TRUE(TIFFGetField(t, TIFFTAG_MAKE, &make) && std::string(make) == "Cam") << row.name;
        ASSERT_TRUE(TIFFGetField(t, TIFFTAG_EXIFIFD, &at)) << row.name;
        ASSERT_TRUE(TIFFReadEXIFDirectory(t, at)) << row.name;
        ASSERT_TRUE(TIFFGetField(t, EXIFTAG_ISOSPEEDRATINGS, &isoCount, &iso)) << row.name;
        EXPECT_EQ(isoCount == 1 ? iso[0] : 0, 400) << row.name;
        TIFFClose(t);
      }
      ImageFileRecord next{};
      ImageMetadata nextMeta{};
      ASSERT_EQ(vlImageLoadWithMetadata(path.c_str(), &next, &nextMeta, 0), VL_IMAGEIO_OK) << row.name << " " << hop;
      expectCameraTags(text(nextMeta.exif, nextMeta.exifSize), std::string(row.name) + ", from " + hop);
      EXPECT_EQ(text(nextMeta.comment, nextMeta.commentSize), kComment) << row.name << " " << hop;
      vlImageRelease(&rec);
      vlImageReleaseMetadata(&meta);
      rec = next;
      meta = nextMeta;
      from = &rec;
      fromMeta = &meta;
    }
    vlImageRelease(&rec);
    vlImageReleaseMetadata(&meta);
  }
}

// EXIF from outside that points past its end is left out of a TIFF whole, and a TIFF
// whose EXIF directory is damaged loses that directory only (its GPS directory stays):
// the pixels load either way.
TEST_F(Metadata, MalformedExifIsDroppedAndThePictureStays) {
  const std::string camera = camera_exif::block();
  ImageMetadata given = m_meta;
  const std::string cut = camera.substr(0, camera.size() - 4);  // the last value (the latitude) cut off
  given.exif = reinterpret_cast<unsigned char*>(const_cast<char*>(cut.data()));
  given.exifSize = int32_t(cut.size());
  const std::string malformed = m_dir + "/malformed.tif";
  ASSERT_EQ(vlImageSaveWithMetadata(malformed.c_str(), &m_rec, &given, 0), VL_IMAGEIO_OK);
  ImageFileRecord rec{};
  ImageMetadata meta{};
  ASSERT_EQ(vlImageLoadWithMetadata(malformed.c_str(), &rec, &meta, 0), VL_IMAGEIO_OK);
  EXPECT_EQ(meta.exif, nullptr);
  EXPECT_EQ(text(meta.xmp, meta.xmpSize), kXmp);
  EXPECT_EQ(rec.pixels8[0], 0x80);
  vlImageRelease(&rec);
  vlImageReleaseMetadata(&meta);

  // A good TIFF, then its EXIF directory's entry count made to run past the file's end.
  given.exif = reinterpret_cast<unsigned char*>(const_cast<char*>(camera.data()));
  given.exifSize = int32_t(camera.size());
  const std::string damaged = m_dir + "/damaged.tif";
  ASSERT_EQ(vlImageSaveWithMetadata(damaged.c_str(), &m_rec, &given, 0), VL_IMAGEIO_OK);
  std::string file = readFile(damaged);
  ASSERT_EQ(file.substr(0, 2), "II");
  auto u16 = [&](size_t at) { return uint32_t(uint8_t(file[at])) | uint32_t(uint8_t(file[at + 1])) << 8; };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  const size_t first = u32(4);
  size_t exifAt = 0;
  for (uint32_t i = 0; i < u16(first); ++i)
    if (u16(first + 2 + i * 12) == 0x8769) exifAt = u32(first + 2 + i * 12 + 8);
  ASSERT_GT(exifAt, 0u);
  ASSERT_LT(exifAt + 2, file.size());
  file[exifAt] = file[exifAt + 1] = '\xff';
  std::ofstream(damaged, std::ios::binary | std::ios::trunc) << file;
  ASSERT_EQ(vlImageLoadWithMetadata(damaged.c_str(), &rec, &meta, 0), VL_IMAGEIO_OK);
  EXPECT_EQ(rec.pixels8[0], 0x80);
  const vlio::ExifTags tags = tagsOf(text(meta.exif, meta.exifSize));
  EXPECT_NE(find(tags, 0x010f), nullptr);
  EXPECT_EQ(orientationOf(text(meta.exif, meta.exifSize)), 6);
  EXPECT_TRUE(tags.camera.empty());
  EXPECT_EQ(tags.gps.size(), 4u);
  vlImageRelease(&rec);
  vlImageReleaseMetadata(&meta);
}

TEST(ExifBlock, ReadsBothByteOrdersAndDropsBlocksThatPointOutside) {
  EXPECT_EQ(orientationOf(kExif), 6);  // big-endian
  // Written little-endian: the one-tag block other programs expect, and every tag of a
  // camera's block (values kept apart from the directories) comes back the same.
  vlio::ExifTags one;
  one.main.push_back({0x0112, 3, 1, {8, 0}});
  EXPECT_EQ(text(vlio::exifBlock(one)), std::string("II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x08\0\0\0\0\0\0\0", 26));
  const std::string camera = camera_exif::block();
  const vlio::ExifTags tags = tagsOf(camera);
  const vlio::ExifTags again = tagsOf(text(vlio::exifBlock(tags)));
  for (const auto& lists : {std::make_pair(&tags.main, &again.main), std::make_pair(&tags.camera, &again.camera),
                            std::make_pair(&tags.gps, &again.gps)}) {
    ASSERT_EQ(lists.first->size(), lists.second->size());
    for (size_t i = 0; i < lists.first->size(); ++i) {
      const vlio::ExifEntry &a = (*lists.first)[i], &b = (*lists.second)[i];
      EXPECT_EQ(std::make_tuple(a.tag, a.type, a.count, a.value), std::make_tuple(b.tag, b.type, b.count, b.value));
    }
  }

  std::string tooManyEntries = kExif;
  tooManyEntries[9] = 0x7f;
  const std::pair<const char*, std::string> malformed[] = {
      {"cut inside the first directory", kExif.substr(0, 12)},
      {"first directory past the end", std::string("II*\0\xff\xff\0\0", 8)},
      {"not a TIFF structure", std::string("MM\0+\0\0\0\x08", 8) + kExif.substr(8)},
      {"entries past the end", tooManyEntries},
      {"a value past the end", camera.substr(0, camera.size() - 4)},
      {"EXIF directory past the end", camera.substr(0, 8 + 2 + 7 * 12 + 4)},
      {"GPS directory past the end", camera.substr(0, 8 + 2 + 7 * 12 + 4 + 2 + 8 * 12 + 4)},
  };
  for (const auto& m : malformed) EXPECT_TRUE(tagsOf(m.second).empty()) << m.first;
}

}  // namespace
