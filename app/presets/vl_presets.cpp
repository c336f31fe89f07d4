/*
 * Builds the side panel that lists the preset collections and the tiles of the chosen one, and
 * ties its menus and buttons to their slots. After construction, loadPresets stores the folder and
 * workflow, sweeps out old snapshot rows and selects the last used collection; that selection
 * reaches doCollectionChanged, which loads the presets. Code that moves the selection or refills
 * the list without wanting a load blocks the list's signals first. The database object is made on
 * first use from the data path of that moment, so setMainWindow belongs before whatever calls
 * db().
 */
#include "vl_presets.h"


#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QScrollArea>
#include <QSettings>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>


#include "app_paths.h"
#include "builtin_collections.h"
#include "app_trace.h"
#include "effectsdb/vldb_module.h"
#include "presets_host.h"
#include "preset_item.h"
#include "vl_preset_item_widget.h"
#include "vl_save_preset_dialog.h"

namespace {

QString toolButtonStyle() {
  QFile file(QStringLiteral(":/qss/toolbutton.qss"));
  // If the resource cannot be opened the style is empty and the buttons keep the default look.
  return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
}

QToolButton* toolButton(QWidget* parent, const QString& style) {
  auto* b = new QToolButton(parent);
  b->setFixedSize(22, 22);
  b->setStyleSheet(style);
  return b;
}

QFrame* headerFrame(QWidget* parent) {
  auto* f = new QFrame(parent);
  f->setStyleSheet(QStringLiteral("background-image: url(:/images/header-left.png);"));
  f->setFixedSize(265, 31);
  return f;
}

}  // namespace

VlPresets::VlPresets(QImage*, QWidget* parent) : QWidget(parent) {
  setMinimumWidth(238);
  // Read once for the life of the panel; a later change of the setting does not reach this member
  // from here.
  m_showPreviews = QSettings().value(QStringLiteral("SHOW_PRESET_PREVIEWS"), true).toBool();
  setupUi();
  // Has to follow setupUi, which makes the widgets connected here.
  setupConnections();
  m_currentIndex = 0;
  setFocusPolicy(Qt::StrongFocus);
}

VlPresets::~VlPresets() {
  // Runs while the tiles and the database object still exist; the database goes last.
  removeSnapshotsFromDB();
  for (VLPresetItemWidget* tile : m_tiles) {
    m_tilesLayout->removeWidget(tile);
    tile->hide();
    // Deleting a tile also takes it off the panel's list of children, so Qt does not delete it a
    // second time afterwards.
    delete tile;
  }
  m_tiles.clear();
  delete m_db;
}

void VlPresets::setMainWindow(PresetsHost* window, VlImageData* imageData) {
  m_mainWindow = window;
  m_imageData = imageData;
}

// Until a window is set, the application's own data folder is used.
QString VlPresets::dataPath() const { return m_mainWindow ? m_mainWindow->dataPath() : vlDataFolder(); }

// The panel owns the object and deletes it in its destructor, so callers must not. The data path
// is fixed by the first call: setting another window later does not move a database already made.
VLDBModule* VlPresets::db() {
  if (!m_db) m_db = new VLDBModule(QStringLiteral("VarnelSorbel"), dataPath());
  return m_db;
}

// The panel is the parent of the actions and deletes them with itself. They must exist before
// createMenu, which puts the same objects into the menus, so a change to an action's text or
// enabled state shows there too.
void VlPresets::createActions() {
  m_saveAct = new QAction(QIcon(QStringLiteral(":/images/plus.png")), tr("Save..."), this);
  m_deleteAct = new QAction(QIcon(QStringLiteral(":/images/trash.png")), tr("Delete..."), this);
  m_editAct = new QAction(QIcon(QStringLiteral(":/images/edit.png")), tr("Export..."), this);
  m_importAct = new QAction(QIcon(QStringLiteral(":/images/import.png")), tr("Import..."), this);
  m_exportAct = new QAction(QIcon(QStringLiteral(":/images/export.png")), tr("Export..."), this);
  m_favoritesAct = new QAction(QIcon(QStringLiteral(":/images/view-favorited.png")), tr("Show Favorite Presets"), this);
  m_appliedAct = new QAction(QIcon(QStringLiteral(":/images/view-previous.png")), tr("Show Applied Presets"), this);
  m_snapshotsAct = new QAction(QIcon(QStringLiteral(":/images/view-snapshots.png")), tr("Show Snapshots"), this);
  connect(m_saveAct, &QAction::triggered, this, &VlPresets::doSavePreset);
  connect(m_deleteAct, &QAction::triggered, this, &VlPresets::doDeletePreset);
  connect(m_importAct, &QAction::triggered, this, &VlPresets::doImportPreset);
  connect(m_exportAct, &QAction::triggered, this, &VlPresets::doExportPreset);
  connect(m_favoritesAct, &QAction::triggered, this, &VlPresets::showFavorites);
  connect(m_appliedAct, &QAction::triggered, this, &VlPresets::showPreviouslyApplied);
  connect(m_snapshotsAct, &QAction::triggered, this, &VlPresets::showSnapshots);
  m_newCollectionAct = new QAction(tr("New Collection"), this);
  m_newCollectionAct->setStatusTip(tr("Add a new collection."));
  m_deleteCollectionAct = new QAction(tr("Delete Collection"), this);
  m_deleteCollectionAct->setStatusTip(tr("Delete the selected collection."));
  m_renameCollectionAct = new QAction(tr("Rename Collection"), this);
  m_renameCollectionAct->setStatusTip(tr("Rename the selected collection."));
  connect(m_newCollectionAct, &QAction::triggered, this, &VlPresets::doAddNewCollection);
  connect(m_deleteCollectionAct, &QAction::triggered, this, &VlPresets::doRemoveCollection);
  connect(m_renameCollectionAct, &QAction::triggered, this, &VlPresets::doRenameCollection);
}

void VlPresets::createMenu() {
  // The edit entry stays out of the menu: there is no editing of presets.
  m_presetOptionsMenu = new QMenu(this);
  m_presetOptionsMenu->addAction(m_saveAct);
  m_presetOptionsMenu->addAction(m_deleteAct);
  m_presetOptionsMenu->addSeparator();
  m_presetOptionsMenu->addAction(m_importAct);
  m_presetOptionsMenu->addAction(m_exportAct);
  m_viewMenu = new QMenu(this);
  m_viewMenu->addAction(m_favoritesAct);
  m_viewMenu->addAction(m_appliedAct);
  m_viewMenu->addAction(m_snapshotsAct);
  m_collectionMenu = new QMenu(this);
  m_collectionMenu->addAction(m_newCollectionAct);
  m_collectionMenu->addAction(m_deleteCollectionAct);
  m_collectionMenu->addAction(m_renameCollectionAct);
}

void VlPresets::setupUi() {
  // The order matters: the menus are filled from the actions, and the option buttons further down
  // are given the finished menus.
  createActions();
  createMenu();
  QFont headerFont = QApplication::font();
  headerFont.setWeight(QFont::Bold);
  // Two points above the application's font, so 9 becomes 11; both headers use it.
  headerFont.setPointSize(QApplication::font().pointSize() + 2);
  // Read from the resource once and shared by the four tool buttons made below.
  const QString style = toolButtonStyle();

  m_collectionList = new QListWidget(this);
  m_collectionList->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  m_collectionList->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  m_collectionList->setMouseTracking(true);
  m_collectionList->setFixedHeight(170);
  m_collectionList->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);

  QFrame* collectionsHeader = headerFrame(this);
  auto* collectionsLabel = new QLabel(QStringLiteral("  ") + tr("COLLECTIONS"), collectionsHeader);
  collectionsLabel->setFont(headerFont);
  // The header frame's style sheet has no selector, so its background picture would also be drawn
  // in this child; a transparent background lets the frame's own show through.
  collectionsLabel->setStyleSheet(QStringLiteral("background: transparent;"));
  collectionsLabel->setFixedSize(243, 31);
  m_collectionOptionsButton = toolButton(collectionsHeader, style);
  m_collectionOptionsButton->setIcon(QIcon(QStringLiteral(":/resources/options.png")));
  m_collectionOptionsButton->setIconSize(QSize(12, 12));
  m_collectionOptionsButton->setToolTip(tr("Collection options"));
  m_collectionOptionsButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
  m_collectionOptionsButton->setAutoRaise(true);
  // Pressing the button opens its menu at once, so setupConnections needs no click handler for
  // either options button.
  m_collectionOptionsButton->setPopupMode(QToolButton::InstantPopup);
  m_collectionOptionsButton->setMenu(m_collectionMenu);
  auto* collectionsRow = new QHBoxLayout(collectionsHeader);
  collectionsRow->setContentsMargins(5, 0, 33, 0);
  collectionsRow->addWidget(collectionsLabel, 0, Qt::AlignLeft);
  collectionsRow->addWidget(m_collectionOptionsButton, 0, Qt::AlignRight);

  m_presetOptionsButton = toolButton(this, style);
  m_presetOptionsButton->setIcon(QIcon(QStringLiteral(":/resources/options.png")));
  m_presetOptionsButton->setIconSize(QSize(12, 12));
  m_presetOptionsButton->setToolTip(tr("Preset options"));
  m_presetOptionsButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
  m_presetOptionsButton->setAutoRaise(true);
  m_presetOptionsButton->setPopupMode(QToolButton::InstantPopup);
  m_presetOptionsButton->setMenu(m_presetOptionsMenu);

  m_snapshotButton = toolButton(this, style);
  m_snapshotButton->setEnabled(true);
  m_snapshotButton->setToolTip(tr("(S) Capture a snapshot of the current settings."));
  m_snapshotButton->setIcon(QIcon(QStringLiteral(":/images/Camera.png")));
  m_snapshotButton->setIconSize(QSize(15, 15));
  // The key triggers the button's click and so takes the same path to addSnapshot as the mouse.
  // The letter goes through tr, so a translation that changes it must also change the "(S)" in the
  // tool tip.
  m_snapshotButton->setShortcut(QKeySequence(tr("S")));

  m_bottomBar = new QGroupBox(this);
  m_bottomBar->setFixedHeight(30);
  m_bottomBar->setStyleSheet(QStringLiteral(
      "background: rgb(66,69,73);border-color: rgb(0,0,0);border-width: 1px;border-style: solid;"));
  auto* bottomRow = new QHBoxLayout(m_bottomBar);
  bottomRow->setSizeConstraint(QLayout::SetMaximumSize);
  bottomRow->setContentsMargins(10, 0, 10, 0);
  bottomRow->addWidget(m_presetOptionsButton);
  bottomRow->addStretch();
  bottomRow->addWidget(m_snapshotButton);

  QFrame* presetsHeader = headerFrame(this);
  m_quickViewButton = toolButton(presetsHeader, style);
  m_quickViewButton->setEnabled(true);
  m_quickViewButton->setToolTip(tr("Click to view all presets in this collection in a grid view"));
  m_quickViewButton->setIcon(QIcon(QStringLiteral(":/images/grid.png")));
  m_quickViewButton->setIconSize(QSize(22, 22));
  m_viewFilter = new QComboBox(presetsHeader);
  // handleViewFilter is handed the row number: 0 Collection, 1 Favorites, 2 Snapshots, 3 Applied.
  // Moving an entry or inserting one changes the numbers it receives.
  m_viewFilter->addItem(QIcon(QPixmap(QStringLiteral(":/resources/options.png"))
                                  .scaled(12, 12, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)),
                        tr("Collection..."));
  m_viewFilter->addItem(QIcon(QStringLiteral(":/images/view-favorited.png")), tr("Favorites"));
  m_viewFilter->addItem(QIcon(QStringLiteral(":/images/view-snapshots.png")), tr("Snapshots"));
  m_viewFilter->addItem(QIcon(QStringLiteral(":/images/view-previous.png")), tr("Applied"));
  auto* filterRow = new QHBoxLayout();
  filterRow->setContentsMargins(0, 0, 0, 0);
  filterRow->setSpacing(5);
  filterRow->setAlignment(Qt::AlignRight);
  filterRow->addWidget(m_viewFilter);
  auto* presetsLabel = new QLabel(QStringLiteral("   ") + tr("PRESETS"), presetsHeader);
  presetsLabel->setFont(headerFont);
  // 22 * 1.75 * 5 is 192.5, which leaves 72.5 of the header's 265 pixels, cut to a width of 72;
  // the rest is for the filter and the grid button.
  presetsLabel->setFixedSize(int(265 - 22 * 1.75 * 5), 31);
  auto* presetsRow = new QHBoxLayout(presetsHeader);
  presetsRow->setContentsMargins(0, 0, 33, 0);
  presetsRow->addWidget(presetsLabel, 0, Qt::AlignLeft);
  presetsRow->addStretch();
  presetsRow->addLayout(filterRow);
  presetsRow->addWidget(m_quickViewButton, 0, Qt::AlignRight);

  // Makes m_tilesScroll, which the main layout takes in below.
  setupPresetsUi();

  m_mainLayout = new QVBoxLayout(this);
  m_mainLayout->setContentsMargins(0, 0, 0, 0);
  m_mainLayout->setSpacing(5);
  m_mainLayout->addWidget(collectionsHeader);
  m_mainLayout->addSpacing(2);
  m_mainLayout->addWidget(m_collectionList);
  m_noCollections = new QLabel(tr("No preset collections yet. Add one with New Collection in the collections "
                                  "menu, or bring presets in with Import... in the presets options menu."),
                               this);
  m_noCollections->setObjectName(QStringLiteral("noCollectionsHint"));
  m_noCollections->setWordWrap(true);
  // Hidden until populateCollectionList has looked at the folder and knows whether there are
  // collections.
  m_noCollections->hide();
  m_mainLayout->addWidget(m_noCollections);
  m_mainLayout->addSpacing(2);
  m_mainLayout->addWidget(presetsHeader);
  // The stretch of 1 gives spare height to the tiles, while the collection list and the two bars
  // keep their fixed heights.
  m_mainLayout->addWidget(m_tilesScroll, 1);
  m_mainLayout->addWidget(m_bottomBar);
  m_mainLayout->addStretch();
}

void VlPresets::setupPresetsUi() {
  m_tilesLayout = new QVBoxLayout();
  m_tilesLayout->setSpacing(0);
  m_tilesLayout->setAlignment(Qt::AlignTop);
  m_tilesLayout->setContentsMargins(0, 0, 0, 0);
  // Made without a parent; setWidget below hands the frame to the scroll area, which then owns it.
  m_tilesFrame = new QFrame();
  m_tilesFrame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  m_tilesFrame->setFrameShape(QFrame::Panel);
  m_tilesFrame->setStyleSheet(QStringLiteral(
      "background-color: transparent;border-color: transparent;border-width: 0px;border-style: solid;\t"));
  // The layout must be in place before setWidget, or the scroll area would not show the frame's
  // contents properly.
  m_tilesFrame->setLayout(m_tilesLayout);
  m_tilesScroll = new QScrollArea(this);
  m_tilesScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_tilesScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // The frame follows the scroll area's size, so tiles need no sideways scrolling; the layout's
  // top alignment keeps a few tiles together at the top instead of spreading them over the height.
  m_tilesScroll->setWidgetResizable(true);
  m_tilesScroll->setAlignment(Qt::AlignTop);
  m_tilesScroll->setWidget(m_tilesFrame);
  m_tilesScroll->setMinimumWidth(200);
}

void VlPresets::setupConnections() {
  // This signal comes only from a user's choice, even of the entry already shown, so code may set
  // the filter's index without starting the slot.
  connect(m_viewFilter, &QComboBox::activated, this, &VlPresets::handleViewFilter);
  connect(m_snapshotButton, &QToolButton::clicked, this, &VlPresets::addSnapshot);
  connect(m_quickViewButton, &QToolButton::clicked, this, &VlPresets::doQuickView);
  // Unlike the filter's signal, this one also fires when code moves the current row. loadPresets
  // relies on that, and the methods that must not load anything use a QSignalBlocker.
  connect(m_collectionList, &QListWidget::currentItemChanged, this, &VlPresets::doCollectionChanged);
}

void VlPresets::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::LanguageChange) retranslateUi();
}

void VlPresets::retranslateUi() { setWindowTitle(QCoreApplication::translate("Presets", "Presets")); }

void VlPresets::doImportFromInternet() { appTrace("Presets::doImportFromInternet called", QVariant(QString())); }

void VlPresets::doToggle() { appTrace("Presets::doToggle called", QVariant(QString())); }

// Stores the folder and workflow before all else, since populateCollectionList reads the one and
// doCollectionChanged the other. The result is 0 in every case.
int VlPresets::loadPresets(const QString& folder, const QString& workflow) {
  m_presetsFolder = folder;
  m_workflow = workflow;
  syncAtStart();
  // Snapshot rows live for one run: those a crashed run left go now. They point at the
  // preset they were taken from; rows of presets inside a folder of that name (one the
  // user made before the name was reserved) stay.
  const QString dbFile = QSettings().value(QStringLiteral("VL_LOCALDB_NAME")).toString();
  // Without a known and existing database file the sweep is skipped, and db() is not called for
  // it.
  if (!dbFile.isEmpty() && QFileInfo::exists(dbFile)) {
    // The folder should be an absolute path: it is compared as text with absolute paths, and a
    // relative one would match none of them, so the user's own rows would go too. cleanPath evens
    // out doubled slashes and the like on both sides.
    const QString userFolder = QDir::cleanPath(folder + QLatin1Char('/') + QLatin1String(kSnapshotsCollection));
    const QVector<VLDBModuleEffect*> rows =
        db()->getCachedEffects(VLDBGetByCollection, QLatin1String(kSnapshotsCollection));
    // With the folder /data/presets, a row whose file is /data/presets/Warm/a.vpp has the parent
    // /data/presets/Warm, which is not userFolder, so the row is removed. A file lying directly in
    // userFolder keeps its row.
    for (const VLDBModuleEffect* e : rows)
      if (QDir::cleanPath(QFileInfo(e->fileName).absolutePath()) != userFolder)
        db()->removeRecordFromLocalDB(e->effectID);
    // The records belong to this method, and are freed only after the loop has read their names
    // and ids.
    qDeleteAll(rows);
  }
  if (!m_collections.isEmpty()) {
    const QString last = QSettings().value(QStringLiteral("LAST_USED_COLLECTION")).toString();
    for (int i = 0; i < m_collectionList->count(); ++i) {
      if (m_collectionList->item(i)->text() == last) {
        // Signals are left on here, so the change of row runs doCollectionChanged and loads the
        // presets. If the remembered collection is gone, no row matches and the selection stays as
        // it was.
        m_collectionList->setCurrentRow(i);
        break;
      }
    }
  }
  return 0;
}

void VlPresets::populateCollectionList() {
  // Each sub-folder of the presets folder is one collection, sorted by name; plain files beside
  // them are not listed.
  m_collections = QDir(m_presetsFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
  // Refilling the list must not pass for a choice of collection. The old selection is lost with
  // the old items, so a caller that wants it back has to select it again, for example with
  // selectCollectionItem.
  const QSignalBlocker blocker(m_collectionList);
  m_collectionList->clear();
  m_collectionList->addItems(m_collections);
  if (m_noCollections) m_noCollections->setVisible(m_collections.isEmpty());
}

// Marks a collection in the list without loading it. The match is exact, case included, and a name
// that is not found leaves no current row.
void VlPresets::selectCollectionItem(const QString& name) {
  const QSignalBlocker blocker(m_collectionList);
  for (int i = 0; i < m_collectionList->count(); ++i) {
    if (m_collectionList->item(i)->text() == name) {
      m_collectionList->setCurrentRow(i);
      return;
    }
  }
  m_collectionList->setCurrentRow(-1);
}

// The current item and the selection are separate states in Qt's views, so both are reset. With no
// current item left, a click on the collection shown before counts as a change again and reloads
// it.
void VlPresets::clearCollectionSelection() {
  const QSignalBlocker blocker(m_collectionList);
  m_collectionList->setCurrentRow(-1);
  m_collectionList->clearSelection();
}

void VlPresets::doCollectionChanged(QListWidgetItem* current, QListWidgetItem*) {
  // The current item is null when the list loses its current row; the tiles and the remembered
  // name then stay as they are.
  if (!current) return;
  doClear();
  m_currentCollection = current->text();
  loadPresetsOfCollection(m_currentCollection, m_workflow);
  // Read back by loadPresets at the next start to select the same collection.
  QSettings().setValue(QStringLiteral("LAST_USED_COLLECTION"), m_currentCollection);
}

// Choosing the row that is already current sends no signal, so the loader is called directly.
// selectCollectionItem blocks signals, which keeps a moved row from loading the presets twice.
void VlPresets::reloadCurrentCollection() {
  if (m_currentCollection.isEmpty()) return;
  selectCollectionItem(m_currentCollection);
  loadPresetsOfCollection(m_currentCollection, m_workflow);
}

// Makes the info box with its fields empty. The title and the frame are children of the panel but
// are put into no layout here, so placing them is up to the caller.
void VlPresets::setupInfoBox() {
  QFont font = QApplication::font();
  font.setPointSize(10);
  m_infoTitle = new QLabel(tr("Preset Info"), this);
  m_infoFrame = new QFrame(this);
  m_infoFrame->setFixedSize(240, 150);
  m_infoFrame->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  // Makes each label a child of the info frame in the box's 10-point font, for the captions and
  // the values alike.
  auto label = [&](const QString& text) {
    auto* l = new QLabel(text, m_infoFrame);
    l->setFont(font);
    return l;
  };
  m_infoName = label(QString());
  m_infoAuthor = label(QString());
  m_infoCategory = label(QString());
  m_infoDescription = new QTextEdit(m_infoFrame);
  m_infoDescription->setReadOnly(true);
  m_infoDescription->setFixedSize(220, 48);
  m_infoDescription->setFrameShape(QFrame::NoFrame);
  m_infoDescription->setBackgroundRole(QPalette::Window);
  m_infoDescription->setFont(font);
  auto* grid = new QGridLayout(m_infoFrame);
  grid->setAlignment(Qt::AlignLeft);
  grid->setSpacing(3);
  grid->addWidget(label(tr("Name:")), 0, 0);
  grid->addWidget(m_infoName, 0, 1);
  grid->addWidget(label(tr("Created By:")), 1, 0);
  grid->addWidget(m_infoAuthor, 1, 1);
  grid->addWidget(label(tr("Category:")), 2, 0);
  grid->addWidget(m_infoCategory, 2, 1);
  // The description takes the full width: its caption spans both columns in row 3 and its text
  // both in row 4.
  grid->addWidget(label(tr("Description:")), 3, 0, 1, 2);
  grid->addWidget(m_infoDescription, 4, 0, 1, 2);
}

void VlPresets::clearInfoBox() {
  // The frame stands for the whole box: setupInfoBox makes it together with the fields, so without
  // it there is nothing to clear.
  if (!m_infoFrame) return;
  m_infoName->setText(QString());
  m_infoAuthor->setText(QString());
  m_infoCategory->setText(QString());
  m_infoDescription->setText(QString());
}
