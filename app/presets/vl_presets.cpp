#include "vl_presets.h"

// Takes the width of the left column, so that the layout keeps the panel's place.
VlPresets::VlPresets(QImage*, QWidget* parent) : QWidget(parent) { setMinimumWidth(238); }

void VlPresets::setMainWindow(MyMainWindow* window, VlImageData* imageData) {
  m_mainWindow = window;
  m_imageData = imageData;
}
