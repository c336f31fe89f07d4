/*
 * Lays out two tool buttons and turns their use into signals: a press of the magnifier goes out as
 * togglePressed, a pick from the menu as levelChosen with the entry's index. It changes no zoom
 * itself, and the options button shows whatever setText was last given.
 */
#include "zoom_bar.h"

#include <QAction>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>

ZoomBar::ZoomBar(QWidget* parent, const QString& toolStyle) : QWidget(parent) {
  // The texts are the window's: they keep its translation context.
  const char* const texts[kLevels] = {QT_TR_NOOP("400%"), QT_TR_NOOP("300%"), QT_TR_NOOP("200%"),
                                      QT_TR_NOOP("100%"), QT_TR_NOOP("Fit"),  QT_TR_NOOP("50%")};
  m_zoomMenu = new QMenu(this);
  // The index ties text, action and Level together, so the texts must keep the enum's order: entry
  // 4 reads "Fit" and is sent as kFit.
  for (int i = 0; i < kLevels; ++i) {
    m_zoomActions[i] = new QAction(QCoreApplication::translate("MyMainWindow", texts[i]), this);
    connect(m_zoomActions[i], &QAction::triggered, this, [this, i] { emit levelChosen(i); });
    m_zoomMenu->addAction(m_zoomActions[i]);
  }
  m_toggleZoomButton = new QToolButton(this);
  m_toggleZoomButton->setFixedSize(20, 20);
  m_toggleZoomButton->setIconSize(QSize(13, 13));
  m_toggleZoomButton->setIcon(QIcon(QStringLiteral(":/images/magnifier.png")));
  m_toggleZoomButton->setToolTip(QCoreApplication::translate("MyMainWindow", "Toggle Zoom In/Out"));
  m_toggleZoomButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
  m_toggleZoomButton->setAutoRaise(true);
  m_toggleZoomButton->setStyleSheet(toolStyle);
  // Connected to pressed, not clicked: the signal goes out as the mouse button goes down, without
  // waiting for its release.
  connect(m_toggleZoomButton, &QToolButton::pressed, this, &ZoomBar::togglePressed);

  m_zoomOptionsButton = new QToolButton(this);
  // Room for " 100.0%" and, right of it, the menu arrow.
  m_zoomOptionsButton->setFixedSize(m_zoomOptionsButton->fontMetrics().horizontalAdvance(QStringLiteral("100.0%")) + 26,
                                    20);
  m_zoomOptionsButton->setToolTip(QCoreApplication::translate("MyMainWindow", "Zoom Options"));
  m_zoomOptionsButton->setAutoRaise(true);
  // The button has no action of its own; pressing it opens the menu at once.
  m_zoomOptionsButton->setPopupMode(QToolButton::InstantPopup);
  m_zoomOptionsButton->setMenu(m_zoomMenu);

  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 10, 0);
  layout->addWidget(m_toggleZoomButton);
  layout->addSpacing(0);
  layout->addWidget(m_zoomOptionsButton);
}

void ZoomBar::setText(const QString& text) { m_zoomOptionsButton->setText(text); }
