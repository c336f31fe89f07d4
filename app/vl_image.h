// The preview canvas: draws the view image of the image data model at a zoom between the
// fit zoom and 400 %, pans it, and reports the visible image rectangle and its decimation
// (viewRectChanged) after every change of zoom or origin.
// Coordinates: device = image x zoom + origin. Integer transforms round to nearest with
// halves going up; the floating-point ones do not round.
#pragma once

#include <QFrame>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

class VlImage : public QFrame {
  Q_OBJECT
public:
  // Mouse modes; this application uses 3, 4 and 5.
  enum MMODE { LINE = 1, FLOOD = 2, SELECT = 3, PAN = 4, POSITION = 5 };

  VlImage(QImage* image, QWidget* parent);

  // Fills shown (32-bit) with the source rectangle of an opaque 32-bit picture reduced to
  // shown's size as the canvas shows it below 100 %: as an image viewer reduces the file OK
  // writes (Qt's smooth scaling).
  static void reduce(const QImage& image, const QRect& source, QImage& shown);

  // Clamped to [fit zoom, 4]; a change within 0.001 does nothing. Keeps the pixel at the
  // centre of the visible rectangle where it is on screen (unless the origin is clamped).
  void setZoom(double zoom);
  double zoom() const { return m_zoom; }
  double getFitZoom() const;
  QSize getViewImageSize() const;
  // The visible part of the image, in image coordinates: every image pixel under a visible
  // canvas pixel, those it covers in part included.
  QRect getViewImageRect() const;
  // Decimation of the preview: int(1 / zoom), at least 1.
  int getViewImageDec() const;
  // Centres an image smaller than the canvas and keeps a larger one from leaving a gap;
  // then emits viewRectChanged.
  void confineOrig();
  QPoint origin() const { return m_orig; }

  QPoint transformFromImageToDeviceCoordinates(const QPoint& p) const;
  QPointF transformFromImageToDeviceCoordinates(const QPointF& p) const;
  QRect transformFromImageToDeviceCoordinates(const QRect& r) const;
  QPoint transformFromDeviceToImageCoordinates(const QPoint& p) const;
  QPointF transformFromDeviceToImageCoordinates(const QPointF& p) const;
  QRect transformFromDeviceToImageCoordinates(const QRect& r) const;

  void setMode(MMODE mode) { m_mode = mode; }
  MMODE mode() const { return m_mode; }
  void setMyCursor(MMODE mode, int lineWidth);
  void setLineWidth(int width);
  QString bgColor() const { return m_bgColor; }
  void setBGColor(QString name);
  // Selection from a device rectangle; below 4 x 4 image pixels it becomes null.
  void setSelection(QRect r);
  QRect selection() const { return m_selection; }

signals:
  void drawAlphaFlood(QPoint& pos, int value);
  void drawAlphaLine(QPoint& from, QPoint& to, int width, int value);
  void viewRectChanged(QRect& rect, int dec);
  void setRoi(QRect& rect);
  void viewChanged();
  void mousePressedOnImage(bool pressed);
  void smallMouseMovement();
  void positionSelected(QPoint& pos);
  // A resize changed the zoom (it stays at the fit zoom when it was there).
  void zoomFollowedSize();

public slots:
  void updateView(QRect& rect);
  void updateOrigPositionWithOffset(QPoint& offset);
  void setAutoComp(bool on);
  void changeBGColor();

protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  QPoint imagePosition(const QPoint& device) const { return transformFromDeviceToImageCoordinates(device); }
  void emitViewRect();
  const QImage& reducedView(QRect& device);

  MMODE m_mode = LINE;
  int m_lineWidth = 0;
  int m_tmValue = 0;
  int m_autoComp = 0;
  bool m_moved = false;
  QPoint m_lastPos;
  QPoint m_lastImagePos;
  QPoint m_pressPos;
  double m_zoom = 1.0;
  QPoint m_orig;
  QImage* m_image;
  QRect m_selection;
  QString m_bgColor = QStringLiteral("Default");
  // The reduced picture of the visible part below 100 %, its place on the canvas and the
  // image pixels it was made from.
  QImage m_reduced;
  // The view image changed since (the reduction is made again at the next paint).
  bool m_reducedStale = true;
  QRect m_reducedDevice;
  QRect m_reducedSource;
};
