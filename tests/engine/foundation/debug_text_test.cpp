/*
 * Checks the text dumps of images by writing files, comparing their exact contents and reading
 * them back. Two families are covered: plane records, whose header is width and height, and
 * images, whose header adds the channel count. Their readers treat a size mismatch differently:
 * records are resized to the file, while the float image reader fills only the common part.
 * Messages on stdout are compared literally, so changing their wording breaks these tests. The
 * fixture gives each test a folder of its own; the debug log and the small matrices are checked at
 * the end.
 */
#include "foundation/debug_text.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "foundation/small_matrix.h"

namespace {

namespace fs = std::filesystem;

class DebugText : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so it needs a writable string, and dir_ can be
    // set only after the call.
    std::string tmpl = (fs::temp_directory_path() / "vl_debugtext_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const char* name) const { return (dir_ / name).string(); }
  // A file that cannot be opened gives an empty string, so a missing file shows up as a text
  // mismatch in the caller.
  static std::string slurp(const std::string& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before a reader opens it.
  void put(const char* name, const std::string& text) const { std::ofstream(path(name)) << text; }
  fs::path dir_;
};

TEST_F(DebugText, RecordsRoundTripThroughText) {
  PlaneHolder<PlaneImage<float>> f;
  allocPlaneImage(f.get(), 4, 3);
  // x - 1.5 is never 0, so no sample is zero and the relative tolerance below never shrinks to
  // nothing.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) f->row(y)[x] = (x - 1.5f) * (y + 0.25f) * 1e-3f;
  ASSERT_EQ(writeTxt_32f(path("f.txt").c_str(), f.get()), 1);
  PlaneHolder<PlaneImage<float>> g;
  allocPlaneImage(g.get(), 4, 3);
  ASSERT_EQ(readTxt_32f(path("f.txt").c_str(), g.get()), 1);
  // Six decimals in scientific notation keep seven significant digits, a relative error of at most
  // about 5e-7, hence a bound that scales with the value.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_NEAR(g->row(y)[x], f->row(y)[x], 1e-6f * std::fabs(f->row(y)[x]));

  PlaneHolder<PlaneImage<Packed3<uint8_t>>> p, q;
  allocPlaneImage(p.get(), 2, 2);
  // The extra 190 on channel 2 pushes the last pixel past a byte: 60 + 20 + 2 + 190 = 272, stored
  // as 16. The expected text below shows that value.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x)
      for (int c = 0; c < 3; ++c) p->row(y)[x].c[c] = static_cast<uint8_t>(60 * y + 20 * x + c + 190 * (c == 2));
  ASSERT_EQ(writeTxt_8u(path("p.txt").c_str(), p.get()), 1);
  EXPECT_EQ(slurp(path("p.txt")), "2 2\n0 1 192 20 21 212 \n60 61 252 80 81 16 \n");
  ASSERT_EQ(readTxt_8u(path("p.txt").c_str(), q.get()), 1);  // empty record: resized to the file
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x)
      for (int c = 0; c < 3; ++c) EXPECT_EQ(q->row(y)[x].c[c], p->row(y)[x].c[c]);
}

TEST_F(DebugText, RecordReaderTakesTheFileSizeAndFillsShortFilesWithZero) {
  put("five.txt", "5 4\n1 2 3 4 5 \n6 7 8 9 10 \n11 12 13 14 15 \n16 17 18 19 20 \n");
  PlaneHolder<PlaneImage<float>> r;
  // Allocated smaller than the 5 x 4 file on purpose: the reader warns, takes the file's size and
  // still returns 1.
  allocPlaneImage(r.get(), 3, 3);
  testing::internal::CaptureStdout();
  ASSERT_EQ(readTxt_32f(path("five.txt").c_str(), r.get()), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Warning: readTxt_32f: image size not match " + path("five.txt") + " 5 4\n");
  ASSERT_EQ(r->size.width, 5);
  ASSERT_EQ(r->size.height, 4);
  EXPECT_EQ(r->row(3)[4], 20.0f);
  EXPECT_EQ(r->row(1)[0], 6.0f);

  // The header promises two rows but only one follows; the missing samples read as 0 and the call
  // still succeeds.
  put("short.txt", "2 2\n7 300 \n");
  PlaneHolder<PlaneImage<uint8_t>> b;
  allocPlaneImage(b.get(), 2, 2);
  ASSERT_EQ(readTxt_8u(path("short.txt").c_str(), b.get()), 1);
  EXPECT_EQ(b->row(0)[1], 44);  // low byte of 300
  EXPECT_EQ(b->row(1)[0], 0);
  EXPECT_EQ(b->row(1)[1], 0);

  // A negative width in the header makes the reader return 0.
  put("bad.txt", "-3 2\n");
  EXPECT_EQ(readTxt_8u(path("bad.txt").c_str(), b.get()), 0);
}

TEST_F(DebugText, WritersProduceTheDocumentedText) {
  // This record is set up by hand over the local array v, with a step of one row, 16 bytes. Each
  // complex sample is written as its real part, then its imaginary part.
  PlaneImage<std::complex<float>> c;
  std::complex<float> v[2] = {{1.0f, -0.5f}, {0.0f, 2.0f}};
  c.data = v;
  c.step = sizeof(v);
  c.size = {2, 1};
  ASSERT_EQ(writeTxt_32f(path("c.txt").c_str(), &c), 1);
  EXPECT_EQ(slurp(path("c.txt")), "2 1\n1.000000e+00 -5.000000e-01 0.000000e+00 2.000000e+00 \n");

  // The overload for a plain array writes the values alone, without a size line.
  const uint8_t bytes[3] = {0, 7, 255};
  ASSERT_EQ(writeTxt_8u(path("v.txt").c_str(), bytes, 3), 1);
  EXPECT_EQ(slurp(path("v.txt")), "0 7 255 \n");

  IMG3<float> px(1, 1);
  // Float images are limited to -1000 .. 1000 when written: 1500 becomes 1000, -2000 becomes
  // -1000, and 0.25 passes unchanged.
  px.row(0)[0] = 1500.0f;
  px.row(0)[1] = -2000.0f;
  px.row(0)[2] = 0.25f;
  ASSERT_EQ(writeImgTxt(path("px.txt").c_str(), &px), 1);
  EXPECT_EQ(slurp(path("px.txt")), "1 1 3\n1.000000e+03 -1.000000e+03 2.500000e-01 \n");

  // An image without rows still counts as success and leaves just the header.
  GIMG<short> empty(3, 0);
  ASSERT_EQ(writeImgTxt(path("e.txt").c_str(), &empty), 1);
  EXPECT_EQ(slurp(path("e.txt")), "3 0 1\n");

  // The step of 8 bytes spans four samples, of which two are image. A 99 in the text would mean
  // the padding was written.
  const int16_t raw[2][4] = {{1, -2, 99, 99}, {3, 4, 99, 99}};
  ASSERT_EQ(writeBufferTxt(path("raw.txt").c_str(), &raw[0][0], 8, 2, 2), 1);
  EXPECT_EQ(slurp(path("raw.txt")), "2 2 1\n1 -2 \n3 4 \n");

  GIMG<float> a(2, 1), b(2, 1);
  a.row(0)[0] = 1.0f;
  a.row(0)[1] = 5000.0f;
  b.row(0)[0] = 0.5f;
  b.row(0)[1] = -0.5f;
  // Planes are interleaved pixel by pixel: a[0], b[0], a[1], b[1]. The limit of 1000 applies here
  // too, so 5000 comes out as 1000.
  GIMG<float>* planes[2] = {&a, &b};
  ASSERT_EQ(writePlanesTxt(path("pl.txt").c_str(), planes, 2), 1);
  EXPECT_EQ(slurp(path("pl.txt")), "2 1 2\n1.000000e+00 5.000000e-01 1.000000e+03 -5.000000e-01 \n");
}

TEST_F(DebugText, ImagesRoundTripOverTheirRegionOfInterest) {
  GIMG<short> s(5, 4), t(3, 2);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) s.row(y)[x] = static_cast<short>(1000 * y - 300 * x);
  // The region covers columns 1 to 3 and rows 1 to 2 of s, so the first value written is 1000 -
  // 300 = 700. It lands at row 0, column 0 of t, which is why the check pairs row() with roiRow().
  s.shiftRoi(1, 1);
  s.roiWidth = 3;
  s.roiHeight = 2;
  ASSERT_EQ(writeImgTxt(path("s.txt").c_str(), &s), 1);
  ASSERT_EQ(readImgTxt(path("s.txt").c_str(), &t), 1);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(t.row(y)[x], s.roiRow(y)[x]);

  IMG3<unsigned char> u(2, 2), w(2, 2);
  for (int y = 0; y < 2; ++y)
    for (int i = 0; i < 6; ++i) u.row(y)[i] = static_cast<unsigned char>(40 * y + 37 * i);
  ASSERT_EQ(writeImgTxt(path("u.txt").c_str(), &u), 1);
  ASSERT_EQ(readImgTxt(path("u.txt").c_str(), &w), 1);
  for (int y = 0; y < 2; ++y)
    for (int i = 0; i < 6; ++i) EXPECT_EQ(w.row(y)[i], u.row(y)[i]);

  GIMG<unsigned char> one(2, 2);  // a three-channel file does not fit a one-channel image
  testing::internal::CaptureStdout();
  EXPECT_EQ(readImgTxt(path("u.txt").c_str(), &one), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Error: readTxt_32f: image size not match " + path("u.txt") + " 2 2 3\n");

  // Shorts are clamped to their range on reading, unlike the 8-bit record reader above, which
  // keeps the low byte.
  put("big.txt", "2 1 1\n40000 -40000 \n");
  GIMG<short> c(2, 1);
  ASSERT_EQ(readImgTxt(path("big.txt").c_str(), &c), 1);
  EXPECT_EQ(c.row(0)[0], 32767);
  EXPECT_EQ(c.row(0)[1], -32768);
}

TEST_F(DebugText, ChannelReadersPickOneValueOfEachPixel) {
  put("three.txt", "2 1 3\n0.5 1 1.5 2.0 -0.99999 2.5 \n");
  GIMG<float> f(2, 1);
  // Channels count from 1: channel 2 of the pixels (0.5, 1, 1.5) and (2, -0.99999, 2.5) gives 1
  // and -0.99999. Channel 4 is refused here, and channel 0 further down.
  ASSERT_EQ(readImgTxtChannel(path("three.txt").c_str(), &f, 2), 1);
  EXPECT_EQ(f.row(0)[0], 1.0f);
  EXPECT_EQ(f.row(0)[1], -0.99999f);
  testing::internal::CaptureStdout();
  EXPECT_EQ(readImgTxtChannel(path("three.txt").c_str(), &f, 4), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Error: readTxt_32f: image size not match " + path("three.txt") + " 2 1 3\n");

  GIMG<short> s(2, 1);
  testing::internal::CaptureStdout();
  ASSERT_EQ(readImgTxtChannel(path("three.txt").c_str(), &s, 1), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Read float file to Ipp16s successful\n");
  // The short reader scales by 32767, drops the fraction and clamps: 0.5 gives 16383.5, stored as
  // 16383, and 2.0 is cut to 32767. Dropping goes towards zero, so -0.99999 gives -32766.
  EXPECT_EQ(s.row(0)[0], 16383);
  EXPECT_EQ(s.row(0)[1], 32767);
  ASSERT_EQ(readImgTxtChannel(path("three.txt").c_str(), &s, 2), 1);
  EXPECT_EQ(s.row(0)[1], -32766);
  testing::internal::CaptureStdout();
  EXPECT_EQ(readImgTxtChannel(path("three.txt").c_str(), &s, 0), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Error: readTxt32f: image size not match " + path("three.txt") + " 2 1 3\n");
}

TEST_F(DebugText, FloatReaderTakesTheOverlapOfFileAndImage) {
  put("wide.txt", "4 3 1\n1 2 3 4 \n5 6 7 8 \n9 10 11 12 \n");
  GIMG<float> small(2, 2);
  // The shift shows that reading starts at the image's own first sample and resets the region,
  // instead of filling the shifted part.
  small.shiftRoi(1, 1);
  ASSERT_EQ(readImgTxt(path("wide.txt").c_str(), &small), 1);
  EXPECT_EQ(small.roiWidth, 2);  // region reset
  EXPECT_EQ(small.row(0)[0], 1.0f);
  EXPECT_EQ(small.row(0)[1], 2.0f);
  EXPECT_EQ(small.row(1)[0], 5.0f);
  EXPECT_EQ(small.row(1)[1], 6.0f);

  GIMG<float> large(3, 4);
  prim::Size sz{3, 4};
  for (int y = 0; y < sz.height; ++y)
    for (int x = 0; x < sz.width; ++x) large.row(y)[x] = -1.0f;
  // The header says three channels, yet the reader takes the first numbers of each line as they
  // stand: 1 and 2, not 1 and 4. Samples beyond the common 2 x 2 part keep their -1.
  put("narrow.txt", "2 2 3\n1 2 3 4 5 6 \n7 8 9 10 11 12 \n");
  ASSERT_EQ(readImgTxt(path("narrow.txt").c_str(), &large), 1);
  EXPECT_EQ(large.row(0)[1], 2.0f);
  EXPECT_EQ(large.row(1)[0], 7.0f);
  EXPECT_EQ(large.row(0)[2], -1.0f);
  EXPECT_EQ(large.row(2)[0], -1.0f);
}

TEST_F(DebugText, UnopenableFilesAreReported) {
  // The parent folders do not exist, so opening for writing fails as well instead of creating the
  // file.
  const std::string missing = path("no/such/dir/x.txt");
  GIMG<float> f(2, 2);
  testing::internal::CaptureStdout();
  EXPECT_EQ(readImgTxt(missing.c_str(), &f), 0);
  EXPECT_EQ(writeImgTxt(missing.c_str(), &f), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Cannot open file for read: " + missing + "\nCannot open file for write: " + missing + "\n");
}

TEST_F(DebugText, DebugLogAppendsToTheTemporaryFolder) {
  const char* old = getenv("TMPDIR");
  // The value is copied before setenv, which may invalidate the string getenv returned. Afterwards
  // old serves just to tell an unset variable from an empty one. The checks in between are EXPECT,
  // so a failing one still reaches the restore.
  const std::string saved = old ? old : "";
  setenv("TMPDIR", dir_.c_str(), 1);
  EXPECT_EQ(appendDebugLog("first"), 1);
  EXPECT_EQ(appendDebugLog("second"), 1);
  EXPECT_EQ(slurp(path("dbg.log")), "first\nsecond\n");
  fs::create_directories(dir_ / "sub" / "dbg.log");  // a folder where the log should be
  setenv("TMPDIR", (dir_ / "sub").c_str(), 1);
  EXPECT_EQ(appendDebugLog("lost"), 0);
  if (old)
    setenv("TMPDIR", saved.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

TEST(SmallMatrix, HoldsRowsTimesColumnsElements) {
  fmatrix f(3, 4);
  ASSERT_NE(f.data, nullptr);
  EXPECT_EQ(f.rows, 3);
  EXPECT_EQ(f.cols, 4);
  // Index 11 is the last of the 3 * 4 elements, so the write needs the full allocation.
  f.data[11] = 1.5f;
  imatrix i(2, 2);
  ASSERT_NE(i.data, nullptr);
  i.data[3] = -7;
  // A negative dimension leaves data null, so callers can test for it.
  EXPECT_EQ(imatrix(-1, 5).data, nullptr);
}

}  // namespace
