// CMYK and YCCK JPEG files, made here with libjpeg: read into RGB as the TIFF path reads
// the same CMYK samples, inverted where the Adobe marker says the encoder stored them so,
// and through the file's CMYK profile when it has one.
#include <gtest/gtest.h>

#include <jpeglib.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cmyk_jpegs.h"
#include "icc_profiles.h"
#include "vlimageio.h"

namespace fs = std::filesystem;

namespace {

constexpr int kW = 48, kH = 32;

// Smooth ramps of every ink, so that each channel of the formula is exercised and JPEG
// keeps them well.
std::vector<unsigned char> cmykPattern() {
  std::vector<unsigned char> p(size_t(kW) * kH * 4);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      unsigned char* s = &p[(size_t(y) * kW + x) * 4];
      s[0] = static_cast<unsigned char>(x * 255 / (kW - 1));
      s[1] = static_cast<unsigned char>(y * 255 / (kH - 1));
      s[2] = static_cast<unsigned char>((x + y) * 255 / (kW + kH - 2));
      s[3] = static_cast<unsigned char>((kW - 1 - x) * 160 / (kW - 1));
    }
  return p;
}

using cmyk_jpegs::Layout;

struct Variant {
  const char* name;
  Layout layout;
};

std::string encode(const std::vector<unsigned char>& inks, const Variant& v, const std::vector<uint8_t>& icc) {
  return cmyk_jpegs::encode(inks, kW, kH, v.layout, icc);
}

// The inks the file holds, as libjpeg decodes them and un-inverted where the variant
// stored them inverted: what any reader of the file starts from.
std::vector<unsigned char> decodedInks(const std::string& jpeg, const Variant& v) {
  jpeg_decompress_struct d{};
  jpeg_error_mgr err{};
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
  jpeg_read_header(&d, TRUE);
  d.out_color_space = JCS_CMYK;
  jpeg_start_decompress(&d);
  std::vector<unsigned char> inks(size_t(kW) * kH * 4);
  while (d.output_scanline < d.output_height) {
    JSAMPROW r = &inks[size_t(d.output_scanline) * kW * 4];
    jpeg_read_scanlines(&d, &r, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  if (cmyk_jpegs::inverted(v.layout))
    for (unsigned char& s : inks) s = static_cast<unsigned char>(255 - s);
  return inks;
}

void writeCmykTiff(const fs::path& path, const std::vector<unsigned char>& inks) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(t, nullptr);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(kW));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(kH));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(4));
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(kH));
  for (int y = 0; y < kH; ++y)
    ASSERT_GE(TIFFWriteScanline(t, const_cast<unsigned char*>(&inks[size_t(y) * kW * 4]), uint32_t(y), 0), 0);
  TIFFClose(t);
}

class CmykJpeg : public ::testing::Test {
 protected:
  fs::path dir;
  void SetUp() override {
    char tmpl[] = "/tmp/vlimageio_cmyk.XXXXXX";
    dir = ::mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return dir / name;
  }
};

struct Loaded {
  ImageFileRecord rec{};
  ImageMetadata meta{};
  int rc;
  explicit Loaded(const fs::path& p) : rc(vlImageLoadWithMetadata(p.c_str(), &rec, &meta, 0)) {}
  ~Loaded() {
    vlImageRelease(&rec);
    vlImageReleaseMetadata(&meta);
  }
  int at(int x, int y, int c) const { return rec.pixels8[size_t(y) * rec.rowBytes + x * 3 + c]; }
};

TEST_F(CmykJpeg, ReadsAsTheTiffPathReadsTheSameInksWhetherInvertedOrYcck) {
  const std::vector<unsigned char> pattern = cmykPattern();
  for (const Variant v : {Variant{"plain CMYK", Layout::kCmykPlain}, Variant{"Adobe CMYK", Layout::kCmykAdobe},
                          Variant{"Adobe YCCK", Layout::kYcckAdobe}}) {
    SCOPED_TRACE(v.name);
    const std::string jpeg = encode(pattern, v, {});
    const fs::path jpegPath = write("in.jpg", jpeg);
    const fs::path tiffPath = dir / "in.tif";
    writeCmykTiff(tiffPath, decodedInks(jpeg, v));
    const Loaded fromJpeg(jpegPath), fromTiff(tiffPath);
    ASSERT_EQ(fromJpeg.rc, VL_IMAGEIO_OK) << vlImageErrorText(fromJpeg.rc);
    ASSERT_EQ(fromTiff.rc, VL_IMAGEIO_OK);
    ASSERT_EQ(fromJpeg.rec.width, kW);
    ASSERT_EQ(fromJpeg.rec.height, kH);
    EXPECT_EQ(fromJpeg.rec.bitsPerChannel, 8);
    EXPECT_EQ(fromJpeg.rec.fileFormat, VL_IMAGE_JPEG);
    EXPECT_EQ(fromJpeg.meta.fileChannels, 3);  // colour, no alpha
    int differing = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        for (int c = 0; c < 3; ++c) differing += fromJpeg.at(x, y, c) != fromTiff.at(x, y, c);
    EXPECT_EQ(differing, 0);
    // The top right corner is full cyan without magenta or black: the inversion is the
    // right way round.
    EXPECT_LT(fromJpeg.at(kW - 1, 0, 0), 10);
    EXPECT_GT(fromJpeg.at(kW - 1, 0, 1), 240);
  }
}

// Through the file's profile into sRGB: the profile exchanges red and blue of the
// formula's colours, and the reader's agree with that within interpolation's levels. The
// profile describes the inks, not the RGB made from them, so the record carries none.
TEST_F(CmykJpeg, TheFileProfileConvertsTheInksAndIsNotHandedOn) {
  const std::vector<unsigned char> pattern = cmykPattern();
  const Variant v{"Adobe CMYK", Layout::kCmykAdobe};
  const std::string jpeg = encode(pattern, v, cmyk_jpegs::swappedProfile(17));
  writeCmykTiff(dir / "formula.tif", decodedInks(jpeg, v));
  const Loaded withProfile(write("icc.jpg", jpeg)), formula(dir / "formula.tif");
  ASSERT_EQ(withProfile.rc, VL_IMAGEIO_OK) << vlImageErrorText(withProfile.rc);
  ASSERT_EQ(formula.rc, VL_IMAGEIO_OK);
  EXPECT_EQ(withProfile.rec.icc, nullptr);
  EXPECT_EQ(withProfile.rec.iccSize, 0);
  int worst = 0, apart = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      for (int c = 0; c < 3; ++c) {
        worst = std::max(worst, std::abs(withProfile.at(x, y, c) - formula.at(x, y, 2 - c)));
        apart = std::max(apart, std::abs(withProfile.at(x, y, c) - formula.at(x, y, c)));
      }
  EXPECT_LE(worst, 3);
  EXPECT_GT(apart, 100);

  // A profile of another colour space cannot describe the inks: the formula, and no
  // profile handed on either.
  const Loaded rgbProfile(write("rgb_icc.jpg", encode(pattern, v, srgbProfile())));
  ASSERT_EQ(rgbProfile.rc, VL_IMAGEIO_OK);
  EXPECT_EQ(rgbProfile.rec.icc, nullptr);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      for (int c = 0; c < 3; ++c) ASSERT_EQ(rgbProfile.at(x, y, c), formula.at(x, y, c)) << x << "," << y;
}

}  // namespace
