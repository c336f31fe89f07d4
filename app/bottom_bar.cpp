/*
 * Builds the row of buttons and progress widgets under the editor and passes OK and CANCEL clicks
 * on as the bar's own signals. It only lays things out: giving MENU its menu and showing the
 * progress widgets is left to whoever uses the accessors.
 */
#include "bottom_bar.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>

namespace {

// The bar's texts are the window's: they keep its translation context.
QString windowText(const char* text) { return QCoreApplication::translate("MyMainWindow", text); }

// A bottom-bar button: fixed 118 x 28 in the OK style.
QToolButton* barButton(QWidget* parent, QObject* filter, const QString& text, const QString& toolTip,
                       const char* shortcut, const QString& style) {
  auto* b = new QToolButton(parent);
  b->setText(text);
  // The filter sees the button's events before the button does and can hold them back; the bar
  // only borrows it.
  b->installEventFilter(filter);
  b->setFixedSize(118, 28);
  b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  b->setToolTip(toolTip);
  // Must come after setText(), which resets the shortcut to the one marked in the text, or to
  // none.
  b->setShortcut(QKeySequence(QLatin1String(shortcut)));
  b->setStyleSheet(style);
  return b;
}

}  // namespace

BottomBar::BottomBar(QWidget* parent, QObject* buttonFilter, const QString& okStyle) : QFrame(parent) {
  setFrameShape(QFrame::StyledPanel);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Made in the order they stand, which is also the order the keyboard focus visits them.
  m_menuButton = barButton(this, buttonFilter, windowText("MENU") + QStringLiteral("..."), windowText("More options"),
                           "O", okStyle);
  // With InstantPopup a press opens the menu without triggering the button's own action, so MENU
  // has no click connection below.
  m_menuButton->setPopupMode(QToolButton::InstantPopup);
  m_progressBar = new QProgressBar(this);
  m_progressBar->setMinimumWidth(200);
  m_progressBar->hide();
  m_progressLabel = new QLabel(this);
  m_progressLabel->hide();
  m_cancelButton = barButton(this, buttonFilter, windowText("CANCEL"),
                             windowText("(Esc) Cancel Varnel plug-in and do not save changes."), "Esc", okStyle);
  m_okButton = barButton(this, buttonFilter, windowText("OK"),
                         windowText("(Ctrl-Enter) Close Varnel plug-in and apply the result."), "Ctrl+Return", okStyle);

  // Hidden widgets take no room in the layout: while no progress shows, the two stretches together
  // keep MENU at the left and the other buttons at the right; once it shows, they share the free
  // space on both sides of it.
  auto* bottom = new QHBoxLayout(this);
  bottom->setContentsMargins(3, 3, 0, 3);
  bottom->addWidget(m_menuButton);
  bottom->addStretch();
  bottom->addWidget(m_progressBar);
  bottom->addWidget(m_progressLabel);
  bottom->addStretch();
  bottom->addWidget(m_cancelButton);
  bottom->addWidget(m_okButton);

  connect(m_okButton, &QToolButton::clicked, this, &BottomBar::okClicked);
  connect(m_cancelButton, &QToolButton::clicked, this, &BottomBar::cancelClicked);
}
