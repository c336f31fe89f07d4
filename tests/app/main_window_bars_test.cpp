// The window's bars reach its commands through their own signals: the zoom menu's levels,
// the magnifier, RESET and the dice of the slider tool bar, the right-panel button, the
// entries of the MENU button's menu; the slider groups and the preview buttons on their own.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QDesktopServices>
#include <QFrame>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <iterator>
#include <memory>

#include "app_test_env.h"
#include "dialogs/vl_first_time_ui.h"
#include "help_urls.h"
#include "modal_answers.h"
#include "param_history.h"
#include "preview_buttons.h"
#include "slider_groups.h"
#include "vl_image.h"
#include "vl_slider.h"

namespace {

using apptest::EngineScope;
using apptest::SourceImage;

// Members are destroyed in reverse order: the window goes first, then the image it was opened
// over, and the engine scope last. Moving the window up would let it outlive what it was built on.
struct BarsFixture : ::testing::Test {
  EngineScope engine;
  SourceImage img{2400, 1800, 1};
  std::unique_ptr<MyMainWindow> w;

  void SetUp() override {
    // A new window reads the geometry and open groups a finished run has written, so leftovers
    // have to go before the window is made.
    apptest::clearSettings();
    piParam start = kDefaultParams;
    // Away from the 0 that RESET gives, so a test can see the value move.
    start.Strength = 3;
    w.reset(img.window(start));
    w->resize(1100, 760);
    w->show();
  }
};

TEST_F(BarsFixture, ZoomMenuLevelsAndTheMagnifierSetTheirZooms) {
  VlImage* canvas = w->canvas();
  const double fit = canvas->getFitZoom();
  // 1800 rows in a window 760 high fit at about 0.42 at most, even if the canvas had the full
  // height. Fit and 50% must differ, or the magnifier's two positions could not be told apart.
  ASSERT_LT(fit, 0.5);
  QMenu* menu = w->button("zoomOptions")->menu();
  ASSERT_NE(menu, nullptr);
  // Rows follow the menu's order, since entry i is checked against row i. 50% has to stay last: it
  // leaves the canvas away from the fit zoom and is the level the magnifier returns to.
  const struct {
    const char* text;
    double zoom;  // 0: the fit zoom
  } levels[] = {{"400%", 4}, {"300%", 3}, {"200%", 2}, {"100%", 1}, {"Fit", 0}, {"50%", 0.5}};
  const QList<QAction*> actions = menu->actions();
  // Stops the test on a mismatch, because the loop counts the menu's entries and would index past
  // the table if there were more of them than rows.
  ASSERT_EQ(actions.size(), int(std::size(levels)));
  for (int i = 0; i < actions.size(); ++i) {
    SCOPED_TRACE(levels[i].text);
    EXPECT_EQ(actions[i]->text(), levels[i].text);
    actions[i]->trigger();
    EXPECT_DOUBLE_EQ(canvas->zoom(), levels[i].zoom > 0 ? levels[i].zoom : fit);
  }
  // The magnifier: away from the fit zoom it goes to the fit zoom, at it to the level
  // chosen last (50 %).
  w->button("zoomToggle")->click();
  EXPECT_DOUBLE_EQ(canvas->zoom(), fit);
  w->button("zoomToggle")->click();
  EXPECT_DOUBLE_EQ(canvas->zoom(), 0.5);
}

TEST_F(BarsFixture, SliderToolBarAndPanelButtonsReachTheirCommands) {
  ParamHistory* h = w->imageData()->history();
  // The starting parameters already count as one state, so RESET makes it two and the dice three.
  // The dice's values are not predictable, hence only the count is checked for them.
  ASSERT_EQ(h->undoStates().size(), 1);
  w->button("reset")->click();
  EXPECT_EQ(w->params().Strength, 0.0);
  EXPECT_EQ(h->undoStates().size(), 2);
  w->button("random")->click();
  EXPECT_EQ(h->undoStates().size(), 3);
  EXPECT_TRUE(w->button("undo")->isEnabled());
  EXPECT_FALSE(w->button("redo")->isEnabled());

  QToolButton* right = w->button("right");
  // QIcon has no equality operator, so the icon is drawn to an image and its pixels are compared.
  const QImage shownIcon = right->icon().pixmap(8, 12).toImage();
  right->click();
  EXPECT_TRUE(w->rightPanelHidden());
  EXPECT_NE(right->icon().pixmap(8, 12).toImage(), shownIcon);
  right->click();
  EXPECT_FALSE(w->rightPanelHidden());
  EXPECT_EQ(right->icon().pixmap(8, 12).toImage(), shownIcon);
}

// Records the addresses the desktop would open.
class OpenedUrls : public QObject {
  Q_OBJECT
public:
  OpenedUrls() {
    for (const char* scheme : {"http", "https"}) QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "open");
  }
  // URL handlers are registered per scheme for the whole process, so both are withdrawn here and
  // later tests get the desktop's own handling back.
  ~OpenedUrls() override {
    for (const char* scheme : {"http", "https"}) QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
  }
  QList<QUrl> urls;
public slots:
  // Called by its name, given as a string in the constructor: it must stay a slot, and renaming it
  // here alone would still compile.
  void open(const QUrl& url) { urls << url; }
};

// The text must match exactly; the result is null when the menu has no such entry.
QAction* menuEntry(MyMainWindow& w, const QString& text) {
  for (QAction* a : w.menu()->actions())
    if (a->text() == text) return a;
  return nullptr;
}

TEST_F(BarsFixture, MenuEntriesReachTheirCommands) {
  ASSERT_NE(QLocale::system().name(), "ja_JP");
  const struct {
    const char* entry;
    // Built by the URL helpers, so the expected address follows the host settings instead of a
    // fixed host.
    QUrl page;
  } pages[] = {{"Tech Support...", vlWebPage("/support")},
               {"Product Info...", vlWebPage("/sorbel")},
               {"Gallery ...", vlGalleryPage("/keyword/sorbel")},
               {"MyVarnel ...", vlWebPage("/my-account")},
               {"Tutorials ...", vlWebPage("/tutorials/sorbel.html")}};
  for (const auto& p : pages) {
    SCOPED_TRACE(p.entry);
    QAction* entry = menuEntry(*w, p.entry);
    ASSERT_NE(entry, nullptr);
    // A fresh recorder for each entry, so the comparison below also proves that the entry opened
    // one address and no more.
    OpenedUrls opened;
    entry->trigger();
    EXPECT_EQ(opened.urls, QList<QUrl>{p.page});
  }
  {
    apptest::ModalAnswers answers;
    menuEntry(*w, "About...")->trigger();
    ASSERT_EQ(answers.texts.size(), 1);
    EXPECT_TRUE(answers.texts[0].contains("<h3>Varnel Sorbel V" VL_TEST_APP_VERSION "</h3>"));
  }
  menuEntry(*w, "Startup Guide...")->trigger();
  ASSERT_NE(w->firstTimeUI(), nullptr);
  EXPECT_TRUE(w->firstTimeUI()->isVisible());
}

// The panel alone: three closed groups that their headers open and close, and every
// slider's finished edit announced by the panel with that slider.
TEST(SliderGroupsPanel, HeadersOpenTheirGroupsAndEverySliderIsAnnouncedByThePanel) {
  // Qt needs its application object before the first widget is constructed.
  apptest::app();
  SliderGroups panel(nullptr, QFont(), false);
  const char* keys[9] = {"CIT", "CTH", "CRD", "ELA", "ERD", "ESP", "TKT", "TBT", "TRN"};
  const QVector<VlSlider*> sliders = panel.sliders();
  ASSERT_EQ(sliders.size(), 9);
  for (int g = 1; g <= 3; ++g) {
    SCOPED_TRACE(g);
    ASSERT_NE(panel.groupHeader(g), nullptr);
    // The panel is never shown, so isVisible() would be false for open groups too; isHidden()
    // tells whether the frame itself was hidden.
    EXPECT_TRUE(panel.groupFrame(g)->isHidden());
    // Three sliders to a group, in key order: group 2 covers indexes 3 to 5, which are ELA, ERD
    // and ESP.
    for (int i = 3 * (g - 1); i < 3 * g; ++i) {
      EXPECT_EQ(sliders[i]->key(), QLatin1String(keys[i]));
      EXPECT_EQ(sliders[i]->parentWidget(), panel.groupFrame(g));
    }
  }
  // Groups are numbered from 1 to 3, and a number on either side gives null.
  EXPECT_EQ(panel.groupHeader(0), nullptr);
  EXPECT_EQ(panel.groupFrame(4), nullptr);

  panel.groupHeader(2)->click();
  EXPECT_TRUE(panel.groupHeader(2)->isChecked());
  EXPECT_FALSE(panel.groupFrame(2)->isHidden());
  EXPECT_TRUE(panel.groupFrame(1)->isHidden());
  panel.groupHeader(2)->click();
  EXPECT_TRUE(panel.groupFrame(2)->isHidden());

  QVector<VlSlider*> changed;
  QObject::connect(&panel, &SliderGroups::sliderChanged, [&](VlSlider* s) { changed << s; });
  // The key goes straight to each slider, so the closed groups do not matter. Comparing the whole
  // list catches a missing, doubled or misordered announcement.
  for (VlSlider* s : sliders) QTest::keyClick(s, Qt::Key_BracketRight);
  EXPECT_EQ(changed, sliders);
}

// The buttons alone: ORIGINAL's press and click announce view 0; its release announces the
// processed view only when no click follows; the view shown leaves the other's button.
TEST(PreviewButtonRow, PressClickAndReleaseAnnounceTheViewsAndTheViewShownPicksTheButton) {
  apptest::app();
  PreviewButtons row(nullptr, nullptr, QString());
  row.show();
  QToolButton* original = row.originalButton();
  QToolButton* processed = row.processedButton();
  EXPECT_FALSE(original->isHidden());
  EXPECT_TRUE(processed->isHidden());
  // The spies keep counting through both mouse sequences, so the later totals include the first
  // click.
  QSignalSpy pressed(&row, &PreviewButtons::originalPressed);
  QSignalSpy released(&row, &PreviewButtons::originalReleased);
  QSignalSpy viewPressed(&row, &PreviewButtons::viewPressed);
  QSignalSpy viewClicked(&row, &PreviewButtons::viewClicked);

  QTest::mouseClick(original, Qt::LeftButton);
  EXPECT_EQ(pressed.size(), 1);
  // Qt emits a button's released before its clicked, so a plain click does pass through a release,
  // which the row must not announce.
  EXPECT_EQ(released.size(), 0);
  ASSERT_EQ(viewPressed.size(), 1);
  EXPECT_EQ(viewPressed[0][0].toInt(), 0);
  ASSERT_EQ(viewClicked.size(), 1);
  EXPECT_EQ(viewClicked[0][0].toInt(), 0);

  // Held down and dragged off the button: no click, the processed view comes back.
  original->setChecked(false);
  QTest::mousePress(original, Qt::LeftButton);
  const QPointF away(-10, -10);
  // A move has no button of its own but carries the left one as held; without that Qt's button
  // ignores it. Leaving the button's area already emits released, and letting go outside then adds
  // neither a second release nor a click.
  QMouseEvent drag(QEvent::MouseMove, away, original->mapToGlobal(away), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(original, &drag);
  QTest::mouseRelease(original, Qt::LeftButton, {}, away.toPoint());
  EXPECT_EQ(pressed.size(), 2);
  EXPECT_EQ(released.size(), 1);
  EXPECT_EQ(viewClicked.size(), 1);

  for (int view : {0, 1}) {
    SCOPED_TRACE(view);
    // One button is left down and the other checked on purpose, so the checks below fail unless
    // setView clears such states.
    original->setDown(true);
    processed->setChecked(true);
    row.setView(view);
    EXPECT_EQ(original->isHidden(), view == 0);
    EXPECT_EQ(processed->isHidden(), view == 1);
    for (QToolButton* b : {original, processed}) {
      EXPECT_FALSE(b->isDown());
      EXPECT_FALSE(b->isChecked());
    }
  }
  // The group ids are the view numbers that viewPressed and viewClicked carry, so the two must
  // stay in step.
  EXPECT_EQ(row.buttonGroup()->id(original), 0);
  EXPECT_EQ(row.buttonGroup()->id(processed), 1);
}

}  // namespace

#include "main_window_bars_test.moc"
