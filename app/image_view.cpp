/*
 * Holds the canvas in a layout without margins, so it fills the area, and turns a changed image
 * rectangle into a repaint of the matching canvas part.
 */
#include "image_view.h"

#include <QVBoxLayout>

#include "vl_image.h"

ImageView::ImageView(QImage* image, QWidget* parent) : QWidget(parent) {
  if (objectName().isEmpty()) setObjectName(QStringLiteral("ImageView"));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  setMinimumSize(460, 490);
  m_layout = new QVBoxLayout(this);
  m_layout->setObjectName(QStringLiteral("verticalLayout"));
  m_layout->setSpacing(1);
  m_layout->setContentsMargins(0, 0, 0, 0);
  m_canvas = new VlImage(image, this);
  m_canvas->setObjectName(QStringLiteral("previewImage_p"));
  m_canvas->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  m_canvas->setMinimumSize(460, 469);
  m_layout->addWidget(m_canvas);
}

void ImageView::updateImageView(QRect& rect) {
  // Mapping both corners applies the canvas's own image-to-device transform; update() only
  // schedules the repaint.
  m_canvas->update(QRect(m_canvas->transformFromImageToDeviceCoordinates(rect.topLeft()),
                         m_canvas->transformFromImageToDeviceCoordinates(rect.bottomRight())));
}
