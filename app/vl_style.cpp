/*
 * Builds on Qt's Fusion style and swaps the palette for a dark one, with the brushes set here
 * alike in the active, inactive and disabled groups.
 */
#include "vl_style.h"

#include <QStyleFactory>

VlStyle::VlStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void VlStyle::polish(QPalette& palette) {
  // This assignment replaces the whole palette, so it must come before the brushes below.
  palette = QPalette(QColor(50, 50, 50));
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    palette.setBrush(group, QPalette::Base, QBrush(QColor(88, 88, 88)));
    palette.setBrush(group, QPalette::Light, QBrush(QColor(88, 88, 88)));
    palette.setBrush(group, QPalette::Highlight, QBrush(QColor(66, 128, 255)));
    palette.setBrush(group, QPalette::Window, QBrush(QColor(50, 50, 50)));
    // Tool tips and What's This bubbles are dark too.
    palette.setBrush(group, QPalette::ToolTipBase, QBrush(QColor(40, 40, 40)));
    palette.setBrush(group, QPalette::ToolTipText, QBrush(QColor(221, 221, 221)));
  }
}
