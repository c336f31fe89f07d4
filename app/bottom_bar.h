// The editor's bottom bar: MENU on the left, the progress of an engine call in the middle
// (hidden while none runs), CANCEL and OK on the right.
#pragma once

#include <QFrame>

class QLabel;
class QProgressBar;
class QToolButton;

class BottomBar : public QFrame {
  Q_OBJECT
public:
  // buttonFilter watches the three buttons' events; okStyle is their style sheet.
  BottomBar(QWidget* parent, QObject* buttonFilter, const QString& okStyle);

  QToolButton* okButton() const { return m_okButton; }
  QToolButton* cancelButton() const { return m_cancelButton; }
  QToolButton* menuButton() const { return m_menuButton; }
  QProgressBar* progressBar() const { return m_progressBar; }
  QLabel* progressLabel() const { return m_progressLabel; }

signals:
  void okClicked();
  void cancelClicked();

private:
  QToolButton* m_okButton;
  QToolButton* m_cancelButton;
  QToolButton* m_menuButton;
  QProgressBar* m_progressBar;
  QLabel* m_progressLabel;
};
