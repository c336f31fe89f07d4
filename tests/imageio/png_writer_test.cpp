// The PNG writer's bands: one valid zlib stream across them (checksums and chunk CRCs as
// a strict reader checks them), samples back exactly, and the same file for any number
// of threads.
#include <gtest/gtest.h>

#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../../imageio/src/raster.h"
#include "vlimageio.h"

namespace {

// A file that cannot be opened gives an empty string, so a caller has to check the size before it
// reads at fixed offsets.
std::string readFile(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// PNG stores lengths and CRCs with the high byte first. The uint8_t cast keeps a char of 0x80 or
// more from being sign-extended over the higher bytes. The caller makes sure that at + 3 lies
// inside s.
uint32_t get32(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
         uint32_t(uint8_t(s[at + 3]));
}

// An image whose rows differ enough that every band compresses to something.
struct Pattern {
  std::vector<unsigned char> pixels;
  // Its pixel pointer refers to the buffer held in pixels, so a copied Pattern would still point
  // into the buffer of its source.
  ImageFileRecord rec{};
  Pattern(int w, int h, int bits) {
    rec.width = w;
    rec.height = h;
    rec.bitsPerChannel = bits;
    rec.rowBytes = int32_t(vlio::rgbRowBytes(w, bits));
    pixels.assign(size_t(rec.rowBytes) * h, 0);
    // The fixed seed gives the same samples on every run.
    uint32_t seed = 12345;
    for (int y = 0; y < h; ++y)
      for (int i = 0; i < w * 3; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // The shift keeps the top three bits, so the noise is 0 to 7 on top of column plus row.
        const uint32_t v = uint32_t(i / 3 + y) + (seed >> 29);  // a ramp with a little noise
        if (bits == 8) {
          pixels[size_t(y) * rec.rowBytes + i] = uint8_t(v);
        } else {
          // The remainder keeps samples within 0 to 32768; v = 1000 gives 37000 % 32769 = 4231.
          const uint16_t s = uint16_t((v * 37) % 32769);
          std::memcpy(&pixels[size_t(y) * rec.rowBytes + i * 2], &s, 2);
        }
      }
    (bits == 8 ? rec.pixels8 : rec.pixels16) = pixels.data();
  }
};

class PngWriter : public ::testing::Test {
protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vl_png_writer_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    m_dir = tmpl;
  }
  void TearDown() override {
    unsetenv("OMP_NUM_THREADS");
    (void)!std::system(("rm -rf '" + m_dir + "'").c_str());
  }
  std::string m_dir;
};

// Sizes of two or more 4 MB bands at 8 and 16 bits (the second ends on a short band).
TEST_F(PngWriter, BandsMakeOneCheckedStreamAndSamplesComeBackExactly) {
  // With one extra byte per row, 1100x1400 at 8 bits is 3301 * 1400 = 4,621,400 bytes, just over 4
  // MB. 700x2100 at 16 bits is 4201 * 2100 = 8,822,100, just over 8 MB. The last case stays within
  // one band.
  const int cases[][3] = {{1100, 1400, 8}, {700, 2100, 16}, {5, 3, 16}};  // width, height, bits
  for (const auto& c : cases) {
    const Pattern img(c[0], c[1], c[2]);
    const std::string path = m_dir + "/band.png";
    ASSERT_EQ(vlImageSave(path.c_str(), &img.rec, 0), VL_IMAGEIO_OK);

    const std::string file = readFile(path);
    ASSERT_GT(file.size(), 8u);
    std::string idat;
    int idatChunks = 0;
    bool ended = false;
    // Chunks start after the 8-byte signature. Each has 12 bytes besides its data: length, type
    // and CRC.
    for (size_t at = 8; at + 12 <= file.size();) {
      const uint32_t len = get32(file, at);
      ASSERT_LE(at + 12 + len, file.size());
      const std::string type = file.substr(at + 4, 4);
      // The CRC covers the 4 type bytes and the data, but not the length field.
      const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(file.data() + at + 4), uInt(len + 4));
      EXPECT_EQ(get32(file, at + 8 + len), uint32_t(crc)) << type;
      if (type == "IDAT") {
        idat += file.substr(at + 8, len);
        ++idatChunks;
      }
      // Overwritten for each chunk, so it ends up true only if IEND comes last.
      ended = type == "IEND";
      at += 12 + len;
    }
    EXPECT_TRUE(ended);
    // Each PNG row starts with a filter byte, hence the 1.
    const size_t rowLength = size_t(c[0]) * 3 * (c[2] / 8) + 1;
    if (c[1] > 100) {
      EXPECT_GE(idatChunks, 2) << "one band only: the test does not reach the joins";
    }
    // With one spare byte, a stream one byte too long shows up as a wrong rawLen.
    std::vector<unsigned char> raw(rowLength * size_t(c[1]) + 1);
    uLongf rawLen = uLongf(raw.size());
    // uncompress checks the stream's end and its Adler-32 over all bands.
    ASSERT_EQ(uncompress(raw.data(), &rawLen, reinterpret_cast<const Bytef*>(idat.data()), uLong(idat.size())), Z_OK);
    EXPECT_EQ(rawLen, rowLength * size_t(c[1]));

    ImageFileRecord back{};
    ASSERT_EQ(vlImageLoad(path.c_str(), &back, nullptr, 0), VL_IMAGEIO_OK);
    ASSERT_EQ(back.bitsPerChannel, c[2]);
    const size_t bytes = size_t(c[0]) * 3 * (c[2] / 8);
    for (int y = 0; y < c[1]; ++y) {
      // Each side uses its own stride, and only the sample bytes are compared, so row padding may
      // differ.
      const unsigned char* want = img.pixels.data() + size_t(y) * img.rec.rowBytes;
      const unsigned char* got = (c[2] == 8 ? back.pixels8 : back.pixels16) + size_t(y) * back.rowBytes;
      ASSERT_EQ(std::memcmp(want, got, bytes), 0) << c[0] << "x" << c[1] << " row " << y;
    }
    vlImageRelease(&back);
  }
}

TEST_F(PngWriter, TheFileIsTheSameForAnyNumberOfThreads) {
  // 2701 * 2000 = 5,402,000 bytes, so this image also needs more than one 4 MB band.
  const Pattern img(900, 2000, 8);
  std::string files[3];
  const char* threads[3] = {"1", "3", nullptr};
  for (int i = 0; i < 3; ++i) {
    if (threads[i]) setenv("OMP_NUM_THREADS", threads[i], 1);
    else unsetenv("OMP_NUM_THREADS");
    const std::string path = m_dir + "/t" + std::to_string(i) + ".png";
    ASSERT_EQ(vlImageSave(path.c_str(), &img.rec, 0), VL_IMAGEIO_OK);
    files[i] = readFile(path);
  }
  EXPECT_EQ(files[0], files[1]);
  EXPECT_EQ(files[0], files[2]);
}

}  // namespace
