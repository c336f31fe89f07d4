// Documents of the stand-in host: depth conversion, resampling, files.
#include "host/host_document.h"

#include <gtest/gtest.h>

#include <omp.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "vlimageio.h"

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

// A 16-bit TIFF of the given file samples (0..65535), width x 3 a row, read back as such.
void writeFileSamples(const std::string& path, int32_t w, int32_t h, const std::vector<uint16_t>& samples) {
  ImageFileRecord rec{};
  rec.pixels16 = reinterpret_cast<unsigned char*>(const_cast<uint16_t*>(samples.data()));
  rec.rowBytes = w * 6;
  rec.width = w;
  rec.height = h;
  rec.bitsPerChannel = 16;
  ASSERT_EQ(vlImageSave(path.c_str(), &rec, VL_IMAGEIO_FILE_SAMPLES), VL_IMAGEIO_OK);
}
std::vector<uint16_t> readFileSamples(const std::string& path) {
  ImageFileRecord rec{};
  EXPECT_EQ(vlImageLoad(path.c_str(), &rec, nullptr, VL_IMAGEIO_FILE_SAMPLES), VL_IMAGEIO_OK);
  std::vector<uint16_t> out;
  for (int32_t y = 0; y < rec.height; ++y) {
    const uint16_t* r = reinterpret_cast<const uint16_t*>(rec.pixels16 + y * rec.rowBytes);
    out.insert(out.end(), r, r + rec.width * 3);
  }
  vlImageRelease(&rec);
  return out;
}

// A 16-bit file large enough for several bands of rows: the load scales each sample to
// the host's range, and a save gives back the file's own sample wherever the document
// still holds it and the scaled document sample elsewhere, the same for any number of
// threads. A document of other samples (here resampled) saves its samples scaled.
TEST(DocumentFiles, SixteenBitSamplesComeBackAsLoaded) {
  char dir[] = "/tmp/vlhostdoc_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string in = std::string(dir) + "/in.tif", out = std::string(dir) + "/out.tif";
  const int32_t w = 256, h = 300;
  std::vector<uint16_t> file(size_t(w) * 3 * h);
  for (size_t i = 0; i < file.size(); ++i) file[i] = uint16_t(i * 2654435761u >> 7);
  file[0] = 65535;
  file[1] = 1;  // scales to 0, which saves back as 0 but for the file's own sample
  writeFileSamples(in, w, h, file);
  const int threads = omp_get_max_threads();
  std::vector<uint16_t> first;
  for (int t : {1, 7}) {
    omp_set_num_threads(t);
    HostDocument d;
    std::string error;
    ASSERT_TRUE(loadDocument(in, &d, &error)) << error;
    ASSERT_EQ(d.depth, 16);
    for (size_t i = 0; i < file.size(); ++i) ASSERT_EQ(at16(d, int(i)), vlImageFileToSample15(file[i])) << i;
    std::vector<uint16_t> expected = file;
    for (size_t i = 5; i < file.size(); i += 1001) {  // changed samples, in every band
      at16(d, int(i)) = uint16_t(at16(d, int(i)) ^ 1);
      expected[i] = vlImageSample15ToFile(at16(d, int(i)));
    }
    at16(d, 2) = 40000;  // above the host's range: white
    expected[2] = 65535;
    ASSERT_TRUE(saveDocument(out, d, &error)) << error;
    const std::vector<uint16_t> back = readFileSamples(out);
    EXPECT_EQ(back, expected) << t << " threads";
    if (first.empty()) first = back;
    EXPECT_EQ(back, first);

    resampleDocument(&d, 0.5);
    ASSERT_TRUE(saveDocument(out, d, &error)) << error;
    const std::vector<uint16_t> small = readFileSamples(out);
    ASSERT_EQ(small.size(), size_t(d.width) * 3 * d.height);
    for (size_t i = 0; i < small.size(); ++i) ASSERT_EQ(small[i], vlImageSample15ToFile(at16(d, int(i)))) << i;
  }
  omp_set_num_threads(threads);
  (void)!std::system((std::string("rm -rf ") + dir).c_str());
}

}  // namespace
