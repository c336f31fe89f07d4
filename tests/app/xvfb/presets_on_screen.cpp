// The presets side on a real display server (an Xvfb of its own, started by ctest through
// xvfb/on_display_server.sh), over a photograph: the editor with the shipped "Crisp
// Collection" as tiles and a hover preview slid in (presets_panel.png), and the quick look
// open with rendered thumbnails (quick_look.png); both screenshots are saved in the build folder.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <QToolButton>

#include <memory>

#include "app_main.h"
#include "app_paths.h"
#include "bottom_bar.h"
#include "app_test_env.h"
#include "image_data.h"
#include "presets/vl_presets.h"
#include "presets/vl_presets_cache.h"
#include "presets/vl_quick_look_widget.h"
#include "vl_clickable_label.h"
#include "vl_preset_item_widget.h"
#include "vl_preset_preview_widget.h"
#include "window_wait.h"

namespace {

class PresetsOnScreen : public ::testing::Test {
protected:
  void SetUp() override {
    VLApp* app = apptest::app();
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"))
        << "run under tests/app/xvfb/on_display_server.sh with VL_TEST_PLATFORM=xcb";
    picture = apptest::photo("chelsea.png");
    if (picture.isNull()) GTEST_SKIP() << "no test photograph (scripts/install-deps.sh fetches them)";
    vlApplyLooks(*app);
    apptest::clearSettings();
    QDir(vlDataFolder()).removeRecursively();
    QDir(vlPresetsFolder()).removeRecursively();
    const QDir shipped(VL_COLLECTIONS_DIR);
    for (const QString& c : shipped.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
      QDir().mkpath(vlPresetsFolder() + "/" + c);
      for (const QString& f : QDir(shipped.filePath(c)).entryList({"*.vpp"}, QDir::Files))
        QFile::copy(shipped.filePath(c + "/" + f), vlPresetsFolder() + "/" + c + "/" + f);
    }
    QSettings().setValue("LAST_USED_COLLECTION", "Crisp Collection");
    const bool real = apptest::realEngineHasEffect();
    engine = std::make_unique<apptest::EngineScope>(real ? VL_REAL_ENGINE_LIB : VL_FAKE_ENGINE_LIB, "invert");
    img = std::make_unique<apptest::SourceImage>(picture.width(), picture.height(), 1);
    img->fill(picture);
    w.reset(img->window());
    w->resize(1400, 900);
    ASSERT_TRUE(apptest::shown(w.get()));
    ASSERT_TRUE(apptest::focused(w.get()));  // hovering needs an active window
    ASSERT_TRUE(w->doPreProcessing(true));
    ASSERT_TRUE(apptest::waitFor([&] { return !w->imageData()->busy(); }, "the first preview to be computed"));
  }
  void TearDown() override {
    if (w) w->cancelClicked();
    w.reset();
    engine.reset();
  }
  QImage shot(const char* name) {
    const QPixmap p = w->screen()->grabWindow(w->winId());
    EXPECT_TRUE(p.save(QStringLiteral(VL_SCREENSHOT_DIR "/") + name));
    return p.toImage();
  }

  QImage picture;
  std::unique_ptr<apptest::EngineScope> engine;
  std::unique_ptr<apptest::SourceImage> img;
  std::unique_ptr<MyMainWindow> w;
};

TEST_F(PresetsOnScreen, CrispCollectionTilesWithAHoverPreview) {
  VlPresets* panel = w->presets();
  ASSERT_EQ(panel->currentCollection(), "Crisp Collection");
  ASSERT_EQ(panel->tiles().size(), 5);
  EXPECT_TRUE(panel->tiles()[0]->isVisible());
  panel->doPresetEntered(panel->tiles()[1]->presetItem());
  ASSERT_NE(w->presetPreview(), nullptr);
  ASSERT_TRUE(apptest::waitFor([&] { return w->presetPreview()->x() == panel->width(); },
                               "the preview to slide in next to the panel"));
  EXPECT_TRUE(w->presetPreview()->isVisible());
  // The preview's picture is on screen: its centre is not the frame's background, once the
  // X server has the paint.
  const QPoint centre = w->presetPreview()->pictureLabel()->mapTo(
      w.get(), w->presetPreview()->pictureLabel()->rect().center());
  const QColor background(0x27, 0x27, 0x27);
  QColor seen = background;
  EXPECT_TRUE(apptest::waitFor(
      [&] {
        const QImage screen = w->screen()->grabWindow(w->winId()).toImage();
        seen = screen.isNull() ? background : screen.pixelColor(centre * screen.devicePixelRatio());
        return seen != background;
      },
      "the preview's picture on screen"));
  // The picture fills its label, and the frame, as high as its picture and caption, sits
  // on the bottom bar: no empty band above the picture or below the frame.
  VLPresetPreviewWidget* preview = w->presetPreview();
  EXPECT_EQ(preview->pictureLabel()->pixmap().size(), preview->pictureLabel()->size());
  EXPECT_LT(preview->height(), preview->width());
  const BottomBar* bar = w->findChild<BottomBar*>();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(preview->geometry().bottom(), bar->geometry().top() - 1);
  shot("presets_panel.png");
}

// The view selector after a snapshot and back in a collection: it names what the panel
// lists (screenshots of both).
TEST_F(PresetsOnScreen, TheViewSelectorNamesWhatThePanelLists) {
  VlPresets* panel = w->presets();
  QWidget* header = panel->viewFilter()->parentWidget();
  panel->addSnapshot();
  QTest::qWait(100);
  EXPECT_EQ(panel->viewFilter()->currentText(), "Snapshots");
  EXPECT_TRUE(header->grab().save(QStringLiteral(VL_SCREENSHOT_DIR "/presets_selector_snapshots.png")));
  QListWidget* list = panel->collectionList();
  list->setCurrentItem(list->findItems("Crisp Collection", Qt::MatchExactly).value(0));
  QTest::qWait(100);
  EXPECT_EQ(panel->viewFilter()->currentIndex(), 0);
  EXPECT_EQ(panel->currentCollection(), "Crisp Collection");
  EXPECT_TRUE(header->grab().save(QStringLiteral(VL_SCREENSHOT_DIR "/presets_selector_collection.png")));
  for (int id : VLPresetsCache::instance()->getSnapshotPUIDs()) VLPresetsCache::instance()->removeSnapshot(id);
}

TEST_F(PresetsOnScreen, QuickLookWithRenderedThumbnails) {
  w->presets()->quickViewButton()->click();
  VLQuickLookWidget* b = w->quickLook();
  ASSERT_NE(b, nullptr);
  ASSERT_TRUE(apptest::waitFor([&] { return b->nextThumbnail() >= int(b->items().size()) - 1; },
                               "the quick look to render its thumbnails"));
  ASSERT_TRUE(b->isVisible());
  ASSERT_EQ(b->items().size(), 5);
  EXPECT_EQ(b->nextThumbnail(), 4);
  for (VLClickableLabel* t : b->thumbnails()) EXPECT_EQ(t->pixmap().width(), b->thumbSize());  // rendered
  QTest::qWait(200);
  shot("quick_look.png");
  b->closeButton()->click();
  EXPECT_FALSE(b->isVisible());
}

// The quick look with two marked presets, three and seven hits of a search: the grid stays
// centred at the width of its four columns, and the results fill it row by row from its
// first column, where a full row has its first cell (screenshots of each).
TEST_F(PresetsOnScreen, QuickLookResultsFillTheGridFromTheFirstColumn) {
  w->presets()->quickViewButton()->click();
  VLQuickLookWidget* b = w->quickLook();
  ASSERT_NE(b, nullptr);
  ASSERT_TRUE(b->isVisible());
  ASSERT_EQ(b->columns(), 4);
  auto settled = [&](const char* what) {
    return apptest::waitFor([&] { return !b->isBusy() && b->nextThumbnail() >= int(b->items().size()) - 1; }, what);
  };
  ASSERT_TRUE(settled("the quick look to render its thumbnails"));
  // Where each column of a full row starts, from the collection's five cells.
  auto left = [&](int i) { return b->thumbnails()[i]->mapTo(b, QPoint(0, 0)); };
  ASSERT_EQ(b->items().size(), 5);
  QVector<QPoint> full;
  for (int i = 0; i < 5; ++i) full << left(i);
  ASSERT_EQ(full[4].x(), full[0].x());
  const int pitchX = full[1].x() - full[0].x(), pitchY = full[4].y() - full[0].y();
  ASSERT_GT(pitchX, b->thumbSize());
  ASSERT_GT(pitchY, b->thumbSize());

  for (int i : {0, 2}) b->markClicked(b->markLabels()[i]);
  b->handleMarkedItems();
  ASSERT_TRUE(settled("two marked presets"));
  const struct {
    const char* words;
    int results;
    const char* shot;
  } cases[] = {{nullptr, 2, "quick_look_2.png"}, {"portraits", 3, "quick_look_3.png"}, {"crisp", 7, "quick_look_7.png"}};
  for (const auto& c : cases) {
    if (c.words) {
      b->reAllowTextSearch();  // what the 1250 ms timer between key word searches does
      b->searchByKeywords(QString::fromLatin1(c.words));
      ASSERT_TRUE(settled(c.words));
    }
    ASSERT_EQ(b->items().size(), c.results) << c.shot;
    w->repaint();  // painted and flushed to the screen before it is grabbed
    shot(c.shot);
    for (int i = 0; i < c.results; ++i)
      EXPECT_EQ(left(i), QPoint(full[0].x() + pitchX * (i % 4), left(0).y() + pitchY * (i / 4)))
          << c.shot << " result " << i;
  }
  for (int id : VLPresetsCache::instance()->getSnapshotPUIDs()) VLPresetsCache::instance()->removeSnapshot(id);
  b->closeButton()->click();
}

}  // namespace
