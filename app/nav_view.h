// The navigator at the top right: a NAVIGATE tab with a thumbnail of the original image
// and the visible part outlined (dragging there pans the canvas), and a LOUPE tab that
// shows a full-resolution crop.
#pragma once

#include <QFrame>
#include <QPoint>
#include <QRect>
#include <QSize>

class QImage;
class QLabel;
class QPixmap;
class QTabWidget;

class NavView : public QFrame {
  Q_OBJECT
public:
  NavView(QImage* image, QWidget* parent);
  ~NavView() override;

  // Back to the NAVIGATE tab.
  void reset();
  bool isLoupeVisible() const;
  void setLoupeImage(QPixmap* pixmap);
  void draw();

  double scale() const { return m_scale; }
  QSize thumbnailSize() const;
  QRect viewRect() const { return m_viewRect; }
  QTabWidget* tabs() const { return m_tabs; }
  QLabel* navLabel() const { return m_navLabel; }
  QLabel* loupeLabel() const { return m_loupeLabel; }

  // A cross-hair cursor picture (white outline, black line) of the given size.
  static void createCursorPixmap(QPixmap* pixmap, int size, int length, int diameter);

signals:
  void moveOrig(QPoint& offset);
  void panningCompleted();
  void tabSelectionChanged(int index);

public slots:
  // Image coordinates; the decimation is not used.
  void displayImageRect(QRect& rect, int dec);
  void setRoi(QRect& rect);
  void handleCurrentChanged(int index);

protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

private:
  void setupUi();
  QRect toNavigator(const QRect& r) const;

  double m_scale = 1.0;
  QSize m_imageSize;
  QRect m_viewRect;
  QRect m_roiRect;
  QPoint m_lastPos;
  bool m_dragging = false;
  QLabel* m_navLabel = nullptr;
  QLabel* m_loupeLabel = nullptr;
  QTabWidget* m_tabs = nullptr;
  QPixmap* m_thumbnail = nullptr;
  int m_boxWidth = 240;
  int m_boxHeight = 180;
};
