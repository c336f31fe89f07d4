// The slider panel of the editor's right side: the three slider groups (Sorbel, Edges,
// Texture), each a header that opens and closes a frame of three sliders. It announces a
// finished edit of any slider (sliderChanged) and the end of a typed value (typingDone).
#pragma once

#include <QFont>
#include <QVector>
#include <QWidget>

class QFrame;
class VlHeaderButton;
class VlSlider;

class SliderGroups : public QWidget {
  Q_OBJECT
public:
  // headerFilter watches the group headers' events; the headers take font at 11 points;
  // tracking is every slider's tracking flag. All three groups start closed.
  SliderGroups(QObject* headerFilter, QFont font, bool tracking);

  // The nine sliders in the order Strength, Threshold, Radius, Accent, edge Radius,
  // Sharpness, Texture, Boost, Size.
  QVector<VlSlider*> sliders() const;
  // Group 1, 2 or 3; null for another number.
  VlHeaderButton* groupHeader(int group) const;
  QFrame* groupFrame(int group) const;

signals:
  void sliderChanged(VlSlider* slider);
  void typingDone();

private:
  QFrame* m_group1Frame = nullptr;
  VlHeaderButton* m_group1Header = nullptr;
  VlSlider* m_strengthSlider = nullptr;
  VlSlider* m_thresholdSlider = nullptr;
  VlSlider* m_radiusSlider = nullptr;
  QFrame* m_group2Frame = nullptr;
  VlHeaderButton* m_group2Header = nullptr;
  VlSlider* m_accentSlider = nullptr;
  VlSlider* m_edgeRadiusSlider = nullptr;
  VlSlider* m_sharpnessSlider = nullptr;
  QFrame* m_group3Frame = nullptr;
  VlHeaderButton* m_group3Header = nullptr;
  VlSlider* m_textureSlider = nullptr;
  VlSlider* m_boostSlider = nullptr;
  VlSlider* m_textureSizeSlider = nullptr;
};
