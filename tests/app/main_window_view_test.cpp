// The editor window's preview: construction state, zoom steps, sliders rendering the
// preview through the engine, undo and redo, press-and-hold, navigator, loupe, progress,
// and the endings through the OK button and Esc.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QSettings>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <cmath>
#include <functional>
#include <string>
#include <memory>
#include <vector>

#include "app_test_env.h"
#include "image_view.h"
#include "nav_view.h"
#include "param_history.h"
#include "presets/vl_quick_look_widget.h"
#include "vl_image.h"
#include "vl_slider.h"
#include "window_wait.h"

namespace {

namespace fs = std::filesystem;

// A shown window on a 2400 x 1800 picture with the stand-in engine (inverting) and its
// call log.
struct WindowFixture : ::testing::Test {
  std::unique_ptr<apptest::EngineScope> engine;
  std::unique_ptr<apptest::SourceImage> img;
  std::unique_ptr<MyMainWindow> w;
  fs::path logDir, log;

  void SetUp() override {
    engine = std::make_unique<apptest::EngineScope>();
    logDir = apptest::makeTempDir("log");
    log = logDir / "engine.log";
    ::setenv("VL_FAKE_ENGINE_LOG", log.c_str(), 1);
    img = std::make_unique<apptest::SourceImage>(2400, 1800, 1);
    apptest::clearSettings();
    w.reset(img->window());
    w->resize(1100, 760);
    w->show();
  }
  void TearDown() override {
    w.reset();
    ::unsetenv("VL_FAKE_ENGINE_LOG");
    fs::remove_all(logDir);
    engine.reset();
  }
  int engineCalls() const {
    const std::string text = apptest::readText(log);
    return int(std::count(text.begin(), text.end(), '\n'));
  }
  void invoke(const char* slot) { ASSERT_TRUE(QMetaObject::invokeMethod(w.get(), slot)); }
  // Pre-processing, then 100 %: the window starts at Fit, where the whole picture shows.
  void readyAt100() {
    ASSERT_TRUE(w->doPreProcessing(true));
    invoke("zoom100");
    ASSERT_EQ(w->canvas()->zoom(), 1.0);
  }
  // The view image pixel at image point p is the inverted display pixel (processed).
  bool processedAt(QPoint p) const {
    const QRgb shown = w->imageData()->viewImage()->pixel(p);
    const QRgb source = w->imageData()->displayImage()->pixel(p);
    return qRed(shown) == 255 - qRed(source) && qGreen(shown) == 255 - qGreen(source) &&
           qBlue(shown) == 255 - qBlue(source);
  }
  QPoint viewCentre() const { return w->canvas()->getViewImageRect().center(); }
  static void typeInto(VlSlider* s, const char* text) {
    s->edit()->selectAll();
    QTest::keyClicks(s->edit(), QString::fromLatin1(text));
    QTest::keyClick(s->edit(), Qt::Key_Return);
  }
};

TEST_F(WindowFixture, ConstructionLeavesTheStartingState) {
  EXPECT_TRUE(w->button("processed")->isHidden());
  EXPECT_FALSE(w->button("original")->isHidden());
  EXPECT_TRUE(w->progressBar()->isHidden());
  EXPECT_TRUE(w->progressLabel()->isHidden());
  EXPECT_FALSE(w->button("undo")->isEnabled());
  EXPECT_FALSE(w->button("redo")->isEnabled());
  // No stored settings: group 1 open, groups 2 and 3 closed.
  EXPECT_TRUE(w->groupHeader(1)->isChecked());
  EXPECT_FALSE(w->groupFrame(1)->isHidden());
  EXPECT_TRUE(w->groupFrame(2)->isHidden());
  EXPECT_TRUE(w->groupFrame(3)->isHidden());
  EXPECT_EQ(w->canvas()->mode(), VlImage::PAN);
  EXPECT_EQ(w->zoomText(), "Fit");
  ASSERT_NE(w->quickLook(), nullptr);
  EXPECT_TRUE(w->quickLook()->isHidden());
  EXPECT_EQ(w->windowTitle(), "Varnel Sorbel 3 (" VL_TEST_APP_VERSION ")");
  EXPECT_EQ(engineCalls(), 0);  // nothing renders before pre-processing
}

TEST_F(WindowFixture, ZoomStepsLandOnNamedLevels) {
  VlImage* canvas = w->canvas();
  ASSERT_LT(canvas->getFitZoom(), 0.3);
  canvas->setZoom(0.3);
  const double expected[] = {0.4243, 0.6, 0.8485, 1.0};
  for (double z : expected) {
    invoke("zoomIn");
    EXPECT_NEAR(canvas->zoom(), z, 1e-4);
  }
  EXPECT_EQ(canvas->zoom(), 1.0);  // exactly 1, not 1.2
  EXPECT_EQ(w->zoomText(), "100%");
  EXPECT_EQ(w->button("zoomOptions")->text(), "100%");
  invoke("zoomIn");
  EXPECT_EQ(w->button("zoomOptions")->text(), "141.4%");
  invoke("zoomIn");
  EXPECT_EQ(w->button("zoomOptions")->text(), "200%");
  invoke("zoomIn");
  invoke("zoomIn");
  EXPECT_EQ(w->button("zoomOptions")->text(), "400%");
  invoke("zoomIn");  // at 4: nothing
  EXPECT_EQ(canvas->zoom(), 4.0);
  invoke("zoomOut");
  invoke("zoomOut");
  invoke("zoomOut");
  invoke("zoomOut");
  EXPECT_NEAR(canvas->zoom(), 1.0, 1e-6);  // a hair above 1: four steps of the rounded factor
  invoke("zoomOut");  // that counts as 1: the step goes on below it
  EXPECT_NEAR(canvas->zoom(), 1 / 1.41421356, 1e-6);
  invoke("zoomIn");
  EXPECT_NEAR(canvas->zoom(), 1.0, 1e-6);
  canvas->setZoom(1.2);
  invoke("zoomOut");  // a step from above 1 stops at exactly 1
  EXPECT_EQ(canvas->zoom(), 1.0);
  invoke("zoom50");
  EXPECT_EQ(w->button("zoomOptions")->text(), " 50.0%");
  EXPECT_EQ(w->zoomText(), "50%");
  // Toggling from a named level's fit: fit and 50 % alternate.
  invoke("zoomFit");
  EXPECT_NEAR(canvas->zoom(), canvas->getFitZoom(), 1e-9);
  invoke("toggleZoom");
  EXPECT_DOUBLE_EQ(canvas->zoom(), 0.5);
  invoke("toggleZoom");
  EXPECT_NEAR(canvas->zoom(), canvas->getFitZoom(), 1e-9);
  invoke("zoomOut");  // nothing below the fit zoom
  EXPECT_NEAR(canvas->zoom(), canvas->getFitZoom(), 1e-9);
}

TEST_F(WindowFixture, PreProcessingShowsTheWholePictureAtFitAndTheToggleGoesTo100) {
  ASSERT_TRUE(w->doPreProcessing(true));
  EXPECT_TRUE(w->isReady());
  VlImage* canvas = w->canvas();
  ASSERT_LT(canvas->getFitZoom(), 0.5);
  EXPECT_NEAR(canvas->zoom(), canvas->getFitZoom(), 1e-9);
  const QRect whole = canvas->getViewImageRect();
  EXPECT_EQ(whole.topLeft(), QPoint(0, 0));
  EXPECT_GE(whole.width(), 2390);
  EXPECT_GE(whole.height(), 1790);
  EXPECT_EQ(w->button("zoomOptions")->text(), QStringLiteral("%1%").arg(canvas->zoom() * 100, 5, 'f', 1));
  for (QPoint p : {QPoint(0, 0), QPoint(1200, 900), whole.bottomRight() - QPoint(8, 8)})
    EXPECT_TRUE(processedAt(p)) << p.x();

  // The magnifier from the start's Fit goes to 100 %, rendering the visible rectangle at
  // full size.
  const int calls = engineCalls();
  invoke("toggleZoom");
  EXPECT_EQ(canvas->zoom(), 1.0);
  EXPECT_EQ(engineCalls(), calls + 1);
  const auto call = apptest::lastEngineCall(log);
  const QRect view = w->canvas()->getViewImageRect();
  EXPECT_EQ(call.at("w"), std::to_string(view.width()));
  EXPECT_EQ(call.at("h"), std::to_string(view.height()));
  EXPECT_EQ(call.at("scale"), "1");
  EXPECT_TRUE(processedAt(view.center()));
}

TEST_F(WindowFixture, SliderChangeRendersAndUndoRedoRestoreParametersAndPreview) {
  ASSERT_TRUE(w->doPreProcessing(true));
  VlSlider* strength = w->sliders()[0];
  typeInto(strength, "3");
  EXPECT_EQ(w->params().Strength, 3.0);
  EXPECT_EQ(apptest::lastEngineCall(log).at("strength"), "3");
  EXPECT_TRUE(processedAt(viewCentre()));
  EXPECT_TRUE(w->button("undo")->isEnabled());
  EXPECT_FALSE(w->button("redo")->isEnabled());

  typeInto(w->sliders()[2], "30");  // Radius: clamped to 25
  EXPECT_EQ(w->params().Radius, 25.0);
  EXPECT_EQ(apptest::lastEngineCall(log).at("radius"), "25");
  typeInto(w->sliders()[2], "25");  // the same value again: no history step
  ASSERT_EQ(w->imageData()->history()->undoStates().size(), 3);

  // Undo and redo show the restored values in the sliders before the preview comes.
  std::vector<double> radiusWhilePreviewed;
  QObject::connect(w->imageData(), &VlImageData::updateView, w.get(),
                   [&](QRect&) { radiusWhilePreviewed.push_back(w->sliders()[2]->value()); });

  QTest::mouseClick(w->button("undo"), Qt::LeftButton);
  EXPECT_EQ(w->params().Radius, 8.0);
  EXPECT_EQ(w->sliders()[2]->edit()->text(), "8");
  EXPECT_EQ(apptest::lastEngineCall(log).at("radius"), "8");
  ASSERT_FALSE(radiusWhilePreviewed.empty());
  EXPECT_EQ(radiusWhilePreviewed.front(), 8.0);
  QTest::mouseClick(w->button("undo"), Qt::LeftButton);
  EXPECT_EQ(w->params().Strength, 0.0);
  EXPECT_EQ(strength->edit()->text(), "0");
  EXPECT_EQ(apptest::lastEngineCall(log).at("strength"), "0");
  EXPECT_FALSE(w->button("undo")->isEnabled());
  EXPECT_TRUE(w->button("redo")->isEnabled());
  QTest::mouseClick(w->button("redo"), Qt::LeftButton);
  EXPECT_EQ(w->params().Strength, 3.0);
  EXPECT_EQ(strength->value(), 3.0);
  EXPECT_EQ(apptest::lastEngineCall(log).at("strength"), "3");
  EXPECT_TRUE(processedAt(viewCentre()));
}

TEST_F(WindowFixture, SliderChangeInTheOriginalViewShowsTheProcessedOne) {
  ASSERT_TRUE(w->doPreProcessing(true));
  w->button("original")->click();
  EXPECT_EQ(w->previewMode(), 0);
  EXPECT_FALSE(processedAt(viewCentre()));
  EXPECT_TRUE(w->button("original")->isHidden());
  EXPECT_FALSE(w->button("processed")->isHidden());
  typeInto(w->sliders()[1], "1.2");
  EXPECT_EQ(w->previewMode(), 1);
  EXPECT_TRUE(processedAt(viewCentre()));
  EXPECT_FALSE(w->button("original")->isHidden());
  EXPECT_TRUE(w->button("processed")->isHidden());
}

// A compare begun while the pass of a typed value is in the engine (at its first progress
// report) outlasts the pass: the view the user chose last stays, the buttons with it, and
// the end of the compare shows the new preview.
TEST_F(WindowFixture, CompareChosenDuringAPassOutlastsThePass) {
  struct Gesture {
    const char* name;
    std::function<void(WindowFixture&)> begin, end;
  };
  const Gesture gestures[] = {
      {"ORIGINAL clicked", [](WindowFixture& f) { QTest::mouseClick(f.w->button("original"), Qt::LeftButton); },
       [](WindowFixture& f) { QTest::mouseClick(f.w->button("processed"), Qt::LeftButton); }},
      {"Space held", [](WindowFixture& f) { f.w->spaceKey(true); }, [](WindowFixture& f) { f.w->spaceKey(false); }},
      {"picture held",
       [](WindowFixture& f) { QTest::mousePress(f.w->canvas(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 200)); },
       [](WindowFixture& f) {
         QTest::mouseRelease(f.w->canvas(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 200));
       }},
  };
  ASSERT_TRUE(w->doPreProcessing(true));
  int strength = 1;
  for (const Gesture& g : gestures) {
    bool armed = true;
    const QMetaObject::Connection c = QObject::connect(w->progressBar(), &QProgressBar::valueChanged, w.get(), [&] {
      if (!armed) return;
      armed = false;
      ASSERT_TRUE(w->imageData()->busy());
      g.begin(*this);
    });
    typeInto(w->sliders()[0], std::to_string(strength).c_str());
    QObject::disconnect(c);
    ASSERT_FALSE(armed) << g.name << ": the pass reported no progress";
    EXPECT_EQ(w->previewMode(), 0) << g.name;
    EXPECT_FALSE(processedAt(viewCentre())) << g.name;
    EXPECT_TRUE(w->button("original")->isHidden()) << g.name;
    EXPECT_FALSE(w->button("processed")->isHidden()) << g.name;
    g.end(*this);
    EXPECT_TRUE(apptest::waitFor([&] { return w->previewMode() == 1; }, std::string(g.name) + " to end"));
    EXPECT_TRUE(processedAt(viewCentre())) << g.name;
    EXPECT_EQ(apptest::lastEngineCall(log).at("strength"), std::to_string(strength)) << g.name;
    ++strength;
  }
}

// The one preview button on show is never lit (checked or down): it names the other view.
// Clicks, the 1 and 2 keys, and a hold on the picture from either view; every image the
// view composes during a hold is the original.
TEST_F(WindowFixture, PreviewButtonsShowTheViewOnScreen) {
  readyAt100();
  auto visible = [&] { return w->button(w->previewMode() == 1 ? "original" : "processed"); };
  auto check = [&](const char* step, int mode) {
    EXPECT_EQ(w->previewMode(), mode) << step;
    EXPECT_EQ(processedAt(viewCentre()), mode == 1) << step;
    EXPECT_TRUE(w->button(mode == 1 ? "processed" : "original")->isHidden()) << step;
    QToolButton* b = visible();
    EXPECT_FALSE(b->isHidden()) << step;
    EXPECT_FALSE(b->isChecked()) << step << ": " << b->text().toStdString() << " lit";
    EXPECT_FALSE(b->isDown()) << step << ": " << b->text().toStdString() << " down";
  };
  QTest::mouseClick(w->button("original"), Qt::LeftButton);
  check("ORIGINAL clicked", 0);
  QTest::mouseClick(w->button("processed"), Qt::LeftButton);
  check("PROCESSED clicked", 1);
  QTest::keyClick(w.get(), Qt::Key_1);
  check("key 1", 0);
  QTest::keyClick(w.get(), Qt::Key_1);
  check("key 1 again", 0);
  QTest::keyClick(w.get(), Qt::Key_2);
  check("key 2", 1);
  QTest::keyClick(w.get(), Qt::Key_2);
  check("key 2 again", 1);

  std::vector<bool> composed;  // processed or not, each time the view is composed
  QObject::connect(w->imageData(), &VlImageData::updateView, w.get(),
                   [&](QRect&) { composed.push_back(processedAt(viewCentre())); });
  for (int from : {1, 0}) {
    if (w->previewMode() != from) QTest::keyClick(w.get(), from == 1 ? Qt::Key_2 : Qt::Key_1);
    ASSERT_EQ(w->previewMode(), from);
    composed.clear();
    QTest::mousePress(w->canvas(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 200));
    EXPECT_EQ(w->previewMode(), 0) << "held from " << from;
    EXPECT_EQ(std::count(composed.begin(), composed.end(), true), 0) << "held from " << from;
    EXPECT_FALSE(processedAt(viewCentre())) << "held from " << from;
    QTest::mouseRelease(w->canvas(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 200));
    check("hold released", 1);
  }
}

// Esc while a value box is being edited abandons the typing: the box shows the slider's
// value again and the keys go back to the picture; the next Esc cancels the run.
TEST_F(WindowFixture, EscInAValueBoxAbandonsTheTypingOnly) {
  ASSERT_TRUE(w->doPreProcessing(true));
  typeInto(w->sliders()[1], "1.2");
  VlSlider* strength = w->sliders()[0];
  ASSERT_TRUE(apptest::focused(w.get(), strength->edit()));
  strength->edit()->selectAll();
  QTest::keyClicks(strength->edit(), QStringLiteral("6"));
  QTest::keyClick(strength->edit(), Qt::Key_Escape);
  // A click animation would have pressed the button at once; what the key posted runs now.
  EXPECT_FALSE(w->button("cancel")->isDown());
  QCoreApplication::processEvents();
  EXPECT_EQ(w->result(), -1);
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(strength->edit()->text(), "0");
  EXPECT_EQ(strength->value(), 0.0);
  EXPECT_EQ(w->params().Strength, 0.0);
  EXPECT_DOUBLE_EQ(w->params().Threshold, 1.2);
  ASSERT_EQ(QApplication::focusWidget(), w->canvas());
  QTest::keyClick(w->canvas(), Qt::Key_Escape);
  EXPECT_TRUE(apptest::waitFor([&] { return w->result() == 1; }, "the second Esc to cancel the run"));
}

// What a typed value becomes in the box, on the handle and in the engine: a fraction in a
// whole-number box is truncated as the box shows a dragged value, a comma is the decimal
// point, the range still applies.
TEST_F(WindowFixture, TypedValuesReachTheBoxTheHandleAndTheEngineAlike) {
  ASSERT_TRUE(w->doPreProcessing(true));
  struct Case {
    int slider;
    const char* typed;
    const char* box;
    int handle;
    const char* engineKey;
    const char* engine;
  };
  const Case cases[] = {
      {2, "9.7", "9", 900, "radius", "9"},      {2, "12,6", "12", 1200, "radius", "12"},
      {2, "24.9", "24", 2400, "radius", "24"},  {2, "3.5", "4", 400, "radius", "4"},
      {0, "2.9", "2", 200, "strength", "2"},    {1, "1,2", "1.2", 120, "thr", "0.120000005,0.120000005,0.120000005"},
      {1, "0,75", "0.75", 75, "thr", "0.075000003,0.075000003,0.075000003"},
  };
  for (const Case& c : cases) {
    VlSlider* s = w->sliders()[c.slider];
    typeInto(s, c.typed);
    EXPECT_EQ(s->edit()->text(), c.box) << c.typed;
    EXPECT_EQ(s->slider()->value(), c.handle) << c.typed;
    EXPECT_EQ(apptest::lastEngineCall(log).at(c.engineKey), c.engine) << c.typed;
  }
}

TEST_F(WindowFixture, PressAndHoldShowsTheOriginalAndASmallMoveReusesThePreview) {
  readyAt100();
  const int calls = engineCalls();
  VlImage* canvas = w->canvas();
  const QPoint at(200, 200);
  QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, at);
  EXPECT_EQ(w->previewMode(), 0);
  EXPECT_FALSE(processedAt(viewCentre()));
  QTest::mouseMove(canvas, at + QPoint(3, 2));
  QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, at + QPoint(3, 2));
  EXPECT_EQ(w->previewMode(), 1);
  EXPECT_EQ(engineCalls(), calls);  // the previous preview is shown again
  EXPECT_TRUE(processedAt(viewCentre()));

  // A real pan recomputes the preview for the new rectangle at the release.
  QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseMove(canvas, at + QPoint(60, 40));
  QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, at + QPoint(60, 40));
  EXPECT_EQ(engineCalls(), calls + 1);
  EXPECT_TRUE(processedAt(viewCentre()));
}

TEST_F(WindowFixture, NavigatorDragPansTheCanvasAndRecomputes) {
  readyAt100();
  const int calls = engineCalls();
  const QPoint before = w->canvas()->origin();
  NavView* nav = w->navView();
  QTest::mousePress(nav, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
  QTest::mouseMove(nav, QPoint(110, 105));
  QTest::mouseRelease(nav, Qt::LeftButton, Qt::NoModifier, QPoint(110, 105));
  // 10 x 5 navigator pixels at scale 0.1 are 100 x 50 image pixels the other way.
  EXPECT_EQ(w->canvas()->origin(), before - QPoint(100, 50));
  EXPECT_EQ(engineCalls(), calls + 1);
  EXPECT_TRUE(processedAt(viewCentre()));
}

TEST_F(WindowFixture, LoupeTabShowsTheCropAndCanvasClicksMoveIt) {
  readyAt100();
  w->navView()->tabs()->setCurrentIndex(1);
  EXPECT_TRUE(w->loupeMode());
  EXPECT_EQ(w->canvas()->mode(), VlImage::POSITION);
  EXPECT_EQ(w->loupePos(), QPoint(1200, 900));
  const QImage loupe = w->navView()->loupeLabel()->pixmap().toImage();
  ASSERT_EQ(loupe.size(), QSize(240, 180));
  EXPECT_EQ(loupe.pixel(0, 0), w->imageData()->displayImage()->pixel(1200, 900));
  const QPoint device(50, 60);
  QTest::mouseClick(w->canvas(), Qt::LeftButton, Qt::NoModifier, device);
  EXPECT_EQ(w->loupePos(), w->canvas()->transformFromDeviceToImageCoordinates(device));
  w->navView()->tabs()->setCurrentIndex(0);
  EXPECT_FALSE(w->loupeMode());
  EXPECT_EQ(w->canvas()->mode(), VlImage::PAN);

  // RESET also brings the navigator back to its first tab and leaves the loupe.
  w->navView()->tabs()->setCurrentIndex(1);
  ASSERT_TRUE(w->loupeMode());
  ASSERT_TRUE(QMetaObject::invokeMethod(w.get(), "doResetAll"));
  EXPECT_EQ(w->navView()->tabs()->currentIndex(), 0);
  EXPECT_FALSE(w->loupeMode());
  EXPECT_EQ(w->canvas()->mode(), VlImage::PAN);
}

TEST_F(WindowFixture, ProgressShowsFromTheFirstReportToTheLast) {
  w->doProgressProc(0, 3);
  EXPECT_FALSE(w->progressBar()->isHidden());
  EXPECT_FALSE(w->progressLabel()->isHidden());
  w->doProgressProc(1, 3);
  w->doProgressProc(2, 3);
  EXPECT_EQ(w->progressBar()->value(), 2);
  w->doProgressProc(3, 3);
  EXPECT_TRUE(w->progressBar()->isHidden());
  EXPECT_TRUE(w->progressLabel()->isHidden());
}

TEST_F(WindowFixture, OkButtonWritesTheRenderedPixels) {
  ASSERT_TRUE(w->doPreProcessing(true));
  QTest::mouseClick(w->button("ok"), Qt::LeftButton);
  EXPECT_EQ(w->result(), 0);
  EXPECT_FALSE(w->isVisible());
  for (QPoint p : {QPoint(0, 0), QPoint(2399, 1799), QPoint(733, 421)})
    EXPECT_EQ(img->get(p.x(), p.y(), 1), 255 - img->value(p.x(), p.y(), 1));
  EXPECT_EQ(apptest::lastEngineCall(log).at("w"), "2400");
}

TEST_F(WindowFixture, EscapeCancels) {
  ASSERT_TRUE(w->doPreProcessing(true));
  ASSERT_TRUE(apptest::focused(w.get()));  // Esc reaches CANCEL's shortcut in the active window
  QTest::keyClick(w.get(), Qt::Key_Escape);
  // A button's shortcut clicks it after a short animation.
  EXPECT_TRUE(apptest::waitFor([&] { return w->result() == 1; }, "the run to end cancelled"));
  EXPECT_FALSE(w->isVisible());
  EXPECT_EQ(img->get(5, 5, 0), img->value(5, 5, 0));
}

TEST_F(WindowFixture, ResizeBurstRecomputesOnceASecondAfterTheLast) {
  readyAt100();
  const int calls = engineCalls();
  QElapsedTimer burst, sinceLast;
  burst.start();
  for (int i = 0; i < 10; ++i) {
    w->resize(1100 + 10 * i, 760 + 5 * i);
    sinceLast.start();
    QCoreApplication::processEvents();
  }
  if (burst.elapsed() >= 900) GTEST_SKIP() << "the machine stalled the resize burst for " << burst.elapsed() << " ms";
  ASSERT_TRUE(apptest::waitFor([&] { return engineCalls() > calls; }, "the recompute after the burst"));
  EXPECT_GE(sinceLast.elapsed(), 950);  // not before a second after the last resize (a coarse timer's 5 %)
  QTest::qWait(300);
  EXPECT_EQ(engineCalls(), calls + 1);
}

}  // namespace
