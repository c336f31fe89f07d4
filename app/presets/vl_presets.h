// The presets panel of the editor's left column: the preset collections (sub-folders of
// the presets folder) and the presets of one collection, kept in step with the local
// effects database, which lists a collection without reading its files.
//
// Sources: vl_presets.cpp (construction, collections), vl_presets_sync.cpp (recording
// collections and presets in the database, the one-time setup at the first start).
#pragma once

#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

class QImage;
class QListWidget;
class QListWidgetItem;
class QVBoxLayout;
class MyMainWindow;
class PresetItem;
class VLDBModule;
class VlImageData;

// The progress a collection's first load reports before reading file i (1-based) of n:
// the bar runs ahead of the work by a fifth of the files and sits at its end for the
// last ones.
class CollectionLoadProgress {
public:
  explicit CollectionLoadProgress(int files) : m_files(files), m_lead(int(files * 0.2)) {}
  long next(int i);

private:
  int m_files;
  int m_lead;
  int m_mark = 0;
};

class VlPresets : public QWidget {
  Q_OBJECT
public:
  VlPresets(QImage* image, QWidget* parent);
  ~VlPresets() override;

  // Back-pointers to the editor window and its image data model (not owned).
  void setMainWindow(MyMainWindow* window, VlImageData* imageData);

  // Lists the collections of folder, records them in the database once (the first start,
  // or when the database file is missing) and selects the last used one. Returns 0.
  int loadPresets(const QString& folder, const QString& workflow);

  // Collections and their recording in the database.
  bool collectionRecordedInDB(const QString& collection, const QString& workflow);
  // A recorded collection is listed from the database (0); an unrecorded one has its
  // preset files read and recorded: the number of presets read.
  int loadPresetsOfCollection(const QString& collection, const QString& workflow);
  // Records every collection not recorded yet when forced, when "DB_SYNC_REQUIRED" is set
  // (the first start) or when the database file is missing; then clears the setting.
  // Returns the setting's value on entry.
  bool dbSync(bool force);
  // Records item under a fresh PUID (the next free one when that is taken).
  void recordPresetInDB(PresetItem* item);

  QStringList collections() const { return m_collections; }
  QListWidget* collectionList() const { return m_collectionList; }
  QString presetsFolder() const { return m_presetsFolder; }
  QString workflow() const { return m_workflow; }
  QString currentCollection() const { return m_currentCollection; }
  QStringList collectionFiles() const { return m_collectionFiles; }
  bool presetsDisabled() const { return m_presetsDisabled; }
  // The database module, made on first use.
  VLDBModule* db();

signals:
  void presetEntered(QString name, int puid, QPixmap pixmap);
  void presetApplied();
  void quickLookClicked(QString collection);
  // The one-time setup moved on to the collection named in its label.
  void syncStepStarted(QString label);

private slots:
  void doCollectionChanged(QListWidgetItem* current, QListWidgetItem* previous);

private:
  void populateCollectionList();
  QString dataPath() const;
  void reportProgress(long done, long total, const QString& text);
  // Records the items in one transaction, each under a fresh PUID; a failure shows the
  // "DB Error" box.
  void recordPresetsInDB(const QVector<PresetItem*>& items);

  QListWidget* m_collectionList = nullptr;
  QVBoxLayout* m_mainLayout = nullptr;
  QStringList m_collections;
  QString m_currentCollection;
  MyMainWindow* m_mainWindow = nullptr;
  VlImageData* m_imageData = nullptr;
  QString m_presetsFolder;
  QString m_workflow;
  QStringList m_collectionFiles;
  bool m_presetsDisabled = false;
  VLDBModule* m_db = nullptr;
};
