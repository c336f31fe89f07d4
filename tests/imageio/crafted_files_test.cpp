// Small crafted files that declare huge or unusual images: each load ends with the right
// code, as soon as it can, and without touching memory for pixels the file never holds.
// Each load runs in a child process so that its peak memory can be read.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hostile_images.h"
#include "vlimageio.h"

namespace fs = std::filesystem;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr long kPeakLimitKb = 900 * 1024;  // the sanitizer's shadow of untouched pages counts
#elif defined(__SANITIZE_THREAD__)
constexpr long kPeakLimitKb = 1600 * 1024;  // the race detector's shadow is larger still
#else
constexpr long kPeakLimitKb = 150 * 1024;
#endif

using hostile::tiff;
using hostile::tiffTags;

struct Outcome {
  int rc;
  long peakKb;
};

// Loads path in a child process with VL_IMAGE_MAX_PIXELS set to maxPixels (unset when 0).
Outcome loadInChild(const fs::path& path, long long maxPixels) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (maxPixels) setenv("VL_IMAGE_MAX_PIXELS", std::to_string(maxPixels).c_str(), 1);
    else unsetenv("VL_IMAGE_MAX_PIXELS");
    ImageFileRecord rec{};
    const int rc = vlImageLoad(path.c_str(), &rec, nullptr, 0);
    vlImageRelease(&rec);
    _exit(rc);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status)) return {-1, 0};
  return {WEXITSTATUS(status), usage.ru_maxrss};
}

class CraftedFiles : public ::testing::Test {
 protected:
  fs::path dir;
  void SetUp() override {
    char tmpl[] = "/tmp/vlimageio_crafted.XXXXXX";
    dir = ::mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return dir / name;
  }
};

// A real 16 x 16 JPEG whose frame header is made to declare 20000 x 20000: its data runs
// out after the first blocks.
std::string hugeJpeg(const fs::path& dir) {
  std::vector<unsigned char> px(16 * 16 * 3 + 16, 90);
  ImageFileRecord rec{};
  rec.pixels8 = px.data();
  rec.rowBytes = 16 * 3 + 16;
  rec.width = rec.height = 16;
  rec.bitsPerChannel = 8;
  const fs::path small = dir / "small.jpg";
  if (vlImageSave(small.c_str(), &rec, 0) != VL_IMAGEIO_OK) return std::string();
  std::ifstream in(small, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (size_t i = 2; i + 9 < bytes.size(); ++i) {
    if (uint8_t(bytes[i]) == 0xFF && uint8_t(bytes[i + 1]) == 0xC0) {  // SOF0: length, precision, height, width
      bytes[i + 5] = bytes[i + 7] = char(20000 >> 8);
      bytes[i + 6] = bytes[i + 8] = char(20000 & 0xFF);
      return bytes;
    }
  }
  return std::string();
}

TEST_F(CraftedFiles, HugeDeclaredImagesAreRefusedOrFailFastWithLittleMemory) {
  const std::string jpeg = hugeJpeg(dir);
  ASSERT_FALSE(jpeg.empty());
  const struct {
    const char* name;
    std::string bytes;
  } files[] = {
      {"huge.jpg", jpeg},
      // bilevel, read through the general path
      {"bilevel.tif", tiff(tiffTags(20000, 20000, 1, 1, 0, 20000u * 2500u), std::string(32, '\x55'))},
      // 8-bit RGB, read row by row
      {"rgb.tif", tiff(tiffTags(20000, 20000, 8, 3, 2, 20000u * 60000u), std::string(32, '\x55'))},
  };
  for (const auto& f : files) {
    const fs::path path = write(f.name, f.bytes);
    EXPECT_LT(fs::file_size(path), 1000u) << f.name;
    // 400 million pixels are beyond the default limit: refused before any allocation.
    Outcome o = loadInChild(path, 0);
    EXPECT_EQ(o.rc, VL_IMAGEIO_TOO_LARGE) << f.name;
    EXPECT_LT(o.peakKb, kPeakLimitKb) << f.name;
    // Allowed, they fail at the end of their data without filling the rest.
    o = loadInChild(path, 1000000000LL);
    EXPECT_EQ(o.rc, VL_IMAGEIO_DECODE_FAILED) << f.name;
    EXPECT_LT(o.peakKb, kPeakLimitKb) << f.name;
  }
  // The limit counts pixels: one just below the image's allows it.
  EXPECT_EQ(loadInChild(dir / "huge.jpg", 400000000LL - 1).rc, VL_IMAGEIO_TOO_LARGE);
}

// A pixel of a thousand samples (its scanline alone would be gigabytes at a larger width)
// is refused as a layout the module does not read, before any pixel memory is taken.
TEST_F(CraftedFiles, PixelsOfTooManySamplesAreRefused) {
  const fs::path path = write("samples.tif", hostile::manySamplesTiff(1000));
  const Outcome o = loadInChild(path, 0);
  EXPECT_EQ(o.rc, VL_IMAGEIO_UNSUPPORTED);
  EXPECT_LT(o.peakKb, kPeakLimitKb);
}

// Files that ask for far more than they look: a progressive JPEG repeating a scan is
// refused once it passes any encoder's count of scans (the plain file with its few scans
// loads), and a caller's size check sees the declared size and depth before any pixel
// memory is taken or any pixel decoded.
TEST_F(CraftedFiles, ScanAndSizeBombsAreRefusedBeforeTheWork) {
  const fs::path plain = write("plain.jpg", hostile::scanBombJpeg(0));
  const fs::path under = write("under.jpg", hostile::scanBombJpeg(400));
  const fs::path bomb = write("bomb.jpg", hostile::scanBombJpeg(2000));
  ImageFileRecord rec{};
  ASSERT_EQ(vlImageLoad(plain.c_str(), &rec, nullptr, 0), VL_IMAGEIO_OK);
  EXPECT_EQ(rec.width, 16);
  vlImageRelease(&rec);
  EXPECT_EQ(vlImageLoad(under.c_str(), &rec, nullptr, 0), VL_IMAGEIO_OK);
  vlImageRelease(&rec);
  EXPECT_EQ(vlImageLoad(bomb.c_str(), &rec, nullptr, 0), VL_IMAGEIO_TOO_MANY_SCANS);
  EXPECT_EQ(rec.pixels8, nullptr);
  EXPECT_NE(std::string(vlImageErrorText(VL_IMAGEIO_TOO_MANY_SCANS)).find("scans"), std::string::npos);

  struct Asked {
    int32_t w = 0, h = 0, bits = 0;
  };
  auto refuse = [](int32_t w, int32_t h, int32_t bits, void* ctx) {
    *static_cast<Asked*>(ctx) = Asked{w, h, bits};
    return 1;
  };
  const fs::path png = write("size.png", hostile::sizeBombPng(17000, 17000));
  EXPECT_LT(fs::file_size(png), 60000u);
  for (const fs::path& file : {png, bomb}) {
    Asked asked;
    EXPECT_EQ(vlImageLoadChecked(file.c_str(), &rec, nullptr, 0, refuse, &asked), VL_IMAGEIO_REFUSED) << file;
    EXPECT_EQ(rec.pixels8, nullptr);
    EXPECT_EQ(asked.w, file == png ? 17000 : 16);
    EXPECT_EQ(asked.bits, 8);
  }
}

// One byte of a valid colour JPEG changed so that its first component names a
// quantisation table beyond the four a decoder has: damaged, found from the header before
// anything looks the table up (the quality estimate did, and read far outside them).
TEST_F(CraftedFiles, JpegNamingAQuantisationTableBeyondTheFourIsDamaged) {
  ImageFileRecord rec{};
  ImageMetadata meta{};
  const fs::path valid = write("q0.jpg", hostile::badQuantTableJpeg(0));
  ASSERT_EQ(vlImageLoadWithMetadata(valid.c_str(), &rec, &meta, 0), VL_IMAGEIO_OK);
  EXPECT_GT(meta.jpegQuality, 0);
  vlImageRelease(&rec);
  vlImageReleaseMetadata(&meta);
  for (const int table : {4, 12, 17, 20, 255}) {
    const fs::path path = write("q" + std::to_string(table) + ".jpg", hostile::badQuantTableJpeg(table));
    ASSERT_EQ(fs::file_size(path), fs::file_size(valid));
    EXPECT_EQ(vlImageLoadWithMetadata(path.c_str(), &rec, &meta, 0), VL_IMAGEIO_DECODE_FAILED) << table;
    EXPECT_EQ(rec.pixels8, nullptr);
    EXPECT_EQ(meta.exif, nullptr);
  }
}

TEST_F(CraftedFiles, DamagedGeneralPathTiffIsDamagedAndFloatSamplesAreNamed) {
  // 64 x 64 bilevel in one strip of 512 bytes of which the file holds 100.
  const fs::path damaged = write("damaged.tif", tiff(tiffTags(64, 64, 1, 1, 0, 512), std::string(100, '\x0F')));
  const fs::path whole = write("whole.tif", tiff(tiffTags(64, 64, 1, 1, 0, 512), std::string(512, '\x0F')));
  const fs::path floats = write("float.tif", tiff(tiffTags(4, 4, 32, 3, 2, 4 * 4 * 12, 3), std::string(192, '\0')));
  const fs::path signedInts = write("int.tif", tiff(tiffTags(4, 4, 16, 3, 2, 4 * 4 * 6, 2), std::string(96, '\0')));
  const fs::path ints32 = write("rgb32.tif", tiff(tiffTags(4, 4, 32, 3, 2, 4 * 4 * 12), std::string(192, '\0')));
  ImageFileRecord rec{};
  EXPECT_EQ(vlImageLoad(damaged.c_str(), &rec, nullptr, 0), VL_IMAGEIO_DECODE_FAILED);
  EXPECT_EQ(rec.pixels8, nullptr);
  EXPECT_EQ(vlImageLoad(floats.c_str(), &rec, nullptr, 0), VL_IMAGEIO_UNSUPPORTED_SAMPLES);
  EXPECT_EQ(vlImageLoad(signedInts.c_str(), &rec, nullptr, 0), VL_IMAGEIO_UNSUPPORTED_SAMPLES);
  // 32-bit unsigned RGB is complete and valid: not "damaged".
  EXPECT_EQ(vlImageLoad(ints32.c_str(), &rec, nullptr, 0), VL_IMAGEIO_SAMPLES_32);
  EXPECT_EQ(std::string(vlImageErrorText(VL_IMAGEIO_SAMPLES_32)).rfind("32-bit samples are not supported", 0), 0u);
  EXPECT_NE(std::string(vlImageErrorText(VL_IMAGEIO_UNSUPPORTED_SAMPLES)).find("unsupported sample format"),
            std::string::npos);
  ASSERT_EQ(vlImageLoad(whole.c_str(), &rec, nullptr, 0), VL_IMAGEIO_OK);  // the same layout, complete
  EXPECT_EQ(rec.width, 64);
  EXPECT_EQ(rec.pixels8[0], 255);  // min-is-white: 0 bits are white
  EXPECT_EQ(rec.pixels8[4 * 3], 0);
  vlImageRelease(&rec);
}

TEST_F(CraftedFiles, SystemFailuresSayWhy) {
  ImageFileRecord rec{};
  EXPECT_EQ(vlImageLoad((dir / "none.png").c_str(), &rec, nullptr, 0), VL_IMAGEIO_CANNOT_OPEN);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(vlImageLoad(dir.c_str(), &rec, nullptr, 0), VL_IMAGEIO_CANNOT_OPEN);
  EXPECT_EQ(errno, EISDIR);
  std::vector<unsigned char> px(64, 1);
  ImageFileRecord out{};
  out.pixels8 = px.data();
  out.rowBytes = 16;
  out.width = out.height = 2;
  out.bitsPerChannel = 8;
  EXPECT_EQ(vlImageSave((dir / "missing" / "a.png").c_str(), &out, 0), VL_IMAGEIO_CANNOT_OPEN);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(vlImageSave(dir.c_str(), &out, 0), VL_IMAGEIO_UNKNOWN_FORMAT);
  EXPECT_EQ(vlImageSaveFormat("a/b.TIFF"), VL_IMAGE_TIFF);
  EXPECT_EQ(vlImageSaveFormat("a.d/b"), 0);
}

}  // namespace
