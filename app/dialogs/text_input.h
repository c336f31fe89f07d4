// A one-line text question (new or renamed collection): QInputDialog::getText made wide
// enough that a window manager shows its whole title.
#pragma once

#include <QString>

class QWidget;

QString askText(QWidget* parent, const QString& title, const QString& label, const QString& text, bool* ok);
