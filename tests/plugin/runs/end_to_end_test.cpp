// The whole road: stand-in host, plug-in, editing application (silent, scripted) and
// engine. The pixels handed back must be byte for byte a direct render of the same
// rectangle with the same parameters. Skipped, saying what is missing, until the
// application and the engine's effect are built.
#include "filter_run_env.h"

#include <cstdlib>
#include <dlfcn.h>
#include <vector>

#include "vlimageio.h"

#ifdef VL_HAVE_APP_ARGS
#include "engine_args.h"
#include "vlisorbel30.h"
#endif

namespace {

class EndToEnd : public FilterRunTest, public ::testing::WithParamInterface<int> {
protected:
  void SetUp() override {
    FilterRunTest::SetUp();
    if (access(VL_TEST_REAL_APP, X_OK) != 0)
      GTEST_SKIP() << "the editing application varnelsorbel3 is not built yet (" << VL_TEST_REAL_APP << ")";
    m_engine = dlopen(VL_TEST_ENGINE, RTLD_NOW | RTLD_LOCAL);
    if (!m_engine || !dlsym(m_engine, "vlSorbelRGB2"))
      GTEST_SKIP() << "the engine " << VL_TEST_ENGINE << " does not export vlSorbelRGB2 yet";
#ifndef VL_HAVE_APP_ARGS
    GTEST_SKIP() << "the application's library (vlapp) is not built yet";
#endif
    const char* dir = std::getenv("VL_PHOTO_DIR");
    const std::string photo = std::string(dir ? dir : std::string(std::getenv("HOME")) + "/.cache/vlisorbel/photos") +
                              "/chelsea.png";
    std::string error;
    if (!loadDocument(photo, &m_photo, &error)) FAIL() << "no test photograph: " << error;
    setenv("VL_APP_PATH", VL_TEST_REAL_APP, 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("XDG_CONFIG_HOME", m_root.c_str(), 1);
    setenv("XDG_DATA_HOME", m_root.c_str(), 1);
    setenv("XDG_CACHE_HOME", m_root.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", m_root.c_str(), 1);
  }
  void TearDown() override {
    for (const char* name : {"QT_QPA_PLATFORM", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) unsetenv(name);
    if (m_engine) dlclose(m_engine);
    FilterRunTest::TearDown();
  }

  void* m_engine = nullptr;
  HostDocument m_photo;
};

#ifdef VL_HAVE_APP_ARGS
// The rectangle of doc rendered directly by the engine with the application's arguments.
std::vector<uint8_t> directRender(void* engine, const HostDocument& doc, const PIRect32& r, const piParam& p) {
  const VlSorbelRGB2Fn render = reinterpret_cast<VlSorbelRGB2Fn>(dlsym(engine, "vlSorbelRGB2"));
  const int bpc = doc.depth / 8, w = r.right - r.left, h = r.bottom - r.top;
  const int64_t rowBytes = ipcRowBytes(w, bpc);
  std::vector<uint8_t> src(size_t(rowBytes * h)), dst;
  for (int y = 0; y < h; ++y)
    std::memcpy(&src[size_t(y * rowBytes)], doc.row(r.top + y) + int64_t(r.left) * 3 * bpc, size_t(w * 3 * bpc));
  dst = src;  // an effect with nothing to do leaves the destination as it is
  EngineImageDesc desc{};
  desc.pixelType = bpc == 1 ? 1 : 3;
  desc.src = src.data();
  desc.srcRowBytes = int32_t(rowBytes);
  desc.dst = dst.data();
  desc.dstRowBytes = int32_t(rowBytes);
  desc.width = w;
  desc.height = h;
  desc.scale = 1;
  desc.alloc = [](long size) { return std::malloc(size_t(size)); };
  desc.free = [](void* q, void*) { std::free(q); };
  const SorbelArgs a = sorbelArgsFromParams(p);
  const int rc = render(&desc, a.reservedInt, a.strength, a.thresholds, a.weights, a.accent, a.radius, a.edgeRadius,
                        a.sharpness, a.reservedFloat, a.texture, a.invBoost, a.textureSize);
  EXPECT_EQ(rc, 1);
  std::vector<uint8_t> out;
  for (int y = 0; y < h; ++y)
    out.insert(out.end(), dst.begin() + y * rowBytes, dst.begin() + y * rowBytes + w * 3 * bpc);
  return out;
}
#endif

[[maybe_unused]] std::vector<uint8_t> rectBytes(const HostDocument& doc, const PIRect32& r) {
  const int bpc = doc.depth / 8;
  std::vector<uint8_t> out;
  for (int y = r.top; y < r.bottom; ++y) {
    const uint8_t* row = doc.row(y) + int64_t(r.left) * 3 * bpc;
    out.insert(out.end(), row, row + int64_t(r.right - r.left) * 3 * bpc);
  }
  return out;
}

TEST_P(EndToEnd, ScriptedReplayMatchesADirectRenderAndReplaysTheSame) {
#ifdef VL_HAVE_APP_ARGS
  convertDepth(&m_photo, GetParam());
  const HostDocument original = m_photo;
  const PIRect32 rect{20, 30, 20 + 180, 30 + 250};
  const Descriptor action = {integerItem(key("CIT_"), 2), integerItem(key("CRD_"), 8), floatItem(key("CTH_"), 0.6),
                             floatItem(key("ESP_"), 1.2), floatItem(key("ERD_"), 1.5), integerItem(key("ELA_"), 2),
                             floatItem(key("TKT_"), 0.3), floatItem(key("TBT_"), 1.5), floatItem(key("TRN_"), 2)};
  HostRunOptions o = play(action);
  o.rect = rect;
  HostDocument doc = original;
  const HostRunResult r = host->run(doc, o);
  ASSERT_EQ(r.result, 0);
  ASSERT_TRUE(r.filtered);
  EXPECT_TRUE(host->alerts.empty());

  // The application renders with the parameters it hands back.
  const std::vector<uint8_t> direct = directRender(m_engine, original, rect, keptParams());
  EXPECT_TRUE(rectBytes(doc, rect) == direct);
  EXPECT_FALSE(rectBytes(doc, rect) == rectBytes(original, rect));  // the effect did something
  EXPECT_TRUE(rectBytes(doc, PIRect32{0, 0, rect.top, doc.width}) ==
              rectBytes(original, PIRect32{0, 0, rect.top, doc.width}));

  // Replaying what Finish recorded on a fresh host gives the same pixels.
  ASSERT_TRUE(r.recorded);
  host = std::make_unique<PluginHost>();
  std::string error;
  ASSERT_TRUE(host->load(VL_TEST_PLUGIN, &error));
  HostDocument again = original;
  HostRunOptions replay = play(r.recordedAction);
  replay.rect = rect;
  ASSERT_EQ(host->run(again, replay).result, 0);
  EXPECT_TRUE(again.pixels == doc.pixels);

  EXPECT_EQ(segmentFiles(), 0);
  // The editor goes on ending after Start; it is reaped when the plug-in is unloaded.
  host.reset();
  EXPECT_TRUE(noChildLeft());
#endif
}

// A 16-bit file whose samples are not on the host's 0..32768 grid, through the whole
// road at strength 0 (the effect has nothing to do): the written file is the file read.
class EndToEndFiles : public EndToEnd {};

TEST_F(EndToEndFiles, SixteenBitFileComesBackBitIdenticalAtStrengthZero) {
  const int w = 96, h = 64;
  std::vector<uint16_t> file(size_t(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c)
        file[size_t((y * w + x) * 3 + c)] = uint16_t(m_photo.row(y)[(x * 3 + c) * (m_photo.depth / 8)] * 257 + (x + y + c) % 2);
  ImageFileRecord rec{};
  rec.pixels16 = reinterpret_cast<unsigned char*>(file.data());
  rec.rowBytes = w * 6;
  rec.width = w;
  rec.height = h;
  rec.bitsPerChannel = 16;
  const std::string in = m_root + "/in16.png", out = m_root + "/out16.png";
  ASSERT_EQ(vlImageSave(in.c_str(), &rec, VL_IMAGEIO_FILE_SAMPLES), VL_IMAGEIO_OK);

  HostDocument doc;
  std::string error;
  ASSERT_TRUE(loadDocument(in, &doc, &error)) << error;
  const HostRunResult r = host->run(doc, play({integerItem(key("CIT_"), 0)}));
  ASSERT_EQ(r.result, 0);
  ASSERT_TRUE(r.filtered);
  ASSERT_TRUE(saveDocument(out, doc, &error)) << error;
  ImageFileRecord back{};
  ASSERT_EQ(vlImageLoad(out.c_str(), &back, nullptr, VL_IMAGEIO_FILE_SAMPLES), VL_IMAGEIO_OK);
  int changed = 0;
  for (int y = 0; y < h; ++y)
    changed += std::memcmp(back.pixels16 + int64_t(y) * back.rowBytes, &file[size_t(y) * w * 3], size_t(w) * 6) != 0;
  EXPECT_EQ(changed, 0) << "rows changed";
  vlImageRelease(&back);
}

INSTANTIATE_TEST_SUITE_P(Depths, EndToEnd, ::testing::Values(8, 16));

}  // namespace
