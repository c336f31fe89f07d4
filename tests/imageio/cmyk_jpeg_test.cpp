// CMYK and YCCK JPEG files and CMYK TIFF files, made here with libjpeg and libtiff: the
// same inks read into the same RGB from either, inverted where the JPEG's Adobe marker
// says the encoder stored them so, and through the file's CMYK profile when it has one,
// which the result never carries.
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
#include "cmyk_tiffs.h"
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

void writeCmykTiff(const fs::path& path, const std::vector<unsigned char>& inks, const std::vector<uint8_t>& icc = {},
                   const cmyk_tiffs::Layout& layout = {}) {
  ASSERT_TRUE(cmyk_tiffs::write(path.c_str(), inks, kW, kH, icc, layout));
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
  const std::vector<uint8_t> profile = cmyk_jpegs::swappedProfile(17);
  writeCmykTiff(dir / "icc.tif", decodedInks(jpeg, v), profile);
  const Loaded withProfile(write("icc.jpg", jpeg)), formula(dir / "formula.tif"), tiff(dir / "icc.tif");
  ASSERT_EQ(withProfile.rc, VL_IMAGEIO_OK) << vlImageErrorText(withProfile.rc);
  ASSERT_EQ(formula.rc, VL_IMAGEIO_OK);
  ASSERT_EQ(tiff.rc, VL_IMAGEIO_OK);
  EXPECT_EQ(withProfile.rec.icc, nullptr);
  EXPECT_EQ(withProfile.rec.iccSize, 0);
  EXPECT_EQ(tiff.rec.icc, nullptr);
  EXPECT_EQ(tiff.rec.iccSize, 0);
  // A TIFF of the same inks and profile reads as the JPEG does.
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      for (int c = 0; c < 3; ++c) ASSERT_EQ(tiff.at(x, y, c), withProfile.at(x, y, c)) << x << "," << y;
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

// Every layout of CMYK TIFF reads its inks through the profile (the formula's colours
// with red and blue exchanged) and hands no profile on; without the profile, the formula.
TEST_F(CmykJpeg, CmykTiffLayoutsReadThroughTheirProfile) {
  const std::vector<unsigned char> inks = cmykPattern();
  const std::vector<uint8_t> profile = cmyk_jpegs::swappedProfile(17);
  writeCmykTiff(dir / "formula.tif", inks);
  const Loaded formula(dir / "formula.tif");
  ASSERT_EQ(formula.rc, VL_IMAGEIO_OK);
  EXPECT_EQ(formula.rec.icc, nullptr);
  // R = (255 - C) (255 - K) / 255 rounded down, at a pixel of every ink.
  {
    const unsigned char* s = &inks[(size_t(20) * kW + 30) * 4];
    for (int c = 0; c < 3; ++c) EXPECT_EQ(formula.at(30, 20, c), (255 - s[c]) * (255 - s[3]) / 255) << c;
  }
  using cmyk_tiffs::Layout;
  const struct {
    const char* name;
    Layout layout;
  } cases[] = {{"one strip", Layout{}},
               {"strips side by side", Layout{false, 5, 0, COMPRESSION_ADOBE_DEFLATE}},
               {"LZW strips with an extra sample", Layout{false, 7, 1, COMPRESSION_LZW}},
               {"planes in strips", Layout{true, 6, 0, COMPRESSION_PACKBITS}},
               {"tiles with an extra sample", Layout{false, 0, 1, COMPRESSION_ADOBE_DEFLATE, 32}},
               {"planes in tiles", Layout{true, 0, 0, COMPRESSION_NONE, 16}}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    writeCmykTiff(dir / "plain.tif", inks, {}, k.layout);
    writeCmykTiff(dir / "icc.tif", inks, profile, k.layout);
    const Loaded plain(dir / "plain.tif"), icc(dir / "icc.tif");
    ASSERT_EQ(plain.rc, VL_IMAGEIO_OK);
    ASSERT_EQ(icc.rc, VL_IMAGEIO_OK);
    EXPECT_EQ(icc.rec.icc, nullptr);
    EXPECT_EQ(icc.rec.iccSize, 0);
    EXPECT_EQ(icc.meta.fileChannels, 3 + k.layout.extraSamples);
    int worst = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        for (int c = 0; c < 3; ++c) {
          ASSERT_EQ(plain.at(x, y, c), formula.at(x, y, c)) << x << "," << y;
          worst = std::max(worst, std::abs(icc.at(x, y, c) - formula.at(x, y, 2 - c)));
        }
    EXPECT_LE(worst, 3);
  }
}

}  // namespace
