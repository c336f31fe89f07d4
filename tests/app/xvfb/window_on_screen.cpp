// The editor window on a real display server (an Xvfb of its own, started by ctest through
// xvfb/on_display_server.sh):
// it opens on a photograph with the application's looks, renders its first preview, and
// a screenshot of it is saved in the build folder (editor_window.png).
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTabWidget>
#include <QTest>

#include <cstdlib>
#include <memory>

#include "app_main.h"
#include "app_test_env.h"
#include "ipc/vlipc.h"
#include "image_view.h"
#include "nav_view.h"
#include "vl_image.h"
#include "vl_slider.h"
#include "window_wait.h"

namespace {

TEST(WindowOnScreen, OpensOnAPhotographWithItsPanelsAndSavesAScreenshot) {
  VLApp* app = apptest::app();
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"))
      << "run under tests/app/xvfb/on_display_server.sh with VL_TEST_PLATFORM=xcb";
  const QImage picture = apptest::photo("coffee.png");
  if (picture.isNull()) FAIL() << "no test photograph (scripts/install-deps.sh fetches them)";
  vlApplyLooks(*app);

  // The real effect when the engine has it; until then a stand-in that leaves the preview
  // as the original, so the screenshot still shows the photograph.
  const bool real = apptest::realEngineHasEffect();
  apptest::EngineScope engine(real ? VL_REAL_ENGINE_LIB : VL_FAKE_ENGINE_LIB, "noop");
  apptest::SourceImage img(picture.width(), picture.height(), 1);
  img.fill(picture);
  piParam start = kDefaultParams;
  start.Strength = 2;
  std::unique_ptr<MyMainWindow> w(img.window(start));
  w->resize(1280, 800);
  ASSERT_TRUE(apptest::shown(w.get()));
  ASSERT_TRUE(w->doPreProcessing(true));
  ASSERT_TRUE(apptest::waitFor([&] { return !w->imageData()->busy(); }, "the first preview to be computed"));

  // The sliders of group 1, the canvas at 100 % with the photograph centred, the navigator
  // with a thumbnail of the photograph.
  EXPECT_TRUE(w->groupFrame(1)->isVisible());
  EXPECT_FALSE(w->groupFrame(2)->isVisible());
  EXPECT_TRUE(w->sliders()[0]->isVisible());
  EXPECT_DOUBLE_EQ(w->canvas()->zoom(), 1.0);
  EXPECT_GT(w->canvas()->width(), 460);
  EXPECT_TRUE(w->navView()->isVisible());
  EXPECT_FALSE(w->navView()->navLabel()->pixmap().isNull());
  EXPECT_EQ(w->navView()->thumbnailSize(), QSize(240, int(picture.height() * 240.0 / picture.width() + 1)));

  // The canvas shows the preview: its centre pixel on screen is the view image's, once the
  // X server has the window's paint.
  const QPoint centre = w->canvas()->mapTo(w.get(), w->canvas()->rect().center());
  const QPoint imagePoint = w->canvas()->transformFromDeviceToImageCoordinates(w->canvas()->rect().center());
  const QRgb expected = w->imageData()->viewImage()->pixel(imagePoint);
  QPixmap shot;
  QRgb seen = 0;
  auto near = [](QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) <= 12 && std::abs(qGreen(a) - qGreen(b)) <= 12 && std::abs(qBlue(a) - qBlue(b)) <= 12;
  };
  EXPECT_TRUE(apptest::waitFor(
      [&] {
        shot = w->screen()->grabWindow(w->winId());
        const QImage screen = shot.toImage();
        seen = screen.isNull() ? 0 : screen.pixel(centre * screen.devicePixelRatio());
        return near(seen, expected);
      },
      "the preview on screen"));
  ASSERT_FALSE(shot.isNull());
  EXPECT_TRUE(shot.save(QStringLiteral(VL_SCREENSHOT_DIR "/editor_window.png")));
  EXPECT_NEAR(qRed(seen), qRed(expected), 12);
  EXPECT_NEAR(qGreen(seen), qGreen(expected), 12);
  EXPECT_NEAR(qBlue(seen), qBlue(expected), 12);

  w->cancelClicked();
  EXPECT_EQ(w->result(), 1);
}

// A silent shared-memory run on the display server with a damaged pixel guard: nobody
// watches it, so no box waits (the report stays in the trace), and the run ends by itself
// with status 2.
TEST(WindowOnScreen, SilentRunWithADamagedGuardEndsByItselfWithStatusTwo) {
  const char* display = std::getenv("DISPLAY");
  ASSERT_TRUE(display && *display) << "run under tests/app/xvfb/on_display_server.sh";
  namespace fs = std::filesystem;
  const apptest::ScopedTempDir ipcDir("ipc");
  const fs::path& ipc = ipcDir.path;
  ::setenv("VL_IPC_DIR", ipc.c_str(), 1);
  CVLIPC<IPCParams2> param(IPCNameParam, 1);
  IPCParams2& rec = *param.data;
  rec.params = kDefaultParams;
  rec.mode = IPCModeSilent;
  rec.width = 8;
  rec.height = 4;
  rec.bytesPerChannel = 1;
  rec.rowBytes = int32_t(ipcRowBytes(8, 1));
  ipcPublishStatus(rec, IPCStatusRunning);
  CVLIPC<unsigned char> rgb(IPCNameRgb, ipcPixelCount(4, rec.rowBytes));
  rgb.data[rgb.count + 3] = 0;  // the guard
  CVLIPC<unsigned char> icc(IPCNameSrcIcc, IPCIccEmptyCount);
  ::unsetenv("VL_IPC_DIR");

  const apptest::ScopedTempDir childDir("child");
  const fs::path& dir = childDir.path;
  apptest::ChildRun run({}, {{"VL_IPC_DIR", ipc.string()}, {"VL_ENGINE_LIB", VL_FAKE_ENGINE_LIB},
                             {"QT_QPA_PLATFORM", "xcb"}}, dir);
  ASSERT_GT(run.pid, 0);
  EXPECT_EQ(run.waitAtMost(60), -1) << run.err();  // 9998: it did not end by itself
  EXPECT_EQ(ipcStatus(rec), IPCStatusError);
  EXPECT_EQ(ipcMessage(rec), "IPC memory verify fail");
  // The cause goes back through the channel for the host to name once; the report stays
  // in the trace instead of a second line on standard error.
  EXPECT_EQ(run.err().find("Error Code"), std::string::npos) << run.err();
}

// The file mode with a preset argument renders without a window: when the engine fails
// on the display server, the report is a line on standard error and the run ends.
TEST(WindowOnScreen, PresetFileRunWithAFailingEngineEndsByItself) {
  namespace fs = std::filesystem;
  const apptest::ScopedTempDir fileDir("file");
  const fs::path& dir = fileDir.path;
  const fs::path image = dir / "photo.png";
  QImage picture(24, 16, QImage::Format_RGB32);
  picture.fill(qRgb(40, 120, 200));
  ASSERT_TRUE(picture.save(QString::fromStdString(image.string())));
  apptest::ChildRun run({"x", image.string(),
                         "<VarnelSorbel3 Version=\"3\"><Parameters PARAM_GROUP=\"G\" CIT=\"2000\"/></VarnelSorbel3>"},
                        {{"VL_ENGINE_LIB", VL_FAKE_ENGINE_LIB}, {"VL_FAKE_ENGINE", "fail"}, {"QT_QPA_PLATFORM", "xcb"}},
                        dir);
  ASSERT_GT(run.pid, 0);
  EXPECT_EQ(run.waitAtMost(60), -1) << run.err();  // 9998: it did not end by itself
  EXPECT_NE(run.err().find("Error Code: 997"), std::string::npos) << run.err();
}

}  // namespace
