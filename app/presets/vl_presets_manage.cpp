// Managing presets and collections: snapshots, saving the sliders as a preset, deleting,
// exporting and importing preset files, and creating, renaming and removing collections.
// Every path deleted, renamed or written lies inside the presets folder.
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QListWidget>
#include <QMessageBox>
#include <QSettings>
#include <QVBoxLayout>

#include <cstdio>

#include "app_trace.h"
#include "atomic_file.h"
#include "dialogs/text_input.h"
#include "effectsdb/vldb_module.h"
#include "builtin_collections.h"
#include "presets_host.h"
#include "preset_item.h"
#include "preset_reader.h"
#include "preset_writer.h"
#include "vl_preset_item_widget.h"
#include "vl_presets.h"
#include "vl_presets_cache.h"
#include "vl_save_preset_dialog.h"

namespace {

const char* const kSnapshots = kSnapshotsCollection;

// The date as yyyy-MM-dd, whatever the locale.
QString today() { return QDate::currentDate().toString(Qt::ISODate); }

// AtomicFile takes its path as bytes, so the name goes through Qt's file-name encoding;
// storePresetFile decodes the error text on the way back.
std::string nativePath(const QString& path) { return QFile::encodeName(path).toStdString(); }

// Text shown in a rich-text box as it stands (quotes stay quotes).
QString html(const QString& text) {
  // The ampersand goes first: replaced last, it would also hit the entities just made, and "<"
  // would end as "&amp;lt;" instead of "&lt;". Quotes are left alone, so the result suits element
  // text but not an attribute value.
  QString out = text;
  return out.replace(QLatin1Char('&'), QLatin1String("&amp;"))
      .replace(QLatin1Char('<'), QLatin1String("&lt;"))
      .replace(QLatin1Char('>'), QLatin1String("&gt;"));
}

QString quoted(const QString& text) { return QLatin1Char('"') + html(text) + QLatin1Char('"'); }

// "<p>The file "path" could not be written: reason."
QString notWritten(const QString& path, const QString& reason) {
  return VlPresets::tr("<p>The file %1 could not be written: %2.").arg(quoted(path), html(reason));
}

}  // namespace

// Needs at least one item, since both texts read items[0]; for several, its collection stands for
// all of them. The result is plain text: a caller that shows it in a rich-text box escapes it
// first, as storePresetFile does.
QString VlPresets::recordFailureText(const QVector<PresetItem*>& items, const QString& driverText) {
  const QString file = db()->dbPath;
  if (items.size() == 1)
    return tr("Could not record the preset \"%1\" in the effects database %2: %3.")
        .arg(items[0]->name, file, driverText);
  return tr("Could not record the %1 presets of the collection \"%2\" in the effects database %3: %4.")
      .arg(items.size())
      .arg(items[0]->collection, file, driverText);
}

// The preset name and the driver's text are escaped because tell() shows rich text; the two fixed
// phrases need no escaping.
void VlPresets::reportFavoriteNotStored(const PresetItem* item, bool starring, const QString& error) {
  const QString what = starring ? tr("marked as a favorite") : tr("unmarked as a favorite");
  tell(tr("<h3>Favorite Not Stored</h3><p>The preset %1 could not be %2 in the effects database: %3.")
           .arg(quoted(item->name), what, html(error)));
}

// Blocks in a nested event loop until the box is closed, so callers bring the panel and the
// progress display into a settled state before calling it.
void VlPresets::message(const QString& text) {
  QMessageBox box;
  box.setIconPixmap(QPixmap(QStringLiteral(":/resources/myApp_icon.png")));
  box.setText(text);
  box.setStandardButtons(QMessageBox::Ok);
  box.exec();
}

// The trace line is written before the box opens, so it is there even while the box still waits
// for an answer.
void VlPresets::tell(const QString& text) {
  appTrace("VlPresets", text);
  message(text);
}

// Enter answers Yes, the default button. Whatever else ends the box counts as a refusal, so
// callers can treat false as "do nothing".
bool VlPresets::question(const QString& text, const QString& informative) {
  QMessageBox box;
  box.setIconPixmap(QPixmap(QStringLiteral(":/resources/myApp_icon.png")));
  box.setText(text);
  if (!informative.isEmpty()) box.setInformativeText(informative);
  box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
  box.setDefaultButton(QMessageBox::Yes);
  return box.exec() == QMessageBox::Yes;
}

void VlPresets::setSpaceKeyEnabled(bool enabled) {
  if (m_mainWindow) m_mainWindow->setSpaceKeyEnabled(enabled);
}

// Compares cleaned absolute paths as text. With the root "/p/presets/", the path
// "/p/presets/A/../../x" cleans to "/p/x" and is refused. The slash added to the root keeps out a
// sibling such as "/p/presets2/a", and the folder itself is refused too, because its cleaned path
// has no trailing slash. While no folder is set, everything is refused.
bool VlPresets::insidePresetsFolder(const QString& path) const {
  if (m_presetsFolder.isEmpty()) return false;
  const QString root = QDir::cleanPath(QFileInfo(m_presetsFolder).absoluteFilePath()) + QLatin1Char('/');
  const QString target = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  return target.startsWith(root) && target.size() > root.size();
}

void VlPresets::addSnapshot() {
  // Taken whatever the panel shows, also with no collection chosen (a first start): the
  // slider values are the window's; a current preset only lends its file's path.
  if (!m_mainWindow) return;
  PresetItem* current = currentPresetItem();
  const int n = int(VLPresetsCache::instance()->getSnapshotPUIDs().size());
  const piParam params = *m_mainWindow->currentParams();
  auto snapshot = std::make_unique<PresetItem>();
  PresetItem* s = snapshot.get();
  // Ownership moves to the panel before the item is handed to the window and the views; s stays
  // valid because only the owning pointer moves, not the item.
  m_ownItems.push_back(std::move(snapshot));
  s->mainWindow = m_mainWindow;
  s->viewIndex = n;
  s->name = tr("Snapshot") + QStringLiteral(" - ") + QString::number(n);
  s->displayName = s->name;
  s->creationDate = today();
  s->modifiable = true;
  s->myRating = s->sharedRating = 1;
  s->params = params;
  s->collection = QLatin1String(kSnapshots);
  // The path is borrowed, not the snapshot's own. Since a snapshot is also marked modifiable,
  // doDeletePreset has to recognise it before it reaches the step that removes files.
  if (current) s->filePath = current->filePath;
  // Recording comes before the cache entry because it gives the item its PUID, which is the cache
  // key. That entry is also how doDeletePreset knows a snapshot met in another view, such as the
  // applied presets.
  recordPresetInDB(s);
  VLPresetsCache::instance()->insertSnapshot(s->puid, params);
  // The view is rebuilt after the cache knows the new snapshot, and the snapshot is applied after
  // that.
  showSnapshots();
  m_mainWindow->applySnapshot(s);
  s->getThumbPixmap();
}

// Each round of the loop either asks again (continue) or ends (break). There is no return inside
// it, so the line after the loop enables the presets again on every way out; a new exit must keep
// to that.
void VlPresets::doSavePreset() {
  // One dialog for every round: asked again, it still holds what the user typed and chose.
  VlSavePresetDialog dialog(this);
  for (;;) {
    m_presetsDisabled = true;
    setSpaceKeyEnabled(false);
    const int result = dialog.exec();
    setSpaceKeyEnabled(true);
    if (result != QDialog::Accepted) break;
    // addCollection gives no message when it refuses a name or cannot make the folder. The
    // collection is then missing from m_collections, and the test further down reports it and asks
    // again.
    if (dialog.newCollection()) addCollection(dialog.collection());
    // Outer blanks go and inner runs shrink to one: "  My   Look " becomes "My Look", stored in
    // My_Look.vpp. A name of blanks alone ends up empty and is refused.
    const QString name = dialog.presetName().simplified();
    if (name.isEmpty()) {
      message(tr("<p>The preset name is empty. Please enter a preset name."));
      continue;
    }
    const QString c = dialog.collection();
    if (c.isEmpty() || !m_collections.contains(c)) {
      message(tr("<p>Collection has not been selected. Please setect a collection."));
      continue;
    }
    const QString path = m_presetsFolder + QLatin1Char('/') + c + QLatin1Char('/') +
                         name.split(QLatin1Char(' ')).join(QLatin1Char('_')) + QStringLiteral(".vpp");
    // The typed name is part of the path, so it could climb out: "../../x" in a collection leads
    // to a place beside the presets folder. This ends the save instead of asking again.
    if (!insidePresetsFolder(path)) {
      message(tr("<h3>Save Preset Failed</h3><p>Failed to save the preset."));
      break;
    }
    // The target file decides: "My Look" and "My_Look" share one.
    if (QFileInfo::exists(path)) {
      // A readable file whose preset is not modifiable cannot be overwritten, and the dialog comes
      // back for another name. A file that yields no preset falls through to the overwrite
      // question, where No gives up the whole save.
      PresetReader reader(QStringLiteral("VarnelSorbel"), this);
      if (reader.readFile(path) > 0 && !reader.currentPreset()->modifiable) {
        message(tr("<p>The preset name you entered is a predefined preset. Please use another name."));
        continue;
      }
      if (!question(tr("<p>The preset name already exists. Do you want to overwrite it?"))) break;
    }
    if (m_mainWindow) m_mainWindow->setProgressText(tr("Saving preset... Please wait !"));
    reportProgress(0, 4, tr("Saving preset... Please wait !"));
    // Owned by this round until the store has succeeded; a break before the move into m_ownItems
    // deletes the item, so no tile may point at it earlier.
    auto saved = std::make_unique<PresetItem>();
    PresetItem* q = saved.get();
    q->mainWindow = m_mainWindow;
    q->name = q->displayName = name;
    q->creationDate = today();
    q->modifiable = true;
    q->myRating = q->sharedRating = 1;
    q->category = c;
    q->setDataFromDlg({dialog.author(), dialog.authorId(), dialog.description(), dialog.keywords(),
                       dialog.alsoGoodFor()});
    // A workflow whose name contains "nestra", in any letter case, saves default parameters
    // instead of the window's slider values.
    if (m_workflow.toLower().contains(QLatin1String("nestra")))
      q->params = piParam{};
    else if (m_mainWindow)
      q->params = *m_mainWindow->currentParams();
    q->collection = c;
    q->filePath = path;
    reportProgress(1, 4, tr("Saving preset... Please wait !"));
    const QByteArray bytes = PresetWriter(this).xmlBytes(q);
    // The preset as its file holds it (six digits a value): the row and the tile carry
    // exactly that, and a file that would not read back is not written.
    PresetReader back(QStringLiteral("VarnelSorbel"), this);
    // The reader's own reporting is silenced; its problem text goes into the single failure box
    // below instead.
    back.reportError = [](const QString&) {};
    QString failure;
    // Starts as Failed so that a preset that does not read back, for which storePresetFile is
    // skipped, takes the same failure path as a store that went wrong.
    StoreResult stored = StoreResult::Failed;
    if (back.readData(bytes, path) < 1)
      failure = tr("<p>The preset would not read back: %1.").arg(html(back.problemText()));
    else
      q->params = back.currentPreset()->params;
    reportProgress(2, 4, tr("Saving preset... Please wait !"));
    if (failure.isEmpty()) stored = storePresetFile(q, bytes, path, false, &failure);
    if (stored == StoreResult::Failed) {
      // Progress is completed and its text cleared before the box opens, since the box blocks and
      // the bar would otherwise stand unfinished behind it.
      reportProgress(4, 4, QString());
      if (m_mainWindow) m_mainWindow->setProgressText(QString());
      tell(tr("<h3>Save Preset Failed</h3><p>Failed to save the preset.") + failure);
      break;
    }
    // Tiles are touched only when they belong to the collection saved into; with another
    // collection or a view such as Favorites on screen, the file and its row are enough.
    const bool shown = m_currentCollection == c && m_viewName == QLatin1String("Search");
    if (stored == StoreResult::Overtaken) {
      reportProgress(4, 4, QString());
      if (m_mainWindow) m_mainWindow->setProgressText(QString());
      // The new item gets no tile here, because it no longer describes the file. The collection is
      // loaded again instead.
      if (shown) {
        doClear();
        reloadCurrentCollection();
      }
      tell(tr("<h3>Preset Saved Over</h3><p>The preset %1 was saved, but another editor saved a preset of the same "
              "name at the same moment, after it: the file %2 holds that editor's preset.")
               .arg(quoted(name), quoted(path)));
      break;
    }
    if (shown) {
      // Every tile of the file goes (one, or more left by an editor that ended midway).
      for (int i = int(m_tiles.size()) - 1; i >= 0; --i) {
        if (m_tiles[i]->presetItem()->filePath != path) continue;
        VLPresetItemWidget* old = m_tiles.takeAt(i);
        m_tilesLayout->removeWidget(old);
        // Hidden at once, because deleteLater leaves the widget alive until control returns to the
        // event loop.
        old->hide();
        old->deleteLater();
      }
      // With five tiles and the last one current, removing it leaves index 4 on a list of four, so
      // the index falls back to 0.
      if (m_currentIndex >= m_tiles.size()) m_currentIndex = 0;
    }
    reportProgress(3, 4, tr("Saving preset... Please wait !"));
    // The panel takes the item over before a tile holds a plain pointer to it; q remains valid
    // across the move.
    m_ownItems.push_back(std::move(saved));
    if (shown) {
      // The size before adding is the index of the tile about to be appended.
      q->viewIndex = int(m_tiles.size());
      addTile(q, q->viewIndex);
      updatePresetIcon(q);
    }
    reportProgress(4, 4, tr("Saving preset... Please wait !"));
    if (m_mainWindow) m_mainWindow->setProgressText(QString());
    if (!failure.isEmpty()) tell(tr("<h3>Preset Saved</h3>") + failure);  // saved, with a but
    break;
  }
  m_presetsDisabled = false;
}

// With inPlace the bytes already stand at path, so nothing is prepared or committed and only the
// database work is done. failure must not be null. It can hold text even when the result is
// Stored: the save succeeded but something is worth telling, so callers check the result first and
// the text second.
VlPresets::StoreResult VlPresets::storePresetFile(PresetItem* item, const QByteArray& bytes, const QString& path,
                                                  bool inPlace, QString* failure) {
  vl::AtomicFile file(nativePath(path));
  const auto reason = [&] { return QString::fromLocal8Bit(file.error().c_str()); };
  if (!inPlace && !file.prepare(bytes.constData(), size_t(bytes.size()))) {
    reportPresetWriteError(path, reason());
    *failure = notWritten(path, reason());
    return StoreResult::Failed;
  }
  // The row first: an editor ended before the file is in place leaves a row without a
  // file (or a second row of the old file), which the next load of the collection settles.
  QString dbError;
  if (!recordPresetsInDB({item}, false, &dbError)) {
    // The prepared copy is dropped; the file at path has not been touched yet.
    file.discard();
    *failure = QStringLiteral("<p>") + html(dbError);
    return StoreResult::Failed;
  }
  if (!inPlace && !file.commit()) {
    reportPresetWriteError(path, reason());
    // A failed commit has two meanings. If the file was not replaced, the row just recorded is
    // taken back and the save fails. If it was replaced and only the folder sync failed, the new
    // file is in place, so the row stays, the warning goes into failure and the work continues.
    if (!file.replaced()) {
      db()->removeRecordFromLocalDB(item->puid);
      *failure = notWritten(path, reason());
      return StoreResult::Failed;
    }
    *failure = tr("<p>The file %1 is in place, but its folder could not be synced: %2; the file may be lost if the "
                  "computer stops now.")
                   .arg(quoted(path), html(reason()));
  }
  // Stays false until the settling step calls stillMine and the file matches. A successful
  // settling without a match therefore comes out as Overtaken.
  bool mine = false;
  // Reads the file afresh and compares its whole content, not its time or size, with what was
  // stored. An unreadable file counts as no longer ours, while another editor's identical bytes
  // count as ours.
  const auto stillMine = [&] {
    QByteArray now;
    QString why;
    mine = readPresetFileBytes(path, &now, &why) && now == bytes;
    return mine;
  };
  QString settleError;
  // The file is saved by now, so a database failure here is not a failed save. The text is
  // appended, which keeps a sync warning set above.
  if (!settleRowsOfPresetFile(item, stillMine, &settleError)) {
    *failure += tr("<p>The file %1 was saved, but the effects database could not be brought in step with it: %2; "
                   "that is done when the collection is next loaded.")
                    .arg(quoted(path), html(settleError));
    return StoreResult::Stored;
  }
  return mine ? StoreResult::Stored : StoreResult::Overtaken;
}

void VlPresets::doDeletePreset() {
  appTrace("Presets::doDeletePreset called", QVariant(QString()));
  PresetItem* item = currentPresetItem();
  if (!item) return;
  VLPresetsCache* cache = VLPresetsCache::instance();
  // A snapshot never takes a file with it: its path is the preset it was taken from. A
  // preset of a folder named like the snapshots (made before the name was reserved) is
  // a preset like any other.
  if (m_viewName.toLower().contains(QLatin1String("snapshots")) || cache->snapshotExists(item->puid)) {
    const int puid = item->puid;
    // Just the cache entry and the database row are removed; the item's path is left alone because
    // it belongs to another preset. Deleting from the applied presets rebuilds that view, while
    // any other view gives way to the snapshots.
    cache->removeSnapshot(puid);
    removeRecordFromDB(puid);
    if (m_viewName == QLatin1String("Applied"))
      showPreviouslyApplied();
    else
      showSnapshots();
    return;
  }
  if (!item->modifiable) {
    message(tr("<h3>Delete Preset Failed</h3><p>You cannot delete a predefined preset."));
    return;
  }
  // The folder test comes first, so a path outside is not even tried. The row is removed only
  // after the file is gone; a failed deletion keeps both, and the preset stays listed.
  if (!insidePresetsFolder(item->filePath) || !QFile::remove(item->filePath)) {
    message(tr("<h3>Delete Preset Failed</h3><p>Failed to delete the file."));
    return;
  }
  db()->removeRecordFromLocalDB(item->puid);
  // Copied before doClear, so the choice of view to rebuild does not depend on what clearing does
  // to m_viewName.
  const QString view = m_viewName;
  doClear();
  if (view == QLatin1String("Favorites"))
    showFavorites();
  else if (view == QLatin1String("Applied"))
    showPreviouslyApplied();
  else
    reloadCurrentCollection();
}

void VlPresets::doExportPreset() {
  PresetItem* item = currentPresetItem();
  if (!item) return;
  setSpaceKeyEnabled(false);
  QString path = QFileDialog::getSaveFileName(nullptr, tr("Save File"), QDir::homePath(),
                                              tr("Varnel Preset files (*.vpp)"), nullptr,
                                              QFileDialog::DontUseNativeDialog);
  // Enabled again before the test for a cancelled dialog, so that the early return cannot leave
  // the key off.
  setSpaceKeyEnabled(true);
  if (path.isEmpty()) return;
  // The dialog names the extension; a name typed without it gets it, and a file of that
  // name is replaced only when the user says so (the dialog asked about the name typed).
  if (!path.endsWith(QLatin1String(".vpp"), Qt::CaseInsensitive)) {
    // "look" becomes "look.vpp", while "look.VPP" is kept as typed because the comparison ignores
    // case.
    path += QStringLiteral(".vpp");
    if (QFileInfo::exists(path) &&
        !question(tr("<p>The file %1 already exists. Do you want to replace it?").arg(quoted(path))))
      return;
  }
  PresetWriter writer(this);
  if (!writer.writeXmlFile(path, item))
    tell(tr("<h3>Save Preset Failed</h3><p>Failed to save the preset.") + notWritten(path, writer.error()));
}

void VlPresets::doImportPreset() {
  setSpaceKeyEnabled(false);
  const QString path = QFileDialog::getOpenFileName(nullptr, tr("Open Preset File"), QDir::homePath(),
                                                    QStringLiteral("*.vpp"), nullptr, QFileDialog::DontUseNativeDialog);
  setSpaceKeyEnabled(true);
  if (path.isEmpty()) return;
  // The target is the collection chosen in the list, even while the panel shows another view. The
  // copy keeps it the same through the boxes that follow.
  const QString collection = m_currentCollection;
  if (collection.isEmpty() || !m_collections.contains(collection)) {
    message(tr("<p>Collection has not been selected. Please setect a collection."));
    return;
  }
  const QString fileName = QFileInfo(path).fileName();
  // Read once (a regular file of a preset's size only, without blocking); what is
  // checked is what is copied.
  PresetReader reader(QStringLiteral("VarnelSorbel"), this);
  // Fewer than one preset read means refusal, worded by the kind of problem: a wrong format, a
  // file that cannot be read (named by its full path), or content that is no usable preset (named
  // by file name alone).
  if (reader.readFile(path) < 1) {
    if (reader.problem() == PresetReader::Problem::Incompatible)
      tell(tr("<p>Cannot import preset. \nThe preset format is not compatible with the plug-in."));
    else if (reader.problem() == PresetReader::Problem::CannotRead)
      tell(tr("<h3>Import Preset Failed</h3><p>The file %1 cannot be read: %2.")
               .arg(quoted(path), html(reader.problemText())));
    else
      tell(tr("<h3>Import Preset Failed</h3><p>The file %1 is not a preset file that can be used: %2.")
               .arg(quoted(fileName), html(reader.problemText())));
    return;
  }
  const QByteArray bytes = reader.fileBytes();
  const QString dest = m_presetsFolder + QLatin1Char('/') + collection + QLatin1Char('/') + fileName;
  if (!insidePresetsFolder(dest)) {
    message(tr("<h3>Import Preset Failed</h3><p>Failed to copy the file."));
    return;
  }
  const bool replacing = QFileInfo::exists(dest);
  // True when the user picked the very file that already lies in the collection. Then there is
  // nothing to replace or ask about, and storePresetFile works in place, without writing the file.
  const bool sameFile = replacing && QFileInfo(dest) == QFileInfo(path);
  if (replacing && !sameFile && !question(tr("<p>The preset file already exists. Do you want to replace it?")))
    return;
  // Deleted when this function returns, unlike a saved preset, which moves into m_ownItems.
  // Nothing called from here may keep the pointer.
  std::unique_ptr<PresetItem> imported(reader.takeCurrentPreset());
  imported->collection = collection;
  imported->filePath = dest;
  imported->mainWindow = m_mainWindow;
  // The copy and its row are stored together or not at all (as when saving).
  QString failure;
  const StoreResult stored = storePresetFile(imported.get(), bytes, dest, sameFile, &failure);
  if (stored == StoreResult::Failed) {
    tell(tr("<h3>Import Preset Failed</h3><p>Failed to copy the file.") + failure);
    return;
  }
  // Neither outcome stops the refresh below: in both cases a file of this name is in the
  // collection, whoever wrote it last.
  if (stored == StoreResult::Overtaken)
    tell(tr("<h3>Preset Copied Over</h3><p>The preset was copied, but another editor saved a preset file of the same "
            "name at the same moment, after it: the file %1 holds that editor's preset.")
             .arg(quoted(dest)));
  else if (!failure.isEmpty())
    tell(tr("<h3>Preset Imported</h3>") + failure);
  m_thumbsPending = true;
  updatePresets(false);
  // Other views, such as Favorites, keep their tiles; an empty panel is filled from the chosen
  // collection whatever its view name.
  if (m_viewName == QLatin1String("Search") || m_tiles.isEmpty()) {
    doClear();
    reloadCurrentCollection();
  }
}

// Gives up without a message on a refused name or a folder that cannot be made; doSavePreset
// notices through m_collections. A folder that exists already is accepted, because mkpath succeeds
// on it.
void VlPresets::addCollection(const QString& name) {
  if (!collectionNameProblem(name, m_collections, false).isEmpty()) return;
  const QString dir = m_presetsFolder + QLatin1Char('/') + name;
  if (!insidePresetsFolder(dir) || !QDir().mkpath(dir)) return;
  m_collections.append(name);
  // Keeps the list from signalling while the item is added, so the addition is not taken for a
  // choice by the user.
  const QSignalBlocker blocker(m_collectionList);
  m_collectionList->addItem(name);
}

void VlPresets::doAddNewCollection() {
  for (;;) {
    setSpaceKeyEnabled(false);
    bool ok = false;
    const QString name = askText(this, tr("Create a New Collection"), tr("Collection Name:"), tr("Untitled"), &ok);
    setSpaceKeyEnabled(true);
    if (!ok || name.isEmpty()) return;
    const QString problem = collectionNameProblem(name, m_collections, false);
    if (!problem.isEmpty()) {
      message(problem);
      continue;
    }
    const QString dir = m_presetsFolder + QLatin1Char('/') + name;
    if (!insidePresetsFolder(dir) || !QDir().mkpath(dir)) {
      message(tr("<h3>New Collection Failed</h3><p>The collection folder cannot be made."));
      return;
    }
    // Added to m_collections before the row is made current. Signals are not blocked here, unlike
    // in addCollection, so whatever listens to the new selection already finds the name there.
    m_collections.append(name);
    m_collectionList->addItem(name);
    m_collectionList->setCurrentRow(m_collectionList->count() - 1);
    return;
  }
}

void VlPresets::doRenameCollection() {
  QListWidgetItem* item = m_collectionList->currentItem();
  if (!item) return;
  const QString old = item->text();
  if (vlIsBuiltInCollection(old)) {
    message(tr("<p>This is a built-in collection, it cannot be renamed."));
    return;
  }
  for (;;) {
    setSpaceKeyEnabled(false);
    bool ok = false;
    const QString name = askText(this, tr("Rename Collection"), tr("New Collection Name:"), old, &ok);
    setSpaceKeyEnabled(true);
    if (!ok || name.isEmpty()) return;
    const QString problem = collectionNameProblem(name, m_collections, false);
    if (!problem.isEmpty()) {
      // One trailing blank of the problem text is cut before it is shown.
      message(problem.endsWith(QLatin1Char(' ')) ? problem.chopped(1) : problem);
      continue;
    }
    const QString from = m_presetsFolder + QLatin1Char('/') + old;
    const QString to = m_presetsFolder + QLatin1Char('/') + name;
    if (!insidePresetsFolder(from) || !insidePresetsFolder(to) || !QDir(m_presetsFolder).rename(old, name)) {
      message(tr("<h3>Rename Collection Failed</h3><p>The collection folder cannot be renamed."));
      return;
    }
    QString error;
    // The folder is renamed first and the rows follow, because a rename on disk can be undone by
    // one rename back if the database refuses. In the reverse order, a failed rename would leave
    // rows with paths to a folder that does not exist.
    if (!db()->moveCollectionInLocalDB(old, name, from, to, error)) {
      QDir(m_presetsFolder).rename(name, old);  // the folder and its rows stay together
      message(tr("<h3>Rename Collection Failed</h3><p>") + error);
      return;
    }
    m_collections[m_collections.indexOf(old)] = name;
    item->setText(name);
    // The chosen collection and the remembered setting hold the name itself, so both must follow
    // the rename or they would name a folder that is gone.
    if (m_currentCollection == old) {
      m_currentCollection = name;
      QSettings().setValue(QStringLiteral("LAST_USED_COLLECTION"), name);
      if (m_viewName == QLatin1String("Search")) {
        // The tiles were built with file paths under the old folder name, so they are cleared and
        // loaded again from the moved rows.
        doClear();
        loadPresetsOfCollection(name, m_workflow);
      }
    }
    return;
  }
}

void VlPresets::doRemoveCollection() {
  QListWidgetItem* item = m_collectionList->currentItem();
  if (!item) return;
  const QString name = item->text();
  if (vlIsBuiltInCollection(name)) {
    message(tr("<p>This is a built-in collection, it cannot be deleted."));
    return;
  }
  const QString path = m_presetsFolder + QLatin1Char('/') + name;
  if (name == QLatin1String(".") || name == QLatin1String("..") || !insidePresetsFolder(path)) return;
  QDir dir(path);
  // An empty collection goes without a question. The name is escaped because the question is shown
  // as rich text.
  if (!dir.entryList(QDir::Files).isEmpty() &&
      !question(QStringLiteral("<p>") + tr("Remove Collection") + QStringLiteral(" \u201c") + name.toHtmlEscaped() +
                    QStringLiteral("\u201d?"),
                tr("This collection contains presets, and they will also be deleted.\nDo you want to continue?")))
    return;
  db()->removeAllRecordsFor(name);
  // The tiles are cleared before the files go, so none is left showing a preset whose file has
  // been deleted.
  doClear();
  // The list of names is made once, before the loop, so deleting files does not disturb the
  // iteration.
  for (const QString& f : dir.entryList(QDir::Files)) dir.remove(f);
  QDir(m_presetsFolder).rmdir(name);
  m_collections.removeOne(name);
  {
    const QSignalBlocker blocker(m_collectionList);
    // The row is hidden, not taken out, while the name does leave m_collections. From then on row
    // numbers and m_collections indexes can differ, so a collection has to be looked up by name.
    m_collectionList->setRowHidden(m_collectionList->row(item), true);
    m_collectionList->setCurrentRow(-1);
  }
  // With no chosen collection, doImportPreset refuses to work until one is selected again.
  if (m_currentCollection == name) m_currentCollection.clear();
}
