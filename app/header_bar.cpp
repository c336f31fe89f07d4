/*
 * Builds the bar in two steps: the constructor creates its three buttons and forwards their clicks
 * as signals, then layOut places them around widgets made elsewhere. A click changes nothing in
 * the bar itself. Whoever moves a panel must call the matching setter afterwards to turn the
 * arrow.
 */
#include "header_bar.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QToolButton>

#include "icon_button.h"

namespace {

// The bar's texts are the window's: they keep its translation context.
QString windowText(const char* text) { return QCoreApplication::translate("MyMainWindow", text); }

// Shared by both panel buttons, which use them in opposite senses.
const char kLeftArrow[] = ":/images/left-carrot.png";
const char kRightArrow[] = ":/images/right-carrot.png";

}  // namespace

HeaderBar::HeaderBar(QWidget* parent, const QString& thinStyle, const QString& toolStyle) : QFrame(parent) {
  setFixedHeight(31);
  // Without a selector the sheet also reaches child widgets, unless their own style overrides it.
  setStyleSheet(QStringLiteral("background-image: url(:/images/header-top-repeat-x.png);background-repeat: repeat-x;"));
  m_leftPanelButton = iconButton(this, kLeftArrow, 16, 21, windowText("Show/hide left panel"), thinStyle);
  connect(m_leftPanelButton, &QToolButton::clicked, this, &HeaderBar::leftPanelClicked);
  m_rightPanelButton = iconButton(this, kRightArrow, 16, 21, windowText("Show/hide right panel"), thinStyle);
  connect(m_rightPanelButton, &QToolButton::clicked, this, &HeaderBar::rightPanelClicked);
  m_bgColorButton = iconButton(this, ":/images/bulb.png", 20, 20, windowText("Change preview background color"),
                               toolStyle);
  connect(m_bgColorButton, &QToolButton::clicked, this, &HeaderBar::backgroundClicked);
}

// Call once, as a widget accepts only one layout. The widgets passed in become children of the
// bar.
void HeaderBar::layOut(QWidget* previewButtons, QWidget* zoomBar, int toolSpacing) {
  auto* header = new QHBoxLayout(this);
  header->setContentsMargins(8, 0, 8, 0);
  header->addWidget(m_leftPanelButton);
  header->addSpacing(toolSpacing);
  header->addWidget(previewButtons);
  header->addStretch();
  header->addWidget(zoomBar);
  header->addWidget(m_bgColorButton);
  header->addSpacing(toolSpacing);
  header->addWidget(m_rightPanelButton);
}

// The constructor's icons match hidden == false for both panels, so a panel that starts hidden
// needs this call.
void HeaderBar::setLeftPanelHidden(bool hidden) {
  m_leftPanelButton->setIcon(QIcon(QLatin1String(hidden ? kRightArrow : kLeftArrow)));
}

// Mirrors the left side: a hidden right panel would move left, so it gets the left arrow.
void HeaderBar::setRightPanelHidden(bool hidden) {
  m_rightPanelButton->setIcon(QIcon(QLatin1String(hidden ? kLeftArrow : kRightArrow)));
}
