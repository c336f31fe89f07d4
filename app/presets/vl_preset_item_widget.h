// One tile of the presets panel: a favourite star, the preset's name as a flat button, a
// dot that shows whether a preview of the preset is cached, and a divider line. Its look
// follows three states (normal, hovered, selected). The tile shows a PresetItem it does
// not own.
#pragma once

#include <QColor>
#include <QIcon>
#include <QString>
#include <QWidget>

#include "preset_item.h"

class QHBoxLayout;
class QLabel;
class QToolButton;
class QVBoxLayout;
class VLClickableLabel;

class VLPresetItemWidget : public QWidget {
  Q_OBJECT
public:
  // size: the panel's 200 gives a 250-pixel tile; id: the tile's place in its view.
  VLPresetItemWidget(int size, const QString& name, int id, PresetItem* item, QWidget* parent,
                     bool previewAvailable);

  // The star pictures: a plain one, and the favourite one.
  static QIcon plainStar();
  static QIcon favoriteStar();

  QString name() const { return m_name; }
  int id() const { return m_id; }
  PresetItem* presetItem() const { return m_item; }
  bool isSelected() const { return m_selected; }
  bool isHovered() const { return m_hovered; }
  QIcon icon() const { return m_starIcon; }
  QToolButton* nameButton() const { return m_nameButton; }
  QToolButton* starButton() const { return m_starButton; }
  QLabel* availabilityDot() const { return m_dot; }

  // Shows another preset (the tile never deletes one).
  void setPresetItem(PresetItem* item) { m_item = item; }
  void setIcon(const QIcon& icon);
  void setSelected() { handlePreset(); }
  // Selects the tile and reports the click even when it is selected already.
  void setSelectedViaKeyPress();
  void setUnSelected();
  void setUnHovered();

  static const char* const kNormalStyle;
  static const char* const kHoveredStyle;
  static const char* const kSelectedStyle;

signals:
  void presetClicked(PresetItem* item);
  void presetHoverEntered(PresetItem* item);
  void presetHoverExit(PresetItem* item);
  void icon1Clicked(PresetItem* item);
  void findSimilar2Clicked(QColor first, QColor second);
  void findSimilarClicked(QColor colour);

public slots:
  void showPreviewAvailable();
  void handlePreset();
  void handleFav();
  void handleLabelClicked(VLClickableLabel* label);

protected:
  void mousePressEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

private:
  QHBoxLayout* m_topRow = nullptr;
  QVBoxLayout* m_column = nullptr;
  QToolButton* m_starButton = nullptr;
  QToolButton* m_nameButton = nullptr;
  QLabel* m_dot = nullptr;
  QString m_name;
  int m_id;
  int m_width;
  bool m_selected = false;
  bool m_hovered = false;
  PresetItem* m_item;
  QIcon m_starIcon;
};
