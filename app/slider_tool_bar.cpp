/*
 * Lays out a fixed-size bar of four buttons and turns their clicks into signals, leaving the
 * action itself to whoever is connected. The only state it takes back is the history status, which
 * decides whether undo and redo can be used.
 */
#include "slider_tool_bar.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QToolButton>

#include "icon_button.h"

namespace {

// The bar's texts are the window's: they keep its translation context.
QString windowText(const char* text) { return QCoreApplication::translate("MyMainWindow", text); }

}  // namespace

SliderToolBar::SliderToolBar(QWidget* parent, const QString& toolStyle, const QString& tabStyle) : QFrame(parent) {
  // Without a selector the rule also reaches the child buttons, except where a button's own style
  // sheet sets the same property.
  setStyleSheet(QStringLiteral("background-image: url(:/images/header-left.png);"));
  setFixedSize(265, 31);
  m_resetButton = new QToolButton(this);
  m_resetButton->setText(windowText("RESET"));
  m_resetButton->setFixedSize(73, 22);
  m_resetButton->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+R")));
  m_resetButton->setToolTip(windowText("Reset all parameters of all effects."));
  m_resetButton->setStyleSheet(tabStyle);
  m_randomButton = iconButton(this, ":/images/dice.png", 22, 22,
                              windowText("Apply randomly generated parameters to the image."), toolStyle);
  m_randomButton->setIconSize(QSize(15, 15));
  m_undoButton = iconButton(this, ":/images/undo-arrow.png", 22, 22, windowText("(Ctrl-Z) Undo"), toolStyle);
  m_undoButton->setShortcut(QKeySequence(QStringLiteral("Ctrl+Z")));
  m_redoButton = iconButton(this, ":/images/redo-arrow.png", 22, 22, windowText("(Ctrl-Shift-Z) Redo"), toolStyle);
  m_redoButton->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+Z")));
  for (QToolButton* b : {m_undoButton, m_redoButton}) {
    b->setIconSize(QSize(15, 15));
    b->setAutoRaise(true);
  }

  // The stretch pushes random and RESET to the right; the last spacing and the right margin keep
  // RESET 15 + 18 = 33 pixels from the bar's edge.
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(10, 3, 18, 3);
  layout->addWidget(m_undoButton);
  layout->addWidget(m_redoButton);
  layout->addStretch();
  layout->addWidget(m_randomButton);
  layout->addWidget(m_resetButton);
  layout->addSpacing(15);

  connect(m_undoButton, &QToolButton::clicked, this, &SliderToolBar::undoClicked);
  connect(m_redoButton, &QToolButton::clicked, this, &SliderToolBar::redoClicked);
  connect(m_resetButton, &QToolButton::clicked, this, &SliderToolBar::resetClicked);
  connect(m_randomButton, &QToolButton::clicked, this, &SliderToolBar::randomClicked);
}

// Status 0 disables both buttons, 1 leaves undo, 2 redo and 3 both; other bits are ignored. A
// disabled button does not answer its shortcut either, so this governs Ctrl+Z and Ctrl+Shift+Z
// too.
void SliderToolBar::setHistoryStatus(int status) {
  m_undoButton->setEnabled(status & 1);
  m_redoButton->setEnabled(status & 2);
}
