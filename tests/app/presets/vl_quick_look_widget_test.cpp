// The quick-look browser: sizes and lazy passes, searches and their history, marks,
// stars, the original view, picking a preset through the window, and its replacement.
#include <sstream>

#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QResizeEvent>
#include <QSignalSpy>
#include <QToolButton>

#include "effectsdb/vldb_module.h"
#include "modal_answers.h"
#include "param_history.h"
#include "presets_fixture.h"
#include "vl_clickable_label.h"
#include "vl_presets_cache.h"
#include "vl_quick_look_widget.h"

namespace {

using apptest::PresetsWindow;

class QuickLook : public PresetsWindow {
protected:
  void SetUp() override {
    PresetsWindow::SetUp();
    std::vector<apptest::PresetSpec> many;
    static std::vector<std::string> names;
    names.clear();
    for (int i = 0; i < 20; ++i) names.push_back("Look " + std::to_string(100 + i));
    for (int i = 0; i < 20; ++i) many.push_back({names[i].c_str(), 1, piParam{double(i % 4), 8, 0.5, 1, 1.5, 0, 0, 1, 2}});
    collection("Many", many);
    collection("Few", {{"Warm", 1, piParam{3, 12, 0.9, 2, 2, 1, 0, 1, 2}}, {"Cool", 1, kDefaultParams}});
    QSettings().setValue("LAST_USED_COLLECTION", "Many");
  }
  std::unique_ptr<VLQuickLookWidget> browser(QSize size) {
    return std::make_unique<VLQuickLookWidget>(size, panel()->getPresetItems(), "Many", "VarnelSorbel", QSize(),
                                               vlDataFolder(), w.get());
  }
  static QStringList names(const VLQuickLookWidget& b) {
    QStringList n;
    for (PresetItem* i : b.items()) n << i->name;
    return n;
  }
};

TEST_F(QuickLook, SizesAndTheFirstPassFollowTheWindow) {
  open();
  const struct {
    QSize size;
    int columnsSetting, columns, thumb, budget, firstPass;
  } cases[] = {{{1200, 900}, 4, 4, 260, 11, 12}, {{1200, 799}, 4, 4, 260, 7, 8},
               {{3000, 900}, 4, 4, 575, 11, 12}, {{1200, 900}, 0, 1, 575, 11, 12}};
  for (const auto& c : cases) {
    QSettings().setValue("THUMBS_IN_A_ROW", c.columnsSetting);
    auto b = browser(c.size);
    EXPECT_EQ(b->columns(), c.columns);
    EXPECT_EQ(b->thumbSize(), c.thumb) << c.size.width();
    EXPECT_EQ(b->renderingBudget(), c.budget);
    b->rePopulateImages();
    EXPECT_EQ(b->nextThumbnail() + 1, c.firstPass) << c.size.height();
    EXPECT_FALSE(b->isBusy());
  }
  QSettings().remove("THUMBS_IN_A_ROW");
}

// Each thumbnail of a pass is its own preset rendered: the centre crop of a 4000 x 3000
// image at engine scale 8 (the thumbnail step), with that preset's strength.
TEST_F(QuickLook, EachThumbnailIsRenderedWithItsOwnPresetAtTheThumbnailStep) {
  open(4000, 3000);
  const size_t before = apptest::readText(logDir / "engine.log").size();
  auto b = browser({1200, 900});
  b->rePopulateImages();
  ASSERT_EQ(b->nextThumbnail(), 11);
  std::vector<std::string> strengths;
  std::istringstream calls(apptest::readText(logDir / "engine.log").substr(before));
  for (std::string line; std::getline(calls, line);) {
    if (line.find(" w=240 h=180 ") == std::string::npos) continue;
    EXPECT_NE(line.find(" scale=8 "), std::string::npos) << line;
    const size_t at = line.find(" strength=") + 10;
    strengths.push_back(line.substr(at, line.find(' ', at) - at));
  }
  ASSERT_EQ(strengths.size(), 12u);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(strengths[size_t(i)], std::to_string(int(b->items()[i]->params.Strength))) << i;
}

TEST_F(QuickLook, TheFirstPassBudgetRisesAtAWindowHeightOf800) {
  // No window needed: the budget follows the size the browser is given.
  for (const auto& [height, budget] : {std::pair{799, 7}, std::pair{800, 11}}) {
    VLQuickLookWidget b(QSize(1200, height), {}, "Many", "VarnelSorbel", QSize(), QString(), nullptr);
    EXPECT_EQ(b.renderingBudget(), budget) << height;
  }
}

TEST_F(QuickLook, SearchesAndTheirHistory) {
  open();
  auto b = browser({1200, 900});
  b->keywordField()->setText("L");
  b->searchByKeywords("L");  // one character: nothing
  EXPECT_EQ(b->items().size(), 20);
  b->searchByCollection("Select Collection");
  EXPECT_TRUE(b->history().isEmpty());

  b->searchByCollection("Few");  // A
  EXPECT_EQ(names(*b), (QStringList{"Cool", "Warm"}));
  QElapsedTimer sinceB;
  sinceB.start();
  b->searchByKeywords("Wa");  // B
  EXPECT_EQ(names(*b), QStringList{"Warm"});
  b->searchByKeywords("Co");  // dropped: within 1250 ms of the last
  if (sinceB.elapsed() >= 1250) GTEST_SKIP() << "the machine stalled the test for over 1250 ms";
  EXPECT_EQ(names(*b), QStringList{"Warm"});
  // Text searches come back once the 1250 ms have gone and their timer has been seen:
  // C is tried until it goes through (a busy machine may deliver the timer late).
  QTest::qWait(1300);
  b->searchByKeywords("Look 10");  // C
  QElapsedTimer sinceC;
  sinceC.start();
  while (b->items().size() != 10 && sinceC.elapsed() < 15000) {
    QTest::qWait(20);
    b->searchByKeywords("Look 10");
  }
  ASSERT_EQ(b->items().size(), 10) << "text searches did not come back within 15 s of the 1250 ms";
  EXPECT_EQ(b->history().size(), 3);
  EXPECT_TRUE(b->backButton()->isEnabled());
  b->searchByKeywords("zzz");  // nothing found: all stays
  EXPECT_EQ(b->items().size(), 10);
  EXPECT_EQ(b->history().size(), 3);

  b->backButton()->click();  // shows B, leaves [A]
  EXPECT_EQ(names(*b), QStringList{"Warm"});
  EXPECT_EQ(b->history().size(), 1);
  EXPECT_FALSE(b->backButton()->isEnabled());
  b->searchByCollection("Many");  // D: [A, D]
  EXPECT_EQ(b->history().size(), 2);
  EXPECT_TRUE(b->backButton()->isEnabled());
  b->handleViewFilter(0);  // acts as back: shows A
  EXPECT_EQ(names(*b), (QStringList{"Cool", "Warm"}));
  EXPECT_FALSE(b->backButton()->isEnabled());
}

TEST_F(QuickLook, MarksStarsAndTheColourPick) {
  open();
  auto b = browser({1200, 900});
  VLPresetsCache* cache = VLPresetsCache::instance();
  PresetItem* third = b->items()[3];
  VLClickableLabel* markLabel = b->markLabels()[3];
  ASSERT_FALSE(cache->snapshotExists(third->puid));
  b->markClicked(markLabel);
  ASSERT_TRUE(cache->snapshotExists(third->puid));
  EXPECT_EQ(cache->getSnapshotParams(third->puid).Strength, 3.0);
  EXPECT_EQ(markLabel->pixmap().toImage(), QIcon(":/images/snapshotChecked.png").pixmap(15, 15).toImage());
  EXPECT_TRUE(b->markedButton()->isEnabled());
  b->markClicked(markLabel);
  EXPECT_FALSE(cache->snapshotExists(third->puid));
  EXPECT_FALSE(b->markedButton()->isEnabled());

  b->handleFavClicked(b->starLabels()[0]);
  EXPECT_EQ(b->items()[0]->myRating, 5);
  QString error;
  QVector<VLDBModuleEffect*> favourites = panel()->db()->getMyFavorites(error);
  EXPECT_EQ(favourites.size(), 1);
  qDeleteAll(favourites);
  b->handleFavClicked(b->starLabels()[0]);
  EXPECT_EQ(b->items()[0]->myRating, 1);

  apptest::ModalAnswers answers;
  b->pickColorToSearch();
  ASSERT_EQ(answers.texts.size(), 1);
  EXPECT_EQ(answers.texts[0], "Color Pick Feature Not Implemented");

  // A marked real preset keeps its row when the window ends.
  b->markClicked(markLabel);
  const int puid = third->puid;
  b.reset();
  w.reset();
  VLDBModule db("VarnelSorbel", vlDataFolder());
  QVector<VLDBModuleEffect*> still = db.getEffectsForPUIDs(error, {puid});
  EXPECT_EQ(still.size(), 1);
  qDeleteAll(still);
  cache->removeSnapshot(puid);
}

// Every icon button of the header has its picture; those on the bar take the look of
// the mask buttons, the stop button keeps its own. The header is saved as a picture.
TEST_F(QuickLook, HeaderButtonsHaveTheirPicturesAndLook) {
  open();
  auto b = browser({1200, 900});
  QFile qss(":/qss/maskbutton.qss");
  ASSERT_TRUE(qss.open(QIODevice::ReadOnly));
  const QString mask = QString::fromLatin1(qss.readAll());
  ASSERT_FALSE(mask.isEmpty());
  b->show();
  const struct {
    QToolButton* button;
    const char* name;
    bool shown, masked;
  } cases[] = {{b->backButton(), "back", true, true},         {b->markedButton(), "marked", false, true},
               {b->randomButton(), "random", true, true},     {b->similarButton(), "similar", false, true},
               {b->colorPickButton(), "colour", false, true}, {b->stopButton(), "stop", false, false},
               {b->closeButton(), "close", true, true}};
  for (const auto& c : cases) {
    EXPECT_FALSE(c.button->icon().pixmap(c.button->iconSize()).isNull()) << c.name;
    EXPECT_EQ(c.button->styleSheet() == mask, c.masked) << c.name;
    EXPECT_EQ(c.button->isVisible(), c.shown) << c.name;
    EXPECT_EQ(c.button->size(), QSize(23, 23)) << c.name;
  }
  b->pickItemForSimilarSearch();  // the pointer becomes the similar picture
  EXPECT_FALSE(b->cursor().pixmap().isNull());
  b->pickItemForSimilarSearch();

  b->searchByCollection("Few");
  b->searchByCollection("Many");  // the back button has a search to go back to
  EXPECT_TRUE(b->backButton()->isEnabled());
  EXPECT_TRUE(b->header()->grab().save(QStringLiteral(VL_SCREENSHOT_DIR "/quick_look_header.png")));
}

TEST_F(QuickLook, OriginalViewKeysAndSimilarSelect) {
  open();
  auto b = browser({1200, 900});
  b->setBeforeImage(QImage(64, 48, QImage::Format_RGB32));
  b->show();
  auto press = [&](int key) {
    QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(b.get(), &e);
  };
  ASSERT_TRUE(apptest::focused(w.get(), b->keywordField()));
  press(Qt::Key_Space);  // typed into the key-word field
  EXPECT_EQ(b->originalView(), nullptr);
  press(Qt::Key_1);
  ASSERT_NE(b->originalView(), nullptr);
  EXPECT_TRUE(b->originalView()->isVisible());
  press(Qt::Key_1);
  EXPECT_FALSE(b->originalView()->isVisible());

  QSignalSpy picked(b.get(), &VLQuickLookWidget::presetClicked);
  b->pickItemForSimilarSearch();
  EXPECT_TRUE(b->similarSelectMode());
  b->handleLabelClicked(b->thumbnails()[0]);
  EXPECT_FALSE(b->similarSelectMode());
  EXPECT_EQ(picked.count(), 0);
  EXPECT_TRUE(b->isVisible());
}

TEST_F(QuickLook, APickThroughTheWindowLandsOnceAndClosingReEnablesSpace) {
  open();
  QToolButton* grid = panel()->quickViewButton();
  grid->click();
  VLQuickLookWidget* first = w->quickLook();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->isVisible());
  EXPECT_FALSE(w->spaceKeyEnabled());
  grid->click();  // opening twice leaves one browser
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(w->findChildren<VLQuickLookWidget*>().size(), 1);
  VLQuickLookWidget* b = w->quickLook();

  // Two cells of one caption: the clicked cell's own preset is taken.
  b->items()[6]->name = b->items()[5]->name;
  const piParam expected = b->items()[6]->params;
  const int puid = b->items()[6]->puid;
  const int entries = int(w->imageData()->history()->undoStates().size());
  bool appliedFirst = false;
  QObject::connect(b, &VLQuickLookWidget::presetClicked, [&](int id, QString, QString) {
    appliedFirst = VLPresetsCache::instance()->presetApplied(id);
  });
  QSignalSpy closed(b, &VLQuickLookWidget::quicklookClosed);
  b->handleLabelClicked(b->thumbnails()[6]);
  EXPECT_TRUE(appliedFirst);
  EXPECT_EQ(closed.count(), 1);
  EXPECT_FALSE(b->isVisible());
  EXPECT_TRUE(w->spaceKeyEnabled());
  EXPECT_EQ(w->params().Strength, expected.Strength);
  EXPECT_EQ(int(w->imageData()->history()->undoStates().size()), entries + 1);
  EXPECT_TRUE(VLPresetsCache::instance()->presetApplied(puid));

  grid->click();
  w->quickLook()->closeButton()->click();
  EXPECT_TRUE(w->spaceKeyEnabled());
  EXPECT_FALSE(w->quickLook()->isVisible());
}

// The quick look opens on the panel's view; a pick of another preset of the chosen
// collection, or of a snapshot while a collection is shown, must still reach the window.
TEST_F(QuickLook, APickAppliesThePresetWhicheverViewThePanelShows) {
  open();
  auto index = [](VLQuickLookWidget* b, const QString& name) {
    for (int i = 0; i < b->items().size(); ++i)
      if (b->items()[i]->name == name) return i;
    return -1;
  };
  tile(tileNamed("Look 100"))->starButton()->click();  // a favourite
  tile(tileNamed("Look 101"))->nameButton()->click();  // an applied preset
  piParam marked = w->params();
  marked.Radius = 13;
  w->setParams(&marked);
  panel()->addSnapshot();  // a snapshot, shown in the snapshot view
  ASSERT_TRUE(VLPresetsCache::instance()->anySnapshots());
  const struct {
    int view;
    const char* name;
    const char* pick;
    double strength;
  } cases[] = {{1, "Favorites", "Look 102", 2}, {2, "Snapshots", "Look 107", 3}, {3, "Applied", "Look 104", 0}};
  for (const auto& c : cases) {
    panel()->handleViewFilter(c.view);
    ASSERT_EQ(panel()->viewName(), c.name);
    panel()->quickViewButton()->click();
    VLQuickLookWidget* b = w->quickLook();
    b->searchByCollection("Many");  // the panel's chosen collection
    const int k = index(b, c.pick);
    ASSERT_GE(k, 0) << c.pick;
    const int entries = int(w->imageData()->history()->undoStates().size());
    b->handleLabelClicked(b->thumbnails()[k]);
    EXPECT_EQ(w->params().Strength, c.strength) << c.name;
    EXPECT_EQ(int(w->imageData()->history()->undoStates().size()), entries + 1) << c.name;
  }
  // A snapshot picked while the panel shows a collection gets the snapshot's parameters.
  panel()->handleViewFilter(0);
  panel()->quickViewButton()->click();
  VLQuickLookWidget* b = w->quickLook();
  b->handleViewFilter(2);
  ASSERT_EQ(b->items().size(), 1);
  b->handleLabelClicked(b->thumbnails()[0]);
  EXPECT_EQ(w->params().Radius, 13.0);
  EXPECT_EQ(panel()->currentCollection(), "Many");
}

TEST_F(QuickLook, AResizeDuringAPassReplacesTheBrowserSafely) {
  open();
  panel()->quickViewButton()->click();
  VLQuickLookWidget* b = w->quickLook();
  ASSERT_TRUE(b->isVisible());
  // The resize's rebuild fires while the pass processes events.
  w->resize(1000, 700);
  QTimer::singleShot(0, [&] { w->resize(1050, 720); });
  b->rePopulateImages();
  QTest::qWait(300);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_NE(w->quickLook(), nullptr);
  EXPECT_TRUE(w->quickLook()->isVisible());
  EXPECT_EQ(w->findChildren<VLQuickLookWidget*>().size(), 1);
}

}  // namespace
