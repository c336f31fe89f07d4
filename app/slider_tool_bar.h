// The bar under the slider groups: undo and redo of the parameter history on the left,
// random parameters and RESET on the right.
#pragma once

#include <QFrame>

class QToolButton;

class SliderToolBar : public QFrame {
  Q_OBJECT
public:
  // toolStyle styles the icon buttons, tabStyle RESET.
  SliderToolBar(QWidget* parent, const QString& toolStyle, const QString& tabStyle);

  QToolButton* undoButton() const { return m_undoButton; }
  QToolButton* redoButton() const { return m_redoButton; }
  QToolButton* resetButton() const { return m_resetButton; }
  QToolButton* randomButton() const { return m_randomButton; }
  // The history's status: bit 0 enables undo, bit 1 redo.
  void setHistoryStatus(int status);

signals:
  void undoClicked();
  void redoClicked();
  void resetClicked();
  void randomClicked();

private:
  QToolButton* m_resetButton;
  QToolButton* m_randomButton;
  QToolButton* m_undoButton;
  QToolButton* m_redoButton;
};
