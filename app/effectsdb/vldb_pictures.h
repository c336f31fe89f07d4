// Pictures of effects as the databases keep them: JPEG bytes.
#pragma once

#include <QByteArray>
#include <QPixmap>
#include <QString>

// The picture held by stored bytes (format recognised from the data); null when the
// bytes are empty or unreadable.
QPixmap vldbPixmap(const QByteArray& bytes);

// The image file at path scaled smoothly to 400 pixels wide (wider than high) or high,
// as JPEG bytes: the exchange's picture size. Empty when the file cannot be read.
QByteArray vlExchangePicture(const QString& path);
