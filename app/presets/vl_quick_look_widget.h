// The full-window quick-look browser over the editor: large rendered thumbnails of the
// presets of the panel's current view, searches of the local effects database (collection,
// key words, favourites, marked and applied presets, a random pick) with a back button
// through the searches made, a mark and a favourite star on each cell, a glance at the
// original image (Space or 1), and a click on a thumbnail that applies that preset and
// closes the browser. Thumbnails are rendered lazily in passes (the first rows, then more
// as the grid scrolls) and cached by PUID.
#pragma once

#include <QColor>
#include <QFrame>
#include <QImage>
#include <QSize>
#include <QStack>
#include <QString>
#include <QVector>

#include "effectsdb/vldb_records.h"
#include "preset_item.h"

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPropertyAnimation;
class QScrollArea;
class QToolButton;
class VLClickableLabel;
class VLDBModule;
class VlSlider;

class VLQuickLookWidget : public QFrame {
  Q_OBJECT
public:
  // The browser made hidden at the window's construction: no presets, no size.
  explicit VLQuickLookWidget(QWidget* parent);
  // windowSize: the browser's size; items: the presets of the panel's current view (not
  // owned); collection: the panel's chosen collection; workflow: the items' workflow;
  // thumbSize: not used; dataPath: the folder of the effects database.
  VLQuickLookWidget(QSize windowSize, QVector<PresetItem*> items, QString collection, QString workflow,
                    QSize thumbSize, QString dataPath, QWidget* parent);
  ~VLQuickLookWidget() override;

  void setBeforeImage(const QImage& image) { m_beforeImage = image; }
  void handleWindowSizeChanged(QSize size);
  // Releases what the browser holds before it is deleted (nothing to do).
  void clear() {}
  void doClear();
  // Rebuilds the grid from query results; takes and deletes the records.
  void reCreateUI(QVector<VLDBModuleEffect*>& records);
  void doSearch(VLDBCurrentGetStrategy strategy, const QString& text);
  void searchByDominantColor(QColor colour);
  void searchByPUIDs(const QVector<int>& puids);
  bool safeToStartSearch() const;

  // What the browser shows, for the window and tests.
  int columns() const { return m_columns; }
  int thumbSize() const { return m_thumbSize; }
  int renderingBudget() const { return m_budget; }
  int nextThumbnail() const { return m_nextThumb; }
  bool isBusy() const { return m_busy; }
  bool isPopulating() const { return m_populating; }
  bool similarSelectMode() const { return m_similarSelect; }
  const QVector<PresetItem*>& items() const { return m_items; }
  const QVector<VLClickableLabel*>& thumbnails() const { return m_thumbnails; }
  QVector<VLClickableLabel*> markLabels() const { return m_marks; }
  QVector<VLClickableLabel*> starLabels() const { return m_stars; }
  const QStack<VLDBSearchCriteria>& history() const { return m_history; }
  QToolButton* backButton() const { return m_backButton; }
  QToolButton* markedButton() const { return m_markedButton; }
  QToolButton* closeButton() const { return m_closeButton; }
  QToolButton* randomButton() const { return m_randomButton; }
  QToolButton* similarButton() const { return m_similarButton; }
  QToolButton* colorPickButton() const { return m_colorPickButton; }
  QToolButton* stopButton() const { return m_stopButton; }
  QFrame* header() const { return m_header; }
  QComboBox* collectionBox() const { return m_collectionBox; }
  QComboBox* viewBox() const { return m_viewBox; }
  QLineEdit* keywordField() const { return m_keywordField; }
  VLClickableLabel* originalView() const { return m_originalView; }

signals:
  void presetClicked(int puid, QString aWorkflow, QString aCollection);
  void quicklookClosed();
  void quicklookSearched(QVector<PresetItem*> items, QString text);

public slots:
  void closeQuicklook();
  void handleLabelClicked(VLClickableLabel* label);
  void handleColorPaletteClicked(VLClickableLabel* label);
  void markClicked(VLClickableLabel* label);
  void rePopulateImages();
  void rePopulateMissingImages();
  void pickItemForSimilarSearch();
  void pickColorToSearch();
  void handleOrigClicked(VLClickableLabel* label);
  void searchByKeywords(QString text);
  void searchByCollection(const QString& name);
  void searchByHue(float hue);
  void searchByHue(VlSlider* slider);
  void searchRandom();
  void handleMarkedItems();
  void showOriginalImage();
  void showHistoryItems();
  void showFavorites();
  void gotoLastSearch();
  void handleFavClicked(VLClickableLabel* label);
  void handleScroll(int value);
  void handleScrollSlider();
  void doStop();
  void reAllowTextSearch() { m_textSearchAllowed = true; }
  void delayedSearchByWeightedColor() {}
  void delayedSearchByDominantColor() { searchByDominantColor(m_searchColour); }
  void handleViewFilter(int index);

protected:
  void mousePressEvent(QMouseEvent*) override {}
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent*) override {}

private:
  void setupHeader(const QString& collection, const QString& workflow);
  void newGrid();
  void addCell(PresetItem* item, int index, bool centred);
  // Ends a search with its records: the grid, a pass, and the history entry.
  void showResults(QVector<VLDBModuleEffect*>& records, const VLDBSearchCriteria& entry);
  void setupOrigAnimation();
  void leaveSimilarSelect();
  static QPixmap star(bool favourite);
  static QPixmap mark(bool marked);
  static QPixmap defaultPreview();
  int initialBudget() const { return m_windowSize.height() >= 800 ? 11 : 7; }

  // One grid cell; cells are kept and reused by later searches.
  struct Cell {
    QFrame* frame;
    VLClickableLabel* thumb;
    VLClickableLabel* mark;
    VLClickableLabel* star;
    VLClickableLabel* magnifier;
    QLabel* caption;
  };
  QVector<Cell> m_cells;
  int m_columns = 4;
  int m_thumbSize = 0;
  QSize m_windowSize;
  bool m_busy = false;
  bool m_similarSelect = false;
  bool m_textSearchAllowed = true;
  QFrame* m_header = nullptr;
  QVector<VLClickableLabel*> m_thumbnails;
  QVector<VLClickableLabel*> m_marks;
  QVector<VLClickableLabel*> m_stars;
  QScrollArea* m_scroll = nullptr;
  QFrame* m_gridFrame = nullptr;
  QGridLayout* m_grid = nullptr;
  QImage m_beforeImage;
  QPropertyAnimation* m_origAnimation = nullptr;
  VLClickableLabel* m_originalView = nullptr;
  int m_lastScroll = 0;
  int m_budget = 7;
  int m_nextThumb = -1;
  bool m_populating = false;
  bool m_searching = false;
  QToolButton* m_originalButton = nullptr;
  QToolButton* m_backButton = nullptr;
  QComboBox* m_collectionBox = nullptr;
  QToolButton* m_markedButton = nullptr;
  QToolButton* m_favoritesButton = nullptr;
  QToolButton* m_historyButton = nullptr;
  QComboBox* m_workflowBox = nullptr;
  QComboBox* m_viewBox = nullptr;
  QLineEdit* m_keywordField = nullptr;
  QToolButton* m_randomButton = nullptr;
  QToolButton* m_similarButton = nullptr;
  QToolButton* m_colorPickButton = nullptr;
  QToolButton* m_stopButton = nullptr;
  QToolButton* m_closeButton = nullptr;
  QWidget* m_window = nullptr;
  QVector<PresetItem*> m_items;
  QVector<int> m_missing;
  QStack<VLDBSearchCriteria> m_history;
  bool m_recordHistory = true;
  QColor m_searchColour;
  VLDBModule* m_db = nullptr;
};
