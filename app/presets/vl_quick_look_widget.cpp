/*
 * Shows a scrollable grid of preset pictures under a search header and lets the user choose, rate
 * or mark a preset. A search slot gets records from m_db, showResults passes them to reCreateUI,
 * which fills the cells with a default picture, and a timer then starts rePopulateImages, which
 * puts in the thumbnails up to m_budget. Scrolling raises that budget and starts another pass.
 * m_populating permits passes and ends a running one when cleared, while m_searching and m_busy
 * mark a query and a pass, during which safeToStartSearch refuses a new search. Choosing a preset
 * emits the signals and hides the widget.
 */
#include "vl_quick_look_widget.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

#include "effectsdb/vldb_module.h"
#include "presets_host.h"
#include "preset_from_effect.h"
#include "vl_clickable_label.h"
#include "vl_presets_cache.h"
#include "vl_preview_cache.h"
#include "vl_slider.h"

namespace {

// Reads a style sheet out of the resources as text. A file that can't be opened gives a null
// string, so the buttons that receive it simply get no style sheet of their own.
QString styleResource(const char* path) {
  QFile file{QLatin1String(path)};
  return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
}

const char* const kBoxStyle = "color: rgb(190,190,190);background-color: rgb(70,70,70);";
const char* const kLabelStyle = "color: rgb(190,190,190);";

}  // namespace

// The pictures are kept as images: a static pixmap would outlive the application object.
QPixmap VLQuickLookWidget::star(bool favourite) {
  static const QImage plain =
      QImage(QStringLiteral(":/images/star-plain.png")).scaled(15, 15, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  static const QImage marked = QImage(QStringLiteral(":/images/star-favorite.png"))
                                   .scaled(15, 15, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  return QPixmap::fromImage(favourite ? marked : plain);
}

// QIcon::pixmap shrinks a picture to fit 15 by 15 but doesn't enlarge a smaller one, unlike the
// scaled() call in star.
QPixmap VLQuickLookWidget::mark(bool marked) {
  static const QImage off = QIcon(QStringLiteral(":/images/snapshot.png")).pixmap(15, 15).toImage();
  static const QImage on = QIcon(QStringLiteral(":/images/snapshotChecked.png")).pixmap(15, 15).toImage();
  return QPixmap::fromImage(marked ? on : off);
}

QPixmap VLQuickLookWidget::defaultPreview() {
  static const QImage picture(QStringLiteral(":/images/defaultPreview.png"));
  return QPixmap::fromImage(picture);
}

VLQuickLookWidget::VLQuickLookWidget(QWidget* parent)
    : VLQuickLookWidget(QSize(0, 0), {}, QString(), QString(), QSize(0, 0), QString(), parent) {}

// The order of the steps matters: the column count and m_thumbSize must be known and the grid must
// exist before addCell runs, and m_db must exist before setupHeader asks it for the collections.
// The unnamed size is ignored.
VLQuickLookWidget::VLQuickLookWidget(QSize windowSize, QVector<PresetItem*> items, QString collection,
                                     QString workflow, QSize, QString dataPath, QWidget* parent)
    : QFrame(parent), m_windowSize(windowSize), m_window(parent) {
  setFixedSize(windowSize);
  // At least one column, whatever the setting says.
  m_columns = std::max(1, QSettings().value(QStringLiteral("THUMBS_IN_A_ROW"), 4).toInt());
  // The 40 pixels are taken off each column's share of the width, and the result is held between 0
  // and 575. A width of 1000 in 4 columns gives 250 - 40 = 210; a width of 2560 gives 600, cut to
  // 575; the empty size of the short constructor gives -40, raised to 0.
  m_thumbSize = std::max(0, std::min(575, windowSize.width() / m_columns - 40));
  m_budget = initialBudget();

  m_scroll = new QScrollArea(this);
  m_scroll->setWidgetResizable(true);
  m_scroll->verticalScrollBar()->setTracking(true);
  connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &VLQuickLookWidget::handleScroll);
  connect(m_scroll->verticalScrollBar(), &QScrollBar::sliderPressed, this, &VLQuickLookWidget::handleScrollSlider);
  newGrid();
  // Without a data path m_db stays null. The grid still shows the items it was given, but
  // safeToStartSearch then refuses every search.
  if (!dataPath.isEmpty()) m_db = new VLDBModule(QStringLiteral("VarnelSorbel"), dataPath);
  for (int i = 0; i < items.size(); ++i) {
    // The cast gives null when the parent is not a PresetsHost.
    if (items[i]) items[i]->mainWindow = dynamic_cast<PresetsHost*>(m_window);
    m_items.append(items[i]);
    addCell(items[i], i, false);
  }
  setupHeader(collection, workflow);
  auto* main = new QVBoxLayout(this);
  main->setContentsMargins(5, 1, 5, 1);
  main->addWidget(m_header);
  main->addWidget(m_scroll);
  setAutoFillBackground(true);
  setStyleSheet(QStringLiteral("background-color: rgb(68,73,77);border-color: rgb(68,73,77);"));
  m_populating = true;
  // The first pass starts from the event loop, after the constructor has returned. With this
  // widget as the timer's context, the call is dropped if the widget is destroyed before then.
  QTimer::singleShot(10, this, &VLQuickLookWidget::rePopulateImages);
}

// The animation is created without a parent and the database is held by a plain pointer, so both
// are deleted by hand. The header, the scroll area and the cells are child widgets, which Qt
// deletes.
VLQuickLookWidget::~VLQuickLookWidget() {
  m_populating = false;
  delete m_origAnimation;
  delete m_db;
}

void VLQuickLookWidget::setupHeader(const QString& collection, const QString& workflow) {
  const QString maskStyle = styleResource(":/qss/maskbutton.qss");
  const QString tabStyle = styleResource(":/qss/tabbutton.qss");
  QFont font = QApplication::font();
  // Drops the fraction of the application's font size and adds half a point, so 9.75 becomes 9.5
  // and 10 becomes 10.5.
  font.setPointSizeF(int(font.pointSizeF()) + 0.5);
  m_header = new QFrame(this);
  m_header->setFixedHeight(31);
  m_header->setStyleSheet(
      QStringLiteral("background-image: url(:/images/header-top-repeat-x.png);background-repeat: repeat-x;"));
  auto iconButton = [&](const char* icon, int iconSide, const QString& tip) {
    auto* b = new QToolButton(m_header);
    b->setFixedSize(23, 23);
    b->setIcon(QIcon(QLatin1String(icon)));
    b->setIconSize(QSize(iconSide, iconSide));
    b->setToolTip(tip);
    b->setStyleSheet(maskStyle);
    return b;
  };
  auto label = [&](const QString& text) {
    auto* l = new QLabel(text, m_header);
    l->setFont(font);
    l->setStyleSheet(QLatin1String(kLabelStyle));
    return l;
  };
  m_originalButton = new QToolButton(m_header);
  m_originalButton->setText(QLatin1Char(' ') + tr("ORIGINAL") + QLatin1Char(' '));
  m_originalButton->setFixedSize(73, 21);
  m_originalButton->setToolTip(tr("Show original image"));
  m_originalButton->setFont(font);
  m_originalButton->setStyleSheet(tabStyle);
  connect(m_originalButton, &QToolButton::clicked, this, &VLQuickLookWidget::showOriginalImage);
  m_backButton = iconButton(":/resources/undo.png", 14, tr("Use previous search criteria"));
  m_backButton->setEnabled(false);
  connect(m_backButton, &QToolButton::clicked, this, &VLQuickLookWidget::gotoLastSearch);
  QLabel* collectionsLabel = label(tr("COLLECTIONS: "));
  m_collectionBox = new QComboBox(m_header);
  m_collectionBox->setFixedHeight(23);
  m_collectionBox->setFont(font);
  m_collectionBox->setStyleSheet(QLatin1String(kBoxStyle));
  // The placeholder stays at index 0. searchByCollection compares the chosen text with the same
  // translated string to ignore it, so the two must be kept alike.
  m_collectionBox->addItem(tr("Select Collection"));
  if (m_db) m_collectionBox->addItems(m_db->getAllCollectionsForWorkflow(workflow));
  const int at = m_collectionBox->findText(tr(collection.toUtf8().constData()), Qt::MatchExactly | Qt::MatchCaseSensitive);
  // findText returns -1 for an unknown collection, and passing that on would blank the box; the
  // check leaves the placeholder showing. Setting the index here starts no search, since
  // textActivated is emitted only for a choice made by the user.
  if (at >= 0) m_collectionBox->setCurrentIndex(at);
  collectionsLabel->setBuddy(m_collectionBox);
  connect(m_collectionBox, &QComboBox::textActivated, this, &VLQuickLookWidget::searchByCollection);
  m_markedButton = iconButton(":/images/view-snapshots.png", 20, tr("Preview previously marked presets"));
  m_markedButton->setEnabled(VLPresetsCache::instance()->anySnapshots());
  m_markedButton->setVisible(false);
  connect(m_markedButton, &QToolButton::clicked, this, &VLQuickLookWidget::handleMarkedItems);
  m_favoritesButton = iconButton(":/images/view-favorited.png", 20, tr("Preview favorite presets"));
  m_favoritesButton->setVisible(false);
  connect(m_favoritesButton, &QToolButton::clicked, this, &VLQuickLookWidget::showFavorites);
  m_historyButton =
      iconButton(":/images/view-previous.png", 20, tr("Preview previously applied/selected presets (history)"));
  m_historyButton->setEnabled(VLPresetsCache::instance()->anyApplied());
  m_historyButton->setVisible(false);
  connect(m_historyButton, &QToolButton::clicked, this, &VLQuickLookWidget::showHistoryItems);
  QLabel* workflowsLabel = label(tr("WORKFLOWS: "));
  workflowsLabel->setVisible(false);
  m_workflowBox = new QComboBox(m_header);
  m_workflowBox->setFixedHeight(23);
  m_workflowBox->setFont(font);
  m_workflowBox->setStyleSheet(QLatin1String(kBoxStyle));
  m_workflowBox->setVisible(false);
  connect(m_workflowBox, &QComboBox::textActivated, this, &VLQuickLookWidget::searchByCollection);
  m_viewBox = new QComboBox(m_header);
  // The order of these four entries is the contract with handleViewFilter, which switches on the
  // index. An entry added or moved here needs the same change there.
  m_viewBox->addItem(QIcon(QPixmap(QStringLiteral(":/resources/options.png")).scaled(12, 12)), tr("Collection..."));
  m_viewBox->addItem(QIcon(QStringLiteral(":/images/view-favorited.png")), tr("Favorites"));
  m_viewBox->addItem(QIcon(QStringLiteral(":/images/view-snapshots.png")), tr("Snapshots"));
  m_viewBox->addItem(QIcon(QStringLiteral(":/images/view-previous.png")), tr("Applied"));
  connect(m_viewBox, &QComboBox::activated, this, &VLQuickLookWidget::handleViewFilter);
  QLabel* keywordsLabel = label(tr("KEYWORDS: "));
  m_keywordField = new QLineEdit(m_header);
  m_keywordField->setMaxLength(120);
  m_keywordField->setFixedSize(120, 23);
  m_keywordField->setFont(font);
  m_keywordField->setStyleSheet(QLatin1String(kBoxStyle));
  keywordsLabel->setBuddy(m_keywordField);
  // textEdited reports only the user's typing, so a text set by code would not start a search.
  connect(m_keywordField, &QLineEdit::textEdited, this, &VLQuickLookWidget::searchByKeywords);
  m_randomButton = iconButton(":/images/dice.png", 17, tr("Show randomly selected results"));
  connect(m_randomButton, &QToolButton::clicked, this, &VLQuickLookWidget::searchRandom);
  m_similarButton = iconButton(":/images/similar.png", 20, tr("Select a preset to find other presets similar to it"));
  m_similarButton->setCheckable(true);
  m_similarButton->setVisible(false);
  connect(m_similarButton, &QToolButton::clicked, this, &VLQuickLookWidget::pickItemForSimilarSearch);
  m_colorPickButton = iconButton(":/images/colorpicker.png", 20, tr("Pick a color for color search"));
  m_colorPickButton->setCheckable(true);
  m_colorPickButton->setVisible(false);
  connect(m_colorPickButton, &QToolButton::clicked, this, &VLQuickLookWidget::pickColorToSearch);
  m_stopButton = iconButton(":/images/stop2.png", 17, tr("Stop current result before completion"));
  m_stopButton->setStyleSheet(QStringLiteral(
      "border-color: rgb(190,190,190);border-width: 0px;border-style: solid;color: rgb(190,190,190);"));
  m_stopButton->setVisible(false);
  connect(m_stopButton, &QToolButton::clicked, this, &VLQuickLookWidget::doStop);
  m_closeButton = iconButton(":/images/back-arrow.png", 16, tr("Close Quick-look view and return to application view"));
  connect(m_closeButton, &QToolButton::clicked, this, &VLQuickLookWidget::closeQuicklook);

  auto* row = new QHBoxLayout(m_header);
  row->setContentsMargins(5, 0, 5, 0);
  row->addWidget(m_originalButton);
  row->addStretch();
  row->addWidget(m_backButton);
  row->addSpacing(6);
  row->addWidget(collectionsLabel);
  row->addWidget(m_collectionBox);
  row->addSpacing(10);
  row->addWidget(m_markedButton);
  row->addSpacing(6);
  row->addWidget(m_favoritesButton);
  row->addSpacing(6);
  row->addWidget(m_historyButton);
  row->addSpacing(10);
  row->addWidget(workflowsLabel);
  row->addWidget(m_workflowBox);
  row->addStretch();
  row->addSpacing(10);
  row->addWidget(m_viewBox);
  row->addStretch();
  // The gap before the key words gives way first when the window is narrow, so that the
  // boxes keep their whole texts (a long collection name) as long as they can.
  row->addItem(new QSpacerItem(150, 0, QSizePolicy::Preferred, QSizePolicy::Minimum));
  row->addWidget(keywordsLabel);
  row->addWidget(m_keywordField);
  row->addSpacing(10);
  row->addWidget(m_randomButton);
  row->addSpacing(6);
  row->addWidget(m_similarButton);
  row->addSpacing(6);
  row->addWidget(m_colorPickButton);
  row->addSpacing(6);
  row->addWidget(m_stopButton);
  row->addSpacing(10);
  row->addStretch();
  row->addWidget(m_closeButton);
}

// Makes an empty frame and grid inside the scroll area. The cells are children of the frame and
// die with it, so m_cells must be empty when this runs, as it is in the constructor.
void VLQuickLookWidget::newGrid() {
  // takeWidget hands the old frame over to the caller, so it has to be deleted here. On the first
  // call it returns null, which delete accepts.
  delete m_scroll->takeWidget();
  m_gridFrame = new QFrame(this);
  // The grid is centred in its container at its own size (an alignment of the container's
  // own layout would not be heeded, and the cells would spread over the whole width).
  auto* centred = new QVBoxLayout(m_gridFrame);
  m_grid = new QGridLayout();
  centred->addLayout(m_grid);
  centred->setAlignment(m_grid, Qt::AlignCenter);
  m_scroll->setWidget(m_gridFrame);
}

// Fills the cell at index for item, building the widgets only when the grid has never had that
// many cells. doClear hides cells instead of deleting them, so a later result reuses them and only
// their texts, pictures and IDs change. The centred flag therefore matters only when a cell is
// first built. Indexes must come in rising order from 0, because a new cell is appended at the end
// of m_cells.
void VLQuickLookWidget::addCell(PresetItem* item, int index, bool centred) {
  if (!item) return;
  if (index >= m_cells.size()) {
    Cell c;
    c.frame = new QFrame(m_gridFrame);
    c.frame->setStyleSheet(QStringLiteral("border-color: rgb(60,60,60);border-width: 1px;"));
    auto* column = new QVBoxLayout(c.frame);
    if (centred) column->setAlignment(Qt::AlignCenter);
    c.thumb = new VLClickableLabel(m_gridFrame);
    c.thumb->setFixedSize(m_thumbSize, m_thumbSize);
    c.thumb->setAlignment(Qt::AlignCenter);
    connect(c.thumb, &VLClickableLabel::labelClicked, this, &VLQuickLookWidget::handleLabelClicked);
    c.caption = new QLabel(c.frame);
    // The caption shares its row with the three small icons, so it may take only 38 % of the
    // thumbnail's width: 79 pixels for a thumbnail of 210.
    c.caption->setMaximumWidth(int(m_thumbSize * 0.38));
    c.caption->setAlignment(Qt::AlignBottom);
    auto small = [&](const QString& tip) {
      auto* l = new VLClickableLabel(c.frame);
      l->setFixedSize(15, 15);
      l->setStyleSheet(QLatin1String(kLabelStyle));
      l->setToolTip(tip);
      return l;
    };
    c.mark = small(tr("Mark/Unmark this preset"));
    connect(c.mark, &VLClickableLabel::labelClicked, this, &VLQuickLookWidget::markClicked);
    c.star = small(tr("Mark/unmark item as favorite"));
    connect(c.star, &VLClickableLabel::labelClicked, this, &VLQuickLookWidget::handleFavClicked);
    c.magnifier = small(tr("Find similar presets"));
    c.magnifier->setPixmap(QIcon(QStringLiteral(":/images/magnifier.png")).pixmap(13, 13));
    auto* info = new QHBoxLayout();
    info->setAlignment(Qt::AlignBottom);
    info->addWidget(c.mark);
    info->addWidget(c.star);
    info->addSpacing(8);
    info->addWidget(c.magnifier);
    info->addLayout(new QHBoxLayout());
    info->addWidget(c.caption);
    info->addStretch();
    column->addWidget(c.thumb);
    column->addLayout(info);
    // Every cell and every column has the same width, whatever the caption, and the gap
    // between columns is part of the columns (the grid leaves out the gaps of empty ones),
    // so that a few results fill the first columns of a full row and leave the others empty.
    c.frame->ensurePolished();
    const QMargins margins = column->contentsMargins() + c.frame->contentsMargins();
    const int cellWidth = m_thumbSize + margins.left() + margins.right();
    c.frame->setFixedWidth(cellWidth);
    // Done for the first cell only, because the spacing is set to 0 here and a second reading
    // would lose the gap. The spacing can be negative when the style gives no single value, hence
    // the lower bound. With a cell width of 230 and a gap of 6, each column is at least 236 wide.
    if (m_cells.isEmpty()) {
      const int gap = std::max(0, m_grid->horizontalSpacing());
      m_grid->setHorizontalSpacing(0);
      for (int k = 0; k < m_columns; ++k) m_grid->setColumnMinimumWidth(k, cellWidth + gap);
    }
    // Cells run row by row: with 4 columns, index 5 goes to row 1, column 1.
    m_grid->addWidget(c.frame, index / m_columns, index % m_columns, Qt::AlignHCenter);
    m_cells.append(c);
  }
  const Cell& c = m_cells[index];
  const QString caption = QCoreApplication::translate("QObject", item->name.toLocal8Bit().constData());
  c.thumb->setPixmap(defaultPreview());
  c.thumb->setName(caption);
  c.thumb->setID(index);  // the cell's own preset, whatever its caption
  c.caption->setText(caption);
  // The mark and the magnifier carry the PUID, while the picture and the star carry the index into
  // m_items. The click handlers depend on this: markClicked uses the ID directly as a PUID, but
  // handleFavClicked and handleLabelClicked look up an item with it.
  c.mark->setID(item->puid);
  c.mark->setName(caption);
  c.mark->setPixmap(mark(VLPresetsCache::instance()->snapshotExists(item->puid)));
  c.star->setID(index);
  // A rating of 2 or more counts as a favourite, the same limit that handleFavClicked uses to
  // decide which way to switch.
  c.star->setPixmap(star(item->myRating >= 2));
  c.magnifier->setID(item->puid);
  c.magnifier->setName(caption);
  // These three lists hold only the cells in use, whereas m_cells also keeps the hidden ones.
  // doClear empties them and addCell fills them again.
  m_thumbnails.append(c.thumb);
  m_marks.append(c.mark);
  m_stars.append(c.star);
  c.frame->setVisible(true);
  c.thumb->setVisible(true);
}

// Returns the grid and the search state to their starting point but keeps the widgets in m_cells
// for addCell to reuse. It also sets m_recordHistory again, so a caller that needs the old value
// must read it first.
void VLQuickLookWidget::doClear() {
  for (const Cell& c : m_cells) {
    c.frame->setVisible(false);
    c.thumb->setVisible(false);
  }
  m_thumbnails.clear();
  m_marks.clear();
  m_stars.clear();
  m_items.clear();
  m_searchColour = QColor();
  m_missing.clear();
  m_populating = false;
  // One before the first index, since rePopulateImages increments it before use.
  m_nextThumb = -1;
  m_searching = false;
  m_lastScroll = 0;
  m_budget = initialBudget();
  m_busy = false;
  m_recordHistory = true;
  // Scrolls back to the top. m_populating is already false here, so the scroll bar's signal makes
  // handleScroll return at once and doesn't raise the new budget.
  m_scroll->ensureVisible(0, 0, 50, 50);
}

// Replaces the grid's content with the given records and takes them over: they are deleted at the
// end and the caller's vector is left empty. m_populating is set only when there is at least one
// record, so an empty list leaves nothing for a pass to do.
void VLQuickLookWidget::reCreateUI(QVector<VLDBModuleEffect*>& records) {
  doClear();
  for (int i = 0; i < records.size(); ++i) {
    m_items.append(presetItemForEffect(*records[i], i, dynamic_cast<PresetsHost*>(m_window)));
    addCell(m_items.last(), i, true);
    m_populating = true;
  }
  qDeleteAll(records);
  records.clear();
}

// Puts thumbnails into the cells from where the last pass stopped up to the budget, and notes in
// m_missing the items that have none yet. It handles events as it goes, so clicks and scrolling
// still work during a long pass, and clearing m_populating from one of them ends the loop.
void VLQuickLookWidget::rePopulateImages() {
  if (!m_populating || m_searching || m_busy) return;
  // The window may replace the browser while a pass processes events: stop then.
  const QPointer<VLQuickLookWidget> alive(this);
  m_busy = true;
  // Here k is one behind the index being filled, so a budget of 7 fills indexes 0 to 7. If
  // scrolling then raises it by 5 to 12, the next pass goes on with 8 to 12.
  for (int k = m_nextThumb; k < m_items.size() - 1 && k < m_budget && m_populating; ++k) {
    const int index = ++m_nextThumb;
    PresetItem* item = m_items[index];
    if (!item) continue;
    const QPixmap* thumb = item->getThumbPixmap();
    // Copied before events are handled, because the pointer belongs to someone else and the
    // picture behind it may be removed or replaced meanwhile.
    const QPixmap shown = thumb ? *thumb : QPixmap();
    if (k % m_columns == 0) {
      QCoreApplication::processEvents();
      // The widget is gone, so no member may be touched, not even to reset m_busy.
      if (!alive) return;
      if (index >= m_thumbnails.size() || m_items.value(index) != item) break;  // rebuilt meanwhile
    }
    if (!shown.isNull())  // fitted into the cell
      m_thumbnails[index]->setPixmap(shown.scaled(m_thumbSize, m_thumbSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    else
      m_missing.append(index);
  }
  m_busy = false;
}

// Tries once more for the items that had no thumbnail. The list is emptied afterwards whether or
// not a picture turned up, so an item that fails again keeps the default picture.
void VLQuickLookWidget::rePopulateMissingImages() {
  if (!m_populating || m_searching || m_missing.isEmpty()) return;
  m_busy = true;
  for (int index : m_missing) {
    PresetItem* item = m_items.value(index);
    if (!item) continue;
    // Dropped first, so that getThumbPixmap can't be answered from an old entry in the preview
    // cache.
    VLPreviewCache::instance()->remove(item->puid);
    if (const QPixmap* thumb = item->getThumbPixmap())
      m_thumbnails[index]->setPixmap(thumb->scaled(m_thumbSize, m_thumbSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  }
  m_missing.clear();
  m_busy = false;
}

// Raises the budget only after scrolling down by more than one thumbnail, or 400 pixels if that is
// less, since the last raise. With thumbnails of 210 and m_lastScroll at 0, a value of 210 does
// nothing; 211 adds 5 in a grid of 4 columns and becomes the new starting point. Scrolling up
// never raises it.
void VLQuickLookWidget::handleScroll(int value) {
  if (!m_populating || m_busy || value <= m_lastScroll + std::min(m_thumbSize, 400)) return;
  m_budget += m_columns + 1;
  m_lastScroll = value;
  QTimer::singleShot(20, this, &VLQuickLookWidget::rePopulateImages);
}

// Pressing the slider counts as scrolling wherever it stands, up or down and without a minimum
// distance; only an unchanged position is ignored.
void VLQuickLookWidget::handleScrollSlider() {
  if (!m_populating || m_busy) return;
  const int value = m_scroll->verticalScrollBar()->value();
  if (value == m_lastScroll) return;
  m_lastScroll = value;
  m_budget += m_columns + 1;
  QTimer::singleShot(20, this, &VLQuickLookWidget::rePopulateImages);
}

void VLQuickLookWidget::doStop() {
  m_populating = false;
  m_stopButton->setEnabled(false);
}

// False without a database, during a query and during a thumbnail pass. The last matters because a
// pass handles events, so a click can arrive while its loop is still using m_items and
// m_thumbnails.
bool VLQuickLookWidget::safeToStartSearch() const { return m_db && !m_searching && !m_busy; }

// Every kind of search ends here. An empty result leaves the present grid on screen and isn't
// recorded; otherwise reCreateUI takes the records over and deletes them.
void VLQuickLookWidget::showResults(QVector<VLDBModuleEffect*>& records, const VLDBSearchCriteria& entry) {
  if (records.isEmpty()) return;
  const bool record = m_recordHistory;  // rebuilding the grid resets the flag
  reCreateUI(records);
  QTimer::singleShot(10, this, &VLQuickLookWidget::rePopulateImages);
  if (record) {
    m_history.push(entry);
    // Going back needs an earlier search below the one just pushed.
    if (m_history.size() > 1) m_backButton->setEnabled(true);
  }
}

// Runs the searches that are described by a strategy and a text alone, so that those two values
// are enough for gotoLastSearch to repeat them. Clearing m_populating first also ends a running
// thumbnail pass.
void VLQuickLookWidget::doSearch(VLDBCurrentGetStrategy strategy, const QString& text) {
  m_populating = false;
  m_stopButton->setEnabled(false);
  if (!safeToStartSearch()) return;
  // While this is set, rePopulateImages and further searches return at once if events are handled
  // during the query.
  m_searching = true;
  QVector<VLDBModuleEffect*> records = m_db->getCachedEffects(strategy, text);
  m_searching = false;
  VLDBSearchCriteria entry;
  entry.type = strategy;
  entry.text = text;
  showResults(records, entry);
}

void VLQuickLookWidget::searchByCollection(const QString& name) {
  if (name == tr("Select Collection") || name.size() < 2) return;
  doSearch(VLDBGetByCollection, name);
}

// The first edit with at least two characters searches at once, and edits before reAllowTextSearch
// runs start no search. If "re" is typed at 0 ms and "red" at 300 ms, only "re" is looked up by
// this call.
void VLQuickLookWidget::searchByKeywords(QString text) {
  if (!m_textSearchAllowed || text.size() < 2) return;
  m_textSearchAllowed = false;
  // A precise timer: a coarse one may fire up to 5 % late, past the 1250 ms window.
  QTimer::singleShot(1250, Qt::PreciseTimer, this, &VLQuickLookWidget::reAllowTextSearch);
  doSearch(VLDBGetByKeywords, text);
}

// The hue is passed as whole-number text with the fraction cut off: 210.7 becomes "210".
void VLQuickLookWidget::searchByHue(float hue) { doSearch(VLDBGetByHue, QString::number(int(hue))); }

void VLQuickLookWidget::searchByHue(VlSlider* slider) {
  if (slider) doSearch(VLDBGetByHue, QString::number(int(slider->value())));
}

void VLQuickLookWidget::searchRandom() {
  if (!safeToStartSearch()) {
    // Tries again every 50 ms until the query or pass is over. Without a database it would never
    // become possible, so no timer is started then.
    if (m_db) QTimer::singleShot(50, this, &VLQuickLookWidget::searchRandom);
    return;
  }
  doSearch(VLDBGetRandom, QLatin1String(""));
}

void VLQuickLookWidget::showFavorites() {
  m_populating = false;
  m_stopButton->setEnabled(false);
  if (!safeToStartSearch()) return;
  QString error;
  QVector<VLDBModuleEffect*> records = m_db->getMyFavorites(error);
  VLDBSearchCriteria entry;
  entry.type = VLDBGetFavorites;
  showResults(records, entry);
}

void VLQuickLookWidget::searchByPUIDs(const QVector<int>& puids) {
  m_populating = false;
  m_stopButton->setEnabled(false);
  if (puids.isEmpty() || !safeToStartSearch()) return;
  QString error;
  m_searching = true;
  QVector<VLDBModuleEffect*> records = m_db->getEffectsForPUIDs(error, puids);
  m_searching = false;
  VLDBSearchCriteria entry;
  entry.type = VLDBGetByPUIDs;
  // The list itself is kept, so going back shows these same presets even if marks or applied
  // presets have changed since. Favourites, in contrast, are read from the database again.
  entry.PUIDs = puids;
  showResults(records, entry);
}

void VLQuickLookWidget::handleMarkedItems() {
  if (!VLPresetsCache::instance()->anySnapshots()) return;
  searchByPUIDs(VLPresetsCache::instance()->getSnapshotPUIDs());
}

void VLQuickLookWidget::showHistoryItems() {
  if (!VLPresetsCache::instance()->anyApplied()) return;
  searchByPUIDs(VLPresetsCache::instance()->getAppliedPUIDs());
}

void VLQuickLookWidget::searchByDominantColor(QColor colour) {
  m_populating = false;
  m_stopButton->setEnabled(false);
  if (!safeToStartSearch()) {
    // The retry slot takes no argument, so the colour waits in a member. Clearing m_populating
    // above makes a running pass leave its loop, which lets the retry get through.
    m_searchColour = colour;
    if (m_db) QTimer::singleShot(50, this, &VLQuickLookWidget::delayedSearchByDominantColor);
    return;
  }
  QString error;
  QVector<VLDBModuleEffect*> records = m_db->getEffectsByDominantColor(error, colour);
  VLDBSearchCriteria entry;
  entry.type = VLDBGetByDominantColor;
  entry.color = colour;
  showResults(records, entry);
}

// Index 0 goes back to the previous search and does nothing when the history has fewer than two
// entries.
void VLQuickLookWidget::handleViewFilter(int index) {
  switch (index) {
    case 0:
      gotoLastSearch();
      break;
    case 1:
      showFavorites();
      break;
    case 2:
      handleMarkedItems();
      break;
    case 3:
      showHistoryItems();
      break;
    default:
      break;
  }
}

void VLQuickLookWidget::gotoLastSearch() {
  if (m_history.size() < 2) return;
  m_recordHistory = false;
  m_history.pop();
  const VLDBSearchCriteria entry = m_history.pop();
  switch (entry.type) {
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 8:
      doSearch(VLDBCurrentGetStrategy(entry.type), entry.text);
      break;
    case VLDBGetFavorites:
      showFavorites();
      break;
    case VLDBGetByDominantColor:
      searchByDominantColor(entry.color);
      break;
    case VLDBGetByPUIDs:
      searchByPUIDs(entry.PUIDs);
      break;
    default:
      break;
  }
  // Needed when the repeated search finds nothing: showResults then returns before doClear, which
  // would otherwise set the flag again.
  m_recordHistory = true;
  if (m_history.size() <= 1) m_backButton->setEnabled(false);
}

// Chooses the clicked preset and hides the view. In the similar-search mode a click only ends that
// mode and the view stays open.
void VLQuickLookWidget::handleLabelClicked(VLClickableLabel* label) {
  m_populating = false;
  m_stopButton->setEnabled(false);
  if (m_similarSelect) {
    leaveSimilarSelect();
    return;
  }
  PresetItem* item = label ? m_items.value(label->id()) : nullptr;
  if (!item) return;
  // Recorded before the signal goes out, so a directly connected slot already finds the preset
  // among the applied ones.
  VLPresetsCache::instance()->insertApplied(item->puid, item->params);
  emit presetClicked(item->puid, item->workflow, item->collection);
  if (m_originalView) m_originalView->hide();
  m_populating = false;
  emit quicklookClosed();
  hide();
}

void VLQuickLookWidget::handleColorPaletteClicked(VLClickableLabel* label) {
  if (label) searchByDominantColor(label->bgColor());
}

// Switches a favourite on or off by writing a rating of 5 or 1: an item rated 1 becomes 5, and one
// rated 2 to 5 becomes 1. Without a database the change is kept only in the item.
void VLQuickLookWidget::handleFavClicked(VLClickableLabel* label) {
  PresetItem* item = label ? m_items.value(label->id()) : nullptr;
  if (!item) return;
  const int rating = item->myRating < 2 ? 5 : 1;
  item->myRating = item->sharedRating = rating;
  label->setPixmap(star(rating == 5));
  if (m_db) m_db->updatePresetRating(item->puid, rating);
}

// Switches the snapshot of a preset on or off. Switching on stores the preset's parameters along
// with its PUID, which is why the record is fetched first.
void VLQuickLookWidget::markClicked(VLClickableLabel* label) {
  if (!label) return;
  VLPresetsCache* cache = VLPresetsCache::instance();
  const int puid = label->id();
  if (cache->snapshotExists(puid)) {
    cache->removeSnapshot(puid);
    label->setPixmap(mark(false));
  } else {
    // Looked up on the GUI thread: the database's connections belong to their thread.
    piParam params{};
    if (m_db) {
      m_searching = true;
      QString error;
      const QVector<VLDBModuleEffect*> records = m_db->getEffectsForPUIDs(error, {puid});
      m_searching = false;
      if (!records.isEmpty())
        std::memcpy(&params, records[0]->params.constData(),
                    std::min<size_t>(sizeof params, size_t(records[0]->params.size())));
      // The query's records belong to the caller, and here no reCreateUI deletes them.
      qDeleteAll(records);
    }
    cache->insertSnapshot(puid, params);
    label->setPixmap(mark(true));
  }
  m_markedButton->setEnabled(cache->anySnapshots());
}

// Shows the original picture over the grid, or hides it if it is showing. The label is made on
// first use, and its ID of -1 matches no item. The picture is set again on each call, so a changed
// m_beforeImage is picked up; a null one leaves the label as it was.
void VLQuickLookWidget::showOriginalImage() {
  if (!m_originalView) {
    m_originalView = new VLClickableLabel(this);
    m_originalView->setID(-1);
    m_originalView->setName(QStringLiteral("ORIGINAL"));
    m_originalView->setFixedSize(m_thumbSize, m_thumbSize);
    connect(m_originalView, &VLClickableLabel::labelClicked, this, &VLQuickLookWidget::handleOrigClicked);
  }
  if (!m_beforeImage.isNull())
    m_originalView->setPixmap(
        QPixmap::fromImage(m_beforeImage.scaled(600, 600, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  if (m_originalView->isVisible())
    m_originalView->hide();
  else
    setupOrigAnimation();
}

void VLQuickLookWidget::setupOrigAnimation() {
  m_originalView->show();
  m_originalView->raise();
  if (!m_origAnimation) m_origAnimation = new QPropertyAnimation(m_originalView, "geometry");
  // The animation object is reused, so a run still in progress is stopped before its values are
  // set again.
  m_origAnimation->stop();
  m_origAnimation->setDuration(100);
  m_origAnimation->setStartValue(QRect(QPoint(32, 0), m_originalView->size()));
  // The label has a fixed size, which holds against the extra 5 pixels of height, so what is seen
  // is a slide from y = 0 to y = 5.
  m_origAnimation->setEndValue(QRect(32, 5, m_originalView->width(), m_originalView->height() + 5));
  m_origAnimation->setEasingCurve(QEasingCurve::OutQuart);
  m_origAnimation->setDirection(QAbstractAnimation::Forward);
  m_origAnimation->start();
}

void VLQuickLookWidget::handleOrigClicked(VLClickableLabel*) {
  if (m_originalView) m_originalView->hide();
}

// Space is left alone while the keyword field has the focus. Keys not handled here go to the base
// class, which lets the parent widget see them.
void VLQuickLookWidget::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space) {
    if (!m_keywordField->hasFocus()) showOriginalImage();
  } else if (event->key() == Qt::Key_1) {
    showOriginalImage();
  } else {
    QWidget::keyPressEvent(event);
  }
}

void VLQuickLookWidget::pickItemForSimilarSearch() {
  if (m_similarSelect) {
    leaveSimilarSelect();
    return;
  }
  m_similarSelect = true;
  m_similarButton->setChecked(true);
  // A hot spot of -1, -1 means the centre of the cursor's picture.
  setCursor(QCursor(QPixmap(QStringLiteral(":/images/similar.png")).scaled(15, 15), -1, -1));
}

// The button is unchecked by code because the mode can also end with a click on a preset, which
// doesn't touch the button.
void VLQuickLookWidget::leaveSimilarSelect() {
  m_similarSelect = false;
  m_similarButton->setChecked(false);
  setCursor(Qt::ArrowCursor);
}

void VLQuickLookWidget::pickColorToSearch() {
  QMessageBox::information(nullptr, QString(), tr("Color Pick Feature Not Implemented"), QMessageBox::Ok);
  m_colorPickButton->setChecked(false);
}

// Hides the view without destroying it, so the grid, the history and the database stay as they
// are. Clearing m_populating keeps a pending timer from filling thumbnails nobody sees.
void VLQuickLookWidget::closeQuicklook() {
  if (m_originalView) m_originalView->hide();
  m_populating = false;
  emit quicklookClosed();
  hide();
}

// The widget's fixed size, the thumbnail size and the column widths are worked out once for the
// window's first size, so the view closes instead of adapting to a new one.
void VLQuickLookWidget::handleWindowSizeChanged(QSize) { closeQuicklook(); }
