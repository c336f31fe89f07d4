// What a save keeps and how it encodes: the resolution per format, grey files, what a
// load says about the file's channels and a JPEG's quality and subsampling, TIFF
// compression (deflated strips the same for any number of threads) and saves into a file
// descriptor.
#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "vlimageio.h"

namespace {

// A file that can't be opened reads as an empty string, since the stream buffer then yields no
// bytes. The size and content checks below therefore rest on the ASSERT on the save before them.
std::string readFile(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// An RGB image of 8 or 16 bits (16-bit samples 0..32768), grey when asked.
struct Image {
  int width, height, bits;
  std::vector<unsigned char> pixels;
  // The record only borrows the pixel buffer: it holds a raw pointer into the vector, so the Image
  // has to outlive it and its pixels must not be resized while it is in use. Just the pointer that
  // matches bits is set, the other stays null.
  ImageFileRecord record() {
    ImageFileRecord r{};
    (bits == 8 ? r.pixels8 : r.pixels16) = pixels.data();
    // Rows are packed without padding: 1501 pixels at 16 bits give 1501 * 3 * 2 = 9006 bytes. The
    // compression test relies on this when it steps through im.pixels by rowBytes.
    r.rowBytes = width * 3 * (bits / 8);
    r.width = width;
    r.height = height;
    r.bitsPerChannel = bits;
    return r;
  }
};

// Builds a repeatable gradient that wraps at 256. Pixel (1, 1) in channel 2 is 7 + 13 + 100 = 120
// in colour, and 120 * 128 = 15360 at 16 bits. Grey drops the channel term, so the three samples
// of a pixel are equal and a one-channel file can hold them without loss of colour.
Image pattern(int w, int h, int bits, bool grey) {
  Image im{w, h, bits, std::vector<unsigned char>(size_t(w) * h * 3 * (bits / 8))};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        const unsigned v = unsigned(x * 7 + y * 13 + (grey ? 0 : c * 50)) % 256;
        const size_t i = (size_t(y) * w + x) * 3 + c;
        if (bits == 8) im.pixels[i] = static_cast<unsigned char>(v);
        else reinterpret_cast<uint16_t*>(im.pixels.data())[i] = uint16_t(v * 128);
      }
  return im;
}

// Gives each test a directory of its own, so the fixed file names used below can't meet those of
// another test or of a second run at the same time.
class OutputOptions : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/vl_output_options_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    m_root = tmpl;
  }
  void TearDown() override { (void)!std::system(("rm -rf '" + m_root + "'").c_str()); }
  std::string m_root;
};

// Owns what one load returned. The destructor releases it also when a failed ASSERT leaves the
// test early. Don't copy one that is filled: both copies would release the same buffers. rc has no
// initial value, so it must be assigned before it is read.
struct Loaded {
  int rc;
  ImageFileRecord rec{};
  ImageMetadata meta{};
  ~Loaded() {
    vlImageRelease(&rec);
    vlImageReleaseMetadata(&meta);
  }
};

void load(const std::string& path, Loaded* l) { l->rc = vlImageLoadWithMetadata(path.c_str(), &l->rec, &l->meta, 0); }

// One row: the unit and values given to the save, then those a load must return. The two differ
// where a format has to convert or round.
struct ResolutionCase {
  const char* file;
  int unit;
  double x, y;
  int backUnit;  // as the format holds it
  double backX, backY;
};

TEST_F(OutputOptions, ResolutionIsKeptAsEachFormatHoldsIt) {
  // The conversions in numbers: PNG counts whole pixels per metre, so 300 an inch is 300 / 0.0254
  // = 11811.02, kept as 11811 and read back as 118.11 a centimetre. JFIF holds whole numbers only,
  // so 28.35 a centimetre goes over to inches, where 28.35 * 2.54 = 72.009 rounds to 72.
  const ResolutionCase cases[] = {
      {"inch.png", VL_RESOLUTION_INCH, 300, 300, VL_RESOLUTION_CENTIMETRE, 118.11, 118.11},  // 11811 a metre
      {"cm.png", VL_RESOLUTION_CENTIMETRE, 28.35, 40, VL_RESOLUTION_CENTIMETRE, 28.35, 40},
      {"aspect.png", VL_RESOLUTION_ASPECT, 2, 1, VL_RESOLUTION_ASPECT, 2, 1},
      {"inch.jpg", VL_RESOLUTION_INCH, 300, 240, VL_RESOLUTION_INCH, 300, 240},
      {"cm.jpg", VL_RESOLUTION_CENTIMETRE, 118, 118, VL_RESOLUTION_CENTIMETRE, 118, 118},
      {"fraction.jpg", VL_RESOLUTION_CENTIMETRE, 28.35, 28.35, VL_RESOLUTION_INCH, 72, 72},  // whole numbers only
      {"aspect.jpg", VL_RESOLUTION_ASPECT, 2, 1, VL_RESOLUTION_ASPECT, 2, 1},
      {"square.jpg", VL_RESOLUTION_ASPECT, 1, 1, VL_RESOLUTION_NONE, 0, 0},  // every encoder's default says nothing
      {"none.jpg", VL_RESOLUTION_NONE, 0, 0, VL_RESOLUTION_NONE, 0, 0},
      {"inch.tif", VL_RESOLUTION_INCH, 300, 240, VL_RESOLUTION_INCH, 300, 240},
      {"cm.tif", VL_RESOLUTION_CENTIMETRE, 28.35, 28.35, VL_RESOLUTION_CENTIMETRE, 28.35, 28.35},
      {"aspect.tif", VL_RESOLUTION_ASPECT, 2, 1, VL_RESOLUTION_ASPECT, 2, 1},
      {"none.tif", VL_RESOLUTION_NONE, 0, 0, VL_RESOLUTION_NONE, 0, 0},
  };
  Image im = pattern(8, 6, 8, false);
  for (const ResolutionCase& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = m_root + "/" + c.file;
    const ImageFileRecord rec = im.record();
    ImageMetadata meta{};
    meta.resolutionUnit = c.unit;
    meta.xResolution = c.x;
    meta.yResolution = c.y;
    ASSERT_EQ(vlImageSaveWithMetadata(path.c_str(), &rec, &meta, 0), VL_IMAGEIO_OK);
    Loaded back;
    load(path, &back);
    ASSERT_EQ(back.rc, VL_IMAGEIO_OK);
    EXPECT_EQ(back.meta.resolutionUnit, c.backUnit);
    // The tolerance covers values that a file holds as a fraction or in single precision, such as
    // 28.35, while still telling 118.11 from 118.
    EXPECT_NEAR(back.meta.xResolution, c.backX, 1e-3);
    EXPECT_NEAR(back.meta.yResolution, c.backY, 1e-3);
  }
}

// A grey save writes one channel; the load hands back the same grey pixels and says the
// file had one channel. An RGB save says three.
TEST_F(OutputOptions, GreySaveWritesOneChannel) {
  for (const char* ext : {"png", "jpg", "tif"})
    for (int bits : {8, 16}) {
      // Baseline JPEG samples have 8 bits, so the 16-bit round would add nothing for this format.
      if (std::string(ext) == "jpg" && bits == 16) continue;
      SCOPED_TRACE(std::string(ext) + " " + std::to_string(bits));
      Image im = pattern(9, 5, bits, true);
      const ImageFileRecord rec = im.record();
      const std::string grey = m_root + "/grey." + ext, rgb = m_root + "/rgb." + ext;
      // The zeroed options leave the other fields at their defaults, so the two saves differ in
      // the channel count alone and their sizes can be compared.
      ImageSaveOptions o{};
      o.grey = 1;
      ASSERT_EQ(vlImageSaveWithOptions(grey.c_str(), &rec, nullptr, &o, 0), VL_IMAGEIO_OK);
      ASSERT_EQ(vlImageSave(rgb.c_str(), &rec, 0), VL_IMAGEIO_OK);
      EXPECT_LT(readFile(grey).size(), readFile(rgb).size());
      Loaded g, c;
      load(grey, &g);
      load(rgb, &c);
      ASSERT_EQ(g.rc, VL_IMAGEIO_OK);
      EXPECT_EQ(g.meta.fileChannels, 1);
      EXPECT_EQ(c.meta.fileChannels, 3);
      // Checked before the loop, because bits decides below which of the two pixel pointers is
      // read.
      ASSERT_EQ(g.rec.bitsPerChannel, bits);
      const int bytes = bits / 8;
      // The two loads are compared with each other and not with the source, because JPEG doesn't
      // return the source samples exactly. Each row is found through its own record's rowBytes and
      // only width * 3 * bytes of it are compared, so padding at the end of a row wouldn't matter.
      for (int y = 0; y < im.height; ++y) {
        const unsigned char* a = (bits == 8 ? g.rec.pixels8 : g.rec.pixels16) + size_t(y) * g.rec.rowBytes;
        const unsigned char* b = (bits == 8 ? c.rec.pixels8 : c.rec.pixels16) + size_t(y) * c.rec.rowBytes;
        EXPECT_EQ(std::memcmp(a, b, size_t(im.width) * 3 * bytes), 0) << "row " << y;
      }
    }
}

// A PNG of the given colour type, 4 x 2 pixels at 8 bits.
void writePng(const std::string& path, int colourType, bool trns) {
  // libpng needs this order: the output first, then IHDR, the palette, tRNS, and png_write_info
  // before the first row. The file is closed last, as libpng writes through it up to
  // png_write_end.
  FILE* f = std::fopen(path.c_str(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, 4, 2, 8, colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_color palette[2] = {{0, 0, 0}, {255, 128, 0}};
  if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette, 2);
  // Makes palette entry 0 transparent. The rows below use index 1 throughout, so no pixel is in
  // fact transparent, and the four channels expected for this file come from the tRNS chunk being
  // there.
  png_byte alpha[1] = {0};
  if (trns) png_set_tRNS(png, info, alpha, 1, nullptr);
  png_write_info(png, info);
  const int channels = colourType == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : colourType == PNG_COLOR_TYPE_RGB ? 3
                       : colourType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2 : 1;
  // One row of 4 pixels at one byte a sample, written twice: 4 bytes for grey or palette, 16 for
  // RGBA.
  std::vector<png_byte> row(size_t(4 * channels), 1);
  for (int y = 0; y < 2; ++y) png_write_row(png, row.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

// A TIFF of spp samples (photometric grey or RGB, the last an alpha when extra).
void writeTiff(const std::string& path, int spp, bool extra) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 4u);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, 2u);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
  // The alpha isn't counted as a colour: 2 samples with extra leave 1, so grey, and 4 with extra
  // leave 3, so RGB.
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, spp - (extra ? 1 : 0) == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  if (extra) {
    // Without this tag the last sample would be one more than the photometric accounts for, with
    // nothing to say that it is an alpha.
    uint16_t types[1] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, types);
  }
  std::vector<unsigned char> row(size_t(4 * spp), 9);
  for (uint32_t y = 0; y < 2; ++y) TIFFWriteScanline(t, row.data(), y, 0);
  TIFFClose(t);
}

TEST_F(OutputOptions, LoadSaysWhichChannelsTheFileHad) {
  // The field extra has two meanings: a tRNS chunk for a PNG and an alpha sample for a TIFF. A
  // palette counts as the colours it stands for, 3 channels, or 4 with tRNS, and not as its single
  // index.
  const struct {
    const char* file;
    int colourType;  // PNG; -1 for a TIFF of spp samples
    int spp;
    bool extra;
    int channels;
  } cases[] = {
      {"grey.png", PNG_COLOR_TYPE_GRAY, 0, false, 1},       {"greyalpha.png", PNG_COLOR_TYPE_GRAY_ALPHA, 0, false, 2},
      {"rgb.png", PNG_COLOR_TYPE_RGB, 0, false, 3},         {"rgba.png", PNG_COLOR_TYPE_RGB_ALPHA, 0, false, 4},
      {"palette.png", PNG_COLOR_TYPE_PALETTE, 0, false, 3}, {"palettetrns.png", PNG_COLOR_TYPE_PALETTE, 0, true, 4},
      {"grey.tif", -1, 1, false, 1},                        {"greyalpha.tif", -1, 2, true, 2},
      {"rgb.tif", -1, 3, false, 3},                         {"rgba.tif", -1, 4, true, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = m_root + "/" + c.file;
    // Grey is colour type 0 in libpng, so the test has to be >= 0, and the TIFF rows use -1.
    if (c.colourType >= 0) writePng(path, c.colourType, c.extra);
    else writeTiff(path, c.spp, c.extra);
    Loaded l;
    load(path, &l);
    ASSERT_EQ(l.rc, VL_IMAGEIO_OK);
    EXPECT_EQ(l.meta.fileChannels, c.channels);
  }
}

// The quality a JPEG was written at and its subsampling come back from its tables and
// factors; a save without options writes 95 at 4:4:4.
TEST_F(OutputOptions, JpegQualityAndSubsamplingAreWrittenAndEstimated) {
  Image im = pattern(32, 24, 8, false);
  const ImageFileRecord rec = im.record();
  // The first row asks for nothing (both fields 0) and so checks the defaults. The qualities also
  // name the files, so a second row with the same quality would overwrite the first one's file.
  const struct {
    int quality, subsampling, backQuality, backSubsampling;
  } cases[] = {
      {0, 0, 95, VL_JPEG_444},           {10, VL_JPEG_420, 10, VL_JPEG_420}, {50, VL_JPEG_422, 50, VL_JPEG_422},
      {75, VL_JPEG_420, 75, VL_JPEG_420}, {90, VL_JPEG_440, 90, VL_JPEG_440}, {100, VL_JPEG_444, 100, VL_JPEG_444},
  };
  std::string previous;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.quality);
    const std::string path = m_root + "/q" + std::to_string(c.quality) + ".jpg";
    ImageSaveOptions o{};
    o.jpegQuality = c.quality;
    o.jpegSubsampling = c.subsampling;
    ASSERT_EQ(vlImageSaveWithOptions(path.c_str(), &rec, nullptr, &o, 0), VL_IMAGEIO_OK);
    Loaded l;
    load(path, &l);
    ASSERT_EQ(l.rc, VL_IMAGEIO_OK);
    // An exact match is expected, at both ends of the range too, so a change to how the tables are
    // scaled or matched shows up here even when it is off by one.
    EXPECT_EQ(l.meta.jpegQuality, c.backQuality);
    EXPECT_EQ(l.meta.jpegSubsampling, c.backSubsampling);
  }
  ImageSaveOptions bad{};
  bad.jpegQuality = 101;
  EXPECT_EQ(vlImageSaveWithOptions((m_root + "/bad.jpg").c_str(), &rec, nullptr, &bad, 0), VL_IMAGEIO_BAD_ARGUMENT);
  // Reset first, so that the subsampling is the only bad field. With 101 still in place the
  // quality alone would explain the refusal.
  bad = ImageSaveOptions{};
  bad.jpegSubsampling = 0x31 + 0x100;
  EXPECT_EQ(vlImageSaveWithOptions((m_root + "/bad.jpg").c_str(), &rec, nullptr, &bad, 0), VL_IMAGEIO_BAD_ARGUMENT);
}

// Returns 0 when the file doesn't open, which equals none of the compression tags compared below
// (1, 5 and 8). The variable must be a uint16_t, because TIFFGetField stores through an untyped
// argument.
uint16_t tiffCompression(const std::string& path) {
  TIFF* t = TIFFOpen(path.c_str(), "r");
  uint16_t c = 0;
  if (t) TIFFGetField(t, TIFFTAG_COMPRESSION, &c);
  if (t) TIFFClose(t);
  return c;
}

// Each compression gives back the samples exactly (strips of one row or of many, decoded
// side by side, the last one short); deflated strips make the same file whatever the
// number of threads, and a damaged one fails the load.
TEST_F(OutputOptions, TiffCompressionsRoundTripAndDeflateIsTheSameOnAnyThreads) {
  for (int bits : {8, 16})
    for (bool grey : {false, true}) {
      // 1501 pixels a row: several strips of about 1 MB, the last one short.
      Image im = pattern(1501, 700, bits, grey);
      const ImageFileRecord rec = im.record();
      for (const auto& [compression, tag] : {std::pair<int, int>{VL_TIFF_DEFLATE, COMPRESSION_ADOBE_DEFLATE},
                                             {VL_TIFF_LZW, COMPRESSION_LZW}, {VL_TIFF_NONE, COMPRESSION_NONE}}) {
        SCOPED_TRACE(testing::Message() << bits << " bits, grey " << grey << ", compression " << tag);
        const std::string path = m_root + "/c.tif";
        ImageSaveOptions o{};
        o.tiffCompression = compression;
        o.grey = grey;
        ASSERT_EQ(vlImageSaveWithOptions(path.c_str(), &rec, nullptr, &o, VL_IMAGEIO_FILE_SAMPLES), VL_IMAGEIO_OK);
        EXPECT_EQ(tiffCompression(path), tag);
        Loaded l;
        // Called directly and not through load(), which passes 0, so that the load takes the same
        // flag as the save and its samples can be compared with im.pixels.
        l.rc = vlImageLoadWithMetadata(path.c_str(), &l.rec, &l.meta, VL_IMAGEIO_FILE_SAMPLES);
        ASSERT_EQ(l.rc, VL_IMAGEIO_OK);
        const unsigned char* p = bits == 8 ? l.rec.pixels8 : l.rec.pixels16;
        // Stops at the first row that differs and reports once, where a check per row could print
        // 700 failures.
        bool same = true;
        for (int y = 0; y < im.height && same; ++y)
          same = std::memcmp(p + size_t(y) * l.rec.rowBytes, im.pixels.data() + size_t(y) * rec.rowBytes,
                             size_t(rec.rowBytes)) == 0;
        EXPECT_TRUE(same);
        if (compression != VL_TIFF_DEFLATE) continue;
        // Read now, because the one-thread save further down writes to the same path.
        const std::string many = readFile(path);
        // A damaged strip among the others fails the load, whichever thread decodes it.
        const std::string damaged = m_root + "/damaged.tif";
        {
          TIFF* t = TIFFOpen(path.c_str(), "r");
          ASSERT_NE(t, nullptr);
          // The smallest image here, 8-bit grey, has 1501 * 700 = 1,050,700 bytes of samples.
          // Fewer rows could fit it into a single strip and fail this check.
          ASSERT_GT(TIFFNumberOfStrips(t), 1u);
          // The middle strip. With just two strips this is index 1, the last, so the index stays
          // in range for any count above one.
          const uint64_t offset = TIFFGetStrileOffset(t, TIFFNumberOfStrips(t) / 2);
          TIFFClose(t);
          std::string bytes = many;
          // Two zero bytes pass the header's checksum (0 is a multiple of 31) but name compression
          // method 0 where zlib accepts only 8, so inflating stops at once.
          bytes[offset] = bytes[offset + 1] = '\0';  // the strip's zlib header
          std::ofstream(damaged, std::ios::binary) << bytes;
        }
        Loaded bad;
        bad.rc = vlImageLoadWithMetadata(damaged.c_str(), &bad.rec, &bad.meta, VL_IMAGEIO_FILE_SAMPLES);
        // One strip that can't be decoded must fail the whole load, and no pixels may be handed
        // out, although the strips around it are intact.
        EXPECT_EQ(bad.rc, VL_IMAGEIO_DECODE_FAILED);
        const unsigned char* kept = bits == 8 ? bad.rec.pixels8 : bad.rec.pixels16;  // a copy: the record is packed
        EXPECT_EQ(kept, nullptr);
        setenv("OMP_NUM_THREADS", "1", 1);
        ASSERT_EQ(vlImageSaveWithOptions(path.c_str(), &rec, nullptr, &o, VL_IMAGEIO_FILE_SAMPLES), VL_IMAGEIO_OK);
        unsetenv("OMP_NUM_THREADS");
        // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both files, binary data of
        // possibly megabytes, on a failure.
        EXPECT_TRUE(readFile(path) == many) << "one thread wrote another file";
      }
    }
  Image im = pattern(4, 4, 8, false);
  const ImageFileRecord rec = im.record();
  ImageSaveOptions bad{};
  // Must match none of the VL_TIFF_ constants. If one is ever given the value 3, this line needs
  // another number.
  bad.tiffCompression = 3;
  EXPECT_EQ(vlImageSaveWithOptions((m_root + "/bad.tif").c_str(), &rec, nullptr, &bad, 0), VL_IMAGEIO_BAD_ARGUMENT);
}

// A save into a descriptor writes what a save to a path writes.
TEST_F(OutputOptions, SaveToFileWritesWhatASaveToAPathWrites) {
  // The record has 16 bits for JPEG as well, so that round also covers a save that must reduce the
  // samples, which has to come out the same both ways.
  Image im = pattern(40, 30, 16, false);
  const ImageFileRecord rec = im.record();
  for (const auto& [format, ext] : {std::pair<int, const char*>{VL_IMAGE_PNG, "png"}, {VL_IMAGE_JPEG, "jpg"},
                                    {VL_IMAGE_TIFF, "tif"}}) {
    SCOPED_TRACE(ext);
    const std::string path = m_root + "/a." + ext;
    // This call gets no format, so the path's extension has to tell it, while the save into a
    // descriptor below is given the format as an argument.
    ASSERT_EQ(vlImageSave(path.c_str(), &rec, 0), VL_IMAGEIO_OK);
    const int fd = memfd_create("image", MFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(vlImageSaveToFile(fd, format, &rec, nullptr, nullptr, 0), VL_IMAGEIO_OK);
    // The descriptor is still usable after the save and is closed by the test, so the save must
    // leave it open. Seeking to the end gives the number of bytes written.
    std::string written(size_t(lseek(fd, 0, SEEK_END)), '\0');
    // pread takes its own offset, so it reads from the start although the seek left the position
    // at the end.
    ASSERT_EQ(pread(fd, &written[0], written.size(), 0), ssize_t(written.size()));
    close(fd);
    EXPECT_TRUE(written == readFile(path));
  }
  EXPECT_EQ(vlImageSaveToFile(-1, VL_IMAGE_PNG, &rec, nullptr, nullptr, 0), VL_IMAGEIO_BAD_ARGUMENT);
  // Descriptor 1 is standard output and valid, which leaves the format as the only fault. The
  // refusal has to come before anything is written, or image bytes would land in the test's
  // output.
  EXPECT_EQ(vlImageSaveToFile(1, 9, &rec, nullptr, nullptr, 0), VL_IMAGEIO_UNKNOWN_FORMAT);
}

}  // namespace
