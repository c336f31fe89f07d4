// The small icon buttons of the editor's bars.
#pragma once

#include <QString>

class QIcon;
class QToolButton;
class QWidget;

// The image as an icon whose disabled state is the image at a quarter of its opacity: the
// toolkit's own disabled look hardly differs from the enabled one on the dark panels.
QIcon dimmedWhenDisabled(const QString& path);

// A w x h button showing icon (dimmed when disabled), with its tool tip and style sheet.
QToolButton* iconButton(QWidget* parent, const char* icon, int w, int h, const QString& toolTip,
                        const QString& style);
