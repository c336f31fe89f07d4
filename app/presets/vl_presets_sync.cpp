// Keeping the local effects database in step with the presets folder: a collection is
// recorded when the database holds an effect of its name for the workflow; an unrecorded
// one has its preset files read and recorded, all of a collection in one transaction.
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressDialog>
#include <QSettings>

#include <memory>

#include "effectsdb/vldb_module.h"
#include "main_window.h"
#include "preset_item.h"
#include "preset_reader.h"
#include "vl_preset_item_widget.h"
#include "vl_presets.h"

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
  m_presetsDisabled = true;
  int count = 0;
  if (!collectionRecordedInDB(collection, workflow)) count = recordCollectionFiles(collection, workflow);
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

int VlPresets::recordCollectionFiles(const QString& collection, const QString& workflow) {
  const QDir dir(m_presetsFolder + QDir::separator() + collection);
  PresetReader reader(workflow, this);
  m_collectionFiles = dir.entryList({QStringLiteral("*.vpp")}, QDir::Files, QDir::Unsorted);
  const int n = int(m_collectionFiles.size());
  if (n == 0) return 0;
  const QString text = tr("Initial setup for") + QLatin1Char(' ') + collection + QLatin1Char(' ') + tr("presets");
  CollectionLoadProgress progress(n);
  std::vector<std::unique_ptr<PresetItem>> read;
  int count = 0;
  for (int i = 1; i <= n; ++i) {
    reportProgress(progress.next(i), n, text);
    const QString path = dir.filePath(m_collectionFiles[i - 1]);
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
  recordPresetsInDB(items);
  if (m_mainWindow) m_mainWindow->setProgressText(QString());
  return count;
}

bool VlPresets::dbSync(bool force) {
  QSettings settings;
  const bool required = settings.value(QStringLiteral("DB_SYNC_REQUIRED"), true).toBool();
  const QString path = settings.value(QStringLiteral("VL_LOCALDB_NAME")).toString();
  const int n = int(m_collections.size());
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
    dialog.raise();
    for (int i = 0; i < n; ++i) {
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
      if (!collectionRecordedInDB(m_collections[i], m_workflow)) recordCollectionFiles(m_collections[i], m_workflow);
    }
  }
  settings.setValue(QStringLiteral("DB_SYNC_REQUIRED"), false);
  return required;
}

void VlPresets::recordPresetInDB(PresetItem* item) { recordPresetsInDB({item}); }

bool VlPresets::recordPresetsInDB(const QVector<PresetItem*>& items, QString* failure) {
  if (items.isEmpty()) return true;
  std::vector<std::unique_ptr<VLDBModuleEffect>> effects;
  QVector<VLDBModuleEffect*> batch;
  for (PresetItem* item : items) {
    item->getPUID();
    effects.push_back(effectOf(*item, m_workflow));
    batch.append(effects.back().get());
  }
  QString error;
  db()->recordPresetsInLocalDB(batch, error);
  // The ids actually stored (a taken id moves on to the next free one).
  for (int i = 0; i < items.size(); ++i) items[i]->puid = batch[i]->effectID;
  if (error.isEmpty()) return true;
  if (failure)
    *failure = recordFailureText(items, error);
  else
    QMessageBox::information(nullptr, tr("DB Error"), recordFailureText(items, error), QMessageBox::Ok);
  return false;
}
