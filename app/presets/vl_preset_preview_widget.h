// The floating frame in which the editor shows a large rendered preview of the preset
// under the pointer, with its name as a caption. With "AUTO_HIDE_PREVIEW" on (read when
// the frame is made) it hides itself 3 s (times a factor) after the last caption; any
// press hides it at once. PresetThumb: a small frame showing an image in a 240 x 180 box.
#pragma once

#include <QFrame>
#include <QPixmap>
#include <QString>

#include <memory>

class QImage;
class QLabel;
class QTimer;

class VLPresetPreviewWidget : public QFrame {
  Q_OBJECT
public:
  VLPresetPreviewWidget();
  // size: the frame's width and, until a picture comes, its height (the picture fits in a
  // square of 0.9 of it); captionBelow: the caption under the picture, else above it;
  // framed: a visible border.
  VLPresetPreviewWidget(int size, QWidget* parent, bool captionBelow, bool framed);

  // Shows the picture fitted into the picture's square (keeping its aspect); the picture's
  // label and the frame's height take the fitted picture's size, so that no empty band
  // lies above or below it. A null picture (none yet) leaves the sizes as they are.
  void setPixmap(const QPixmap& pixmap);
  void setInfo(const QString& text);
  QString name() const { return m_name; }
  void setDelayHidingFactor(int factor) { m_delayHidingFactor = factor; }
  QLabel* pictureLabel() const { return m_pictureLabel; }
  QLabel* captionLabel() const { return m_captionLabel; }
  QTimer* hideTimer() const { return m_hideTimer; }

protected:
  void mousePressEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent*) override {}
  void leaveEvent(QEvent*) override {}

private:
  QLabel* m_pictureLabel = nullptr;
  QLabel* m_captionLabel = nullptr;
  int m_pictureSide = 0;
  QString m_name;
  int m_delayHidingFactor = 1;
  QTimer* m_hideTimer = nullptr;
};

class PresetThumb : public QFrame {
  Q_OBJECT
public:
  // The frame has no parent whatever parent is given.
  PresetThumb(QImage* image, QWidget* parent);

  void setThumb(QPixmap* pixmap);
  QLabel* label() const { return m_label; }
  QPixmap* thumbnail() const { return m_thumb.get(); }

private:
  double m_scale = 1.0;
  int m_imageWidth = -1;
  int m_imageHeight = -1;
  QLabel* m_label = nullptr;
  std::unique_ptr<QPixmap> m_thumb;
};
