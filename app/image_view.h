// The preview area: a plain container that holds the canvas.
#pragma once

#include <QWidget>

class QImage;
class QVBoxLayout;
class VlImage;

class ImageView : public QWidget {
  Q_OBJECT
public:
  ImageView(QImage* image, QWidget* parent);
  VlImage* canvas() const { return m_canvas; }
  void setupConnections() {}

signals:
  void requestUpdate(QRect& rect);
  void modeChange(QRect& rect, int mode);

public slots:
  // Repaints the canvas area of an image rectangle.
  void updateImageView(QRect& rect);

private:
  VlImage* m_canvas;
  QVBoxLayout* m_layout;
};
