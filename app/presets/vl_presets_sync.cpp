// Keeping the local effects database in step with the presets folder: a collection is
// recorded when the database holds an effect of its name for the workflow; an unrecorded
// one has its preset files read and recorded, all of a collection in one transaction.
// At the start, under the first-start lock: seeding the shipped collections, and a
// damaged database set aside (with a person at the screen) or left alone (without one).
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressDialog>
#include <QSet>
#include <QSettings>

#include <cstdio>
#include <memory>

#include "app_trace.h"
#include "builtin_collections.h"
#include "effectsdb/vldb_module.h"
#include "effectsdb/vldb_schema.h"
#include "message_box_policy.h"
#include "presets_host.h"
#include "preset_item.h"
#include "preset_reader.h"
#include "vl_preset_item_widget.h"
#include "vl_presets.h"
#include "vl_save_preset_dialog.h"

namespace {

// The effect record of a preset; effectID is the preset's puid.
std::unique_ptr<VLDBModuleEffect> effectOf(const PresetItem& item, const QString& workflow) {
  auto e = std::make_unique<VLDBModuleEffect>();
  e->creatorName = item.author;
  e->name = item.name;
  e->description = item.description;
  e->price = 0.0f;
  e->isDemo = false;
  e->xml = item.xml;
  e->avgrating = float(item.myRating);
  e->keywords = item.goodFor + QLatin1Char(' ') + item.alsoGoodFor;
  e->category = item.category;
  e->genre = item.collection;
  e->numRatings = 0;
  e->numApplied = 0;
  e->forAppID = 0;
  e->forAppName = workflow;
  e->effectID = item.puid;
  e->colorModel = item.colorModel;
  e->locale = item.locale;
  e->lumVariance = item.lumVariance;
  e->colorVariance = item.colorVariance;
  e->params = QByteArray(reinterpret_cast<const char*>(&item.params), sizeof(piParam));
  e->fileName = item.filePath;
  // Dominant colours: the heaviest and second heaviest palette colours by the blank-
  // separated weights (a part that is no number weighs 0; of equal weights the later
  // colour counts).
  if (!item.paletteColors.isEmpty()) {
    const QStringList parts = item.colorWeights.trimmed().split(QLatin1Char(' '));
    QMap<double, QColor> byWeight;
    for (int k = 0; k < parts.size() && k < item.paletteColors.size(); ++k) {
      bool ok = false;
      const double w = parts[k].toDouble(&ok);
      byWeight.insert(ok ? w : 0.0, item.paletteColors[k]);
    }
    if (!byWeight.isEmpty()) {
      auto it = byWeight.constEnd();
      const QColor first = *--it;
      e->dominantColorR1 = first.red();
      e->dominantColorG1 = first.green();
      e->dominantColorB1 = first.blue();
      if (it != byWeight.constBegin()) {
        const QColor second = *--it;
        e->dominantColorR2 = second.red();
        e->dominantColorG2 = second.green();
        e->dominantColorB2 = second.blue();
      }
    }
  }
  e->colorPalette = item.colorPalette;
  e->colorWeights = item.colorWeights;
  return e;
}

// The words for presets a start could not record (failure in plain text).
QString notRecordedNotice(const QString& failure) {
  return VlPresets::tr("<h3>Presets Not Recorded</h3><p>%1</p><p>The preset files are unchanged; the presets not "
                       "recorded are recorded at the next start.</p>")
      .arg(failure.toHtmlEscaped());
}

}  // namespace

long CollectionLoadProgress::next(int i) {
  if (m_mark < m_files && m_mark + m_lead >= i) {
    m_mark = m_lead + i;
    return m_mark;
  }
  return m_files;
}

void VlPresets::reportProgress(long done, long total, const QString& text) {
  if (!m_mainWindow) return;
  m_mainWindow->setProgressText(text);
  m_mainWindow->doProgressProc(done, total);
}

bool VlPresets::collectionRecordedInDB(const QString& collection, const QString& workflow) {
  return db()->getAllCollectionsForWorkflow(workflow).contains(collection);
}

int VlPresets::loadPresetsOfCollection(const QString& collection, const QString& workflow) {
  // A damaged database is neither read nor written (syncAtStart told why).
  if (!db()->damage.isEmpty()) return 0;
  m_presetsDisabled = true;
  int count = 0;
  if (!collectionRecordedInDB(collection, workflow)) {
    count = recordCollectionFiles(collection, workflow);
  } else {
    // The tiles are the files: an editor ended midway through a save may have left a row
    // without its file, or two rows of one file; files without a row are recorded.
    settleRowsOfCollection(collection, workflow);
    recordCollectionFiles(collection, workflow, nullptr, false);
  }
  // Shown from the database, also right after a first load recorded the collection.
  const QVector<VLDBModuleEffect*> effects = db()->getCachedEffects(VLDBGetByCollection, collection);
  if (!effects.isEmpty()) {
    rePopulatePresetsUi(effects, QStringLiteral("Search"));
    for (VLPresetItemWidget* tile : m_tiles) updatePresetIcon(tile->presetItem());
  } else if (m_tiles.isEmpty()) {
    setViewName(QStringLiteral("Search"));
  }
  qDeleteAll(effects);
  m_presetsDisabled = false;
  return count;
}

void VlPresets::settleRowsOfCollection(const QString& collection, const QString& workflow) {
  // The snapshots' rows name the files they were taken from, also in a folder of that name.
  if (collection == QLatin1String(kSnapshotsCollection)) return;
  const QString folder = m_presetsFolder + QDir::separator() + collection;
  if (!QFileInfo(folder).isDir()) return;  // a folder out of reach says nothing of its files
  PresetReader reader(workflow, this);
  reader.reportError = [](const QString&) {};  // a refused file is told when it is loaded
  const auto pick = [&](const QString& file, const QVector<VLDBModule::FileRow>& rows) {
    // The row that holds what the file holds; the first when the file cannot be read.
    if (reader.readFile(file) < 1) return 0;
    const PresetItem* p = reader.currentPreset();
    const QByteArray params(reinterpret_cast<const char*>(&p->params), sizeof(piParam));
    for (int i = 0; i < rows.size(); ++i)
      if (rows[i].name == p->name && rows[i].params == params) return i;
    return -1;  // none: the file is recorded afresh
  };
  QString error;
  if (db()->settleRowsOfCollection(collection, workflow, folder, pick, error) < 0)
    appTrace("VQ-Presets, the rows of a collection could not be brought in step with its files",
             collection + QStringLiteral(": ") + error);
}

bool VlPresets::settleRowsOfPresetFile(PresetItem* item, const std::function<bool()>& stillMine, QString* error) {
  const std::unique_ptr<VLDBModuleEffect> e = effectOf(*item, m_workflow);
  QString why;
  const bool settled = db()->settleRowsOfFile(e.get(), stillMine, why);
  item->puid = e->effectID;
  if (!settled && error) *error = why;
  return settled;
}

int VlPresets::recordCollectionFiles(const QString& collection, const QString& workflow, QString* failure,
                                     bool announce) {
  const QDir dir(m_presetsFolder + QDir::separator() + collection);
  PresetReader reader(workflow, this);
  if (!announce) reader.reportError = [](const QString&) {};  // the trace still has it
  m_collectionFiles = dir.entryList({QStringLiteral("*.vpp")}, QDir::Files, QDir::Unsorted);
  QStringList names = m_collectionFiles;
  // Files that rows name already (recorded by another editor, or before a seeding
  // completed the collection) are not read again.
  const QStringList recordedList = db()->recordedFilesOfCollection(collection, m_workflow);
  const QSet<QString> recorded(recordedList.cbegin(), recordedList.cend());
  if (!recorded.isEmpty()) names.removeIf([&](const QString& name) { return recorded.contains(dir.filePath(name)); });
  const int n = int(names.size());
  if (n == 0) return 0;
  const QString text = tr("Initial setup for") + QLatin1Char(' ') + collection + QLatin1Char(' ') + tr("presets");
  CollectionLoadProgress progress(n);
  std::vector<std::unique_ptr<PresetItem>> read;
  int count = 0;
  for (int i = 1; i <= n; ++i) {
    if (announce) reportProgress(progress.next(i), n, text);
    const QString path = dir.filePath(names[i - 1]);
    const int presets = reader.readFile(path);
    if (presets < 1) continue;
    std::unique_ptr<PresetItem> preset(reader.takeCurrentPreset());
    preset->viewIndex = int(read.size());
    preset->collection = collection;
    preset->filePath = path;
    read.push_back(std::move(preset));
    count += presets;
  }
  QVector<PresetItem*> items;
  for (const auto& p : read) items.append(p.get());
  recordPresetsInDB(items, true, failure);
  if (announce && m_mainWindow) m_mainWindow->setProgressText(QString());
  return count;
}

void VlPresets::syncAtStart() {
  QString notice;
  {
    const VlFirstStartLock lock(m_presetsFolder);
    if (!lock.held()) appTrace("VQ-Presets, first-start lock not held, going on", m_presetsFolder);
    const QStringList seeded = vlSeedBuiltInCollections(m_presetsFolder);
    populateCollectionList();
    if (dealWithDamagedDB(notice)) {
      QString failure;
      dbSync(false, &failure);
      // A collection recorded before a seeding completed it gets rows for the new files.
      for (const QString& name : seeded)
        if (failure.isEmpty() && collectionRecordedInDB(name, m_workflow))
          recordCollectionFiles(name, m_workflow, &failure);
      if (!failure.isEmpty()) notice = notRecordedNotice(failure);
    }
  }
  // Told once the lock is let go: the other editors starting need not wait for the answer.
  if (!notice.isEmpty()) message(notice);
}

bool VlPresets::dealWithDamagedDB(QString& notice) {
  // Looked at without making the module, which would create a missing file and so hide
  // from dbSync that the database must be built.
  const QString damage = m_db ? m_db->damage
                              : VLDBModule::damageOfLocalDB(dataPath() + QLatin1String(vldb::kLocalFileName));
  if (damage.isEmpty()) return true;
  const QString path = db()->dbPath;
  if (!vlPersonAtScreen()) {
    appTrace("VQ-Presets, the effects database is damaged and left as it is", path + QStringLiteral(": ") + damage);
    std::fprintf(stderr,
                 "varnelsorbel3: the effects database %s cannot be used: %s; it is left as it is, and no preset is "
                 "recorded in this run\n",
                 qPrintable(path), qPrintable(damage));
    return false;
  }
  QString error;
  const QString kept = db()->setAsideDamagedDB(error);
  if (kept.isEmpty()) {
    notice = tr("<h3>The effects database cannot be used</h3><p>The file %1 cannot be used: %2.</p>"
                "<p>It could not be moved aside either (%3), so no preset is recorded until the file is removed.</p>")
                 .arg(path.toHtmlEscaped(), damage.toHtmlEscaped(), error.toHtmlEscaped());
    return false;
  }
  appTrace("VQ-Presets, damaged effects database kept as", kept);
  const QHash<QString, float> ratings = VLDBModule::readableRatings(kept);
  // A fresh module on the fresh file, and every collection recorded in it.
  delete m_db;
  m_db = nullptr;
  QString buildError;
  dbSync(true, &buildError);
  QString restoreError;
  const int restored = db()->restoreRatings(ratings, restoreError);
  notice = tr("<h3>The effects database was damaged</h3><p>The file %1 could not be used: %2.</p>")
               .arg(path.toHtmlEscaped(), damage.toHtmlEscaped());
  if (!buildError.isEmpty()) {
    notice += tr("<p>It was kept as %1, but a new database could not be built from your preset files: %2</p>"
                 "<p>The preset files are unchanged; the presets not recorded are recorded at the next start.</p>")
                  .arg(kept.toHtmlEscaped(), buildError.toHtmlEscaped());
  } else if (restored > 0) {
    notice += tr("<p>It was kept as %1, and a new database was built from your preset files, with the ratings and "
                 "favourites of %2 presets kept from the old one.</p>")
                  .arg(kept.toHtmlEscaped())
                  .arg(restored);
  } else {
    notice += tr("<p>It was kept as %1, and a new database was built from your preset files; no rating or favourite "
                 "could be kept from the old one.</p>")
                  .arg(kept.toHtmlEscaped());
  }
  if (!restoreError.isEmpty())
    notice += tr("<p>The ratings could not be written into the new database: %1.</p>").arg(restoreError.toHtmlEscaped());
  return false;
}

bool VlPresets::dbSync(bool force, QString* failure) {
  QSettings settings;
  const bool required = settings.value(QStringLiteral("DB_SYNC_REQUIRED"), true).toBool();
  const QString path = settings.value(QStringLiteral("VL_LOCALDB_NAME")).toString();
  const int n = int(m_collections.size());
  bool complete = true;
  QString firstFailure;
  int failed = 0;
  // Nothing to record, nothing to show: the dialog would never reach its end.
  if ((force || required || !QFileInfo::exists(path)) && n > 0) {
    QProgressDialog dialog(nullptr, Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    dialog.setWindowTitle(tr("One time setup for presets"));
    dialog.setFixedWidth(480);
    dialog.setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    dialog.setModal(true);
    dialog.setRange(0, n - 1);
    dialog.setMinimumDuration(0);
    dialog.show();
    // Kept off the screen when nobody watches (message_box_policy.h): nothing to raise.
    if (vlPersonAtScreen()) dialog.raise();
    for (int i = 0; i < n; ++i) {
      // A cancelled setup counts as done: the rest is recorded as each collection is loaded.
      if (dialog.wasCanceled()) {
        dialog.setValue(n - 1);
        break;
      }
      const QString label = QStringLiteral("[%1/%2]  ").arg(i + 1).arg(n) + tr("Processing Collection") +
                            QStringLiteral(": ") + m_collections[i] + QStringLiteral(" ... ") + tr("Please Wait !");
      dialog.setValue(i);
      dialog.setLabelText(label);
      emit syncStepStarted(label);
      // Recording only: the tiles show the chosen collection afterwards.
      if (collectionRecordedInDB(m_collections[i], m_workflow)) continue;
      QString why;
      recordCollectionFiles(m_collections[i], m_workflow, &why);
      if (why.isEmpty()) continue;
      complete = false;
      if (failed++ == 0) firstFailure = why;
    }
  }
  // Done only when done: a later start records what this one could not.
  settings.setValue(QStringLiteral("DB_SYNC_REQUIRED"), !complete);
  if (failed > 0) {
    QString text = firstFailure;
    if (failed > 1) text += QLatin1Char(' ') + tr("Nor were the presets of %1 more collections.").arg(failed - 1);
    if (failure)
      *failure = text;
    else
      message(notRecordedNotice(text));
  }
  return required;
}

void VlPresets::recordPresetInDB(PresetItem* item) { recordPresetsInDB({item}); }

bool VlPresets::recordPresetsInDB(const QVector<PresetItem*>& items, bool oncePerFile, QString* failure) {
  if (items.isEmpty()) return true;
  std::vector<std::unique_ptr<VLDBModuleEffect>> effects;
  QVector<VLDBModuleEffect*> batch;
  for (PresetItem* item : items) {
    item->getPUID();
    effects.push_back(effectOf(*item, m_workflow));
    batch.append(effects.back().get());
  }
  QString error;
  if (oncePerFile)
    db()->recordNewPresetsInLocalDB(batch, error);
  else
    db()->recordPresetsInLocalDB(batch, error);
  // The ids actually stored (a taken id moves on to the next free one).
  for (int i = 0; i < items.size(); ++i) items[i]->puid = batch[i]->effectID;
  if (error.isEmpty()) return true;
  if (failure) {
    *failure = recordFailureText(items, error);
  } else {
    QMessageBox box;
    box.setIconPixmap(QPixmap(QStringLiteral(":/resources/myApp_icon.png")));
    box.setWindowTitle(tr("DB Error"));
    box.setText(recordFailureText(items, error));
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
  }
  return false;
}
