/*
 * Turns stored bytes into a pixmap, and an image file into resized JPEG bytes.
 */
#include "effectsdb/vldb_pictures.h"

#include <QBuffer>
#include <QImage>

QPixmap vldbPixmap(const QByteArray& bytes) {
  QPixmap p;
  if (!bytes.isEmpty()) p.loadFromData(bytes);
  return p;
}

QByteArray vlExchangePicture(const QString& path) {
  QByteArray bytes;
  QImage image(path);
  if (image.isNull()) return bytes;
  // 800 x 600 becomes 400 x 300; a square takes the height branch, and smaller images are
  // enlarged.
  image = image.width() > image.height() ? image.scaledToWidth(400, Qt::SmoothTransformation)
                                         : image.scaledToHeight(400, Qt::SmoothTransformation);
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPG");
  return bytes;
}
