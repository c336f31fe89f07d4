// The editor window's commands: the MENU entries, help addresses, settings written at the
// end of a run and read by the next window, the key bindings, the side-panel toggles and
// the tool-tip setting.
#include <gtest/gtest.h>

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMenu>
#include <QSettings>
#include <QSplitter>
#include <QTest>
#include <QToolButton>

#include <memory>

#include "app_paths.h"
#include "app_test_env.h"
#include "modal_answers.h"
#include "help_urls.h"
#include "vl_image.h"
#include "vl_slider.h"
#include "window_wait.h"

namespace {

QStringList menuTexts(QMenu* menu) {
  QStringList texts;
  for (QAction* a : menu->actions()) texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
  return texts;
}

struct ActionsFixture : ::testing::Test {
  std::unique_ptr<apptest::EngineScope> engine;
  std::unique_ptr<apptest::SourceImage> img;
  void SetUp() override {
    engine = std::make_unique<apptest::EngineScope>();
    img = std::make_unique<apptest::SourceImage>(640, 480, 1);
    apptest::clearSettings();
  }
  void TearDown() override {
    apptest::clearSettings();
    engine.reset();
  }
  std::unique_ptr<MyMainWindow> window() { return std::unique_ptr<MyMainWindow>(img->window()); }
};

TEST_F(ActionsFixture, MenuHoldsTheActionsInOrder) {
  auto w = window();
  ASSERT_NE(QLocale::system().name(), "ja_JP");
  const QStringList texts = menuTexts(w->menu());
  ASSERT_EQ(texts.size(), 12);
  EXPECT_EQ(texts.mid(0, 3), QStringList({"Preferences...", "Check for Update...", "-"}));
  EXPECT_EQ(texts.mid(4), QStringList({"Users Guide...", "Tech Support...", "Product Info...", "Gallery ...",
                                       "MyVarnel ...", "Tutorials ...", "About...", "Startup Guide..."}));
  EXPECT_EQ(w->button("menu")->menu(), w->menu());
  EXPECT_EQ(w->button("menu")->text(), "MENU...");
}

TEST_F(ActionsFixture, SettingsRoundTripThroughTheNextWindow) {
  {
    auto w = window();
    w->show();
    w->resize(1000, 720);
    w->groupHeader(1)->click();  // close group 1
    w->groupHeader(3)->click();  // open group 3
    w->cancelClicked();
    EXPECT_EQ(w->result(), 1);
  }
  QSettings settings;
  EXPECT_FALSE(settings.value("tab1Sliders").toBool());
  EXPECT_FALSE(settings.value("tab2Sliders").toBool());
  EXPECT_TRUE(settings.value("tab3Sliders").toBool());
  EXPECT_FALSE(settings.value("geometry").toByteArray().isEmpty());
  auto next = window();
  EXPECT_FALSE(next->groupHeader(1)->isChecked());
  EXPECT_TRUE(next->groupFrame(1)->isHidden());
  EXPECT_FALSE(next->groupHeader(2)->isChecked());
  EXPECT_TRUE(next->groupHeader(3)->isChecked());
  EXPECT_FALSE(next->groupFrame(3)->isHidden());
  EXPECT_EQ(next->size(), QSize(1000, 720));
}

TEST_F(ActionsFixture, LetterKeysOpenGroupsUnlessAnEditBoxHasTheFocus) {
  auto w = window();
  ASSERT_TRUE(apptest::shown(w.get()));
  ASSERT_TRUE(apptest::focused(w.get()));
  QTest::keyClick(w.get(), Qt::Key_E);
  EXPECT_TRUE(w->groupHeader(2)->isChecked());
  QTest::keyClick(w.get(), Qt::Key_C);
  EXPECT_FALSE(w->groupHeader(1)->isChecked());
  QTest::keyClick(w.get(), Qt::Key_T);
  EXPECT_TRUE(w->groupHeader(3)->isChecked());
  QTest::keyClick(w.get(), Qt::Key_1);
  EXPECT_EQ(w->previewMode(), 0);
  QTest::keyClick(w.get(), Qt::Key_2);
  EXPECT_EQ(w->previewMode(), 1);

  // While a value is typed the box keeps the printable keys and refuses all but numbers.
  QLineEdit* edit = w->sliders()[1]->edit();
  ASSERT_TRUE(apptest::focused(w.get(), edit));
  edit->clear();
  QTest::keyClick(edit, Qt::Key_C);
  QTest::keyClick(edit, Qt::Key_Minus);
  EXPECT_EQ(edit->text(), "");
  EXPECT_FALSE(w->groupHeader(1)->isChecked());  // unchanged
  // Return takes the value and gives the keys back to the editor: C, then E, act on it.
  QTest::keyClicks(edit, "1.2");
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_EQ(w->params().Threshold, 1.2);
  EXPECT_EQ(QApplication::focusWidget(), w->canvas());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_C);
  EXPECT_TRUE(w->groupHeader(1)->isChecked());
  // Tab too, and Ctrl+Z while a value is typed undoes in the editor, not in the box.
  ASSERT_TRUE(apptest::focused(w.get(), edit));
  edit->selectAll();
  QTest::keyClicks(edit, "0.7");
  QTest::keyClick(edit, Qt::Key_Tab);
  EXPECT_EQ(w->params().Threshold, 0.7);
  EXPECT_EQ(QApplication::focusWidget(), w->canvas());
  ASSERT_TRUE(apptest::focused(w.get(), edit));
  edit->selectAll();
  QTest::keyClicks(edit, "1");
  QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
  // (a button's shortcut clicks it after a short animation)
  EXPECT_TRUE(apptest::waitFor([&] { return w->params().Threshold == 1.2; }, "Ctrl+Z to undo to 1.2"));
  EXPECT_EQ(edit->text(), "1.20");
}

TEST_F(ActionsFixture, AnEditLeftOpenWhenTheRunEndsChangesNothingHandedBack) {
  auto w = window();
  ASSERT_TRUE(apptest::shown(w.get()));
  QLineEdit* edit = w->sliders()[0]->edit();
  ASSERT_TRUE(apptest::focused(w.get(), edit));
  edit->selectAll();
  QTest::keyClicks(edit, "5");  // typed, not yet finished
  w->okClicked();               // closing moves the focus out of the box
  EXPECT_EQ(w->result(), 0);
  EXPECT_EQ(w->params().Strength, 0.0);  // what the image was rendered with
  w.reset();                              // and destruction finishes no edit
}

TEST_F(ActionsFixture, LeftPanelToggleHidesRecomputesAndComesBack) {
  const auto log = apptest::makeTempDir("log") / "engine.log";
  ::setenv("VL_FAKE_ENGINE_LOG", log.c_str(), 1);
  auto w = window();
  w->resize(1200, 760);
  w->show();
  ASSERT_TRUE(w->doPreProcessing(true));
  const std::string before = apptest::readText(log);
  const int canvasWidth = w->canvas()->width();
  QToolButton* left = w->button("left");
  const QImage shownIcon = left->icon().pixmap(8, 12).toImage();
  left->click();
  EXPECT_TRUE(w->leftPanelHidden());
  EXPECT_GT(w->canvas()->width(), canvasWidth);
  EXPECT_GT(apptest::readText(log).size(), before.size());  // the preview was recomputed
  EXPECT_NE(left->icon().pixmap(8, 12).toImage(), shownIcon);
  left->click();
  EXPECT_FALSE(w->leftPanelHidden());
  EXPECT_EQ(left->icon().pixmap(8, 12).toImage(), shownIcon);
  // Dragging the right-hand handle toggles the right panel.
  emit w->mainSplitter()->splitterMoved(500, 2);
  EXPECT_TRUE(w->rightPanelHidden());
  ::unsetenv("VL_FAKE_ENGINE_LOG");
  std::filesystem::remove_all(log.parent_path());
}

TEST_F(ActionsFixture, ToolTipsFollowTheSetting) {
  auto w = window();
  QHelpEvent tip(QEvent::ToolTip, QPoint(1, 1), QPoint(1, 1));
  QSettings().setValue("ENABLE_TOOLTIP", 0);
  EXPECT_TRUE(static_cast<QObject*>(w.get())->eventFilter(w->button("ok"), &tip));
  QSettings().setValue("ENABLE_TOOLTIP", 1);
  EXPECT_FALSE(static_cast<QObject*>(w.get())->eventFilter(w->button("ok"), &tip));
}

TEST_F(ActionsFixture, BackgroundButtonStepsTheCanvasLook) {
  auto w = window();
  w->button("background")->click();
  EXPECT_EQ(w->canvas()->bgColor(), "Dark");
}

TEST(HelpUrls, HostsAreSettingsWithSafeDefaults) {
  apptest::app();
  QSettings().remove("WEB_HOST");
  QSettings().remove("GALLERY_HOST");
  EXPECT_EQ(vlWebPage("/tutorials/sorbel.html").toString(), "https://www.varnellabs.com/tutorials/sorbel.html");
  EXPECT_EQ(vlGalleryPage("/keyword/sorbel").toString(), "https://gallery.varnellabs.com/keyword/sorbel");
  QSettings().setValue("WEB_HOST", "http://help.example.org:8080");
  EXPECT_EQ(vlWebPage("/support").toString(), "http://help.example.org:8080/support");
  for (const char* bad : {"file:///etc", "javascript:alert(1)", "https://", "https://x.org/path?q=1", "not a url"}) {
    QSettings().setValue("WEB_HOST", bad);
    EXPECT_EQ(vlWebHost(), "https://www.varnellabs.com") << bad;
  }
  QSettings().remove("WEB_HOST");
  // A path is only ever a path: a query or another host cannot be smuggled in.
  EXPECT_EQ(vlWebPage("/a b?x=1#y").toString(QUrl::FullyEncoded), "https://www.varnellabs.com/a%20b%3Fx=1%23y");
  const QUrl guide = vlUserGuideUrl();
  EXPECT_TRUE(guide.isLocalFile());
  EXPECT_TRUE(guide.toString(QUrl::FullyEncoded).endsWith("/Varnel%20Labs/Sorbel%203/Docs/UsersGuide.pdf"));
}

// Records the files the desktop would open.
class OpenedFiles : public QObject {
  Q_OBJECT
public:
  OpenedFiles() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
  ~OpenedFiles() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
  QList<QUrl> urls;
public slots:
  void open(const QUrl& url) { urls << url; }
};

// "Users Guide..." opens the guide that ships with the application (laid out as a PDF by
// the build beside it), and says so in a message box when there is none.
TEST_F(ActionsFixture, UsersGuideOpensTheShippedGuideOrSaysWhyNot) {
  const QString shipped = QFileInfo(QStringLiteral(VL_APP_EXE)).absolutePath() + "/Docs/UsersGuide.pdf";
  QFile pdf(shipped);
  ASSERT_TRUE(pdf.open(QIODevice::ReadOnly)) << shipped.toStdString();
  EXPECT_EQ(pdf.read(5), QByteArray("%PDF-"));
  EXPECT_GT(pdf.size(), 10000);

  auto w = window();
  QAction* guide = nullptr;
  for (QAction* a : w->menu()->actions())
    if (a->text() == "Users Guide...") guide = a;
  ASSERT_NE(guide, nullptr);
  OpenedFiles opened;
  QDir().mkpath(QFileInfo(vlUserGuidePath()).absolutePath());
  QFile::remove(vlUserGuidePath());
  ASSERT_TRUE(QFile::copy(shipped, vlUserGuidePath()));
  {
    apptest::ModalAnswers answers;
    guide->trigger();
    EXPECT_EQ(answers.texts.size(), 0);
  }
  ASSERT_EQ(opened.urls.size(), 1);
  EXPECT_EQ(opened.urls[0].toLocalFile(), QFileInfo(vlUserGuidePath()).canonicalFilePath());

  QFile::remove(vlUserGuidePath());  // and none beside this test program
  {
    apptest::ModalAnswers answers;
    guide->trigger();
    ASSERT_EQ(answers.texts.size(), 1);
    EXPECT_TRUE(answers.texts[0].contains("could not be opened"));
  }
  EXPECT_EQ(opened.urls.size(), 1);
}

}  // namespace

#include "main_window_actions_test.moc"
