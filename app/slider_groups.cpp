/*
 * Builds a panel of three collapsible groups, each a checkable header button above a frame that
 * holds three sliders. Constant tables give the titles and, for each slider, a parameter field
 * with its label and tip. The constructor walks them once, takes range, default and format from
 * the parameter's own row, and stores every widget in its named member. Afterwards a click on a
 * header shows or hides its frame, and the sliders' signals are passed on as the panel's own.
 */
#include "slider_groups.h"

#include <QCoreApplication>
#include <QFrame>
#include <QIcon>
#include <QVBoxLayout>

#include "ipc/ipc_params.h"
#include "vl_slider.h"

namespace {

// The panel's texts are the window's: they keep its translation context.
QString windowText(const char* text) { return QCoreApplication::translate("MyMainWindow", text); }

// The panel's side of each slider; key, range, default and format are its parameter's row.
struct SliderSpec {
  // The member pointer is what paramIndex() turns into a row of kParams. The label could not serve
  // for that, since two sliders are both called "Radius".
  double piParam::*field;
  const char* label;
  const char* toolTip;
};

// The first index is the group, the second the slider's place in its frame from the top. The
// constructor's members table uses the same two indexes, so an entry moved here alone would put
// its slider into another one's member: [1][1] is Edge_Radius and must land in m_edgeRadiusSlider.
const SliderSpec kGroups[3][3] = {
    {{&piParam::Strength, QT_TRANSLATE_NOOP("MyMainWindow", "Strength"),
      QT_TRANSLATE_NOOP("MyMainWindow",
                        "Overall strength of the effect. Affects both image clarity and edge smoothness.")},
     {&piParam::Threshold, QT_TRANSLATE_NOOP("MyMainWindow", "Threshold"),
      QT_TRANSLATE_NOOP("MyMainWindow",
                        "Features weaker than this value are removed. A higher value produces cleaner images.")},
     {&piParam::Radius, QT_TRANSLATE_NOOP("MyMainWindow", "Radius"),
      QT_TRANSLATE_NOOP("MyMainWindow",
                        "Radius of effect in pixels. A higher value will produce a flatter effect. \nUsed together "
                        "with Strength and Threshold.")}},
    {{&piParam::Accent, QT_TRANSLATE_NOOP("MyMainWindow", "Accent"),
      QT_TRANSLATE_NOOP("MyMainWindow", "Strength of edge smoothness. A higher value produces a curly effect.")},
     {&piParam::Edge_Radius, QT_TRANSLATE_NOOP("MyMainWindow", "Radius"),
      QT_TRANSLATE_NOOP("MyMainWindow", "Size of edge processing. Larger values produce thicker edges.")},
     {&piParam::Sharpness, QT_TRANSLATE_NOOP("MyMainWindow", "Sharpness"),
      QT_TRANSLATE_NOOP("MyMainWindow", "Sharpness of edges. Higher values produce more pronounced edges.")}},
    {{&piParam::Texture, QT_TRANSLATE_NOOP("MyMainWindow", "Texture"),
      QT_TRANSLATE_NOOP("MyMainWindow", "Determines how much original texture is preserved.")},
     {&piParam::Boost, QT_TRANSLATE_NOOP("MyMainWindow", "Boost"),
      QT_TRANSLATE_NOOP("MyMainWindow",
                        "A value >1 boosts small texture. A value <1 suppresses \nweak texture while keep the "
                        "strong unchanged.")},
     {&piParam::Texture_Size, QT_TRANSLATE_NOOP("MyMainWindow", "Size"),
      QT_TRANSLATE_NOOP("MyMainWindow", "Sets the fineness of texture (in pixels).")}}};

// The ampersand makes the next letter the header's mnemonic and survives the upper-casing in the
// constructor: untranslated, "&Edges" becomes "&EDGES".
const char* const kTitles[3] = {QT_TRANSLATE_NOOP("MyMainWindow", "&Sorbel"),
                                QT_TRANSLATE_NOOP("MyMainWindow", "&Edges"),
                                QT_TRANSLATE_NOOP("MyMainWindow", "&Texture")};

}  // namespace

SliderGroups::SliderGroups(QObject* headerFilter, QFont font, bool tracking) : QWidget(nullptr) {
  font.setPointSize(11);
  // Addresses of the member pointers, so that the loop can fill the named members by index; the
  // order must match kGroups.
  VlSlider** members[3][3] = {{&m_strengthSlider, &m_thresholdSlider, &m_radiusSlider},
                              {&m_accentSlider, &m_edgeRadiusSlider, &m_sharpnessSlider},
                              {&m_textureSlider, &m_boostSlider, &m_textureSizeSlider}};
  QFrame** frames[3] = {&m_group1Frame, &m_group2Frame, &m_group3Frame};
  VlHeaderButton** headers[3] = {&m_group1Header, &m_group2Header, &m_group3Header};

  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  auto* panel = new QVBoxLayout(this);
  panel->setContentsMargins(3, 5, 3, 5);
  // Ties the panel's smallest and largest size to its contents. A hidden frame takes no room in
  // the layout, so these limits change as groups open and close.
  panel->setSizeConstraint(QLayout::SetMinAndMaxSize);
  panel->setSpacing(0);
  // Each header above its frame, in the order the keyboard's focus walks them.
  for (int g = 0; g < 3; ++g) {
    auto* header = new VlHeaderButton(this);
    header->setStyleSheet(QStringLiteral("background-image: url(:/images/header-right.png);"));
    header->installEventFilter(headerFilter);
    header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    header->setIcon(QIcon(QStringLiteral(":/images/right_arrow.png")));
    header->setFont(font);
    header->setText(windowText(kTitles[g]).toUpper());
    header->setIconSize(QSize(10, 10));
    header->setMaximumWidth(230);
    header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    header->setFixedHeight(28);
    header->setCheckable(true);
    header->setToolTip(windowText("Click to expand/collapse the parameter view under the header."));
    *headers[g] = header;

    auto* frame = new QFrame(this);
    frame->setStyleSheet(QStringLiteral("background-color: rgb(68,73,77); "));
    // As wide as the panel leaves, so that its scroll bar never covers values or tracks.
    frame->setMaximumWidth(230);
    frame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(7, 14, 7, 14);
    layout->setSpacing(2);
    for (int i = 0; i < 3; ++i) {
      const SliderSpec& s = kGroups[g][i];
      // Range, default, key and format come from the shared parameter table, so a change there
      // reaches the slider without an edit here.
      const ParamSpec& p = kParams[paramIndex(s.field)];
      auto* slider = new VlSlider(frame, windowText(s.label), QLatin1String(p.key), p.sliderMin, p.sliderMax,
                                  p.defaultValue, QLatin1String(p.format), tracking);
      slider->setToolTip(windowText(s.toolTip));
      layout->addWidget(slider);
      connect(slider, &VlSlider::sliderChanged, this, &SliderGroups::sliderChanged);
      connect(slider, &VlSlider::typingDone, this, &SliderGroups::typingDone);
      *members[g][i] = slider;
    }
    // Closed, to agree with the header, which starts unchecked. clicked carries the new checked
    // state into setVisible(), so the first click sends true and opens the frame.
    frame->hide();
    *frames[g] = frame;

    connect(header, &QToolButton::clicked, frame, &QWidget::setVisible);
    connect(header, &QToolButton::clicked, header, &VlHeaderButton::doClicked);
    if (g > 0) panel->addSpacing(3);
    panel->addWidget(header);
    panel->addWidget(frame);
  }
  // Takes up the spare height, so the headers stay together at the top when groups are closed.
  panel->addStretch();
}

// Panel order, group by group: index 3 * g + i is the slider made from kGroups[g][i], so index 4
// is the edge radius. The widgets stay owned by their Qt parents.
QVector<VlSlider*> SliderGroups::sliders() const {
  return {m_strengthSlider,   m_thresholdSlider, m_radiusSlider, m_accentSlider,     m_edgeRadiusSlider,
          m_sharpnessSlider, m_textureSlider,   m_boostSlider,  m_textureSizeSlider};
}

// Counts from 1 while the constructor's tables count from 0: group 2 is the header titled by
// kTitles[1].
VlHeaderButton* SliderGroups::groupHeader(int group) const {
  return group == 1 ? m_group1Header : group == 2 ? m_group2Header : group == 3 ? m_group3Header : nullptr;
}

QFrame* SliderGroups::groupFrame(int group) const {
  return group == 1 ? m_group1Frame : group == 2 ? m_group2Frame : group == 3 ? m_group3Frame : nullptr;
}
