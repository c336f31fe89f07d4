#include "preview_buttons.h"

#include <QApplication>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QToolButton>

namespace {

// The buttons' texts are the window's: they keep its translation context.
QString windowText(const char* text) { return QCoreApplication::translate("MyMainWindow", text); }

}  // namespace

PreviewButtons::PreviewButtons(QWidget* parent, QObject* buttonFilter, const QString& tabStyle) : QWidget(parent) {
  QFont tabFont = QApplication::font();
  tabFont.setPointSizeF(tabFont.pointSizeF() + 0.5);
  m_originalButton = new QToolButton(this);
  m_originalButton->setText(windowText("ORIGINAL"));
  m_originalButton->installEventFilter(buttonFilter);
  m_originalButton->setToolTip(windowText(
      "(1) Click to view Original image.  Hint: You may also use Spacebar or Click-and-Hold anywhere on the image"));
  m_originalButton->setWhatsThis(windowText("Displays the original image"));
  m_originalButton->setShortcut(QKeySequence(QStringLiteral("Ctrl+1")));
  m_processedButton = new QToolButton(this);
  m_processedButton->setText(windowText("PROCESSED"));
  m_processedButton->installEventFilter(buttonFilter);
  m_processedButton->setToolTip(windowText("(2) Click to view the Processed result."));
  m_processedButton->setWhatsThis(windowText("Displays the preview of the processed images"));
  m_processedButton->setShortcut(QKeySequence(QStringLiteral("Ctrl+2")));
  for (QToolButton* b : {m_originalButton, m_processedButton}) {
    b->setCheckable(true);
    b->setFixedSize(73, 21);
    b->setStyleSheet(tabStyle);
    b->setFont(tabFont);
  }
  m_processedButton->hide();
  m_previewButtons = new QButtonGroup(this);
  // Not exclusive: both buttons are unchecked after every switch (an exclusive group keeps
  // the last one clicked checked).
  m_previewButtons->setExclusive(false);
  m_previewButtons->addButton(m_originalButton, 0);
  m_previewButtons->addButton(m_processedButton, 1);

  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->setAlignment(Qt::AlignLeft);
  row->addWidget(m_originalButton);
  row->addWidget(m_processedButton);

  connect(m_previewButtons, &QButtonGroup::idClicked, this, &PreviewButtons::viewClicked);
  connect(m_previewButtons, &QButtonGroup::idPressed, this, &PreviewButtons::viewPressed);
  connect(m_originalButton, &QToolButton::pressed, this, &PreviewButtons::originalPressed);
  // A click has already toggled the button when it announces the release, and its clicked
  // signal shows the original again: the release counts only when no click follows it, or
  // the processed image would flash between the two.
  connect(m_originalButton, &QToolButton::released, this, [this] {
    if (!m_originalButton->isChecked()) emit originalReleased();
  });
}

void PreviewButtons::setView(int id) {
  m_originalButton->setVisible(id == 1);
  // A button hidden under a press never has its release: left down, it would show pressed
  // (lit) when it comes back.
  m_originalButton->setDown(false);
  m_originalButton->setChecked(false);
  m_processedButton->setVisible(id == 0);
  m_processedButton->setDown(false);
  m_processedButton->setChecked(false);
}
