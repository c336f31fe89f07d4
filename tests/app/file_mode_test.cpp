/*
 * Runs the program as a child process on an image file with a preset and checks its exit status,
 * its error output and the file left behind. ImageFile writes a known pattern into a temporary
 * directory and starts the child there, by default with a fake engine that inverts the picture, so
 * the saved pixels can be predicted. Renders that fail or are cancelled must leave the file byte
 * for byte as it was. The last test uses the real engine and compares the saved file with a direct
 * call of the effect.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <memory>
#include <string>
#include <vector>

#include "app_test_env.h"
#include "engine_args.h"
#include "exchange_preset.h"
#include "vlimageio.h"

namespace {

using apptest::ChildRun;
namespace fs = std::filesystem;

// A small image file written through the image module.
struct ImageFile {
  fs::path dir, path;
  int width, height, bits;
  std::vector<unsigned char> pixels;
  ImageFile(const char* name, int w, int h, int b) : dir(apptest::makeTempDir("file")), width(w), height(h), bits(b) {
    path = dir / name;
    ImageFileRecord rec{};
    rec.width = w;
    rec.height = h;
    rec.bitsPerChannel = b;
    // The second argument is the engine's image type, 3 for 16 bits and 1 for 8 bits. Rows are
    // stepped by rowBytes because they may be longer than their samples.
    rec.rowBytes = sampleRowBytes(w, b == 16 ? 3 : 1);
    pixels.assign(size_t(rec.rowBytes) * h, 0);
    for (int y = 0; y < h; ++y)
      for (int i = 0; i < w * 3; ++i) set(pixels.data(), rec.rowBytes, y, i, value(y, i));
    (b == 8 ? rec.pixels8 : rec.pixels16) = pixels.data();
    EXPECT_EQ(vlImageSave(path.c_str(), &rec, 0), 0);
  }
  ~ImageFile() { fs::remove_all(dir); }
  // A pattern that differs along rows and columns, so shifted or swapped samples show up. At y 22
  // and i 122 it gives 27356 for 16 bits, and for 8 bits 520 % 256 = 8. The 16-bit range ends at
  // 32768, not 65535.
  int value(int y, int i) const { return bits == 16 ? (y * 517 + i * 131) % 32769 : (y * 7 + i * 3) % 256; }
  int maxValue() const { return bits == 16 ? 32768 : 255; }
  void set(unsigned char* p, int rowBytes, int y, int i, int v) const {
    p += size_t(y) * rowBytes;
    if (bits == 16) {
      const uint16_t s = uint16_t(v);
      // Copying the bytes avoids a uint16_t access through a byte pointer that may not be aligned
      // for it.
      std::memcpy(p + 2 * i, &s, 2);
    } else {
      p[i] = uint8_t(v);
    }
  }
  std::string bytes() const { return apptest::readText(path); }
  ChildRun run(std::vector<std::string> args, std::map<std::string, std::string> env) const {
    // The map is taken by value, so the default engine can be filled in without touching the
    // caller's table, and an engine named by the test wins.
    if (!env.count("VL_ENGINE_LIB")) env["VL_ENGINE_LIB"] = VL_FAKE_ENGINE_LIB;
    return ChildRun(args, env, dir);
  }
};

int sampleOf(const ImageFileRecord& r, int y, int i) {
  const unsigned char* p = (r.bitsPerChannel == 8 ? r.pixels8 : r.pixels16) + size_t(y) * r.rowBytes;
  if (r.bitsPerChannel == 8) return p[i];
  uint16_t v;
  std::memcpy(&v, p + 2 * i, 2);
  return v;
}

// Values are in thousandths and are limited on the way to the engine: ELA 4800 is 4.8 and arrives
// as accent 5, CTH 1500 becomes a threshold of 0.15, CRD 500 is raised to a radius of 0.8, and TBT
// 250 gives an inverse boost of 4.
const char* kPreset =
    "<VarnelSorbel3 Version=\"3.1\"><Parameters PARAM_GROUP=\"Edges\" ELA=\"4800\" ERD=\"2000\"/>"
    "<Parameters PARAM_GROUP=\"Smooth\" CIT=\"2000\" CTH=\"1500\" CRD=\"500\" TBT=\"250\"/></VarnelSorbel3>";

// The parameter is the number of bits per channel.
class FileModeTest : public ::testing::TestWithParam<int> {};

TEST_P(FileModeTest, HeadlessRunRendersWithThePresetAndSaves) {
  ImageFile img("photo.png", 41, 23, GetParam());
  const fs::path log = img.dir / "engine.log";
  ChildRun run = img.run({"x", img.path.string(), kPreset}, {{"VL_FAKE_ENGINE_LOG", log.string()}});
  ASSERT_EQ(run.wait(), 0) << run.err();
  const auto call = apptest::lastEngineCall(log);
  EXPECT_EQ(call.at("strength"), "2");
  EXPECT_EQ(call.at("thr"), "0.150000006,0.150000006,0.150000006");
  EXPECT_EQ(call.at("radius"), "0.800000012");
  EXPECT_EQ(call.at("accent"), "5");
  EXPECT_EQ(call.at("invBoost"), "4");
  EXPECT_EQ(call.at("edgeRadius"), "2");
  EXPECT_EQ(call.at("type"), GetParam() == 16 ? "3" : "1");
  ImageFileRecord back{};
  ASSERT_EQ(vlImageLoad(img.path.c_str(), &back, nullptr, 0), 0);
  EXPECT_EQ(back.bitsPerChannel, GetParam());
  // The child saves over its input, so the check compares the reloaded file with the computed
  // pattern: an 8-bit sample of 8 must come back as 247.
  bool inverted = true;
  for (int y = 0; y < img.height; ++y)
    for (int i = 0; i < img.width * 3; ++i) inverted &= sampleOf(back, y, i) == img.maxValue() - img.value(y, i);
  EXPECT_TRUE(inverted);
  vlImageRelease(&back);
}

INSTANTIATE_TEST_SUITE_P(Depths, FileModeTest, ::testing::Values(8, 16),
                         [](const ::testing::TestParamInfo<int>& i) { return "Bits" + std::to_string(i.param); });

TEST(FileMode, CancelledOrFailedRendersSaveNothingAndExitNonZero) {
  struct {
    const char* behaviour;
    const char* report;
  } cases[] = {{"cancel", nullptr}, {"fail", "Proc Engine Error - Error Code: 997"}};
  for (const auto& c : cases) {
    // A fresh image for each case keeps one run from affecting the next.
    ImageFile img("a.png", 20, 10, 8);
    const std::string before = img.bytes();
    ChildRun run = img.run({"x", img.path.string(), kPreset}, {{"VL_FAKE_ENGINE", c.behaviour}});
    EXPECT_EQ(run.wait(), -1) << c.behaviour << run.err();
    EXPECT_EQ(img.bytes(), before) << c.behaviour;
    // A cancelled render has no text to look for, so its case holds a null pointer.
    if (c.report) {
      EXPECT_NE(run.err().find(c.report), std::string::npos) << run.err();
    }
  }
}

TEST(FileMode, StartUpFailuresTable) {
  // An engine that cannot be bound ends with -2; a missing or unreadable image and a failing image
  // module end with -1. The libraries given in the wrong role do load, but lack the functions
  // looked up in them.
  struct {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    int status;
    const char* stderrText;
  } cases[] = {
      {{"x", "IMG", kPreset}, {{"VL_ENGINE_LIB", "/nonexistent/libvlisorbel30.so"}}, -2, "Error Code: 2000"},
      {{"x", "IMG", kPreset}, {{"VL_ENGINE_LIB", VL_FAKE_ENGINE_NODISPLAY_LIB}}, -2,
       "Failed to get PSImage2QImage function!"},
      {{"x", "IMG", kPreset}, {{"VL_ENGINE_LIB", VL_IMAGEIO_LIB_PATH}}, -2, "Failed to get vlSorbelRGB2 function!"},
      {{"x"}, {}, -1, "Error Code: 2003"},
      {{"x", "MISSING", kPreset}, {}, -1, "Cannot Load Image - Error Code: 2003"},
      {{"x", "MISSING", kPreset}, {}, -1, "the file cannot be opened: No such file or directory"},
      {{"x", "IMG", kPreset}, {{"VL_IMAGEIO_LIB", "/nonexistent/libvlImageIO.so"}}, -1, "Error Code: 2002"},
      {{"x", "IMG", kPreset}, {{"VL_IMAGEIO_LIB", VL_FAKE_ENGINE_LIB}}, -1, "Error Code: 2001"},
  };
  // The reference is not const because the placeholders IMG and MISSING are replaced in the table
  // by paths that exist only once the image has been made.
  for (auto& c : cases) {
    ImageFile img("b.png", 8, 8, 8);
    const std::string before = img.bytes();
    for (auto& a : c.args) {
      if (a == "IMG") a = img.path.string();
      if (a == "MISSING") a = (img.dir / "missing.png").string();
    }
    ChildRun run = img.run(c.args, c.env);
    EXPECT_EQ(run.wait(), c.status) << c.stderrText << "\n" << run.err();
    EXPECT_NE(run.err().find(c.stderrText), std::string::npos) << run.err();
    EXPECT_EQ(img.bytes(), before);
  }
}

// The real engine, once it has the effect: the saved pixels are exactly a direct render.
TEST(FileModeEndToEnd, SavedPixelsEqualADirectRenderOfTheRealEngine) {
  void* engine = ::dlopen(VL_REAL_ENGINE_LIB, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(engine, nullptr) << ::dlerror();
  auto sorbel = reinterpret_cast<VlSorbelRGB2Fn>(::dlsym(engine, "vlSorbelRGB2"));
  const bool display = ::dlsym(engine, "PSImageICC2QImage") != nullptr;
  if (!sorbel || !display) {
    ::dlclose(engine);
    GTEST_SKIP() << "the engine does not export vlSorbelRGB2 and PSImageICC2QImage yet";
  }
  const char* photoDir = std::getenv("VL_PHOTO_DIR");
  const fs::path photo = photoDir ? fs::path(photoDir) / "coffee.png"
                                  : fs::path(std::getenv("HOME") ? std::getenv("HOME") : "/root") /
                                        ".cache/vlisorbel/photos/coffee.png";
  ImageFile img("photo.png", 96, 64, 8);
  // Without the photo the generated 96 by 64 pattern stays in place, so the test still runs.
  if (fs::exists(photo)) fs::copy_file(photo, img.path, fs::copy_options::overwrite_existing);

  // The source has to be loaded before the child runs, since the child overwrites this same file.
  ImageFileRecord source{};
  ASSERT_EQ(vlImageLoad(img.path.c_str(), &source, nullptr, 0), 0);
  ChildRun run = img.run({"x", img.path.string(), kPreset}, {{"VL_ENGINE_LIB", VL_REAL_ENGINE_LIB}});
  ASSERT_EQ(run.wait(), 0) << run.err();

  // The preset goes through the same reader and conversion the other tests check, so the effect
  // receives the arguments the child is expected to use.
  piParam p = kDefaultParams;
  ExchangeGroups groups;
  readExchangePreset(QString::fromLatin1(kPreset), groups);
  applyExchangeGroups(groups, p);
  const SorbelArgs a = sorbelArgsFromParams(p);
  unsigned char* pixels = source.bitsPerChannel == 8 ? source.pixels8 : source.pixels16;
  // The output starts as a copy of the source only to get a buffer of the right size and row
  // length; the effect then writes the pixels.
  std::vector<unsigned char> expected(pixels, pixels + size_t(source.rowBytes) * source.height);
  EngineImageDesc desc = {source.bitsPerChannel == 8 ? 1 : 3, pixels, source.rowBytes, expected.data(),
                          source.rowBytes, source.width, source.height, 1, nullptr, nullptr, nullptr, nullptr};
  ASSERT_EQ(sorbel(&desc, a.reservedInt, a.strength, a.thresholds, a.weights, a.accent, a.radius, a.edgeRadius,
                   a.sharpness, a.reservedFloat, a.texture, a.invBoost, a.textureSize),
            1);
  ImageFileRecord saved{};
  ASSERT_EQ(vlImageLoad(img.path.c_str(), &saved, nullptr, 0), 0);
  ASSERT_EQ(saved.width, source.width);
  ASSERT_EQ(saved.height, source.height);
  // Only the samples of a row are compared, as the two row lengths may differ and padding carries
  // no picture.
  const size_t rowSamples = size_t(source.width) * 3 * (source.bitsPerChannel / 8);
  for (int y = 0; y < source.height; ++y)
    ASSERT_EQ(std::memcmp((saved.bitsPerChannel == 8 ? saved.pixels8 : saved.pixels16) + size_t(y) * saved.rowBytes, expected.data() + size_t(y) * source.rowBytes,
                          rowSamples),
              0)
        << "row " << y;
  vlImageRelease(&saved);
  vlImageRelease(&source);
  ::dlclose(engine);
}

}  // namespace
