/*
 * Makes fixed-size tool buttons whose icon brings its own faded pixmap for the disabled state, so
 * the style does not derive one.
 */
#include "icon_button.h"

#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>

QIcon dimmedWhenDisabled(const QString& path) {
  const QPixmap normal(path);
  QPixmap dim(normal.size());
  dim.fill(Qt::transparent);
  QPainter painter(&dim);
  painter.setOpacity(0.25);
  painter.drawPixmap(0, 0, normal);
  // Ends the painting before dim goes into the icon, since a pixmap must not be shared while a
  // painter is active on it.
  painter.end();
  QIcon icon(normal);
  icon.addPixmap(dim, QIcon::Disabled);
  return icon;
}

QToolButton* iconButton(QWidget* parent, const char* icon, int w, int h, const QString& toolTip,
                        const QString& style) {
  auto* b = new QToolButton(parent);
  b->setFixedSize(w, h);
  b->setToolTip(toolTip);
  b->setIcon(dimmedWhenDisabled(QLatin1String(icon)));
  b->setStyleSheet(style);
  return b;
}
