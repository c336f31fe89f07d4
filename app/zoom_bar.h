// The zoom controls of the preview's header bar: the magnifier that toggles between the fit
// zoom and the level chosen last, and the button that shows the zoom and opens the menu of
// levels.
#pragma once

#include <QWidget>

class QAction;
class QMenu;
class QToolButton;

class ZoomBar : public QWidget {
  Q_OBJECT
public:
  // The menu's levels, in its order.
  enum Level { k400, k300, k200, k100, kFit, k50, kLevels };

  ZoomBar(QWidget* parent, const QString& toolStyle);

  // What the zoom button shows.
  void setText(const QString& text);
  QToolButton* toggleButton() const { return m_toggleZoomButton; }
  QToolButton* optionsButton() const { return m_zoomOptionsButton; }
  QMenu* menu() const { return m_zoomMenu; }

signals:
  // The magnifier was pressed.
  void togglePressed();
  // A level (a Level) was picked from the menu.
  void levelChosen(int level);

private:
  QMenu* m_zoomMenu;
  QAction* m_zoomActions[kLevels];
  QToolButton* m_toggleZoomButton;
  QToolButton* m_zoomOptionsButton;
};
