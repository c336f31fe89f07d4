// The panel's tiles and views: tiles built from database records, the favourites,
// snapshot and applied views, the star, clicking a tile, hover previews, the arrow keys
// and the quick look's entry points.
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QScrollArea>
#include <QSettings>
#include <QTextEdit>
#include <QVBoxLayout>

#include "effectsdb/vldb_module.h"
#include "presets_host.h"
#include "preset_from_effect.h"
#include "preset_item.h"
#include "vl_preset_item_widget.h"
#include "vl_presets.h"
#include "vl_presets_cache.h"
#include "vl_preview_cache.h"

namespace {

// Owns a list of records handed out by the database.
struct Effects {
  // The destructor frees the records at the end of the scope, also on an early return. A copy of
  // this struct would free the same records twice, so keep it a local that is built in place and
  // never passed by value.
  QVector<VLDBModuleEffect*> list;
  ~Effects() { qDeleteAll(list); }
};

}  // namespace

void VlPresets::doClear() {
  if (m_mainWindow) m_mainWindow->hidePresetPreview();
  for (VLPresetItemWidget* tile : m_tiles) {
    m_tilesLayout->removeWidget(tile);
    tile->hide();
    delete tile;
  }
  // Zero rather than -1, so with no tiles the index lies just past the end. Its readers therefore
  // test it against the size of m_tiles as well as against 0.
  m_currentIndex = 0;
  m_hoveredIndex = -1;
  m_tiles.clear();
}

// index must be the place the tile takes in m_tiles, which is why callers start from a cleared
// list. The plain star is only a beginning: updatePresetIcon sets the icon that fits the rating.
VLPresetItemWidget* VlPresets::addTile(PresetItem* item, int index) {
  auto* tile = new VLPresetItemWidget(200, item->name, index, item, m_tilesFrame, false);
  connect(tile, &VLPresetItemWidget::presetClicked, this, &VlPresets::doPresetClicked);
  connect(tile, &VLPresetItemWidget::presetHoverEntered, this, &VlPresets::doPresetEntered);
  connect(tile, &VLPresetItemWidget::presetHoverExit, this, &VlPresets::doPresetExit);
  connect(tile, &VLPresetItemWidget::icon1Clicked, this, &VlPresets::doFavorite);
  m_tiles.append(tile);
  m_tilesLayout->addWidget(tile);
  tile->setIcon(VLPresetItemWidget::plainStar());
  return tile;
}

// Names are compared exactly, and any name but these three, such as "Search", puts the selector on
// entry 0. The order has to match the cases in handleViewFilter.
void VlPresets::setViewName(const QString& name) {
  m_viewName = name;
  const int index = name == QLatin1String("Favorites") ? 1
                    : name == QLatin1String("Snapshots") ? 2
                    : name == QLatin1String("Applied")   ? 3
                                                         : 0;
  if (m_viewFilter) m_viewFilter->setCurrentIndex(index);
}

// The clearing comes before the first addTile so that i, given to both item and tile, is also the
// position in m_tiles. With no effects the panel ends up empty, so callers that want to keep the
// old tiles test for that first.
void VlPresets::rePopulatePresetsUi(const QVector<VLDBModuleEffect*>& effects, const QString& viewName) {
  setViewName(viewName);
  doClear();
  for (int i = 0; i < effects.size(); ++i) addTile(presetItemForEffect(*effects[i], i, m_mainWindow), i);
  m_tilesScroll->ensureVisible(0, 0, 0, 0);
}

int VlPresets::tileIndexOf(const PresetItem* item) const {
  if (!item) return -1;
  // The item's own index is trusted only if that tile really holds this very item; a stale one
  // falls through to the search.
  if (item->viewIndex >= 0 && item->viewIndex < m_tiles.size() && m_tiles[item->viewIndex]->presetItem() == item)
    return item->viewIndex;
  // A match by puid also finds a tile holding a different item object for the same preset. An item
  // whose viewIndex is 3 while its puid sits on tile 5 yields 5. Callers that need the same object
  // must compare pointers themselves.
  for (int i = 0; i < m_tiles.size(); ++i)
    if (m_tiles[i]->presetItem() == item || m_tiles[i]->presetItem()->puid == item->puid) return i;
  return -1;
}

void VlPresets::updatePresetIcon(PresetItem* item) {
  const int i = tileIndexOf(item);
  if (i < 0) return;
  VLPresetItemWidget* tile = m_tiles[i];
  if (VLPreviewCache::instance()->previewExists(item->puid)) tile->showPreviewAvailable();
  // A rating of 1 is a preset that is no favourite, anything above 1 is a favourite, and the rest,
  // such as 0 for unrated, gets the camera picture.
  if (item->myRating == 1)
    tile->setIcon(VLPresetItemWidget::plainStar());
  else if (item->myRating > 1)
    tile->setIcon(VLPresetItemWidget::favoriteStar());
  else
    tile->setIcon(QIcon(QStringLiteral(":/images/Camera.png")));
}

void VlPresets::doFavorite(PresetItem* item) {
  if (!item) return;
  // A toggle with two outcomes: 0 or 1 becomes 5, and 2 to 5 becomes 1. Taking the star away thus
  // leaves 1, not the 0 a preset may have started with.
  const int rating = item->myRating < 2 ? 5 : 1;
  QString error;
  // The database is written first and the item changed only on success, so the star never shows a
  // rating that was not stored.
  if (!db()->updatePresetRating(item->puid, rating, &error)) {
    updatePresetIcon(item);  // the star as it was: nothing changed
    reportFavoriteNotStored(item, rating > 1, error);
    return;
  }
  item->myRating = rating;
  item->sharedRating = rating;
  updatePresetIcon(item);
}

void VlPresets::handleViewFilter(int index) {
  switch (index) {
    case 0:
      reloadCurrentCollection();
      break;
    case 1:
      showFavorites();
      break;
    case 2:
      showSnapshots();
      break;
    case 3:
      showPreviouslyApplied();
      break;
    default:
      break;
  }
  // A view with nothing to show leaves the tiles as they were: so does the selector.
  setViewName(m_viewName);
}

void VlPresets::showFavorites() {
  QString error;
  Effects effects{db()->getMyFavorites(error)};
  // With no favourites the tiles and the view name stay, yet the icons are refreshed and the
  // collection's selection is cleared all the same.
  if (!effects.list.isEmpty()) rePopulatePresetsUi(effects.list, QStringLiteral("Favorites"));
  for (VLPresetItemWidget* tile : m_tiles) updatePresetIcon(tile->presetItem());
  clearCollectionSelection();
}

void VlPresets::showSnapshots() {
  const QVector<int> puids = VLPresetsCache::instance()->getSnapshotPUIDs();
  // Unlike the favourites and applied views, this one empties the panel when the cache lists no
  // snapshots, and it takes the view name too.
  if (puids.isEmpty()) {
    doClear();
    setViewName(QStringLiteral("Snapshots"));
  } else {
    QString error;
    Effects effects{db()->getEffectsForPUIDs(error, puids)};
    if (!effects.list.isEmpty()) rePopulatePresetsUi(effects.list, QStringLiteral("Snapshots"));
    for (VLPresetItemWidget* tile : m_tiles) updatePresetIcon(tile->presetItem());
  }
  clearCollectionSelection();
}

void VlPresets::showPreviouslyApplied() {
  // These ids are the ones doPresetClicked and applyPreset put into the cache with insertApplied.
  const QVector<int> puids = VLPresetsCache::instance()->getAppliedPUIDs();
  if (!puids.isEmpty()) {
    QString error;
    Effects effects{db()->getEffectsForPUIDs(error, puids)};
    if (!effects.list.isEmpty()) rePopulatePresetsUi(effects.list, QStringLiteral("Applied"));
    for (VLPresetItemWidget* tile : m_tiles) updatePresetIcon(tile->presetItem());
  }
  clearCollectionSelection();
}

void VlPresets::doPresetClicked(PresetItem* item) {
  // The tile the panel selects itself reports a click: it is this click, applied once.
  if (m_selectingTile || !item) return;
  emit presetApplied();
  const int index = tileIndexOf(item);
  // The old tile is unselected before m_currentIndex moves on, as afterwards nothing here would
  // remember which one it was.
  if (index != m_currentIndex && m_currentIndex >= 0 && m_currentIndex < m_tiles.size())
    m_tiles[m_currentIndex]->setUnSelected();
  if (index >= 0) m_currentIndex = index;
  VLPresetsCache* cache = VLPresetsCache::instance();
  const QString view = m_viewName.toLower();
  if (m_mainWindow) {
    if (view.contains(QLatin1String("snapshots"))) {
      // The parameters come from the cache and are put into the item before the host gets it, so
      // that the snapshot's own values are applied and not those the item was built with.
      if (cache->snapshotExists(item->puid)) {
        item->params = cache->getSnapshotParams(item->puid);
        m_mainWindow->applySnapshot(item);
      }
    } else if (view.contains(QLatin1String("applied"))) {
      if (cache->presetApplied(item->puid)) {
        item->params = cache->getAppliedParams(item->puid);
        m_mainWindow->applyPreset(item);
      }
    } else {
      m_mainWindow->applyPreset(item);
    }
  }
  if (index >= 0 && !m_tiles[index]->isSelected()) {
    m_selectingTile = true;
    m_tiles[index]->setSelected();
    m_selectingTile = false;
  }
  // Read after the preset was applied, so the cache keeps the parameters the host then holds; the
  // applied view brings these back on a later click. Without a host the item's own stand in.
  cache->insertApplied(item->puid, m_mainWindow ? *m_mainWindow->currentParams() : item->params);
}

void VlPresets::doPresetEntered(PresetItem* item) {
  if (!item) return;
  // Only the latest tile is remembered. If the pointer crosses tiles 5 and 7 while tile 2 renders,
  // m_nextHover ends as 7 and tile 5 is never rendered. While presets are disabled for another
  // reason, the hover is dropped by the next test instead.
  if (m_hoverRendering || (!m_presetsDisabled && m_mainWindow && !m_mainWindow->okToHover())) {
    m_nextHover = tileIndexOf(item);
    return;
  }
  if (m_presetsDisabled || !m_mainWindow) return;
  const bool wasDisabled = m_presetsDisabled;
  // Both flags stay up during rendering: m_hoverRendering makes a nested call only note its tile,
  // and m_presetsDisabled makes arePresetsEnabled answer false.
  m_presetsDisabled = true;
  m_hoverRendering = true;
  m_nextHover = -1;
  const int index = tileIndexOf(item);
  m_hoveredIndex = index;
  VLPresetsCache* cache = VLPresetsCache::instance();
  VLPreviewCache* previews = VLPreviewCache::instance();
  if (m_viewName.toLower().contains(QLatin1String("snapshots")) && cache->snapshotExists(item->puid)) {
    // Previews are looked up by puid alone, which says nothing about parameters. The stored one is
    // dropped so that a picture made with other values is not taken for the snapshot's.
    previews->remove(item->puid);
    item->params = cache->getSnapshotParams(item->puid);
  }
  if (m_showPreviews || m_firstQuickLook) {
    // Without a stored preview the name goes out first with an empty picture, so listeners have
    // something before the thumbnail is fetched.
    if (!previews->previewExists(item->puid)) emit presetEntered(item->name, 0, QPixmap());
    const QPixmap* p = item->getThumbPixmap();
    // Rendering processes events: the pointer may have moved on to another tile, or the
    // tiles may have been rebuilt.
    const bool current = m_nextHover < 0 && index >= 0 && index < m_tiles.size() && m_tiles[index]->presetItem() == item;
    // The test on current comes first: if the tiles were rebuilt, neither item nor the pixmap
    // behind p may be read any more.
    if (current && p && !p->isNull() && p->width() >= 1) {
      emit presetEntered(item->name, 0, *p);
      m_tiles[index]->showPreviewAvailable();
    }
  }
  // Both flags must be back before previewWaitingTile runs, since it enters this method again and
  // would otherwise only queue the tile once more.
  m_presetsDisabled = wasDisabled;
  m_hoverRendering = false;
  previewWaitingTile();
}

// While the host is not ready the waiting index is kept, so a later call can still serve it. An
// index beyond the present tiles is ignored.
void VlPresets::previewWaitingTile() {
  const int next = m_nextHover;
  if (next < 0 || next >= m_tiles.size() || !m_mainWindow || !m_mainWindow->okToHover()) return;
  // Cleared before the call, because doPresetEntered may note a new waiting tile that must not be
  // wiped afterwards.
  m_nextHover = -1;
  doPresetEntered(m_tiles[next]->presetItem());
}

void VlPresets::doPresetExit(PresetItem* item) {
  // Leaving tile 5 after 7 was already noted keeps 7 waiting; only the tile being left is
  // withdrawn.
  if (item && tileIndexOf(item) == m_nextHover) m_nextHover = -1;
  const bool mayHover = !m_presetsDisabled && m_mainWindow && m_mainWindow->okToHover();
  // The empty name and picture go out only for the tile last hovered, so a late exit from another
  // tile does not wipe the present preview.
  if ((mayHover || !m_showPreviews) && item && m_hoveredIndex == tileIndexOf(item))
    emit presetEntered(QString(), 0, QPixmap());
}

void VlPresets::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  if (m_mainWindow) m_mainWindow->hidePresetPreview();
  m_hoveredIndex = -1;
  m_nextHover = -1;
  // The setting is read again here, so a change takes hold once the pointer has left the panel.
  m_showPreviews = QSettings().value(QStringLiteral("SHOW_PRESET_PREVIEWS"), true).toBool();
}

void VlPresets::keyReleaseEvent(QKeyEvent* event) {
  if (m_tiles.isEmpty()) {
    event->accept();
    return;
  }
  const int last = int(m_tiles.size()) - 1;
  // The empty case has returned, so last is at least 0 and the bounds are valid. The keys wrap
  // round: with five tiles, Up from 0 goes to 4 and Down from 4 goes to 0.
  const int current = qBound(0, m_currentIndex, last);
  if (event->key() == Qt::Key_Up) {
    m_tiles[current == 0 ? last : current - 1]->setSelectedViaKeyPress();
  } else if (event->key() == Qt::Key_Down) {
    m_tiles[current == last ? 0 : current + 1]->setSelectedViaKeyPress();
  } else {
    QWidget::keyReleaseEvent(event);
  }
}

void VlPresets::doQuickView() {
  if (m_tiles.isEmpty()) return;
  if (m_firstQuickLook && m_currentIndex >= 0 && m_currentIndex < m_tiles.size()) {
    doPresetEntered(m_tiles[m_currentIndex]->presetItem());
    // Lowered only after the call, because doPresetEntered reads it to fetch a preview even when
    // previews are switched off.
    m_firstQuickLook = false;
  }
  emit quickLookClicked(m_currentCollection);
}

void VlPresets::applyPreset(int puid, const QString&, const QString& collection) {
  // The pick's collection is loaded unless its tiles are the ones shown: the panel may show
  // another collection, or the favourites, snapshots or applied presets of its chosen one.
  const bool shown = collection == m_currentCollection && m_viewName == QLatin1String("Search");
  if (m_collections.contains(collection) && !shown) {
    // Cleared before loading: for a collection without records loadPresetsOfCollection builds no
    // tiles, and those of the former collection would stay under the new name.
    doClear();
    m_currentCollection = collection;
    selectCollectionItem(collection);
    loadPresetsOfCollection(collection, m_workflow);
    QSettings().setValue(QStringLiteral("LAST_USED_COLLECTION"), collection);
  }
  for (VLPresetItemWidget* tile : m_tiles) {
    if (tile->presetItem() && tile->presetItem()->puid == puid) {
      doPresetClicked(tile->presetItem());
      return;
    }
  }
  // A preset no tile shows (a snapshot picked while a collection is shown): applied from
  // the one item the browser used, with a snapshot's own parameters.
  VLPresetsCache* cache = VLPresetsCache::instance();
  PresetItem* item = cache->getPresetItem(puid);
  if (!item || !m_mainWindow) return;
  emit presetApplied();
  if (cache->snapshotExists(puid)) {
    item->params = cache->getSnapshotParams(puid);
    m_mainWindow->applySnapshot(item);
  } else {
    m_mainWindow->applyPreset(item);
  }
  // As in doPresetClicked, the host's parameters are read after applying; the host was tested
  // above.
  cache->insertApplied(puid, *m_mainWindow->currentParams());
}

void VlPresets::applyPreset(int index) {
  if (index >= 0 && index < m_tiles.size()) doPresetClicked(m_tiles[index]->presetItem());
}

// The collection name is ignored: the answer is the items of the tiles now shown, in their order.
QVector<PresetItem*> VlPresets::getPresetItems(const QString&) const {
  QVector<PresetItem*> items;
  for (VLPresetItemWidget* tile : m_tiles) items.append(tile->presetItem());
  return items;
}

PresetItem* VlPresets::currentPresetItem() const {
  return m_currentIndex >= 0 && m_currentIndex < m_tiles.size() ? m_tiles[m_currentIndex]->presetItem() : nullptr;
}

bool VlPresets::arePresetsEnabled() const { return !m_presetsDisabled && m_mainWindow && m_mainWindow->okToHover(); }

// m_selectingTile is not raised here, so a click reported by the tile runs doPresetClicked in
// full, which applies the preset and moves m_currentIndex.
void VlPresets::setCurrentPreset(int i) {
  if (i >= 0 && i < m_tiles.size()) m_tiles[i]->setSelected();
}

bool VlPresets::updatePresetThumbs() {
  for (VLPresetItemWidget* tile : m_tiles) updatePresetIcon(tile->presetItem());
  return true;
}

void VlPresets::updatePresets(bool showProgress) {
  // Runs once for each time the flag is raised. Without showProgress only the flag is lowered and
  // preProcDone is not emitted; with it, the signal goes out even when there are no tiles.
  if (!m_thumbsPending) return;
  const long count = long(m_tiles.size());
  if (showProgress) {
    // No tiles, no bar: nothing to report.
    if (m_mainWindow && count > 0) {
      for (long i = 0; i < count; ++i) reportProgress(i, count, tr("Generating preset thumbnails ..."));
      m_mainWindow->doProgressProc(count, count);
    }
    emit preProcDone();
  }
  m_thumbsPending = false;
}

void VlPresets::displayPresetInfo(PresetItem* item) {
  // Only the frame is tested, so the four labels must exist whenever it does.
  if (!m_infoFrame || !item) return;
  m_infoName->setText(item->name);
  m_infoAuthor->setText(item->author);
  m_infoCategory->setText(item->goodFor);
  m_infoDescription->setText(item->description);
}

void VlPresets::removeRecordFromDB(int puid) {
  // Uses m_db rather than db(), so that a mere removal does not make the database module.
  if (m_db) m_db->removeRecordFromLocalDB(puid);
}

void VlPresets::removeSnapshotsFromDB() {
  const QVector<int> puids = VLPresetsCache::instance()->getSnapshotPUIDs();
  if (!m_db || puids.isEmpty()) return;
  // Only snapshot rows: a real preset marked in the quick look keeps its row.
  QString error;
  Effects effects{m_db->getEffectsForPUIDs(error, puids)};
  // effectOf stores the item's collection as genre, and that decides here. If the cache lists 12
  // and 40 and the row of 40 has another collection as its genre, only 12 is removed.
  for (const VLDBModuleEffect* e : effects.list)
    if (e->genre == QLatin1String("Snapshots")) m_db->removeRecordFromLocalDB(e->effectID);
}
