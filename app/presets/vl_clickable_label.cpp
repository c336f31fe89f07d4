/*
 * Reports left presses with the label itself as the argument, and swaps the cursor on entering and
 * leaving when a picture path is set.
 */
#include "vl_clickable_label.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPixmap>

VLClickableLabel::VLClickableLabel(QWidget* parent) : QLabel(parent) {}

void VLClickableLabel::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) emit labelClicked(this);
}

void VLClickableLabel::enterEvent(QEnterEvent*) {
  if (m_cursorIcon.isEmpty()) return;
  unsetCursor();
  QPixmap picture(15, 15);
  picture.load(m_cursorIcon);
  // A hot spot of -1, -1 means the picture's centre.
  setCursor(QCursor(picture.scaled(15, 15, Qt::IgnoreAspectRatio, Qt::FastTransformation), -1, -1));
}

void VLClickableLabel::leaveEvent(QEvent*) {
  if (!m_cursorIcon.isEmpty()) setCursor(Qt::ArrowCursor);
}
