// The bar above the preview: the left-panel button, the preview buttons, the zoom controls,
// the background button and the right-panel button.
#pragma once

#include <QFrame>

class QToolButton;

class HeaderBar : public QFrame {
  Q_OBJECT
public:
  // thinStyle styles the panel buttons, toolStyle the background button.
  HeaderBar(QWidget* parent, const QString& thinStyle, const QString& toolStyle);

  // Lays the bar out, the groups toolSpacing apart: the left-panel button, the preview
  // buttons, a stretch, the zoom controls, the background button, the right-panel button.
  void layOut(QWidget* previewButtons, QWidget* zoomBar, int toolSpacing);
  // Each panel button's arrow points the way its panel would move: towards the edge while
  // the panel shows, away from it while it is hidden.
  void setLeftPanelHidden(bool hidden);
  void setRightPanelHidden(bool hidden);

  QToolButton* leftPanelButton() const { return m_leftPanelButton; }
  QToolButton* rightPanelButton() const { return m_rightPanelButton; }
  QToolButton* backgroundButton() const { return m_bgColorButton; }

signals:
  void leftPanelClicked();
  void rightPanelClicked();
  void backgroundClicked();

private:
  QToolButton* m_leftPanelButton;
  QToolButton* m_rightPanelButton;
  QToolButton* m_bgColorButton;
};
