/*
 * Saves generated RGB images through the library's C interface, loads them back and compares
 * samples, profile and return codes. TestImage owns the source pixels and lends them to the save
 * call through its record, while a loaded record owns its buffers until vlImageRelease. File tests
 * work in a temporary directory of their own, so one test can count what a save left behind. The
 * rest covers the 16-bit scale conversion, damaged or unknown input, a grey PNG with alpha, and a
 * photograph that may be absent.
 */
#include <gtest/gtest.h>

#include <lcms2.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../../imageio/src/raster.h"
#include "vlimageio.h"

namespace fs = std::filesystem;

namespace {

// Little CMS is asked twice: with a null buffer it only reports the size in n, then it fills a
// buffer of that size.
std::vector<unsigned char> srgbProfile() {
  cmsHPROFILE p = cmsCreate_sRGBProfile();
  cmsUInt32Number n = 0;
  cmsSaveProfileToMem(p, nullptr, &n);
  std::vector<unsigned char> bytes(n);
  cmsSaveProfileToMem(p, bytes.data(), &n);
  cmsCloseProfile(p);
  return bytes;
}

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// An owned record with a smooth test pattern that JPEG keeps well.
struct TestImage {
  // rec points into these two vectors, so the image must outlive any use of rec, and a copied
  // TestImage would still point at the first one's buffers. The tests never pass this rec to
  // vlImageRelease.
  std::vector<unsigned char> pixels;
  std::vector<unsigned char> icc;
  ImageFileRecord rec{};
  TestImage(int w, int h, int bits, bool withIcc) {
    rec.width = w;
    rec.height = h;
    rec.bitsPerChannel = bits;
    rec.rowBytes = int32_t(vlio::rgbRowBytes(w, bits));
    // Bytes that rgbRowBytes adds after the last sample of a row keep this value, so a writer that
    // took them for pixels would show up in the comparison.
    pixels.assign(size_t(rec.rowBytes) * h, 0xAB);  // padding must not matter
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) {
          // w must be at least 2 because of the division. At 37 x 11 the largest value is 150 + 2
          // * 30 + 10 * 2 = 230; 8-bit samples stay below 256 up to a height of 23, beyond which
          // they wrap.
          const int v8 = x * 150 / (w - 1) + c * 30 + y * 2;
          if (bits == 8) {
            pixels[size_t(y) * rec.rowBytes + x * 3 + c] = uint8_t(v8);
          } else {
            // 16-bit samples run from 0 to 32768, not 65535. The added (x + y) % 128 + c fills the
            // low bits, so a path that dropped to 8 bits would fail a zero tolerance: the last
            // sample at 37 x 11 is 230 * 128 + 46 + 2 = 29488.
            const uint16_t v = uint16_t(std::min(32768, v8 * 128 + (x + y) % 128 + c));
            std::memcpy(&pixels[size_t(y) * rec.rowBytes + (x * 3 + c) * 2], &v, 2);
          }
        }
    (bits == 8 ? rec.pixels8 : rec.pixels16) = pixels.data();
    if (withIcc) {
      icc = srgbProfile();
      rec.icc = icc.data();
      rec.iccSize = int32_t(icc.size());
    }
  }
  int sample(int x, int y, int c) const {
    if (rec.bitsPerChannel == 8) return pixels[size_t(y) * rec.rowBytes + x * 3 + c];
    uint16_t v;
    std::memcpy(&v, &pixels[size_t(y) * rec.rowBytes + (x * 3 + c) * 2], 2);
    return v;
  }
};

// pixels16 is addressed in bytes, like rowBytes, hence the factor 2 and the memcpy, which needs no
// alignment.
int loadedSample(const ImageFileRecord& r, int x, int y, int c) {
  if (r.bitsPerChannel == 8) return r.pixels8[size_t(y) * r.rowBytes + x * 3 + c];
  uint16_t v;
  std::memcpy(&v, r.pixels16 + size_t(y) * r.rowBytes + (x * 3 + c) * 2, 2);
  return v;
}

class ImageIoTest : public ::testing::Test {
 protected:
  fs::path dir;
  void SetUp() override {
    // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer to a
    // literal.
    char tmpl[] = "/tmp/vlimageio_test.XXXXXX";
    dir = ::mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir); }
};

struct Case {
  const char* ext;
  int bits;
  bool icc;
  int tolerance;  // largest difference after the round trip
  // Differs from bits for JPEG, where a 16-bit record comes back with 8 bits per channel.
  int loadedBits;
};
// GoogleTest finds this by argument-dependent lookup and shows it for a failing case instead of
// the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.ext << " " << c.bits << (c.icc ? " icc" : ""); }

class RoundTripTest : public ImageIoTest, public ::testing::WithParamInterface<Case> {};

TEST_P(RoundTripTest, SaveThenLoadKeepsPixelsAndProfile) {
  const Case c = GetParam();
  TestImage img(37, 11, c.bits, c.icc);
  const fs::path path = dir / (std::string("img.") + c.ext);
  ASSERT_EQ(vlImageSave(path.c_str(), &img.rec, 0), VL_IMAGEIO_OK);

  ImageFileRecord back{};
  ASSERT_EQ(vlImageLoad(path.c_str(), &back, nullptr, 0), VL_IMAGEIO_OK);
  EXPECT_EQ(back.width, 37);
  EXPECT_EQ(back.height, 11);
  EXPECT_EQ(back.bitsPerChannel, c.loadedBits);
  EXPECT_EQ(back.rowBytes, vlio::rgbRowBytes(37, c.loadedBits));
  // Exactly one of the two pixel pointers is set, chosen by the loaded depth.
  EXPECT_EQ(back.pixels8 != nullptr, c.loadedBits == 8);
  EXPECT_EQ(back.pixels16 != nullptr, c.loadedBits == 16);
  if (c.icc) {
    ASSERT_EQ(back.iccSize, int(img.icc.size()));
    EXPECT_EQ(std::memcmp(back.icc, img.icc.data(), img.icc.size()), 0);
  } else {
    EXPECT_EQ(back.icc, nullptr);
    EXPECT_EQ(back.iccSize, 0);
  }
  int worst = 0;
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 37; ++x)
      for (int ch = 0; ch < 3; ++ch) {
        int expected = img.sample(x, y, ch);
        // Rescales 0..32768 to 0..255, rounding to nearest by adding half the divisor: 16384 gives
        // (4177920 + 16384) / 32768 = 128.
        if (c.bits == 16 && c.loadedBits == 8) expected = (expected * 255 + 16384) / 32768;
        worst = std::max(worst, std::abs(loadedSample(back, x, y, ch) - expected));
      }
  EXPECT_LE(worst, c.tolerance);
  vlImageRelease(&back);
  EXPECT_EQ(back.pixels8, nullptr);
  EXPECT_EQ(back.icc, nullptr);
}

// PNG and TIFF must return the exact samples; JPEG is lossy and may differ by 6 levels. The
// upper-case PNG case checks that the extension's case does not matter.
INSTANTIATE_TEST_SUITE_P(Formats, RoundTripTest,
                         ::testing::Values(Case{"png", 8, true, 0, 8}, Case{"png", 16, true, 0, 16},
                                           Case{"PNG", 8, false, 0, 8}, Case{"tif", 8, true, 0, 8},
                                           Case{"tiff", 16, false, 0, 16}, Case{"jpg", 8, true, 6, 8},
                                           Case{"jpeg", 16, false, 6, 8}),
                         [](const ::testing::TestParamInfo<Case>& i) {
                           // GoogleTest requires these names to be unique and free of punctuation;
                           // the first case becomes png8Icc.
                           return std::string(i.param.ext) + std::to_string(i.param.bits) +
                                  (i.param.icc ? "Icc" : "");
                         });

TEST(SampleScale, SixteenBitFileValuesMapToThe32768RangeAndBack) {
  EXPECT_EQ(vlImageFileToSample15(0), 0);
  EXPECT_EQ(vlImageFileToSample15(65535), 32768);
  EXPECT_EQ(vlImageFileToSample15(2), 1);  // 1.00002 rounds down
  EXPECT_EQ(vlImageSample15ToFile(32768), 65535);
  EXPECT_EQ(vlImageSample15ToFile(40000), 65535);  // above range saturates
  EXPECT_EQ(vlImageSample15ToFile(1), 2);
  // Only this direction is lossless: 65536 file values cannot all survive in 32769 steps, but
  // every step must survive the trip through the file scale.
  for (uint32_t v = 0; v <= 32768; ++v) ASSERT_EQ(vlImageFileToSample15(vlImageSample15ToFile(v)), v) << v;
}

TEST_F(ImageIoTest, FailedSaveLeavesTheOriginalAndNoTemporaryFile) {
  TestImage img(20, 10, 8, false);
  const fs::path path = dir / "keep.png";
  ASSERT_EQ(vlImageSave(path.c_str(), &img.rec, 0), VL_IMAGEIO_OK);
  const std::string before = readFile(path);

  // The copy shares img's pixels; only the field under test is changed, and the record is copied
  // afresh before the next fault.
  ImageFileRecord broken = img.rec;
  broken.pixels8 = nullptr;
  EXPECT_EQ(vlImageSave(path.c_str(), &broken, 0), VL_IMAGEIO_BAD_ARGUMENT);
  broken = img.rec;
  // A row of 20 RGB pixels needs 60 bytes.
  broken.rowBytes = 10;  // shorter than a row
  EXPECT_EQ(vlImageSave(path.c_str(), &broken, 0), VL_IMAGEIO_BAD_ARGUMENT);
  EXPECT_EQ(vlImageSave((dir / "keep.bmp").c_str(), &img.rec, 0), VL_IMAGEIO_UNKNOWN_FORMAT);
  EXPECT_EQ(vlImageSave((dir / "missing" / "x.png").c_str(), &img.rec, 0), VL_IMAGEIO_CANNOT_OPEN);
  // A write that fails half way (the disk is full) removes its temporary file.
  if (fs::exists("/dev/full")) {
    EXPECT_NE(vlImageSave("/dev/full", &img.rec, 0), VL_IMAGEIO_OK);
  }
  EXPECT_EQ(readFile(path), before);
  // A temporary file left beside keep.png would raise the count to 2.
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir)) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

TEST_F(ImageIoTest, SaveKeepsThePermissionsOfTheFileItReplaces) {
  TestImage img(8, 8, 8, false);
  const fs::path path = dir / "perm.tif";
  ASSERT_EQ(vlImageSave(path.c_str(), &img.rec, 0), VL_IMAGEIO_OK);
  // Mode 0640 differs from the 0644 that a new file gets under the common umask 022, so a
  // replacement with default permissions would be noticed.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_EQ(vlImageSave(path.c_str(), &img.rec, 0), VL_IMAGEIO_OK);
  EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(ImageIoTest, BadFilesFailCleanly) {
  TestImage img(40, 30, 8, true);
  const fs::path png = dir / "a.png", jpg = dir / "a.jpg", text = dir / "a.txt";
  ASSERT_EQ(vlImageSave(png.c_str(), &img.rec, 0), VL_IMAGEIO_OK);
  ASSERT_EQ(vlImageSave(jpg.c_str(), &img.rec, 0), VL_IMAGEIO_OK);
  // Half a file keeps its leading signature, so the format is still recognised and the failure has
  // to come from decoding.
  fs::resize_file(png, fs::file_size(png) / 2);
  fs::resize_file(jpg, fs::file_size(jpg) / 2);
  std::ofstream(text) << "not an image";

  struct {
    fs::path path;
    int rc;
  } cases[] = {{dir / "none.png", VL_IMAGEIO_CANNOT_OPEN},
               {text, VL_IMAGEIO_UNKNOWN_FORMAT},
               {png, VL_IMAGEIO_DECODE_FAILED},
               {jpg, VL_IMAGEIO_DECODE_FAILED}};
  for (const auto& c : cases) {
    ImageFileRecord rec{};
    EXPECT_EQ(vlImageLoad(c.path.c_str(), &rec, nullptr, 0), c.rc) << c.path;
    EXPECT_EQ(rec.pixels8, nullptr);
    EXPECT_EQ(rec.pixels16, nullptr);
    // The damaged images were saved with a profile, so this also checks that a profile read before
    // the failure is not left in the record.
    EXPECT_EQ(rec.icc, nullptr);
  }
  EXPECT_EQ(vlImageLoad(nullptr, nullptr, nullptr, 0), VL_IMAGEIO_BAD_ARGUMENT);
}

TEST_F(ImageIoTest, GreyWithAlphaLoadsAsRgb) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = 3;
  image.height = 2;
  image.format = PNG_FORMAT_GA;
  // Pairs of grey and alpha, three pixels to a row. The second pixel is grey 100 with alpha 0 and
  // must still load as 100: alpha is dropped, not blended in.
  const unsigned char ga[12] = {0, 255, 100, 0, 200, 128, 10, 255, 20, 255, 255, 255};
  const fs::path path = dir / "ga.png";
  ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, ga, 0, nullptr));

  ImageFileRecord rec{};
  ASSERT_EQ(vlImageLoad(path.c_str(), &rec, nullptr, 0), VL_IMAGEIO_OK);
  ASSERT_EQ(rec.bitsPerChannel, 8);
  const int grey[6] = {0, 100, 200, 10, 20, 255};
  for (int i = 0; i < 6; ++i)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(loadedSample(rec, i % 3, i / 3, c), grey[i]);
  vlImageRelease(&rec);
}

TEST(ImageIoPhoto, LoadsATestPhotograph) {
  const char* env = std::getenv("VL_PHOTO_DIR");
  const char* home = std::getenv("HOME");
  const fs::path photo = env ? fs::path(env) / "coffee.png"
                             : fs::path(home ? home : "/root") / ".cache/vlisorbel/photos/coffee.png";
  // The photograph is optional: without it the test is reported as skipped, not failed.
  if (!fs::exists(photo)) GTEST_SKIP() << "no test photograph at " << photo;
  ImageFileRecord rec{};
  ASSERT_EQ(vlImageLoad(photo.c_str(), &rec, nullptr, 0), VL_IMAGEIO_OK);
  EXPECT_EQ(rec.width, 600);
  EXPECT_EQ(rec.height, 400);
  EXPECT_EQ(rec.fileFormat, VL_IMAGE_PNG);
  vlImageRelease(&rec);
}

}  // namespace
