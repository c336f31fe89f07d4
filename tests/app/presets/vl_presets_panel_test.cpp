// The presets panel in the editor window: collections, tiles, clicks, views, the star,
// keys and hover previews.
#include <QComboBox>
#include <QKeyEvent>
#include <QListWidget>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>

#include "effectsdb/vldb_module.h"
#include "param_history.h"
#include "presets_fixture.h"
#include "vl_presets_cache.h"
#include "vl_preset_preview_widget.h"
#include "vl_preview_cache.h"

namespace {

using apptest::PresetsWindow;

// The three sets differ in their first six fields, so comparing the window's parameters with them
// tells which preset was applied.
const piParam kSoft{1, 10, 0.5, 1, 1.5, 0, 0, 1, 2};
const piParam kCrisp{2, 6, 0.4, 2, 1.0, 1, 0.3, 1, 2};
const piParam kBold{3, 12, 0.9, 2.5, 2.0, 4, 0, 1, 2};

// Fixture with two collections in the presets folder. SetUp opens no window: each test calls
// open() itself, after it has changed the folder or the settings that the panel reads at its
// start.
class Panel : public PresetsWindow {
protected:
  void SetUp() override {
    PresetsWindow::SetUp();
    // Each entry is a name, a rating and the parameters. The ratings 1, 3 and 0 stand for
    // different star icons, and the names are given out of order so that the tile order shows the
    // sorting.
    collection("Portraits", {{"Soft", 1, kSoft}, {"Crisp", 1, kCrisp}, {"Bold", 3, kBold}});
    // "Soft" is in both collections, here with kCrisp, so a preset looked up by name alone would
    // apply the wrong values.
    collection("Street", {{"Soft", 1, kCrisp}, {"Night", 0, kBold}});
  }
  // Chooses a collection as a user does, through the list's current item, which makes the panel
  // load it. A failed ASSERT leaves only this helper; the test itself goes on with the failure
  // recorded.
  void choose(const QString& name) {
    const auto found = panel()->collectionList()->findItems(name, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    panel()->collectionList()->setCurrentItem(found[0]);
  }
  // Names in tile order, so a comparison with a list checks the sorting as well as the content.
  QStringList tileNames() const {
    QStringList names;
    for (auto* t : panel()->tiles()) names << t->presetItem()->name;
    return names;
  }
  // Exact comparison without a tolerance: the values must come back from preset file, database and
  // cache unchanged.
  static bool same(const piParam& a, const piParam& b) {
    // piParam has nine fields; a field added to it goes unchecked until this count grows too.
    for (int k = 0; k < 9; ++k)
      if (paramField(a, k) != paramField(b, k)) return false;
    return true;
  }
  // The tests compare this with a count taken just before the action, so entries made while
  // opening don't matter.
  int history() const { return int(w->imageData()->history()->undoStates().size()); }
  // The panel acts on the release of a key. sendEvent delivers straight to the panel and returns
  // when the event is handled, so neither focus nor waiting is needed.
  void key(int k) {
    QKeyEvent e(QEvent::KeyRelease, k, Qt::NoModifier);
    QCoreApplication::sendEvent(panel(), &e);
  }
};

TEST_F(Panel, NoCollectionFolderLeavesThePanelEmpty) {
  QDir(vlPresetsFolder()).removeRecursively();
  open();
  EXPECT_EQ(panel()->collectionList()->count(), 0);
  EXPECT_TRUE(panel()->tiles().isEmpty());
  // The default is true, so a setting that was never written fails here as well.
  EXPECT_FALSE(QSettings().value("DB_SYNC_REQUIRED", true).toBool());
}

TEST_F(Panel, TheLastUsedCollectionIsChosenOnlyWhenItExists) {
  // "Gone" names no collection, and "portraits" shows that the match is case sensitive; neither
  // may fall back to another collection.
  const struct {
    const char* last;
    int tiles;
  } cases[] = {{"", 0}, {"Gone", 0}, {"portraits", 0}, {"Portraits", 3}, {"Street", 2}};
  for (const auto& c : cases) {
    QSettings().setValue("LAST_USED_COLLECTION", c.last);
    open();
    EXPECT_EQ(panel()->tiles().size(), c.tiles) << c.last;
    EXPECT_EQ(panel()->collectionList()->currentItem() != nullptr, c.tiles > 0) << c.last;
    // The window is closed before the next case changes the setting, so each case is a start of
    // its own.
    w.reset();
  }
}

TEST_F(Panel, AFirstLoadShowsTheTilesItJustRecorded) {
  {
    VLDBModule db("VarnelSorbel", vlDataFolder());  // the database exists, the first start is over
  }
  // With the setup still required, open() would record both collections and the load below would
  // not be a first one.
  QSettings().setValue("DB_SYNC_REQUIRED", false);
  open();
  EXPECT_FALSE(panel()->collectionRecordedInDB("Street", "VarnelSorbel"));
  choose("Street");
  EXPECT_EQ(tileNames(), (QStringList{"Night", "Soft"}));
  EXPECT_EQ(QSettings().value("LAST_USED_COLLECTION").toString(), "Street");
  EXPECT_EQ(panel()->currentCollection(), "Street");
  EXPECT_EQ(panel()->viewName(), "Search");
}

// A first start chooses no collection: the camera button (and S) still takes a snapshot,
// and so it does from an empty snapshot view.
TEST_F(Panel, ASnapshotIsTakenWithNoCollectionChosen) {
  open();
  ASSERT_TRUE(panel()->tiles().isEmpty());
  ASSERT_EQ(panel()->collectionList()->currentItem(), nullptr);
  // setParams takes a pointer to parameters that may be changed, so it gets a copy of the
  // constant.
  piParam p = kBold;
  w->setParams(&p);
  panel()->snapshotButton()->click();
  ASSERT_EQ(tileNames(), QStringList{"Snapshot - 0"});
  EXPECT_EQ(panel()->viewName(), "Snapshots");
  const int puid = item(0)->puid;
  EXPECT_TRUE(same(VLPresetsCache::instance()->getSnapshotParams(puid), kBold));
  EXPECT_TRUE(same(w->params(), kBold));
  EXPECT_TRUE(item(0)->filePath.isEmpty());  // taken from no preset file

  // The click makes the snapshot the current preset, which is the one doDeletePreset removes.
  tile(0)->nameButton()->click();
  testing::internal::CaptureStdout();
  panel()->doDeletePreset();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // its trace line stays in the trace
  ASSERT_TRUE(panel()->tiles().isEmpty());  // the snapshot view, now empty
  panel()->snapshotButton()->click();
  // The number starts at 0 again, since the only snapshot was deleted.
  EXPECT_EQ(tileNames(), QStringList{"Snapshot - 0"});
  // The cache is one instance shared by the tests of this process; snapshots left in it would turn
  // up in later ones.
  for (int id : VLPresetsCache::instance()->getSnapshotPUIDs()) VLPresetsCache::instance()->removeSnapshot(id);
}

TEST_F(Panel, AClickSetsSlidersAndPreviewWithOneHistoryEntry) {
  open();
  choose("Portraits");
  ASSERT_EQ(tileNames(), (QStringList{"Bold", "Crisp", "Soft"}));
  // Taken after the collection is chosen, so only the effects of the click are counted.
  const int calls = engineCalls(), entries = history();
  QSignalSpy applied(panel(), &VlPresets::presetApplied);
  tile(1)->nameButton()->click();
  EXPECT_TRUE(same(w->params(), kCrisp));
  // The slider value is checked too: 6 is the second field of kCrisp.
  EXPECT_EQ(w->paramValues().value("CRD"), 6.0);
  EXPECT_EQ(history(), entries + 1);
  EXPECT_GT(engineCalls(), calls);  // the preview was computed
  EXPECT_EQ(applied.count(), 1);
  EXPECT_EQ(panel()->currentIndex(), 1);
  EXPECT_TRUE(tile(1)->isSelected());
  EXPECT_TRUE(VLPresetsCache::instance()->presetApplied(item(1)->puid));
  EXPECT_TRUE(same(VLPresetsCache::instance()->getAppliedParams(item(1)->puid), kCrisp));

  // The second click must move the selection, not add to it, and makes one more history entry.
  tile(2)->nameButton()->click();
  EXPECT_FALSE(tile(1)->isSelected());
  EXPECT_TRUE(same(w->params(), kSoft));
  EXPECT_EQ(history(), entries + 2);
}

TEST_F(Panel, PresetsOfOneNameAreAppliedOnceEach) {
  open();
  choose("Portraits");
  // A star click raises the rating from 1 to 5, which puts the preset into the favourites of all
  // collections.
  tile(tileNamed("Soft"))->starButton()->click();  // both "Soft" presets become favourites
  choose("Street");
  tile(tileNamed("Soft"))->starButton()->click();
  panel()->handleViewFilter(1);
  ASSERT_EQ(panel()->viewName(), "Favorites");
  ASSERT_EQ(tileNames().count("Soft"), 2);
  // Both tiles have the same name, so Street's is found by its collection; -1 means it is not
  // listed.
  int street = -1;
  for (int i = 0; i < panel()->tiles().size(); ++i)
    if (item(i)->collection == "Street") street = i;
  ASSERT_GE(street, 0);
  const int entries = history();
  QSignalSpy applied(panel(), &VlPresets::presetApplied);
  tile(street)->nameButton()->click();
  EXPECT_TRUE(same(w->params(), kCrisp));  // Street's "Soft"
  EXPECT_EQ(history(), entries + 1);
  EXPECT_EQ(applied.count(), 1);
  int selected = 0;
  // Each selected tile counts as 1, so a sum of 1 shows that the other "Soft" was not selected
  // along with it.
  for (auto* t : panel()->tiles()) selected += t->isSelected();
  EXPECT_EQ(selected, 1);
}

TEST_F(Panel, SnapshotAndAppliedTilesApplyTheCachedParameters) {
  open();
  PresetItem snapshot;
  snapshot.name = "Snapshot - 0";
  snapshot.collection = "Snapshots";
  snapshot.myRating = 1;
  snapshot.params = kSoft;  // the database row
  // Recording fills in the puid, so it has to come before the cache entry that is stored under
  // that id.
  panel()->recordPresetInDB(&snapshot);
  // The cache holds kBold and the row kSoft, so the click shows which of the two is applied.
  VLPresetsCache::instance()->insertSnapshot(snapshot.puid, kBold);
  panel()->handleViewFilter(2);
  ASSERT_EQ(panel()->viewName(), "Snapshots");
  const int i = tileNamed("Snapshot - 0");
  ASSERT_GE(i, 0);
  tile(i)->nameButton()->click();
  EXPECT_TRUE(same(w->params(), kBold));
  VLPresetsCache::instance()->removeSnapshot(snapshot.puid);

  choose("Portraits");
  tile(0)->nameButton()->click();  // Bold
  const int bold = item(0)->puid;
  // Replaces what the click stored: the preset itself still holds kBold, so kCrisp can only come
  // from the cache.
  VLPresetsCache::instance()->insertApplied(bold, kCrisp);
  panel()->handleViewFilter(3);
  ASSERT_EQ(panel()->viewName(), "Applied");
  for (int t = 0; t < panel()->tiles().size(); ++t) {
    if (item(t)->puid != bold) continue;
    tile(t)->nameButton()->click();
    EXPECT_TRUE(same(w->params(), kCrisp));
  }
}

TEST_F(Panel, TheStarTogglesFavouritesAndIconsFollowTheRating) {
  open();
  choose("Portraits");
  // QIcon has no comparison, so icons are compared as images drawn at one size.
  auto icon = [&](int i) { return tile(i)->icon().pixmap(13, 13).toImage(); };
  const QImage plain = VLPresetItemWidget::plainStar().pixmap(13, 13).toImage();
  const QImage favourite = VLPresetItemWidget::favoriteStar().pixmap(13, 13).toImage();
  const int soft = tileNamed("Soft"), bold = tileNamed("Bold");
  EXPECT_EQ(icon(soft), plain);
  EXPECT_EQ(icon(bold), favourite);  // rated 3: shows the favourite star ...
  QString error;
  auto favourites = [&] {
    // The caller owns the effects in the list, so the names are copied before they are deleted.
    const QVector<VLDBModuleEffect*> list = panel()->db()->getMyFavorites(error);
    QStringList names;
    for (auto* e : list) names << e->name;
    qDeleteAll(list);
    return names;
  };
  EXPECT_TRUE(favourites().isEmpty());  // ... but is no favourite
  // Bold goes from 3 to 1, not up to 5: a preset that shows the favourite star loses it. Soft then
  // goes from 1 to 5 and back to 1.
  tile(bold)->starButton()->click();
  EXPECT_EQ(item(bold)->myRating, 1);
  EXPECT_EQ(icon(bold), plain);
  tile(soft)->starButton()->click();
  EXPECT_EQ(item(soft)->myRating, 5);
  EXPECT_EQ(icon(soft), favourite);
  EXPECT_EQ(favourites(), QStringList{"Soft"});
  tile(soft)->starButton()->click();
  EXPECT_EQ(item(soft)->myRating, 1);
  EXPECT_TRUE(favourites().isEmpty());

  choose("Street");
  const QImage camera = QIcon(":/images/Camera.png").pixmap(13, 13).toImage();
  EXPECT_EQ(icon(tileNamed("Night")), camera);  // rated 0
}

TEST_F(Panel, FavouritesWithNoneKeepTheTilesAndCollectionReturnsToTheChosenOne) {
  open();
  choose("Portraits");
  // With no favourites the tiles stay, but the list loses its selection; the panel remembers the
  // chosen collection separately, and the "Collection..." view below returns to it.
  panel()->handleViewFilter(1);
  EXPECT_EQ(tileNames(), (QStringList{"Bold", "Crisp", "Soft"}));
  EXPECT_TRUE(panel()->collectionList()->selectedItems().isEmpty());
  EXPECT_EQ(panel()->currentCollection(), "Portraits");

  tile(tileNamed("Crisp"))->starButton()->click();
  panel()->handleViewFilter(1);
  EXPECT_EQ(tileNames(), QStringList{"Crisp"});
  EXPECT_EQ(panel()->currentCollection(), "Portraits");
  panel()->handleViewFilter(0);  // "Collection..."
  EXPECT_EQ(tileNames(), (QStringList{"Bold", "Crisp", "Soft"}));
  ASSERT_NE(panel()->collectionList()->currentItem(), nullptr);
  EXPECT_EQ(panel()->collectionList()->currentItem()->text(), "Portraits");
  EXPECT_EQ(panel()->viewName(), "Search");
}

TEST_F(Panel, UpAndDownWrapAround) {
  open();
  choose("Portraits");
  // With three tiles, up from index 0 gives 2 and down from 2 gives 0; each step also applies the
  // preset it reaches.
  key(Qt::Key_Up);  // from the first tile
  EXPECT_EQ(panel()->currentIndex(), 2);
  EXPECT_TRUE(same(w->params(), kSoft));
  key(Qt::Key_Down);  // from the last tile
  EXPECT_EQ(panel()->currentIndex(), 0);
  EXPECT_TRUE(same(w->params(), kBold));
  key(Qt::Key_Down);
  EXPECT_EQ(panel()->currentIndex(), 1);
  // 7 lies outside the three tiles, yet the step from tile 1 must still reach tile 2.
  item(1)->viewIndex = 7;  // a stale index: the tile is found all the same
  key(Qt::Key_Down);
  EXPECT_EQ(panel()->currentIndex(), 2);

  choose("Street");
  QDir(vlPresetsFolder() + "/Empty").mkpath(".");
  // The list reports a null item when nothing is current; the panel must take that without a
  // crash.
  panel()->doCollectionChanged(nullptr, nullptr);
  panel()->rePopulatePresetsUi({}, "Search");
  key(Qt::Key_Up);  // no tiles: nothing
  EXPECT_TRUE(panel()->tiles().isEmpty());
}

TEST_F(Panel, HoverShowsARenderedPreviewAndLeavingRereadsTheSetting) {
  open();
  choose("Portraits");
  QSignalSpy entered(panel(), &VlPresets::presetEntered);
  // A cached picture would be shown at once; without it the tile is announced twice, and the
  // second time carries the rendered picture.
  VLPreviewCache::instance()->remove(item(0)->puid);
  panel()->doPresetEntered(item(0));
  ASSERT_EQ(entered.count(), 2);  // first without a picture, then the rendered one
  EXPECT_TRUE(entered[0][2].value<QPixmap>().isNull());
  EXPECT_EQ(entered[1][2].value<QPixmap>().width(), 500);
  ASSERT_NE(w->presetPreview(), nullptr);
  EXPECT_TRUE(w->presetPreview()->isVisible());
  EXPECT_EQ(w->presetPreview()->name(), "Bold");
  EXPECT_TRUE(VLPreviewCache::instance()->previewExists(item(0)->puid));
  EXPECT_EQ(panel()->hoveredIndex(), 0);

  QSettings().setValue("SHOW_PRESET_PREVIEWS", false);
  // The changed setting has no effect while the pointer is inside; the panel reads it again on
  // leaving.
  EXPECT_TRUE(panel()->showPreviews());
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(panel(), &leave);
  EXPECT_FALSE(panel()->showPreviews());
  EXPECT_FALSE(w->presetPreview()->isVisible());
  EXPECT_EQ(panel()->hoveredIndex(), -1);
}

// The view selector shows what the panel lists: the snapshots, then a collection chosen
// in the list, and a view with nothing to show leaves both as they were.
TEST_F(Panel, TheViewSelectorShowsWhatThePanelLists) {
  open();
  choose("Portraits");
  QComboBox* selector = panel()->viewFilter();
  EXPECT_EQ(selector->itemText(1), "Favorites");
  // Called directly, so the selector doesn't move by itself: index 0 below shows that the panel
  // keeps it in step with the view.
  panel()->handleViewFilter(1);  // no favourites yet
  EXPECT_EQ(panel()->viewName(), "Search");
  EXPECT_EQ(selector->currentIndex(), 0);
  panel()->addSnapshot();
  EXPECT_EQ(panel()->viewName(), "Snapshots");
  EXPECT_EQ(selector->currentText(), "Snapshots");
  choose("Street");
  EXPECT_EQ(panel()->viewName(), "Search");
  EXPECT_EQ(selector->currentIndex(), 0);
  EXPECT_EQ(tileNames(), (QStringList{"Night", "Soft"}));
  for (int id : VLPresetsCache::instance()->getSnapshotPUIDs()) VLPresetsCache::instance()->removeSnapshot(id);
}

// A tile entered while the window computes its preview gets its hover preview when the
// computation ends, the last one entered winning; one left meanwhile gets none.
TEST_F(Panel, TheLastTileEnteredWhileBusyIsPreviewedAfterwards) {
  open();
  choose("Portraits");
  QStringList shownWithPicture;
  QObject::connect(panel(), &VlPresets::presetEntered, panel(), [&](QString name, int, QPixmap p) {
    // The first announcement of a tile has no picture yet, so only finished previews are
    // collected.
    if (!p.isNull()) shownWithPicture << name;
  });
  // Step 1 of 4 makes the window busy, and step 4 of 4 ends the computation.
  w->doProgressProc(1, 4);
  panel()->doPresetEntered(item(0));
  panel()->doPresetEntered(item(2));
  // Runs the event loop, so a preview wrongly started while busy would have time to arrive.
  QTest::qWait(50);
  EXPECT_TRUE(shownWithPicture.isEmpty());
  w->doProgressProc(4, 4);
  EXPECT_TRUE(apptest::waitFor([&] { return !shownWithPicture.isEmpty(); }, "the waiting tile's preview"));
  EXPECT_EQ(shownWithPicture, QStringList{"Soft"});
  EXPECT_EQ(w->presetPreview()->name(), "Soft");
  EXPECT_EQ(panel()->hoveredIndex(), 2);

  shownWithPicture.clear();
  w->doProgressProc(1, 4);
  panel()->doPresetEntered(item(1));
  // Leaving must also cancel the waiting preview, or it would pop up for a tile no longer under
  // the pointer.
  panel()->doPresetExit(item(1));
  w->doProgressProc(4, 4);
  QTest::qWait(100);
  EXPECT_TRUE(shownWithPicture.isEmpty());
}

}  // namespace
