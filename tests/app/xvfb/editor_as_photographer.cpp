// The editor driven as a photographer drives it, on a real display server with a window
// manager (ctest starts Xvfb and openbox): the preview at Fit against the file OK writes,
// Cancel during a long final render of the whole road (host, plug-in, editor), and the
// panels at the default size. Screenshots go into the build folder (editor_*.png).
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "app_main.h"
#include "area_reduce.h"
#include "dialogs/vl_first_time_ui.h"
#include "app_test_env.h"
#include "image_view.h"
#include "nav_view.h"
#include "vl_image.h"
#include "vl_slider.h"
#include "window_wait.h"

namespace {

QString shotPath(const char* name) { return QStringLiteral(VL_SCREENSHOT_DIR "/editor_%1.png").arg(QLatin1String(name)); }

// Root mean square difference of two images of the same size, RGB in 0..1.
double rmse(const QImage& a0, const QImage& b0) {
  const QImage a = a0.convertToFormat(QImage::Format_RGB32), b = b0.convertToFormat(QImage::Format_RGB32);
  double sum = 0;
  for (int y = 0; y < a.height(); ++y) {
    const QRgb* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const QRgb* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x) {
      const double dr = (qRed(p[x]) - qRed(q[x])) / 255.0, dg = (qGreen(p[x]) - qGreen(q[x])) / 255.0,
                   db = (qBlue(p[x]) - qBlue(q[x])) / 255.0;
      sum += dr * dr + dg * dg + db * db;
    }
  }
  return std::sqrt(sum / (3.0 * a.width() * a.height()));
}

// Waits, bounded, until the window's preview computation has ended.
::testing::AssertionResult previewDone(MyMainWindow* w) {
  QTest::qWait(50);
  return apptest::waitFor([&] { return !w->imageData()->busy(); }, "the preview to be computed");
}

struct OnScreen : ::testing::Test {
  void SetUp() override {
    app = apptest::app();
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"))
        << "run under tests/app/xvfb/on_display_server.sh with VL_TEST_PLATFORM=xcb";
    vlApplyLooks(*app);
  }
  VLApp* app = nullptr;
};

// Smoothness of an image: the root mean square of its lightness (0..1) less the mean of
// its 3 x 3 neighbourhood, over the inner pixels. A blurred picture has less of it.
double highPassEnergy(const QImage& image0) {
  const QImage image = image0.convertToFormat(QImage::Format_RGB32);
  const int w = image.width(), h = image.height();
  std::vector<double> l(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const QRgb p = image.pixel(x, y);
      l[size_t(y) * w + x] = (0.299 * qRed(p) + 0.587 * qGreen(p) + 0.114 * qBlue(p)) / 255.0;
    }
  double sum = 0;
  for (int y = 1; y + 1 < h; ++y)
    for (int x = 1; x + 1 < w; ++x) {
      double mean = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) mean += l[size_t(y + dy) * w + x + dx];
      const double d = l[size_t(y) * w + x] - mean / 9;
      sum += d * d;
    }
  return std::sqrt(sum / (double(w - 2) * (h - 2)));
}

// The written samples of a window at 8 or 16 bits as an 8-bit picture (16-bit samples
// shifted right by 7, as the display shows them).
QImage writtenPicture(const apptest::SourceImage& img) {
  QImage written(img.width, img.height, QImage::Format_RGB32);
  for (int y = 0; y < img.height; ++y) {
    QRgb* line = reinterpret_cast<QRgb*>(written.scanLine(y));
    for (int x = 0; x < img.width; ++x) {
      int rgb[3];
      for (int c = 0; c < 3; ++c) rgb[c] = img.pixelType == 3 ? std::min(255, img.get(x, y, c) >> 7) : img.get(x, y, c);
      line[x] = qRgb(rgb[0], rgb[1], rgb[2]);
    }
  }
  return written;
}

// A picture reduced by area to size, each pixel the mean of what it covers rounded to the
// nearest level: what a person compares on screen.
QImage areaReduced(const QImage& picture0, QSize size) {
  const QImage picture = picture0.convertToFormat(QImage::Format_RGB32);
  QImage reduced(size, QImage::Format_RGB32);
  reduceByArea(picture.constBits(), int(picture.bytesPerLine()), picture.width(), picture.height(), reduced.bits(),
               int(reduced.bytesPerLine()), size.width(), size.height());
  return reduced;
}

// 6, 12 and 24 MP photographs at 8 and 16 bits in a window that fills the screen, Fit,
// Strength 4, OK: the last preview on screen against the written file reduced to the same
// size, and the untouched photograph against it: the settled preview is the written file
// as an image viewer shows it at that size. Against the written file reduced exactly by
// area it differs by less than a level.
TEST_F(OnScreen, PreviewAtFitIsWhatOkWrites) {
  const QImage photo = apptest::photo("coffee.png");
  if (photo.isNull()) GTEST_SKIP() << "no test photograph (scripts/install-deps.sh fetches them)";
  if (!apptest::realEngineHasEffect()) GTEST_SKIP() << "the engine has no effect yet";
  apptest::EngineScope engine(VL_REAL_ENGINE_LIB, "noop");
  const struct {
    int pixelType;
    QSize size;
  } cases[] = {{1, {3000, 2000}}, {1, {4000, 3000}}, {1, {6000, 4000}},
               {3, {3000, 2000}}, {3, {4000, 3000}}, {3, {6000, 4000}}};
  for (const auto& [pixelType, size] : cases) {
    const std::string mp = std::to_string(size.width() * size.height() / 1000000) + " MP" +
                           (pixelType == 3 ? " 16-bit" : "");
    const QImage large = photo.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    apptest::SourceImage img(size.width(), size.height(), pixelType);
    img.fill(large);
    std::unique_ptr<MyMainWindow> w(img.window());
    w->resize(w->screen()->availableGeometry().size() - QSize(20, 40));
    ASSERT_TRUE(apptest::shown(w.get()));
    ASSERT_TRUE(w->doPreProcessing(true));
    ASSERT_TRUE(previewDone(w.get()));

    // The window opens at Fit; Strength 4 typed into its box.
    VlSlider* strength = w->sliders()[0];
    QLineEdit* box = strength->findChild<QLineEdit*>();
    ASSERT_NE(box, nullptr);
    box->selectAll();
    QTest::keyClicks(box, QStringLiteral("4"));
    QTest::keyClick(box, Qt::Key_Return);
    ASSERT_TRUE(previewDone(w.get()));
    ASSERT_DOUBLE_EQ(w->params().Strength, 4);
    VlImage* canvas = w->canvas();
    ASSERT_NEAR(canvas->zoom(), canvas->getFitZoom(), 0.001);
    ASSERT_LT(canvas->zoom(), 0.5);
    const int settledStep = w->imageData()->lastPassTimes(true).step;

    const QRect device = canvas->rect() & QRect(canvas->origin(), canvas->getViewImageSize());
    const QImage shown = canvas->grab(device).toImage();
    ASSERT_TRUE(w->screen()->grabWindow(w->winId())
                    .save(shotPath(("fit_strength4_" + std::to_string(size.width()) +
                                    (pixelType == 3 ? "_16" : "")).c_str())));

    QTest::mouseClick(w->button("ok"), Qt::LeftButton);
    ASSERT_TRUE(apptest::waitFor([&] { return w->isFinished(); }, "the final render to end", 60000));
    ASSERT_EQ(w->result(), 0);

    // The written samples and the untouched photograph, both reduced to what the canvas
    // showed: smoothly (the reduction an image viewer makes, and the canvas's), and by
    // area.
    const QImage written = writtenPicture(img);
    const QImage writtenShown = written.scaled(shown.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage untouchedShown = large.scaled(shown.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const double previewError = rmse(shown, writtenShown);
    const double untouchedError = rmse(untouchedShown, writtenShown);
    const double fineness = highPassEnergy(shown) / highPassEnergy(writtenShown);
    std::printf("%s: preview vs written %.4f, untouched vs written %.4f, high-pass energy preview / written %.3f "
                "(%d x %d on screen, zoom %.3f, decimation %d, faithful step %d)\n",
                mp.c_str(), previewError, untouchedError, fineness, shown.width(), shown.height(), canvas->zoom(),
                int(1 / canvas->zoom()), settledStep);
    // By area, rounded to the nearest level: what a person compares on screen. The two
    // ways of reducing the written file differ by the last figure, the floor of this line:
    // the smooth reduction drops the fractions of its sums, so each of its samples is the
    // area mean rounded down, a level below the nearest in two fifths to a half of them.
    const QImage writtenByArea = areaReduced(written, shown.size());
    const double previewLevels = 255 * rmse(shown, writtenByArea);
    const double effectLevels = 255 * rmse(areaReduced(large, shown.size()), writtenByArea);
    std::printf("%s: by area, preview vs written %.2f levels, untouched vs written %.2f levels "
                "(written reduced smoothly vs by area %.4f)\n",
                mp.c_str(), previewLevels, effectLevels, rmse(writtenShown, writtenByArea));
    EXPECT_LT(previewError, 0.2 * untouchedError) << mp;
    // The canvas renders the whole image at Fit and reduces it as the viewer does: the
    // same pixels.
    EXPECT_EQ(previewError, 0.0) << mp;
    EXPECT_LT(previewLevels, 1.0) << mp;
    EXPECT_NEAR(fineness, 1.0, 0.05) << mp;
  }
}

// All three slider groups open in a small window: the panel scrolls, no value or track is
// covered, and the wheel over a slider scrolls the panel without changing a value.
TEST_F(OnScreen, SliderGroupsNavigatorAndLoupeFitTheirPanel) {
  const QImage photo = apptest::photo("coffee.png");
  if (photo.isNull()) GTEST_SKIP() << "no test photograph (scripts/install-deps.sh fetches them)";
  apptest::EngineScope engine(VL_FAKE_ENGINE_LIB, "noop");
  apptest::SourceImage img(photo.width(), photo.height(), 1);
  img.fill(photo);
  std::unique_ptr<MyMainWindow> w(img.window());
  w->resize(1004, 566);
  ASSERT_TRUE(apptest::shown(w.get()));
  ASSERT_TRUE(w->doPreProcessing(true));
  for (int g = 2; g <= 3; ++g)
    if (!w->groupHeader(g)->isChecked()) QTest::keyClick(w.get(), g == 2 ? Qt::Key_E : Qt::Key_T);
  QTest::qWait(200);
  ASSERT_TRUE(w->groupFrame(3)->isVisible());
  ASSERT_TRUE(w->screen()->grabWindow(w->winId()).save(shotPath("three_groups")));

  auto* area = w->findChild<QScrollArea*>();
  ASSERT_NE(area, nullptr);
  const QRect viewport(area->viewport()->mapTo(w.get(), QPoint(0, 0)), area->viewport()->size());
  for (VlSlider* s : w->sliders()) {
    QLineEdit* box = s->findChild<QLineEdit*>();
    QSlider* track = s->findChild<QSlider*>();
    const QRect boxRect(box->mapTo(w.get(), QPoint(0, 0)), box->size());
    const QRect trackRect(track->mapTo(w.get(), QPoint(0, 0)), track->size());
    EXPECT_LE(boxRect.right(), viewport.right()) << s->key().toStdString();
    EXPECT_LE(trackRect.right(), viewport.right()) << s->key().toStdString();
    // The whole value is shown ("1.50", not "1.5").
    EXPECT_GE(box->width(), box->fontMetrics().horizontalAdvance(box->text()) + 4) << s->key().toStdString();
  }
  QScrollBar* bar = area->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0) << "three open groups scroll in a small window";
  VlSlider* threshold = w->sliders()[1];
  QSlider* track = threshold->findChild<QSlider*>();
  const double before = threshold->value();
  const int scrolled = bar->value();
  // The wheel turned down by the X server over the slider's track.
  const QPoint at = track->mapToGlobal(track->rect().center());
  ASSERT_EQ(std::system(("xdotool mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " click 5")
                            .c_str()),
            0);
  EXPECT_TRUE(apptest::waitFor([&] { return bar->value() > scrolled; }, "the wheel to scroll the slider panel"));
  EXPECT_EQ(threshold->value(), before);

  // The navigator at Fit: its whole box and the view rectangle's right edge are shown.
  NavView* nav = w->navView();
  const QRect navRect(nav->mapTo(w.get(), QPoint(0, 0)), nav->size());
  QWidget* panel = nav->parentWidget();
  EXPECT_LE(nav->geometry().right(), panel->contentsRect().right());
  EXPECT_GE(nav->navLabel()->width(), nav->thumbnailSize().width());
  ASSERT_TRUE(w->screen()->grabWindow(w->winId(), navRect.x(), navRect.y(), navRect.width(), navRect.height())
                  .save(shotPath("navigator_fit")));
  // LOUPE and back: same size, the sliders stay where they were.
  const QSize navSize = nav->size();
  const int sliderTop = area->mapTo(w.get(), QPoint(0, 0)).y();
  nav->tabs()->setCurrentIndex(1);
  QTest::qWait(100);
  EXPECT_EQ(nav->size(), navSize);
  EXPECT_EQ(area->mapTo(w.get(), QPoint(0, 0)).y(), sliderTop);
  ASSERT_TRUE(w->screen()->grabWindow(w->winId(), navRect.x(), navRect.y(), navRect.width(), navRect.height())
                  .save(shotPath("navigator_loupe")));
  nav->tabs()->setCurrentIndex(0);
  QTest::qWait(100);
  EXPECT_EQ(nav->size(), navSize);
  EXPECT_EQ(area->mapTo(w.get(), QPoint(0, 0)).y(), sliderTop);
  ASSERT_TRUE(w->screen()->grabWindow(w->winId(), navRect.x(), navRect.y(), navRect.width(), navRect.height())
                  .save(shotPath("navigator_back")));

  // What's This bubbles are dark like tool tips; the zoom button has room for its text
  // and its menu arrow.
  EXPECT_LT(QToolTip::palette().color(QPalette::ToolTipBase).lightness(), 80);
  EXPECT_GT(QToolTip::palette().color(QPalette::ToolTipText).lightness(), 180);
  QToolButton* zoom = w->button("zoomOptions");
  EXPECT_GE(zoom->width(), zoom->fontMetrics().horizontalAdvance(QStringLiteral("100.0%")) + 20);

  // Hiding and showing the side panels keeps the Fit zoom and its label.
  w->button("zoomToggle")->click();  // Fit
  for (const char* side : {"left", "right"}) {
    for (int round = 0; round < 2; ++round) {
      w->button(side)->click();
      QTest::qWait(100);
      VlImage* c = w->canvas();
      EXPECT_NEAR(c->zoom(), c->getFitZoom(), 0.001) << side;
      EXPECT_EQ(w->button("zoomOptions")->text(), QStringLiteral("%1%").arg(c->zoom() * 100, 5, 'f', 1)) << side;
    }
  }
  w->cancelClicked();
}

// The first start fills the screen's available area and shows the whole photograph at
// Fit; the next start comes back at the size the user left the window at.
TEST_F(OnScreen, FirstStartFillsTheScreenAtFitAndTheNextKeepsTheSize) {
  const QImage photo = apptest::photo("coffee.png");
  if (photo.isNull()) GTEST_SKIP() << "no test photograph (scripts/install-deps.sh fetches them)";
  apptest::EngineScope engine(VL_FAKE_ENGINE_LIB, "noop");
  const QImage large = photo.scaled(3000, 2000, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  apptest::SourceImage img(3000, 2000, 1);
  img.fill(large);
  apptest::clearSettings();
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  {
    std::unique_ptr<MyMainWindow> w(img.window());
    ASSERT_TRUE(apptest::shown(w.get()));
    ASSERT_TRUE(w->doPreProcessing(true));
    ASSERT_TRUE(previewDone(w.get()));
    // The window and its frame fill the area (the window manager's frame is known a moment
    // after the window shows).
    EXPECT_TRUE(apptest::waitFor([&] { return w->frameGeometry() != w->geometry(); }, "the window's frame"));
    EXPECT_TRUE(apptest::waitFor([&] { return available.contains(w->frameGeometry()); },
                                 "the frame to fit the available area"));
    EXPECT_EQ(w->frameGeometry().size(), available.size());
    VlImage* canvas = w->canvas();
    EXPECT_LT(canvas->getFitZoom(), 0.5);
    EXPECT_NEAR(canvas->zoom(), canvas->getFitZoom(), 0.001);
    EXPECT_EQ(w->zoomText(), QStringLiteral("Fit"));
    EXPECT_EQ(w->button("zoomOptions")->text(), QStringLiteral("%1%").arg(canvas->zoom() * 100, 5, 'f', 1));
    ASSERT_TRUE(w->screen()->grabWindow(0).save(shotPath("first_start_fit")));
    w->resize(1200, 700);
    ASSERT_TRUE(apptest::waitFor([&] { return w->size() == QSize(1200, 700); }, "the window to take 1200 x 700"));
    w->cancelClicked();
  }
  std::unique_ptr<MyMainWindow> next(img.window());
  EXPECT_EQ(next->size(), QSize(1200, 700));
  apptest::clearSettings();
}

// The window's own paint events are swallowed, as when a busy machine paints the window
// before the window manager frames it and not again until the user's first click: the
// frame still fits the available area as soon as the window manager has put it on.
TEST_F(OnScreen, FirstStartFitsTheFrameWithoutWaitingForARepaint) {
  apptest::EngineScope engine(VL_FAKE_ENGINE_LIB, "noop");
  apptest::SourceImage img(600, 400, 1);
  img.fill(QImage(600, 400, QImage::Format_RGB888));
  apptest::clearSettings();
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  std::unique_ptr<MyMainWindow> w(img.window());
  struct NoOwnPaint : QObject {
    QObject* window;
    explicit NoOwnPaint(QObject* w) : window(w) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
      return watched == window && event->type() == QEvent::Paint;
    }
  } noPaint(w.get());
  w->installEventFilter(&noPaint);
  w->show();
  EXPECT_TRUE(apptest::waitFor([&] { return w->frameGeometry() != w->geometry(); }, "the window's frame"));
  EXPECT_TRUE(apptest::waitFor([&] { return w->frameGeometry() == available; },
                               "the frame to fill the available area without a repaint"))
      << "frame " << w->frameGeometry().width() << " x " << w->frameGeometry().height() << " at "
      << w->frameGeometry().x() << ", " << w->frameGeometry().y();
  w->removeEventFilter(&noPaint);
  w->cancelClicked();
  apptest::clearSettings();
}

// At the first start the slides show over the editor a second after it opens.
TEST_F(OnScreen, FirstRunSlidesOverTheEditor) {
  const QImage photo = apptest::photo("coffee.png");
  if (photo.isNull()) GTEST_SKIP() << "no test photograph (scripts/install-deps.sh fetches them)";
  apptest::EngineScope engine(VL_FAKE_ENGINE_LIB, "noop");
  apptest::SourceImage img(photo.width(), photo.height(), 1);
  img.fill(photo);
  QSettings().setValue(QStringLiteral("VL_SHOW_FIRST_TIME_UI"), false);
  std::unique_ptr<MyMainWindow> w(img.window());
  w->resize(1280, 800);
  ASSERT_TRUE(apptest::shown(w.get()));
  ASSERT_TRUE(w->doPreProcessing(true));
  ASSERT_TRUE(apptest::waitFor([&] { return w->firstTimeUI() && w->firstTimeUI()->isVisible(); },
                               "the first-run slides"));
  QTest::qWait(300);
  EXPECT_EQ(w->firstTimeUI()->counterLabel()->text(), QStringLiteral("1 of 6"));
  EXPECT_TRUE(w->screen()->grabWindow(0).save(shotPath("first_run_slides")));
  for (int slide = 2; slide <= 6; ++slide) {
    w->firstTimeUI()->nextButton()->click();
    if (slide < 5) continue;
    QTest::qWait(100);
    EXPECT_TRUE(w->firstTimeUI()->grab().save(shotPath(slide == 5 ? "first_run_slide5" : "first_run_slide6")));
  }
  w->firstTimeUI()->skipButton()->click();
  QSettings().setValue(QStringLiteral("VL_SHOW_FIRST_TIME_UI"), true);
  w->cancelClicked();
}

// Whether the middle of the window's bottom bar (between MENU and CANCEL) shows something:
// the progress bar and its label while the engine works, one flat colour otherwise.
// Returns -1 when the window cannot be grabbed (it has gone).
int progressShown(WId window) {
  const QImage shot = QGuiApplication::primaryScreen()->grabWindow(window).toImage();
  if (shot.width() < 600 || shot.height() < 100) return -1;
  const QImage strip =
      shot.copy(QRect(140, shot.height() - 26, shot.width() - 400, 16)).convertToFormat(QImage::Format_RGB32);
  const QRgb flat = strip.pixel(0, 0);
  for (int y = 0; y < strip.height(); ++y)
    for (int x = 0; x < strip.width(); ++x)
      if (strip.pixel(x, y) != flat) return 1;
  return 0;
}

// Stops the child on every early way out of a test, so that no host keeps running (and
// writing) behind a failed assertion: asked first, killed when it has not ended after 10 s.
struct ChildGuard {
  pid_t pid = -1;
  ~ChildGuard() {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 500 && ::waitpid(pid, nullptr, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (::waitpid(pid, nullptr, WNOHANG) == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

// The whole road: the stand-in host runs the plug-in, which starts the editor; OK starts a
// long render of 24 megapixels and CANCEL, clicked with the mouse as soon as its progress
// shows, ends it: the host writes nothing and exits 1 (a fraction of a second after the
// click on a quiet machine).
TEST_F(OnScreen, CancelDuringTheFinalRenderWritesNothing) {
  const std::string photo = std::string(std::getenv("HOME") ? std::getenv("HOME") : "/root") +
                            "/.cache/vlisorbel/photos/coffee.png";
  if (!apptest::realEngineHasEffect() || !QFile::exists(QString::fromStdString(photo)))
    GTEST_SKIP() << "needs the engine's effect and the test photograph";
  const apptest::ScopedTempDir scratch("cancel");  // removed after the host guard ends the host
  const apptest::fs::path& dir = scratch.path;
  const std::string out = (dir / "out.png").string();
  std::vector<std::string> args = {VL_HOST_EXE, "--dialog", "--params", "8,25,1.5,1,1.5,0,0,1,2",
                                   "--enlarge", "10", photo, out};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  std::vector<std::string> env = {"QT_QPA_PLATFORM=xcb", "XDG_CONFIG_HOME=" + (dir / "config").string(),
                                  "XDG_DATA_HOME=" + (dir / "data").string(), "XDG_RUNTIME_DIR=" + dir.string()};
  for (const char* keep : {"DISPLAY", "XAUTHORITY", "HOME", "PATH", "ASAN_OPTIONS", "TSAN_OPTIONS"})
    if (const char* v = std::getenv(keep)) env.push_back(std::string(keep) + "=" + v);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  apptest::quietSettings(dir / "config");
  ChildGuard host;
  ASSERT_EQ(posix_spawn(&host.pid, VL_HOST_EXE, nullptr, nullptr, argv.data(), envp.data()), 0);

  auto run = [](const std::string& command) {
    std::string output;
    if (FILE* p = ::popen(command.c_str(), "r")) {
      char buffer[256];
      while (std::fgets(buffer, sizeof buffer, p)) output += buffer;
      ::pclose(p);
    }
    return output;
  };
  // The editor's window, not one of this program's own from the tests before (whose
  // destruction may still be on its way to the X server). A search can also fail when a
  // window goes away while it runs; it is then repeated.
  std::string id;
  QElapsedTimer searching;
  searching.start();
  while (id.empty() && searching.elapsed() < 60000) {
    std::istringstream found(run("xdotool search --onlyvisible --name 'Varnel Sorbel 3' 2>/dev/null"));
    for (std::string candidate; id.empty() && std::getline(found, candidate);) {
      const std::string owner = run("xdotool getwindowpid " + candidate + " 2>/dev/null");
      if (!owner.empty() && std::atol(owner.c_str()) != long(::getpid())) id = candidate;
    }
    if (id.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_FALSE(id.empty()) << "the editor window did not appear within a minute";
  const WId wid = WId(std::stoull(id));
  // The window is activated first: a window opened to fill the screen's available area
  // shrinks by the window manager's frame once it repaints framed, which can wait for this
  // activation, and the resize recomputes the preview. The photographer then waits until the
  // window has settled: it has shrunk by its frame, and neither its geometry changed nor the
  // progress display shown for two seconds (longer than the second after a resize that the
  // window waits to recompute). A click placed by an older geometry lands beside CANCEL:
  // the window reads it only at the engine's next progress report, and the shrinking that
  // came first has moved CANCEL up by the frame's title bar. On a slow machine the frame's
  // shrinking waits for a preview's progress report, long after two quiet seconds, and in a
  // race-detector build beside other tests the previews of the first start alone can take
  // more than a minute: the window has three.
  const std::string geometryCommand = "xdotool getwindowgeometry --shell " + id;
  const QSize screenFill = QGuiApplication::primaryScreen()->availableGeometry().size();
  const auto sizeOf = [](const std::string& geometry) {
    int width = 0, height = 0;
    if (geometry.find("WIDTH=") != std::string::npos && geometry.find("HEIGHT=") != std::string::npos) {
      std::sscanf(geometry.c_str() + geometry.find("WIDTH="), "WIDTH=%d", &width);
      std::sscanf(geometry.c_str() + geometry.find("HEIGHT="), "HEIGHT=%d", &height);
    }
    return QSize(width, height);
  };
  run("xdotool windowactivate --sync " + id);
  std::string settled = run(geometryCommand);
  QElapsedTimer waited;
  waited.start();
  QElapsedTimer quiet;
  quiet.start();
  constexpr qint64 kSettleMs = 180000;
  while ((quiet.elapsed() < 2000 || sizeOf(settled) == screenFill) && waited.elapsed() < kSettleMs) {
    const int shown = progressShown(wid);
    ASSERT_GE(shown, 0) << "the editor window went away before OK";
    const std::string now = run(geometryCommand);
    if (shown || now != settled) quiet.restart();
    settled = now;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_NE(sizeOf(settled), screenFill) << "the window did not shrink by its frame within three minutes (now: "
                                         << settled << ")";
  ASSERT_LT(waited.elapsed(), kSettleMs)
      << "the window's geometry and its preview did not settle within three minutes (now: " << settled << ")";

  run("xdotool windowactivate --sync " + id + " key ctrl+Return");
  // The render is under way once its progress shows.
  QElapsedTimer sinceOk;
  sinceOk.start();
  int shown = 0;
  while ((shown = progressShown(wid)) == 0 && sinceOk.elapsed() < 60000)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(shown, 1) << "no render progress within a minute of OK ("
                      << (shown < 0 ? "the window went away" : "none shown") << ")";
  const qint64 renderShown = sinceOk.elapsed();
  // CANCEL sits left of OK at the bottom right (both 118 x 28), placed by the settled
  // geometry, which must still hold.
  const std::string geometry = run(geometryCommand);
  ASSERT_EQ(geometry, settled) << "the window's geometry changed after OK";
  const int width = sizeOf(geometry).width(), height = sizeOf(geometry).height();
  ASSERT_GT(width, 300);
  run("xdotool mousemove --window " + id + " " + std::to_string(width - 186) + " " + std::to_string(height - 18) +
      " click 1");
  QElapsedTimer sinceClick;
  sinceClick.start();
  int status = 0;
  pid_t done = 0;
  while ((done = ::waitpid(host.pid, &status, WNOHANG)) == 0 && sinceClick.elapsed() < 240000)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const qint64 ms = sinceClick.elapsed();
  std::printf("render progress shown %lld ms after OK; host ended %lld ms after CANCEL\n",
              static_cast<long long>(renderShown), static_cast<long long>(ms));
  ASSERT_EQ(done, host.pid) << "the host still ran four minutes after CANCEL";
  host.pid = -1;
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_FALSE(apptest::fs::exists(out));
  // A fraction of a second on a quiet machine: the engine stops at its next tile, which on
  // a machine whose cores are all taken can be much later (the figure is printed above).
  // A render that ran to its end would have written the file and exited 0.
}

}  // namespace
