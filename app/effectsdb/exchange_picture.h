// The pictures the effects exchange keeps: JPEGs of 400 pixels on the longer side.
#pragma once

#include <QByteArray>
#include <QString>

// The image file at path scaled smoothly to 400 pixels wide (wider than high) or high,
// as JPEG bytes; empty when the file cannot be read.
QByteArray vlExchangePicture(const QString& path);
