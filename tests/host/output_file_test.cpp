// What the command-line host hands to the filter and writes out: the limits that apply to
// the image as it is filtered, what the output file keeps of the input, the options of
// the output's format and the standard streams (with the fake application).
#include "command_output.h"
#include "filter_run_env.h"
#include "hostile_images.h"

#include <tiffio.h>

#include <fstream>
#include <iterator>
#include <string>

#include "vlimageio.h"

namespace {

using Output = vltest::CommandOutput;

// The host with both output streams captured; env: "NAME=value ..." for its environment.
Output runHost(const std::string& args, const std::string& env = std::string()) {
  // The command is pasted together without quotes and leans on the shell for its splitting and for
  // 2>&1, so a value in env or a path in args must hold no spaces. With env empty, the env program
  // simply runs the host. Messages of both streams land in one text, which is why the tests search
  // it for a phrase. 120 is the same limit that keeps a stuck host from hanging the suite.
  return vltest::runCommand("env " + env + " " + std::string(VL_TEST_HOST) + " " + args + " 2>&1", 120);
}

// access follows symbolic links, so a link whose target is gone counts as absent.
bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Binary mode and the iterators keep NUL bytes, which a TIFF has in its first few bytes. A file
// that cannot be opened gives an empty string rather than an error.
std::string readFile(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A 4 x 2 8-bit PNG of a colour type (0 grey, 2 RGB, 4 grey and alpha, 6 RGB and alpha),
// every sample 100 and alpha 200, in a stored deflate block.
std::string tinyPng(int colourType) {
  using namespace hostile;
  // Only these four colour types are told apart; another value would fall through to one channel,
  // and the header would no longer agree with the rows.
  const int channels = colourType == 6 ? 4 : colourType == 2 ? 3 : colourType == 4 ? 2 : 1;
  std::string raw;
  for (int y = 0; y < 2; ++y) {
    // PNG puts a filter byte before each row; 0 means the samples follow unchanged. An RGB image
    // is therefore 2 x (1 + 4 x 3) = 26 bytes before it is packed.
    raw += '\0';
    // Bit 4 of the colour type marks alpha, which is the last channel of a pixel: type 6 repeats
    // 100, 100, 100, 200 and type 4 repeats 100, 200.
    for (int x = 0; x < 4; ++x)
      for (int c = 0; c < channels; ++c) raw += char((colourType & 4) && c == channels - 1 ? 200 : 100);
  }
  // The Adler-32 sum that closes a zlib stream. It covers the unpacked bytes, filter bytes
  // included, and has to start from a = 1 and b = 0.
  uint32_t a = 1, b = 0;
  for (const unsigned char v : raw) {
    a = (a + v) % 65521;
    b = (b + a) % 65521;
  }
  // A stored block counts its length in 16 bits. The largest image here, RGB and alpha, needs 2 x
  // 17 = 34 bytes, so one block is enough.
  const uint16_t len = uint16_t(raw.size());
  // The length goes in low byte first, followed by its complement, which a decoder checks: for 26
  // bytes that is 1A 00, then E5 FF.
  std::string zlib{char(0x78), char(0x01), char(0x01), char(len & 0xFF), char(len >> 8), char(~len & 0xFF),
                   char((~len >> 8) & 0xFF)};
  // Unlike the block length, the checksum is stored high byte first, with b in the upper half.
  zlib += raw + bigEndian32((b << 16) | a);
  const std::string ihdr = bigEndian32(4) + bigEndian32(2) + std::string{8, char(colourType), 0, 0, 0};
  return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) + pngChunk("IDAT", zlib) + pngChunk("IEND", "");
}

// The result stays 0 when the file cannot be opened or the tag cannot be read. None of the
// compressions the tests expect has that value, so a missing file fails the comparison.
uint16_t tiffCompression(const std::string& path) {
  TIFF* t = TIFFOpen(path.c_str(), "r");
  uint16_t c = 0;
  if (t) TIFFGetField(t, TIFFTAG_COMPRESSION, &c);
  if (t) TIFFClose(t);
  return c;
}

using OutputFile = FilterRunTest;

// The pixel limit and the memory check apply to the image handed to the filter, after
// --enlarge; a refusal comes before the editor starts.
TEST_F(OutputFile, EnlargedImageIsHeldToTheLimits) {
  const std::string in = m_root + "/in.png", out = m_root + "/out.png";
  std::string error;
  ASSERT_TRUE(saveDocument(in, gradient(6, 4, 8), &error));
  // The gradient is 6 x 4. Enlarged 4 times it has 24 x 16 = 384 pixels and breaks the limit of
  // 300; 3 times gives 18 x 12 = 216 and passes.
  const struct {
    const char* what;
    std::string env, args;
    int status;
    std::string says;
  } cases[] = {
      {"enlarged beyond the pixel limit", "VL_IMAGE_MAX_PIXELS=300", "--enlarge 4",
       2, in + ": enlarged 4 times it is 24 x 16, 384 pixels, more than the limit of 300 (VL_IMAGE_MAX_PIXELS)\n"},
      {"enlarged within it", "VL_IMAGE_MAX_PIXELS=300", "--enlarge 3", 0, out + ": 18 x 12, 8-bit PNG"},
      {"a fraction", "", "--enlarge 1.5", 0, out + ": 9 x 6, 8-bit PNG"},
      {"zero", "", "--enlarge 0", 2, "--enlarge needs a factor greater than 0 and at most 64\n"},
      {"above 64", "", "--enlarge 65", 2, "--enlarge needs a factor greater than 0 and at most 64\n"},
  };
  for (const auto& c : cases) {
    // The cases share one output path and one report, so both are removed first; otherwise a
    // refused case would find what an earlier successful one left.
    SCOPED_TRACE(c.what);
    ::unlink(out.c_str());
    ::unlink(reportPath().c_str());
    const Output o = runHost("--set CIT_=2 " + c.args + " " + in + " " + out, c.env);
    EXPECT_EQ(o.status, c.status) << o.text;
    EXPECT_NE(o.text.find(c.says), std::string::npos) << o.text;
    EXPECT_EQ(exists(out), c.status == 0);
    EXPECT_EQ(report().empty(), c.status != 0) << "the editor starts only for an image within the limits";
  }
}

// The input's resolution reaches the output in every format.
TEST_F(OutputFile, ResolutionIsKeptInEveryFormat) {
  const std::string in = m_root + "/in.jpg";
  HostDocument doc = gradient(6, 4, 8);
  doc.resolutionUnit = VL_RESOLUTION_INCH;
  // The two resolutions differ so that an exchange of the axes would show.
  doc.xResolution = 300;
  doc.yResolution = 150;
  std::string error;
  ASSERT_TRUE(saveDocument(in, doc, &error)) << error;
  for (const char* name : {"out.jpg", "out.png", "out.tif"}) {
    SCOPED_TRACE(name);
    const std::string out = m_root + "/" + name;
    const Output o = runHost("--set CIT_=2 " + in + " " + out);
    ASSERT_EQ(o.status, 0) << o.text;
    HostDocument back;
    ASSERT_TRUE(loadDocument(out, &back, &error)) << error;
    // A PNG holds whole pixels a metre: 300 an inch is 11811 a metre, 118.11 a
    // centimetre; 150 an inch 5906 a metre, 150.01 an inch.
    const double perInch = back.resolutionUnit == VL_RESOLUTION_CENTIMETRE ? 2.54 : 1;
    EXPECT_NE(back.resolutionUnit, VL_RESOLUTION_NONE);
    // The tolerance has to admit the rounding of a PNG: 5906 a metre is 150.0124 an inch, 0.0124
    // away from what was asked.
    EXPECT_NEAR(back.xResolution * perInch, 300, 0.02);
    EXPECT_NEAR(back.yResolution * perInch, 150, 0.02);
  }
}

// The filter works on RGB: an alpha channel is dropped and said so; a grey input comes
// back grey when the result is grey, else as RGB with a line that says so.
TEST_F(OutputFile, AlphaAndGreyAreSaidAndGreyStaysGrey) {
  const struct {
    const char* what;
    int colourType;
    const char* mode;
    const char* out;
    int channels;  // of the output
    bool alphaLine, greyLine;
  } cases[] = {
      {"RGB", 2, "done", "out.png", 3, false, false},
      {"RGB and alpha", 6, "done", "out.png", 3, true, false},
      {"grey", 0, "done", "out.png", 1, false, false},
      {"grey to JPEG", 0, "done", "out.jpg", 1, false, false},
      {"grey to TIFF", 0, "done", "out.tif", 1, false, false},
      {"grey and alpha", 4, "done", "out.png", 1, true, false},
      {"grey with a coloured result", 0, "tint", "out.tif", 3, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = m_root + "/in.png", out = m_root + "/" + c.out;
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the host opens the file.
    std::ofstream(in, std::ios::binary) << tinyPng(c.colourType);
    // The mode travels through the environment: the host inherits it from the test, and the fake
    // application from the host.
    setenv("VL_FAKE_APP_MODE", c.mode, 1);
    const Output o = runHost("--set CIT_=2 " + in + " " + out);
    ASSERT_EQ(o.status, 0) << o.text;
    EXPECT_EQ(o.text.find("in.png has an alpha channel; the filter works on RGB, so " + out + " is written without it\n") !=
                  std::string::npos,
              c.alphaLine)
        << o.text;
    EXPECT_EQ(o.text.find("in.png is grey; the filter works on RGB and its result has colour, so " + out +
                          " is written as RGB\n") != std::string::npos,
              c.greyLine)
        << o.text;
    EXPECT_EQ(o.text.find("-bit grey ") != std::string::npos, c.channels == 1) << o.text;
    ImageFileRecord rec{};
    ImageMetadata meta{};
    ASSERT_EQ(vlImageLoadWithMetadata(out.c_str(), &rec, &meta, 0), VL_IMAGEIO_OK);
    EXPECT_EQ(meta.fileChannels, c.channels);
    // The fake application inverts, so 100 becomes 155, and tint flips the lowest bit to give 154.
    // It also shows that alpha is dropped and not multiplied in: 100 weighted by 200/255 would be
    // 78 and come out as 177.
    EXPECT_EQ(rec.pixels8[0], std::string(c.mode) == "tint" ? (255 - 100) ^ 1 : 255 - 100);
    vlImageRelease(&rec);
    vlImageReleaseMetadata(&meta);
  }
}

// --quality and --compression, their defaults (a JPEG's own quality and subsampling) and
// their refusals before any work.
TEST_F(OutputFile, QualityAndCompressionOptions) {
  const std::string jpg = m_root + "/in.jpg", png = m_root + "/in.png";
  std::string error;
  // Quality 60 and 4:2:0 both differ from the 95 and 4:4:4 that a PNG input gets, so values
  // carried over from the JPEG cannot be mistaken for the defaults.
  ImageSaveOptions made{};
  made.jpegQuality = 60;
  made.jpegSubsampling = VL_JPEG_420;
  ASSERT_TRUE(saveDocument(jpg, gradient(16, 16, 8), &error, &made)) << error;
  ASSERT_TRUE(saveDocument(png, gradient(16, 16, 8), &error)) << error;
  // --quality replaces the quality alone: a 4:2:0 input stays 4:2:0 at 80. The value may follow a
  // space or an equals sign.
  const struct {
    std::string args;
    int quality, subsampling;
  } jpegs[] = {
      {jpg, 60, VL_JPEG_420},
      {"--quality 80 " + jpg, 80, VL_JPEG_420},
      {"--quality=30 " + png, 30, VL_JPEG_444},
      {png, 95, VL_JPEG_444},
  };
  const std::string out = m_root + "/out.jpg";
  for (const auto& c : jpegs) {
    SCOPED_TRACE(c.args);
    const Output o = runHost("--set CIT_=2 " + c.args + " " + out);
    ASSERT_EQ(o.status, 0) << o.text;
    ImageFileRecord rec{};
    ImageMetadata meta{};
    ASSERT_EQ(vlImageLoadWithMetadata(out.c_str(), &rec, &meta, 0), VL_IMAGEIO_OK);
    EXPECT_EQ(meta.jpegQuality, c.quality);
    EXPECT_EQ(meta.jpegSubsampling, c.subsampling);
    vlImageRelease(&rec);
    vlImageReleaseMetadata(&meta);
  }
  const std::string tif = m_root + "/out.tif";
  // The first pair spells out its type because the braced ones after it take theirs from it. With
  // no option a TIFF is written with deflate.
  for (const auto& [args, tag] : {std::pair<std::string, int>{"", COMPRESSION_ADOBE_DEFLATE},
                                  {"--compression lzw", COMPRESSION_LZW}, {"--compression=none", COMPRESSION_NONE},
                                  {"--compression deflate", COMPRESSION_ADOBE_DEFLATE}}) {
    SCOPED_TRACE(args);
    const Output o = runHost("--set CIT_=2 " + args + " " + png + " " + tif);
    ASSERT_EQ(o.status, 0) << o.text;
    EXPECT_EQ(tiffCompression(tif), tag);
  }
  const struct {
    std::string args, says;
  } refused[] = {
      {"--quality 0 " + png + " " + out, "--quality needs a whole number from 1 to 100"},
      {"--quality 101 " + png + " " + out, "--quality needs a whole number from 1 to 100"},
      {"--quality 9.5 " + png + " " + out, "--quality needs a whole number from 1 to 100"},
      {"--quality 80 " + png + " " + m_root + "/o.png", "--quality applies to JPEG output only"},
      {"--compression zip " + png + " " + tif, "--compression needs none, deflate or lzw"},
      {"--compression lzw " + png + " " + out, "--compression applies to TIFF output only"},
      {"--format png " + png + " " + m_root + "/o.png", "--format is for an OUTPUT of -"},
      {"--format gif " + png + " -", "--format needs png, jpeg or tiff"},
      {"--quiet=1 " + png + " " + out, "--quiet takes no value"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.args);
    ::unlink(reportPath().c_str());
    // Each case brings its own input and output, since some refusals depend on the output's
    // extension or on it being -.
    const Output o = runHost("--set CIT_=2 " + c.args);
    EXPECT_EQ(o.status, 2) << o.text;
    EXPECT_NE(o.text.find(c.says), std::string::npos) << o.text;
    EXPECT_TRUE(report().empty()) << "the editor was started";
  }
}

// - reads standard input and writes standard output, which then carries the image
// alone (the closing line goes to standard error); -- ends the options.
TEST_F(OutputFile, StandardStreams) {
  // The file named -in.png looks like an option only when given without its folder, so the cases
  // that use it change to m_root first.
  const std::string png = m_root + "/in.png", tif = m_root + "/in.tif", dash = m_root + "/-in.png";
  const std::string out = m_root + "/out.bin", err = m_root + "/err.txt";
  std::string error;
  ASSERT_TRUE(saveDocument(png, gradient(6, 4, 8), &error)) << error;
  ASSERT_TRUE(saveDocument(tif, gradient(6, 4, 16), &error)) << error;
  ASSERT_TRUE(saveDocument(dash, gradient(6, 4, 8), &error)) << error;
  const std::string host = VL_TEST_HOST;
  // Whole shell commands, as each case needs its own redirections. Without --format, standard
  // output takes the input's format: PNG for the PNG, TIFF for the TIFF.
  const struct {
    std::string command;
    int status;
    const char* head;  // the output's first bytes
    std::string says;  // on standard error
  } cases[] = {
      {host + " --set CIT_=2 - - < " + png + " > " + out, 0, "\x89PNG",
       "sorbelhost: standard output: 6 x 4, 8-bit PNG; read "},
      {host + " --set CIT_=2 --format=jpeg - - < " + png + " > " + out, 0, "\xFF\xD8\xFF", "8-bit JPEG"},
      {host + " --set CIT_=2 - - < " + tif + " > " + out, 0, "II*", "standard output: 6 x 4, 16-bit TIFF"},
      {host + " --set CIT_=2 - " + out + ".tif < " + tif + " && mv " + out + ".tif " + out, 0, "II*",
       out + ".tif: 6 x 4, 16-bit TIFF"},
      {"cd " + m_root + " && " + host + " --set=CIT_=2 -- -in.png - > " + out, 0, "\x89PNG", "8-bit PNG"},
      {host + " --set CIT_=2 - - < /dev/null > " + out, 2, "",
       "sorbelhost: cannot read standard input: not a PNG, JPEG or TIFF image\n"},
      {"cd " + m_root + " && " + host + " --set CIT_=2 -in.png - > " + out, 2, "", "unknown option -in.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    ::unlink(out.c_str());
    // The inner shell gathers the errors of the complete command, including a cd or mv, into one
    // file. The command sits in single quotes and so must contain none itself.
    const Output o = vltest::runCommand("sh -c '" + c.command + "' 2> " + err, 120);
    const std::string says = readFile(err), written = readFile(out);
    EXPECT_EQ(o.status, c.status) << says;
    EXPECT_NE(says.find(c.says), std::string::npos) << says;
    // Searching backwards from position 0 can match only at the very start, so a message printed
    // ahead of the image fails here.
    EXPECT_EQ(written.rfind(c.head, 0), 0u) << "standard output carries the image alone";
    if (c.status != 0) continue;
    // The neutral extension serves all the formats, because the loader recognises an image by its
    // content.
    const std::string copy = m_root + "/copy.img";
    std::ofstream(copy, std::ios::binary) << written;
    HostDocument back;
    ASSERT_TRUE(loadDocument(copy, &back, &error)) << error;
    EXPECT_EQ(back.width, 6);
    EXPECT_EQ(back.height, 4);
  }
}

}  // namespace
