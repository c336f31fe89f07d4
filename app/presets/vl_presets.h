// The presets panel of the editor's left column: the preset collections (sub-folders of
// the presets folder), the presets of one collection as tiles, and three other views
// (favourites, the snapshots taken and the presets applied in this run). A click on a tile
// applies the preset through the window, resting on one slides in a rendered preview. The
// panel keeps the local effects database in step with the folder and lists collections
// from it.
//
// The collection chosen in the list (m_currentCollection) is kept apart from the name of
// the view the tiles were built for (m_viewName): loading, saving and importing always aim
// at the chosen collection.
//
// Sources: vl_presets.cpp (construction, collections), vl_presets_views.cpp (tiles, views,
// clicks, hover, keys), vl_presets_manage.cpp (snapshots, saving, deleting, import,
// export, collections), vl_presets_sync.cpp (recording collections and presets in the
// database, the one-time setup at the first start).
#pragma once

#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "effectsdb/vldb_records.h"

class QAction;
class QComboBox;
class QFrame;
class QGroupBox;
class QImage;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QScrollArea;
class QTextEdit;
class QToolButton;
class QVBoxLayout;
class PresetsHost;
class PresetItem;
class VLDBModule;
class VLPresetItemWidget;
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

  // Back-pointers to the editor window (the calls it offers the presets side) and its
  // image data model (not owned).
  void setMainWindow(PresetsHost* window, VlImageData* imageData);

  // Lists the collections of folder, records them in the database once (the first start,
  // or when the database file is missing) and selects the last used one. Returns 0.
  int loadPresets(const QString& folder, const QString& workflow);

  // Collections and their recording in the database.
  bool collectionRecordedInDB(const QString& collection, const QString& workflow);
  // Shows a collection's presets from the database; a collection not recorded yet has
  // its preset files read and recorded first. Returns the number of presets read from
  // files (0 for a recorded collection).
  int loadPresetsOfCollection(const QString& collection, const QString& workflow);
  // Records every collection not recorded yet when forced, when "DB_SYNC_REQUIRED" is set
  // (the first start) or when the database file is missing; clears the setting only when
  // every collection was recorded (not after a failure or a cancel, so that a later start
  // records the rest). A failure is said in words: into *failure when given, else in a
  // box. Returns the setting's value on entry.
  bool dbSync(bool force, QString* failure = nullptr);
  // Records item under a fresh PUID (the next free one when that is taken).
  void recordPresetInDB(PresetItem* item);

  // Tiles from database records: one tile per effect, under the view name ("Search" for a
  // collection, "Favorites", "Snapshots", "Applied"). The records stay the caller's.
  // The view the tiles show ("Search" for a collection, "Favorites", "Snapshots",
  // "Applied"); the view selector shows the same.
  void setViewName(const QString& name);
  void rePopulatePresetsUi(const QVector<VLDBModuleEffect*>& effects, const QString& viewName);
  // A preset chosen in the quick look: its collection is loaded unless the panel shows
  // that collection's tiles, then its tile is clicked; a preset no tile shows (a snapshot,
  // a collection not listed) is applied from its cached item.
  void applyPreset(int puid, const QString& workflow, const QString& collection);
  void applyPreset(int index);
  void reloadCurrentCollection();
  QVector<PresetItem*> getPresetItems(const QString& collection = QString()) const;
  PresetItem* currentPresetItem() const;
  void disablePresets(bool disabled) { m_presetsDisabled = disabled; }
  bool arePresetsEnabled() const;
  void setCurrentPreset(int i);
  bool updatePresetThumbs();
  // The star of item's tile (plain, favourite, or the camera of a snapshot) and its
  // availability dot.
  void updatePresetIcon(PresetItem* item);
  void removeRecordFromDB(int puid);
  void removeSnapshotsFromDB();
  // A collection made while saving: folder and list item (not made current).
  void addCollection(const QString& name);

  // What the panel shows, for the window and tests.
  QStringList collections() const { return m_collections; }
  QListWidget* collectionList() const { return m_collectionList; }
  QComboBox* viewFilter() const { return m_viewFilter; }
  QToolButton* snapshotButton() const { return m_snapshotButton; }
  QToolButton* quickViewButton() const { return m_quickViewButton; }
  QString presetsFolder() const { return m_presetsFolder; }
  QString workflow() const { return m_workflow; }
  QString currentCollection() const { return m_currentCollection; }
  QString viewName() const { return m_viewName; }
  QStringList collectionFiles() const { return m_collectionFiles; }
  bool presetsDisabled() const { return m_presetsDisabled; }
  bool showPreviews() const { return m_showPreviews; }
  const QVector<VLPresetItemWidget*>& tiles() const { return m_tiles; }
  int currentIndex() const { return m_currentIndex; }
  int hoveredIndex() const { return m_hoveredIndex; }
  // The database module, made on first use.
  VLDBModule* db();

signals:
  void preProcDone();
  void snapshotEntered(QString name, int puid);
  void presetEntered(QString name, int puid, QPixmap pixmap);
  void presetApplied();
  void progress(int value);
  void quickLookClicked(QString collection);
  // The one-time setup moved on to the collection named in its label.
  void syncStepStarted(QString label);

public slots:
  virtual void updatePresets(bool showProgress);
  virtual void setupInfoBox();
  virtual void clearInfoBox();
  virtual void displayPresetInfo(PresetItem* item);
  void doImportFromInternet();
  void doToggle();
  void doPresetClicked(PresetItem* item);
  void doFavorite(PresetItem* item);
  void doQuickView();
  void showPreviouslyApplied();
  void showSnapshots();
  void showFavorites();
  void handleViewFilter(int index);
  void doPresetEntered(PresetItem* item);
  void doPresetExit(PresetItem* item);
  // Previews the tile entered while previews could not be shown (the window was busy),
  // if the pointer has not left it since.
  void previewWaitingTile();
  void doCollectionChanged(QListWidgetItem* current, QListWidgetItem* previous);
  // Management (vl_presets_manage.cpp).
  void doSavePreset();
  void doDeletePreset();
  void doImportPreset();
  void doExportPreset();
  void doAddNewCollection();
  void doRemoveCollection();
  void doRenameCollection();
  void addSnapshot();

protected:
  void keyReleaseEvent(QKeyEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  void setupUi();
  void setupPresetsUi();
  void createActions();
  void createMenu();
  void setupConnections();
  void retranslateUi();
  void populateCollectionList();
  QString dataPath() const;
  void reportProgress(long done, long total, const QString& text);
  // Reads the preset files of a collection that the database does not name yet and
  // records them, all in one transaction (a file recorded meanwhile by another editor is
  // left out); returns the number of presets read. A failure to record them goes into
  // *failure when given, else into the "DB Error" box. Without announce (a collection
  // recorded before, whose refused files were told then) no progress is shown and a
  // refused file goes to the trace only.
  int recordCollectionFiles(const QString& collection, const QString& workflow, QString* failure = nullptr,
                            bool announce = true);
  // Brings the rows of a recorded collection in step with its preset files (see
  // VLDBModule::settleRowsOfCollection): of several rows of one file the one holding the
  // file's name and parameters stays. Only the trace hears of a failure.
  void settleRowsOfCollection(const QString& collection, const QString& workflow);
  // The rows of item's file after the file was put in place (VLDBModule::settleRowsOfFile);
  // item->puid follows its row. False with the reason in *error (when given).
  bool settleRowsOfPresetFile(PresetItem* item, const std::function<bool()>& stillMine, QString* error);
  // Stores item's file at path with the bytes and its row, so that after a failure, or an
  // editor ended at any step, the rows name the files on disk each once (the next load of
  // the collection settles what an ended editor left): the file is made complete beside
  // its place, its row recorded, the file put in place, and the file's rows settled.
  // Stored: the file and the rows are item's. Overtaken: another editor saved the same file
  // meanwhile and its save stands. Failed: said in *failure (rich text), the file as it was
  // and no row of item's.
  enum class StoreResult { Stored, Overtaken, Failed };
  StoreResult storePresetFile(PresetItem* item, const QByteArray& bytes, const QString& path, bool inPlace,
                              QString* failure);
  // Records the items in one transaction, each under a fresh PUID (with oncePerFile, an
  // item whose file is recorded already is left out). A failure is said in words: into
  // *error when given, else in the "DB Error" box; false then, and nothing of the items is
  // stored.
  bool recordPresetsInDB(const QVector<PresetItem*>& items, bool oncePerFile = false, QString* error = nullptr);
  // The words for a failed recording of items, with the database driver's reason.
  QString recordFailureText(const QVector<PresetItem*>& items, const QString& driverText);
  // A star that could not be stored: said in words (the tile keeps its star).
  void reportFavoriteNotStored(const PresetItem* item, bool starring, const QString& error);
  // The start's work on the folder and the database, one editor at a time: the shipped
  // collections are seeded, the collections listed, a damaged database dealt with, and
  // the collections recorded (dbSync, and the files a seeding added to recorded ones).
  void syncAtStart();
  // A damaged database: with a person at the screen it is moved aside and a fresh one is
  // built from the preset files, keeping the ratings that can still be read, and notice
  // gets the words to tell; without one, the damage is noted and the database left alone.
  // Returns whether the database can be used.
  bool dealWithDamagedDB(QString& notice);
  void doClear();
  // A tile for item at the end of the view (connected like every tile).
  VLPresetItemWidget* addTile(PresetItem* item, int index);
  // The tile that shows item (by its view index when that still points at it).
  int tileIndexOf(const PresetItem* item) const;
  // Makes the list show the chosen collection (or nothing) without loading it again.
  void selectCollectionItem(const QString& name);
  void clearCollectionSelection();
  // Whether path lies inside the presets folder (deleting, renaming and writing stay there).
  bool insidePresetsFolder(const QString& path) const;
  // A message box of the panel (OK only), or a Yes/No question (true for Yes).
  static void message(const QString& text);
  // A failure said in words: message() and a line of the trace.
  static void tell(const QString& text);
  static bool question(const QString& text, const QString& informative = QString());
  void setSpaceKeyEnabled(bool enabled);

  QListWidget* m_collectionList = nullptr;
  QToolButton* m_collectionOptionsButton = nullptr;
  QAction* m_newCollectionAct = nullptr;
  QAction* m_deleteCollectionAct = nullptr;
  QAction* m_renameCollectionAct = nullptr;
  QMenu* m_collectionMenu = nullptr;
  QStringList m_collections;
  QString m_currentCollection;
  QAction* m_saveAct = nullptr;
  QAction* m_deleteAct = nullptr;
  QAction* m_importAct = nullptr;
  QAction* m_exportAct = nullptr;
  QAction* m_editAct = nullptr;
  QMenu* m_presetOptionsMenu = nullptr;
  QToolButton* m_snapshotButton = nullptr;
  QToolButton* m_quickViewButton = nullptr;
  QToolButton* m_presetOptionsButton = nullptr;
  QAction* m_favoritesAct = nullptr;
  QAction* m_appliedAct = nullptr;
  QAction* m_snapshotsAct = nullptr;
  QMenu* m_viewMenu = nullptr;
  QComboBox* m_viewFilter = nullptr;
  QGroupBox* m_bottomBar = nullptr;
  PresetsHost* m_mainWindow = nullptr;
  VlImageData* m_imageData = nullptr;
  QString m_presetsFolder;
  QString m_workflow;
  QStringList m_collectionFiles;
  bool m_thumbsPending = true;
  bool m_showPreviews = true;
  bool m_presetsDisabled = false;
  bool m_firstQuickLook = true;
  QString m_viewName;
  VLDBModule* m_db = nullptr;
  QVBoxLayout* m_mainLayout = nullptr;
  QVBoxLayout* m_tilesLayout = nullptr;
  QScrollArea* m_tilesScroll = nullptr;
  QFrame* m_tilesFrame = nullptr;
  QVector<VLPresetItemWidget*> m_tiles;
  int m_currentIndex = 0;
  int m_hoveredIndex = -1;
  // A tile entered while the window computed a preview (or while a hover preview
  // rendered) waits here, the last one entered winning, until previewWaitingTile.
  bool m_hoverRendering = false;
  int m_nextHover = -1;
  // Set while the panel selects a tile itself: the tile's click report is not a new click.
  bool m_selectingTile = false;
  QLabel* m_noCollections = nullptr;  // says how to add collections while there are none
  QLabel* m_infoTitle = nullptr;
  QFrame* m_infoFrame = nullptr;
  QLabel* m_infoName = nullptr;
  QLabel* m_infoAuthor = nullptr;
  QLabel* m_infoCategory = nullptr;
  QTextEdit* m_infoDescription = nullptr;
  // Presets made here (saved presets, snapshots), kept while the panel lives.
  std::vector<std::unique_ptr<PresetItem>> m_ownItems;
};
