// The preview buttons of the header bar: ORIGINAL (id 0) and PROCESSED (id 1), of which
// only the one that switches away from the view on screen shows. ORIGINAL also shows the
// original while it is held down.
#pragma once

#include <QWidget>

class QButtonGroup;
class QToolButton;

class PreviewButtons : public QWidget {
  Q_OBJECT
public:
  // buttonFilter watches the two buttons' events; tabStyle is their style sheet.
  PreviewButtons(QWidget* parent, QObject* buttonFilter, const QString& tabStyle);

  // The view now on screen (0 original, 1 processed): the other view's button shows, and
  // neither stays down or checked.
  void setView(int id);

  QToolButton* originalButton() const { return m_originalButton; }
  QToolButton* processedButton() const { return m_processedButton; }
  QButtonGroup* buttonGroup() const { return m_previewButtons; }

signals:
  // A button with its id was clicked, or pressed.
  void viewClicked(int id);
  void viewPressed(int id);
  // ORIGINAL went down; it came up again without a click following.
  void originalPressed();
  void originalReleased();

private:
  QToolButton* m_originalButton;
  QToolButton* m_processedButton;
  QButtonGroup* m_previewButtons;
};
