#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QTimer>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "app_main.h"
#include "app_test_env.h"
#include "engine_failure.h"
#include "ipc/vlipc.h"
#include "raw_channel_pair.h"

#include <sys/resource.h>
#include <thread>

namespace {

using apptest::ChildRun;
using apptest::EngineScope;
namespace fs = std::filesystem;

// The plug-in's side of a run: the three segments filled as the protocol says.
struct Writer {
  fs::path dir;
  std::unique_ptr<CVLIPC<IPCParams2>> param;
  std::unique_ptr<CVLIPC<unsigned char>> rgb, icc;
  std::unique_ptr<CVLIPC<char>> preset;
  int width, height, bpc, rowBytes;

  Writer(int w, int h, int bytesPerChannel, int mode, piParam start = kDefaultParams)
      : dir(apptest::makeTempDir("ipc")), width(w), height(h), bpc(bytesPerChannel) {
    ::setenv("VL_IPC_DIR", dir.c_str(), 1);
    rowBytes = int(ipcRowBytes(w, bytesPerChannel == 2 ? 2 : 1));
    param = std::make_unique<CVLIPC<IPCParams2>>(IPCNameParam, 1);
    IPCParams2& r = *param->data;
    r.params = start;
    r.mode = uint8_t(mode);
    r.status = IPCStatusRunning;
    r.width = w;
    r.height = h;
    r.bytesPerChannel = bytesPerChannel;
    r.rowBytes = rowBytes;
    rgb = std::make_unique<CVLIPC<unsigned char>>(IPCNameRgb, ipcPixelCount(h, rowBytes));
    std::memset(rgb->data, 0xFF, size_t(h) * rowBytes);
    for (int y = 0; y < h; ++y)
      for (int i = 0; i < w * 3; ++i) setSample(y, i, value(y, i));
    icc = std::make_unique<CVLIPC<unsigned char>>(IPCNameSrcIcc, IPCIccEmptyCount);
  }
  ~Writer() {
    preset.reset();
    icc.reset();
    rgb.reset();
    param.reset();
    fs::remove_all(dir);
    ::unsetenv("VL_IPC_DIR");
  }
  void addPreset(const std::string& xml) {
    preset = std::make_unique<CVLIPC<char>>(IPCNameXchgPreset, xml.size() + 1);
    std::memcpy(preset->data, xml.c_str(), xml.size() + 1);
    param->data->presetFlag = 1;
  }
  // The same text written by a producer that is not ours: a bare 32-byte control block.
  void addRawPreset(const std::string& xml) {
    ASSERT_TRUE(writeRawChannelPair(dir.string(), IPCNameXchgPreset, xml.size() + 1, 1, xml.c_str(), xml.size() + 1));
    param->data->presetFlag = 1;
  }
  int value(int y, int i) const { return bpc == 2 ? (y * 300 + i * 11) % 32769 : (y * 3 + i * 5) % 256; }
  int maxValue() const { return bpc == 2 ? 32768 : 255; }
  int sample(int y, int i) const {
    const unsigned char* p = rgb->data + size_t(y) * rowBytes;
    if (bpc != 2) return p[i];
    uint16_t v;
    std::memcpy(&v, p + 2 * i, 2);
    return v;
  }
  void setSample(int y, int i, int v) {
    unsigned char* p = rgb->data + size_t(y) * rowBytes;
    if (bpc != 2) {
      p[i] = uint8_t(v);
    } else {
      const uint16_t s = uint16_t(v);
      std::memcpy(p + 2 * i, &s, 2);
    }
  }
  bool allInverted() const {
    for (int y = 0; y < height; ++y)
      for (int i = 0; i < width * 3; ++i)
        if (sample(y, i) != maxValue() - value(y, i)) return false;
    return true;
  }
  bool untouched() const {
    for (int y = 0; y < height; ++y)
      for (int i = 0; i < width * 3; ++i)
        if (sample(y, i) != value(y, i)) return false;
    return true;
  }
  IPCParams2& rec() { return *param->data; }
  std::string message() { return ipcMessage(rec()); }
};

bool sameParams(const piParam& a, const piParam& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Ends the event loop of a dialog run the way a person would, once it runs.
void clickLater(void (MyMainWindow::*slot)()) {
  QTimer::singleShot(20, apptest::app(), [slot] {
    if (MyMainWindow* w = apptest::app()->m_window) (w->*slot)();
  });
}

TEST(SharedMemoryMode, SilentModeRendersInPlaceAndHandsBackStatusAndParameters) {
  EngineScope engine;
  piParam start = kDefaultParams;
  start.Strength = 2;
  start.Threshold = 1.5;
  Writer wr(37, 9, 1, IPCModeSilent, start);
  EXPECT_EQ(runSharedMemoryMode(*apptest::app()), 0);
  EXPECT_EQ(ipcStatus(wr.rec()), IPCStatusDone);
  EXPECT_TRUE(sameParams(wr.rec().params, start));
  EXPECT_TRUE(wr.allInverted());
  EXPECT_EQ(wr.rgb->data[wr.rowBytes - 1], 0xFF);  // row padding is left alone
  EXPECT_FALSE(wr.param->info->lock.ownedByCaller());
  EXPECT_EQ(wr.param->info->lock.ownerProcess(), 0);
  EXPECT_EQ(wr.rgb->info->lock.ownerProcess(), 0);
  EXPECT_FALSE(fs::exists(wr.dir / IPCNameParam));  // the application removed the names
}

TEST(SharedMemoryMode, DefaultsModeStartsFromTheBuiltInParameters) {
  EngineScope engine;
  piParam start = kDefaultParams;
  start.Strength = 7;
  start.Radius = 20;
  Writer wr(16, 16, 2, IPCModeDefaults, start);
  clickLater(&MyMainWindow::okClicked);
  EXPECT_EQ(runSharedMemoryMode(*apptest::app()), 0);
  EXPECT_EQ(ipcStatus(wr.rec()), IPCStatusDone);
  EXPECT_TRUE(sameParams(wr.rec().params, kDefaultParams));
  EXPECT_TRUE(wr.allInverted());
}

TEST(SharedMemoryMode, ClosingTheDialogCancels) {
  EngineScope engine;
  Writer wr(16, 8, 1, IPCModeDialog);
  clickLater(&MyMainWindow::cancelClicked);
  EXPECT_EQ(runSharedMemoryMode(*apptest::app()), 0);
  EXPECT_EQ(ipcStatus(wr.rec()), IPCStatusCancelled);
  EXPECT_TRUE(wr.untouched());
}

// A failed final render hands back the engine's cause in words, not a bare failure: the
// memory codes say how much the image needs (8-bit 16 x 8: the fixed part, 0.45 GB).
TEST(SharedMemoryMode, FailedFinalRenderHandsBackTheEnginesCause) {
  const struct {
    int code;
    const char* says;
  } cases[] = {
      {-900, "not enough memory to filter a 16 x 8 image (needs about 0.5 GB)"},
      {-898, "not enough memory to filter a 16 x 8 image (needs about 0.5 GB)"},
      {-888, "not enough memory to filter a 16 x 8 image (needs about 0.5 GB)"},
      {-999, "not enough memory to filter a 16 x 8 image (needs about 0.5 GB)"},
      {-980, "not enough memory to filter a 16 x 8 image (needs about 0.5 GB)"},
      {-897, "the engine found its working memory damaged (code -897)"},
      {-896, "the engine found its working memory damaged (code -896)"},
      {-3, "the engine refused the parameters (code -3)"},
      {-1, "the 16 x 8 image could not be cut into tiles (code -1)"},
      {-1000, "the engine failed (code -1000)"},
  };
  for (const auto& c : cases) {
    const std::string behaviour = "code:" + std::to_string(c.code);
    EngineScope engine(VL_FAKE_ENGINE_LIB, behaviour.c_str());
    Writer wr(16, 8, 1, IPCModeSilent);
    EXPECT_EQ(runSharedMemoryMode(*apptest::app()), 0);
    EXPECT_EQ(ipcStatus(wr.rec()), IPCStatusError);
    EXPECT_EQ(wr.message(), c.says) << c.code;
    EXPECT_TRUE(wr.untouched());
  }
}

// The figure grows with the image and its depth: 6000 x 4000 at 8 and 16 bits.
TEST(EngineFailureText, MemoryFigureFollowsTheImage) {
  EXPECT_EQ(engineFailureText(-898, 6000, 4000, 8), "not enough memory to filter a 6000 x 4000 image (needs about 2.2 GB)");
  EXPECT_EQ(engineFailureText(-900, 6000, 4000, 16), "not enough memory to filter a 6000 x 4000 image (needs about 2.1 GB)");
}

TEST(SharedMemoryMode, BadSegmentsEndWithStatusTwoAndTheirText) {
  struct {
    const char* what;
    const char* message;
  } cases[] = {{"guard", "IPC memory verify fail"},
               {"bytesPerChannel", "Unsupported image type"},
               {"rowBytes", "IPC memory verify fail"},
               {"height", "IPC memory verify fail"}};
  for (const auto& c : cases) {
    EngineScope engine;
    Writer wr(20, 10, 1, IPCModeSilent);
    const std::string what = c.what;
    if (what == "guard") wr.rgb->data[wr.rgb->count + 3] = 0;
    if (what == "bytesPerChannel") wr.rec().bytesPerChannel = 3;
    if (what == "rowBytes") wr.rec().rowBytes = 30;  // shorter than a row of samples
    if (what == "height") wr.rec().height = 11;      // more rows than the segment holds
    EXPECT_EQ(runSharedMemoryMode(*apptest::app()), -1) << c.what;
    EXPECT_EQ(ipcStatus(wr.rec()), IPCStatusError) << c.what;
    EXPECT_EQ(wr.message(), c.message) << c.what;
    EXPECT_TRUE(wr.untouched()) << c.what;
  }
}

// A guard overwritten while the window runs is found when the pixels are handed back.
TEST(SharedMemoryMode, GuardDamagedWhileTheWindowRunsIsFoundAfterProcessing) {
  EngineScope engine;
  Writer wr(16, 8, 1, IPCModeDialog);
  QTimer::singleShot(20, apptest::app(), [&wr] {
    wr.rgb->data[wr.rgb->count + 3] = 0;
    apptest::app()->m_window->okClicked();
  });
  EXPECT_EQ(runSharedMemoryMode(*apptest::app()), -1);
  EXPECT_EQ(ipcStatus(wr.rec()), IPCStatusError);
  EXPECT_EQ(wr.message(), "IPC memory verify fail after processing");
}

// A pixel or profile segment that is not there ends the run as an unknown failure.
TEST(SharedMemoryMode, MissingPixelOrProfileSegmentEndsAsAnUnknownFailure) {
  for (const std::string which : {"pixels", "profile"}) {
    EngineScope engine;
    Writer wr(16, 8, 1, IPCModeSilent);
    if (which == "pixels") {
      wr.rgb.reset();
    } else {
      wr.icc.reset();
    }
    EXPECT_EQ(runSharedMemoryMode(*apptest::app()), -1) << which;
    EXPECT_EQ(ipcStatus(wr.rec()), IPCStatusError) << which;
    EXPECT_EQ(wr.message(), "unknown throw from GUI") << which;
  }
}

TEST(SharedMemoryMode, TextRaisedInsideTheEventLoopIsHandedBackCut) {
  EngineScope engine;
  Writer wr(16, 8, 1, IPCModeDialog);
  static const std::string longText(300, 'x');
  QTimer::singleShot(20, apptest::app(), [] { throw longText.c_str(); });
  EXPECT_EQ(runSharedMemoryMode(*apptest::app()), -1);
  EXPECT_EQ(ipcStatus(wr.rec()), IPCStatusError);
  EXPECT_EQ(wr.message(), std::string(255, 'x'));
  EXPECT_TRUE(wr.untouched());
  apptest::takeBackExitRequest();
}

TEST(SharedMemoryMode, PreviewEngineFailureEndsTheRunWithItsText) {
  EngineScope engine(VL_FAKE_ENGINE_LIB, "fail");
  Writer wr(16, 8, 1, IPCModeDialog);
  // The first preview, rendered by pre-processing, fails.
  EXPECT_EQ(runSharedMemoryMode(*apptest::app()), -1);
  EXPECT_EQ(wr.message(), "Proc Engine Error");
}

TEST(SharedMemoryMode, ExchangePresetRendersWithoutAWindow) {
  EngineScope engine;
  const fs::path log = apptest::makeTempDir("log") / "engine.log";
  ::setenv("VL_FAKE_ENGINE_LOG", log.c_str(), 1);
  Writer wr(16, 8, 2, IPCModeDialog);
  wr.addRawPreset("<VarnelSorbel3 Version=\"3.1\"><Parameters PARAM_GROUP=\"G\" CIT=\"4000\" CRD=\"250000\"/>"
               "</VarnelSorbel3>");
  EXPECT_EQ(runSharedMemoryMode(*apptest::app()), 0);
  ::unsetenv("VL_FAKE_ENGINE_LOG");
  EXPECT_EQ(ipcStatus(wr.rec()), IPCStatusDone);
  EXPECT_EQ(wr.rec().params.Strength, 4.0);
  EXPECT_EQ(wr.rec().params.Radius, 250.0);
  const auto call = apptest::lastEngineCall(log);
  EXPECT_EQ(call.at("strength"), "4");
  EXPECT_EQ(call.at("radius"), "200");
  EXPECT_EQ(call.at("scale"), "1");
  EXPECT_EQ(call.at("progress"), "1");
  EXPECT_TRUE(wr.allInverted());
  fs::remove_all(log.parent_path());
}

TEST(SharedMemoryModeChild, WithoutTheSegmentsTheProgramEndsInOrder) {
  const fs::path dir = apptest::makeTempDir("child");
  ChildRun run({}, {{"VL_IPC_DIR", (dir / "ipc").string()}, {"VL_ENGINE_LIB", VL_FAKE_ENGINE_LIB}}, dir);
  const int status = run.wait();
  EXPECT_EQ(status, -1) << run.err();
  EXPECT_NE(run.err().find("2008"), std::string::npos) << run.err();
  fs::remove_all(dir);
}

TEST(SharedMemoryModeChild, StatusIsWrittenLast) {
  Writer wr(300, 200, 2, IPCModeSilent);
  // The preset makes the final parameters differ from the starting ones.
  wr.addPreset("<VarnelSorbel3 Version=\"3\"><Parameters PARAM_GROUP=\"G\" TKT=\"500\"/></VarnelSorbel3>");
  const fs::path dir = apptest::makeTempDir("child");
  ChildRun run({}, {{"VL_IPC_DIR", wr.dir.string()}, {"VL_ENGINE_LIB", VL_FAKE_ENGINE_LIB}}, dir);
  // The plug-in's poll: once the status leaves "running", everything else is in place. A
  // child that ends without a status, or takes more than a minute, fails the test.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (ipcStatus(wr.rec()) == IPCStatusRunning) {
    siginfo_t info{};
    const bool ended = waitid(P_PID, static_cast<id_t>(run.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                       info.si_pid == run.pid;
    if (ended && ipcStatus(wr.rec()) == IPCStatusRunning) FAIL() << "the child ended without a status: " << run.err();
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no status within a minute";
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  const bool pixelLockFree = wr.rgb->info->lock.ownerProcess() == 0;
  const double texture = wr.rec().params.Texture;
  const bool inverted = wr.allInverted();
  EXPECT_EQ(run.wait(), 0) << run.err();
  EXPECT_EQ(ipcStatus(wr.rec()), IPCStatusDone);
  EXPECT_TRUE(pixelLockFree);
  EXPECT_EQ(texture, 0.5);
  EXPECT_TRUE(inverted);
  fs::remove_all(dir);
}

}  // namespace

namespace {

TEST(SharedMemoryMode, ErrorDuringTheFinalRenderStopsTheEngineAndIsHandedBack) {
  EngineScope engine;
  Writer wr(16, 8, 1, IPCModeDialog);
  QTimer::singleShot(20, apptest::app(), [] {
    // Raised from a timer that fires inside the render's progress display.
    QTimer::singleShot(0, apptest::app(), [] { throw "raised during the render"; });
    apptest::app()->m_window->okClicked();
  });
  EXPECT_EQ(runSharedMemoryMode(*apptest::app()), -1);
  EXPECT_EQ(ipcStatus(wr.rec()), IPCStatusError);
  EXPECT_EQ(wr.message(), "raised during the render");
  EXPECT_TRUE(wr.untouched());  // the engine was told to stop before it wrote
  apptest::takeBackExitRequest();
}

// A peer that holds the parameter lock and never lets go ends the run with a report and
// status 2 after a few seconds, instead of a spin that never ends.
TEST(SharedMemoryMode, LockHeldByAStuckPeerEndsTheRunWithAReport) {
  EngineScope engine;
  Writer wr(16, 8, 1, IPCModeSilent);
  std::thread([&] { ASSERT_TRUE(wr.param->info->lock.try_lock()); }).join();  // the holder is gone
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(runSharedMemoryMode(*apptest::app()), -1);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_GE(seconds, 4.0);
  EXPECT_LT(seconds, 30.0);
  EXPECT_EQ(ipcStatus(wr.rec()), IPCStatusError);
  EXPECT_NE(wr.message().find("could not take the lock of __varnelSorbel_param within 5 s"), std::string::npos)
      << wr.message();
  EXPECT_NE(gVlTrace_p->contents().indexOf("IPC Lock Not Obtained - Error Code: 2009"), -1);
  EXPECT_TRUE(wr.untouched());
}

// The pixels' lock is held by the plug-in while it copies the image in, so the editor
// waits for it longer than for the others; a holder that has ended, though, ends the
// wait at once with a report that says so.
TEST(SharedMemoryMode, PixelLockOfAnEndedProcessEndsTheWaitAndSaysSo) {
  EngineScope engine;
  Writer wr(16, 8, 1, IPCModeSilent);
  pid_t gone = 0;
  char program[] = "/bin/true";
  char* const argv[] = {program, nullptr};
  ASSERT_EQ(posix_spawn(&gone, program, nullptr, nullptr, argv, environ), 0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  // The lock as that process left it: taken once, by one of its threads.
  unsigned char* lock = reinterpret_cast<unsigned char*>(&wr.rgb->info->lock);
  const uint32_t one = 1;
  const int32_t pid = gone;
  const uint64_t thread = 1;
  std::memcpy(lock + IPCLockWordOffset, &one, sizeof one);
  std::memcpy(lock + IPCLockCountOffset, &one, sizeof one);
  std::memcpy(lock + IPCLockOwnerPidOffset, &pid, sizeof pid);
  std::memcpy(lock + IPCLockOwnerThreadOffset, &thread, sizeof thread);
  EXPECT_EQ(runSharedMemoryMode(*apptest::app()), -1);
  EXPECT_EQ(ipcStatus(wr.rec()), IPCStatusError);
  EXPECT_EQ(wr.message(), "the editor could not take the lock of __varnelSorbel_rgb within 600 s (held by process " +
                              std::to_string(gone) + ", which has ended)");
  EXPECT_TRUE(wr.untouched());
}

// Runs that nobody watches never wait on a box: without a display a silent run renders
// offscreen, and a run that needs its window ends at once with status 2 and says why.
TEST(SharedMemoryModeChild, WithoutADisplayASilentRunRendersAndADialogRunSaysWhy) {
  // No display named, and one named that nobody serves: the editor asks the server
  // instead of letting Qt abort. The cause goes back through the channel only.
  const struct {
    const char* display;
    const char* says;
  } displays[] = {{"", "no display: DISPLAY is not set"}, {":999", "no display: cannot open :999"}};
  for (const auto& d : displays)
    for (const int mode : {int(IPCModeSilent), int(IPCModeDialog)}) {
      Writer wr(40, 20, 1, mode);
      const fs::path dir = apptest::makeTempDir("child");
      ChildRun run({}, {{"VL_IPC_DIR", wr.dir.string()}, {"VL_ENGINE_LIB", VL_FAKE_ENGINE_LIB},
                        {"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", d.display}, {"WAYLAND_DISPLAY", ""}}, dir);
      const int status = run.wait();
      if (mode == IPCModeSilent) {
        EXPECT_EQ(status, 0) << run.err();
        EXPECT_EQ(ipcStatus(wr.rec()), IPCStatusDone);
        EXPECT_TRUE(wr.allInverted());
      } else {
        EXPECT_EQ(status, -1) << run.err();
        EXPECT_EQ(ipcStatus(wr.rec()), IPCStatusError);
        EXPECT_EQ(wr.message(), d.says);
        EXPECT_EQ(run.err(), "") << d.display;
        EXPECT_TRUE(wr.untouched());
      }
      fs::remove_all(dir);
    }
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Under a limit on its address space the program cannot make the display image of a large
// picture: it ends in order with status 2 and the memory text, not with a signal.
TEST(SharedMemoryModeChild, OutOfMemoryEndsWithStatusTwoAndTheMemoryText) {
  const int w = 20000, h = 15000;
  const fs::path ipc = apptest::makeTempDir("ipc");
  ::setenv("VL_IPC_DIR", ipc.c_str(), 1);
  const int rowBytes = int(ipcRowBytes(w, 1));
  auto param = std::make_unique<CVLIPC<IPCParams2>>(IPCNameParam, 1);
  IPCParams2& rec = *param->data;
  rec.params = kDefaultParams;
  rec.mode = IPCModeSilent;
  rec.width = w;
  rec.height = h;
  rec.bytesPerChannel = 1;
  rec.rowBytes = rowBytes;
  ipcPublishStatus(rec, IPCStatusRunning);
  // A sparse pixel segment: nothing of its 900 MB is written but the guard.
  ASSERT_TRUE(writeRawChannelPair(ipc.string(), IPCNameRgb, ipcPixelCount(h, rowBytes), 1));
  ASSERT_TRUE(writeRawChannelPair(ipc.string(), IPCNameSrcIcc, IPCIccEmptyCount, 1));
  ::unsetenv("VL_IPC_DIR");

  const fs::path dir = apptest::makeTempDir("child");
  const std::string err = (dir / "stderr.txt").string();
  pid_t pid = fork();
  if (pid == 0) {
    const rlimit limit{rlim_t(2) << 30, rlim_t(2) << 30};
    setrlimit(RLIMIT_AS, &limit);
    ::setenv("VL_IPC_DIR", ipc.c_str(), 1);
    ::setenv("VL_ENGINE_LIB", VL_FAKE_ENGINE_LIB, 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (FILE* f = freopen(err.c_str(), "w", stderr)) (void)f;
    execl(VL_APP_EXE, VL_APP_EXE, static_cast<char*>(nullptr));
    _exit(120);
  }
  int st = 0;
  ASSERT_TRUE(vltest::waitChild(pid, &st, "the application with too large an image"));
  const std::string text = apptest::readText(err);
  ASSERT_TRUE(WIFEXITED(st)) << "signal " << WTERMSIG(st) << "\n" << text;
  EXPECT_EQ(int(int8_t(WEXITSTATUS(st))), -1) << text;
  EXPECT_EQ(ipcStatus(rec), IPCStatusError);
  EXPECT_EQ(ipcMessage(rec), "not enough memory for a 20000 x 15000 image");
  // The cause goes back through the channel; the report stays in the trace, and Qt has
  // a runtime folder (the channel's) without saying so.
  EXPECT_EQ(text, "");
  param.reset();
  fs::remove_all(ipc);
  fs::remove_all(dir);
}
#endif

}  // namespace
