// The image maker's drawing entry: save() paints a w x h transparent picture and writes
// it as PNG into the output folder; each group of pictures has its own drawing function.
#pragma once

#include <QColor>
#include <QPainter>
#include <QString>

#include <functional>

void save(const QString& name, int w, int h, const std::function<void(QPainter&)>& draw);

// Stars, dots, divider, camera, view and menu icons of the presets panel and the pictures
// of the quick-look browser.
void drawPresetImages(QColor text, QColor rim);
