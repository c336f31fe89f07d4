// The presets panel of the editor's left column. For now an empty panel in its place:
// the collections, tiles and preset operations come with the presets subsystem.
#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>

class QImage;
class MyMainWindow;
class VlImageData;

class VlPresets : public QWidget {
  Q_OBJECT
public:
  VlPresets(QImage* image, QWidget* parent);

  // Back-pointers to the editor window and its image data model (not owned).
  void setMainWindow(MyMainWindow* window, VlImageData* imageData);

signals:
  void presetEntered(QString name, int puid, QPixmap pixmap);
  void presetApplied();
  void quickLookClicked(QString collection);

private:
  MyMainWindow* m_mainWindow = nullptr;
  VlImageData* m_imageData = nullptr;
};
