/*
 * Tests the binding to the engine library and the callbacks the engine is given. The tests with an
 * EngineScope work through the global binding it sets up, while the others load a library
 * themselves or need just the application object. They cover failed loading, buffer tracing, the
 * monitor profile, nested calls and the 16-bit display conversion.
 */
#include <gtest/gtest.h>

#include <QSettings>

#include <dlfcn.h>

#include <fstream>
#include <memory>

#include "app_test_env.h"

namespace {

using apptest::EngineScope;
namespace fs = std::filesystem;

TEST(EngineBridge, BindingFailuresRaiseTheirTexts) {
  apptest::app();
  struct {
    const char* library;
    const char* text;
  } cases[] = {{"/nonexistent/libvlisorbel30.so", "cannot load image processing engine"},
               {VL_IMAGEIO_LIB_PATH, "Failed to get vlSorbelRGB2 function!"},
               {VL_FAKE_ENGINE_NODISPLAY_LIB, "Failed to get PSImage2QImage function!"}};
  // The order of lookups shows in the texts: the second library loads but lacks the effect, the
  // third has the effect but not the display function.
  for (const auto& c : cases) {
    ::setenv("VL_ENGINE_LIB", c.library, 1);
    try {
      VlImProc binding;
      ADD_FAILURE() << c.library << " bound";
    } catch (const char* text) {
      EXPECT_STREQ(text, c.text);
    }
  }
}

TEST(EngineBridge, FreeingNullOnlyTraces) {
  EngineScope engine;
  memFreeProc(nullptr, nullptr);
  void* p = memAllocProc(100);
  ASSERT_NE(p, nullptr);
  memFreeProc(p, nullptr);
  const QByteArray trace = gVlTrace_p->contents();
  // One trace line comes from the null pointer and one from the real buffer.
  EXPECT_EQ(trace.count("VQ-memFreeProc, free buffer_p - "), 2);
  EXPECT_EQ(memAllocProc(0), nullptr);
}

TEST(EngineBridge, MonitorProfileComesFromTheSettingAndIsReused) {
  apptest::app();
  const fs::path dir = apptest::makeTempDir("icc");
  // Starting from a non-null value proves that the call itself resets the pointer when no profile
  // is set.
  void* profile = reinterpret_cast<void*>(1);
  QSettings().remove("MONITOR_ICC_PROFILE");
  EXPECT_EQ(vlGetMonitorIccProfile(&profile, 10, 10), 0);
  EXPECT_EQ(profile, nullptr);
  std::ofstream(dir / "monitor.icc") << std::string(200, 'p');
  QSettings().setValue("MONITOR_ICC_PROFILE", QString::fromStdString((dir / "monitor.icc").string()));
  EXPECT_EQ(vlGetMonitorIccProfile(&profile, -5000, -5000), 200);
  void* again = nullptr;
  EXPECT_EQ(vlGetMonitorIccProfile(&again, 0, 0), 200);
  // The same pointer shows that an unchanged setting reuses the loaded profile, whatever the
  // window position.
  EXPECT_EQ(again, profile);
  QSettings().setValue("MONITOR_ICC_PROFILE", QString::fromStdString((dir / "none.icc").string()));
  EXPECT_EQ(vlGetMonitorIccProfile(&profile, 0, 0), 0);
  EXPECT_EQ(profile, nullptr);
  QSettings().remove("MONITOR_ICC_PROFILE");
  fs::remove_all(dir);
}

// Starts at the value of a finished render, so the busy code can only come from the nested call.
int reenterResult = 1;
int reenteringProgress(int, int, void*) {
  static unsigned char pixel[64];
  // A valid one-pixel image without callbacks: if the nested call did get through, it would not
  // recurse.
  EngineImageDesc d = {1, pixel, 16, pixel + 32, 16, 1, 1, 1, nullptr, nullptr, nullptr, nullptr};
  reenterResult = gVlLib_p->sorbel(d, sorbelArgsFromParams(kDefaultParams));
  return 1;
}

TEST(EngineBridge, TheEffectIsNeverEnteredTwice) {
  EngineScope engine;
  unsigned char src[48] = {}, dst[48] = {};
  EngineImageDesc d = {1, src, 16, dst, 16, 4, 3, 1, memAllocProc, memFreeProc, reenteringProgress, nullptr};
  EXPECT_EQ(gVlLib_p->sorbel(d, sorbelArgsFromParams(kDefaultParams)), 1);
  EXPECT_EQ(reenterResult, VlImProc::kEngineBusy);
  // The source is all zero and its inverse is 255, so the outer render still finished after the
  // nested call was refused.
  EXPECT_EQ(dst[0], 255);
  EXPECT_FALSE(gVlLib_p->inEffect());
}

// The display rule of the engine's conversion, which the previews go through.
TEST(EngineBridge, SixteenBitDisplayRuleOfTheEnginesConversion) {
  void* lib = ::dlopen(VL_REAL_ENGINE_LIB, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr);
  auto convert = reinterpret_cast<IccToDisplayFn>(::dlsym(lib, "PSImageICC2QImage"));
  if (!convert) {
    ::dlclose(lib);
    GTEST_SKIP() << "the engine does not export PSImageICC2QImage yet";
  }
  const uint16_t samples[16] = {32768, 32640, 32639, 0, 128, 256};
  VLPSImage image = {3, reinterpret_cast<uint8_t*>(const_cast<uint16_t*>(samples)), 32, 2, 1, 1};
  IccProfilePair none = {nullptr, 0, nullptr, 0};
  unsigned char out[8] = {};
  EXPECT_EQ(convert(&none, &image, out, 8, 2, 1, 1.0f), 1);
  // Each sample is divided by 128, cut to a whole number and capped at 255: 32639 gives 254, 32640
  // and 32768 give 255. The bytes are stored blue first with an opaque alpha.
  const unsigned char expected[8] = {254, 255, 255, 255, 2, 1, 0, 255};
  EXPECT_EQ(std::memcmp(out, expected, 8), 0);
  ::dlclose(lib);
}

}  // namespace
