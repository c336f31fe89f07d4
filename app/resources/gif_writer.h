// Writes an endlessly looping animated GIF of grey frames (Qt reads GIF but cannot write it).
#pragma once

#include <QImage>
#include <QString>
#include <QVector>

// frames: images of one size, stored as 256 greys; delay in hundredths of a second.
bool writeGreyGif(const QString& path, const QVector<QImage>& frames, int delay);
