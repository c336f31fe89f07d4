// The editor's keys and clicks as the X server delivers them (xdotool, on Xvfb with the
// window manager openbox): Esc in the quick look, typed values and the shortcuts after
// them, Space held down, and a click on a slider's handle that does not move it. The
// window is given the input focus by the test itself and every wait is bounded.
#include <gtest/gtest.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLineEdit>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QLabel>
#include <QTimer>
#include <QKeyEvent>
#include <QToolButton>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include <xcb/xcb.h>

#include "app_main.h"
#include "app_paths.h"
#include "app_test_env.h"
#include "image_data.h"
#include "param_history.h"
#include "presets/vl_presets.h"
#include "presets/vl_quick_look_widget.h"
#include "vl_image.h"
#include "vl_slider.h"
#include "window_wait.h"

namespace {

// Runs xdotool with the arguments; true when it succeeded.
bool xdo(const std::string& args) { return std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()) == 0; }

// Counts the key and button releases the X server delivers to the application, so that
// a test waits until its input has arrived rather than for a time.
struct InputCounter : QObject {
  int keyReleases = 0, buttonReleases = 0;
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->spontaneous() && o->isWindowType()) {
      if (e->type() == QEvent::KeyRelease) ++keyReleases;
      if (e->type() == QEvent::MouseButtonRelease) ++buttonReleases;
    }
    return false;
  }
};

// The highest lightness of an image's pixels.
int brightest(const QImage& image) {
  int most = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) most = std::max(most, QColor(image.pixel(x, y)).lightness());
  return most;
}

// The key presses the X server sends the application after the test holds Space down
// (the first one's key, and its repeats): Space never reaches an event filter, the
// application hands it to the window first.
struct SpaceOnTheServer : QAbstractNativeEventFilter {
  int presses = 0;
  quint32 code = 0;
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_key_press_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_KEY_PRESS) return false;
    if (!code) code = event->detail;
    if (event->detail == code) ++presses;
    return false;
  }
};

// Counts the paint events a widget receives.
struct PaintCounter : QObject {
  int paints = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

class EditorKeys : public ::testing::Test {
protected:
  void SetUp() override {
    VLApp* app = apptest::app();
    app->installEventFilter(&input);
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"))
        << "run under tests/app/xvfb/on_display_server.sh with VL_TEST_PLATFORM=xcb";
    vlApplyLooks(*app);
    apptest::clearSettings();
    // One shipped collection, for the quick look.
    QDir(vlDataFolder()).removeRecursively();
    QDir(vlPresetsFolder()).removeRecursively();
    const QDir shipped(QStringLiteral(VL_COLLECTIONS_DIR "/Crisp Collection"));
    QDir().mkpath(vlPresetsFolder() + "/Crisp Collection");
    for (const QString& f : shipped.entryList({"*.vpp"}, QDir::Files))
      QFile::copy(shipped.filePath(f), vlPresetsFolder() + "/Crisp Collection/" + f);
    QSettings().setValue("LAST_USED_COLLECTION", "Crisp Collection");
    engine = std::make_unique<apptest::EngineScope>(VL_FAKE_ENGINE_LIB, "invert");
    img = std::make_unique<apptest::SourceImage>(2400, 1600, 1);
    w.reset(img->window());
    w->resize(1200, 800);
    ASSERT_TRUE(apptest::shown(w.get()));
    ASSERT_TRUE(w->doPreProcessing(true));
    ASSERT_TRUE(previewDone());
    ASSERT_TRUE(apptest::focused(w.get(), w->canvas()));
    app->m_window = w.get();  // as start-up does: the application hands Space to the window
  }
  void TearDown() override {
    apptest::app()->m_window = nullptr;
    apptest::app()->removeEventFilter(&input);
    if (w) w->cancelClicked();
    w.reset();
    engine.reset();
  }
  ::testing::AssertionResult previewDone() {
    return apptest::waitFor([&] { return !w->imageData()->busy(); }, "the preview to be computed");
  }
  // Clicks the left button at point p of widget (its centre by default), through the X
  // server, and waits until the application has the release.
  ::testing::AssertionResult click(QWidget* widget, QPoint p = QPoint(-1, -1)) {
    const QPoint at = widget->mapToGlobal(p.x() < 0 ? widget->rect().center() : p);
    const int before = input.buttonReleases;
    if (!xdo("mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " click 1"))
      return ::testing::AssertionFailure() << "xdotool could not click";
    return apptest::waitFor([&] { return input.buttonReleases > before; }, "the click to arrive");
  }
  // Presses keys ("ctrl+a"), waiting until the application has the release of each.
  ::testing::AssertionResult key(const std::string& keys) {
    const int before = input.keyReleases;
    const int count = 1 + int(std::count(keys.begin(), keys.end(), '+'));
    if (!xdo("key --clearmodifiers " + keys)) return ::testing::AssertionFailure() << "xdotool could not press " << keys;
    return apptest::waitFor([&] { return input.keyReleases >= before + count; }, "the keys " + keys + " to arrive");
  }
  ::testing::AssertionResult type(const std::string& text) {
    const int before = input.keyReleases;
    if (!xdo("type --delay 20 '" + text + "'")) return ::testing::AssertionFailure() << "xdotool could not type " << text;
    return apptest::waitFor([&] { return input.keyReleases >= before + int(text.size()); },
                            "the typed " + text + " to arrive");
  }
  int historySize() const { return int(w->imageData()->history()->undoStates().size()); }

  InputCounter input;

  std::unique_ptr<apptest::EngineScope> engine;
  std::unique_ptr<apptest::SourceImage> img;
  std::unique_ptr<MyMainWindow> w;
};

// The grid button, a click in the browser, Esc: only the quick look closes and the edit
// stays; a second Esc ends the run as cancelled.
TEST_F(EditorKeys, EscLeavesTheQuickLookFirst) {
  w->sliders()[0]->updateSlider(3);
  emit w->sliders()[0]->sliderChanged(w->sliders()[0]);
  ASSERT_TRUE(click(w->presets()->quickViewButton()));
  ASSERT_TRUE(apptest::waitFor([&] { return w->quickLook() && w->quickLook()->isVisible(); }, "the quick look"));
  ASSERT_TRUE(click(w->quickLook(), QPoint(40, w->quickLook()->height() / 2)));
  ASSERT_TRUE(key("Escape"));
  ASSERT_TRUE(apptest::waitFor([&] { return !w->quickLook()->isVisible(); }, "Esc to close the quick look"));
  QTest::qWait(300);  // CANCEL's animated click, had Esc reached it
  EXPECT_TRUE(w->isVisible());
  EXPECT_FALSE(w->isFinished());
  EXPECT_EQ(w->result(), -1);
  EXPECT_EQ(w->params().Strength, 3);

  ASSERT_TRUE(apptest::focused(w.get(), w->canvas()));
  ASSERT_TRUE(key("Escape"));
  EXPECT_TRUE(apptest::waitFor([&] { return w->isFinished(); }, "the second Esc to end the run"));
  EXPECT_EQ(w->result(), 1);
}

// A value typed into a box: Return and Tab take it and give the keys back to the editor,
// where "+", "-", C and Ctrl+Z act; the box never takes a sign or a letter.
TEST_F(EditorKeys, TypedValuesThenTheEditorsShortcuts) {
  VlSlider* strength = w->sliders()[0];
  ASSERT_TRUE(click(strength->edit()));
  ASSERT_TRUE(apptest::waitFor([&] { return strength->edit()->hasFocus(); }, "the Strength box to take the focus"));
  ASSERT_TRUE(key("ctrl+a"));
  ASSERT_TRUE(type("3a-"));
  EXPECT_EQ(strength->edit()->text(), QStringLiteral("3"));
  ASSERT_TRUE(key("Return"));
  EXPECT_EQ(w->params().Strength, 3);
  EXPECT_TRUE(apptest::waitFor([&] { return QApplication::focusWidget() == w->canvas(); }, "the canvas to have the keys"));
  ASSERT_TRUE(previewDone());

  const double fit = w->canvas()->zoom();
  ASSERT_TRUE(key("plus"));
  EXPECT_GT(w->canvas()->zoom(), fit);
  ASSERT_TRUE(key("minus"));
  EXPECT_NEAR(w->canvas()->zoom(), fit, 0.001);
  EXPECT_EQ(strength->edit()->text(), QStringLiteral("3"));
  const bool group1 = w->groupHeader(1)->isChecked();
  ASSERT_TRUE(key("c"));
  EXPECT_NE(w->groupHeader(1)->isChecked(), group1);
  ASSERT_TRUE(key("c"));
  ASSERT_TRUE(previewDone());

  // Tab: the same; then Ctrl+Z undoes in the editor (slider, box and parameter).
  ASSERT_TRUE(click(strength->edit()));
  ASSERT_TRUE(key("ctrl+a"));
  ASSERT_TRUE(type("5"));
  ASSERT_TRUE(key("Tab"));
  EXPECT_EQ(w->params().Strength, 5);
  EXPECT_TRUE(apptest::waitFor([&] { return QApplication::focusWidget() == w->canvas(); }, "the canvas after Tab"));
  ASSERT_TRUE(previewDone());
  ASSERT_TRUE(key("ctrl+z"));
  EXPECT_TRUE(apptest::waitFor([&] { return w->params().Strength == 3; }, "Ctrl+Z to bring Strength back to 3"));
  EXPECT_EQ(strength->edit()->text(), QStringLiteral("3"));
  EXPECT_EQ(strength->slider()->value(), 300);
}

// Space held with the key repeating: the original shows once, stays, and the processed
// view comes back once at the release; each change repaints the canvas once. A repeat's
// release can reach the window long before its press on a busy machine: one is sent alone
// while the key is down on the X server, and the original stays.
TEST_F(EditorKeys, SpaceHeldShowsTheOriginalUntilReleased) {
  int changes = 0;
  QObject::connect(w.get(), &MyMainWindow::modeChange, w.get(), [&](QRect&, int) { ++changes; });
  w->canvas()->repaint();  // the paints still due from the first preview, now
  PaintCounter paints;
  w->canvas()->installEventFilter(&paints);
  SpaceOnTheServer space;
  QCoreApplication::instance()->installNativeEventFilter(&space);
  ASSERT_TRUE(xdo("keydown space"));
  EXPECT_TRUE(apptest::waitFor([&] { return w->previewMode() == 0 && space.code; }, "the original on Space"));

  QKeyEvent late(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, space.code, 0, 0);
  QApplication::sendEvent(w->canvas(), &late);
  EXPECT_TRUE(apptest::waitFor([&] { return !w->spaceReleasePending(); }, "the moment a release waits for a press"));
  EXPECT_EQ(w->previewMode(), 0) << "a release while the key is down on the X server";

  int modeWhileHeld = 0;
  EXPECT_TRUE(apptest::waitFor([&] { modeWhileHeld |= w->previewMode(); return space.presses >= 3; },
                               "two repeats of the held Space from the X server"));
  EXPECT_EQ(modeWhileHeld, 0);
  EXPECT_EQ(changes, 1);
  const int paintsHeld = paints.paints;
  ASSERT_TRUE(xdo("keyup space"));
  EXPECT_TRUE(apptest::waitFor([&] { return w->previewMode() == 1; }, "the processed view at the release"));
  QTest::qWait(300);
  EXPECT_EQ(w->previewMode(), 1);
  EXPECT_EQ(changes, 2);
  EXPECT_LE(paintsHeld, 1);
  EXPECT_LE(paints.paints - paintsHeld, 1);
  w->canvas()->removeEventFilter(&paints);
  QCoreApplication::instance()->removeNativeEventFilter(&space);
}

// The preview button on show names the other view and is never lit (the blue of a checked
// or pressed button): after clicks through the X server and the 1 and 2 keys, with the
// pointer resting on it or not. Screenshots: editor_preview_button_*.png.
TEST_F(EditorKeys, ThePreviewButtonOnShowIsNeverLit) {
  // How much bluer than grey the button's face is, on screen.
  auto blueness = [&](QToolButton* b) {
    QTest::qWait(150);  // the repaint of the change (nothing to count it by on the X server)
    const QImage face = b->grab().toImage();
    double sum = 0;
    for (int y = 0; y < face.height(); ++y)
      for (int x = 0; x < face.width(); ++x) sum += qBlue(face.pixel(x, y)) - qRed(face.pixel(x, y));
    return sum / (face.width() * face.height());
  };
  auto visible = [&] { return w->button(w->previewMode() == 1 ? "original" : "processed"); };
  struct Step {
    const char* name;
    int mode;
  };
  const Step steps[] = {{"click_original", 0}, {"click_processed", 1}, {"key_1", 0},
                        {"key_2", 1},          {"key_1_again", 0},     {"key_2_again", 1}};
  for (const Step& st : steps) {
    const std::string name = st.name;
    if (name.rfind("click", 0) == 0) ASSERT_TRUE(click(visible()));
    else ASSERT_TRUE(key(name.substr(4, 1)));
    EXPECT_EQ(w->previewMode(), st.mode) << name;
    QToolButton* b = visible();
    EXPECT_FALSE(b->isHidden()) << name;
    const double blue = blueness(b);
    b->grab().save(QStringLiteral(VL_SCREENSHOT_DIR "/editor_preview_button_%1.png").arg(QLatin1String(st.name)));
    EXPECT_LT(blue, 20) << name << ": " << b->text().toStdString() << " lit (" << blue << "; checked " << b->isChecked()
                        << ", down " << b->isDown() << ", under the pointer " << b->underMouse() << ")";
  }
}

// The bottom bar during the final render, as a screenshot: what runs and that CANCEL
// stops it, OK disabled.
TEST_F(EditorKeys, TheFinalRendersBottomBar) {
  QString shown;
  QTimer::singleShot(0, w.get(), [&] {
    shown = w->progressLabel()->text();
    QWidget* bar = w->progressLabel()->parentWidget();
    bar->grab().save(QStringLiteral(VL_SCREENSHOT_DIR "/editor_render_label.png"));
  });
  w->okClicked();
  EXPECT_EQ(w->result(), 0);
  EXPECT_TRUE(shown.contains("Rendering the whole image")) << shown.toStdString();
}

// A click on the Strength handle that does not move it records nothing: the undo button
// stays disabled (and looks it), and one undo after a real change goes back.
TEST_F(EditorKeys, AClickOnAHandleWithoutMovingItAddsNoUndoStep) {
  VlSlider* strength = w->sliders()[0];
  QSlider* track = strength->slider();
  QStyleOptionSlider option;
  option.initFrom(track);
  option.orientation = track->orientation();
  option.minimum = track->minimum();
  option.maximum = track->maximum();
  option.sliderPosition = track->sliderPosition();
  option.sliderValue = track->value();
  const QRect handle = track->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, track);
  const int before = historySize();
  ASSERT_TRUE(click(track, handle.center()));
  ASSERT_TRUE(click(track, handle.center()));
  EXPECT_EQ(historySize(), before);
  EXPECT_FALSE(w->button("undo")->isEnabled());
  EXPECT_EQ(w->params().Strength, 0);

  w->sliders()[1]->updateSlider(1.0);
  emit w->sliders()[1]->sliderChanged(w->sliders()[1]);
  ASSERT_TRUE(click(track, handle.center()));
  EXPECT_EQ(historySize(), before + 1);
  ASSERT_TRUE(w->button("undo")->isEnabled());
  // Enabled, undo stands out from the disabled redo beside it.
  QTest::qWait(100);
  const QImage undo = w->button("undo")->grab().toImage(), redo = w->button("redo")->grab().toImage();
  EXPECT_GT(brightest(undo), brightest(redo) + 60);
  w->button("undo")->parentWidget()->grab().save(QStringLiteral(VL_SCREENSHOT_DIR "/editor_undo_enabled_redo_disabled.png"));
  ASSERT_TRUE(previewDone());
  ASSERT_TRUE(key("ctrl+z"));
  EXPECT_TRUE(apptest::waitFor([&] { return w->params().Threshold == 0.5; }, "one Ctrl+Z to undo the threshold"));
}

}  // namespace
