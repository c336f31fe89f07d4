// The full-window quick-look browser of presets. For now an empty widget that the editor
// keeps hidden: browsing comes with the presets subsystem.
#pragma once

#include <QWidget>

class VLQuickLookWidget : public QWidget {
  Q_OBJECT
public:
  explicit VLQuickLookWidget(QWidget* parent);

  // Releases what the browser holds before it is deleted.
  void clear() {}

signals:
  void presetClicked(int puid, QString workflow, QString collection);
  void quicklookClosed();
};
