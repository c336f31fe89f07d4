#include "vl_quick_look_widget.h"

VLQuickLookWidget::VLQuickLookWidget(QWidget* parent) : QWidget(parent) {}
