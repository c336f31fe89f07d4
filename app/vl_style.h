// The application style: Fusion with the dark palette of the editor.
#pragma once

#include <QProxyStyle>

class VlStyle : public QProxyStyle {
  Q_OBJECT
public:
  VlStyle();
  using QProxyStyle::polish;
  // The palette derived from the button colour rgb(50,50,50), with Base and Light
  // rgb(88,88,88), Highlight rgb(66,128,255) and Window rgb(50,50,50) in every group.
  void polish(QPalette& palette) override;
};
