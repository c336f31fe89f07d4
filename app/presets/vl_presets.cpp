#include "vl_presets.h"

VlPresets::VlPresets(QImage*, QWidget* parent) : QWidget(parent) {}

void VlPresets::setMainWindow(MyMainWindow* window, VlImageData* imageData) {
  m_mainWindow = window;
  m_imageData = imageData;
}
