/*
 * Steps through a row of pictures, with the slide number as the state the rest follows. Next and
 * Previous change the number through one shared method that renews picture and counter, then set
 * the buttons so that the number stays within the slides. Mouse presses are sorted by position
 * into three bands, whose handlers act only on the last slide. The tick box writes its setting on
 * its own, independent of how the dialog is left.
 */
#include "dialogs/vl_first_time_ui.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QSettings>
#include <QToolButton>
#include <QVBoxLayout>

#include "help_urls.h"

namespace {

const char* const kTransparent = "border-style: none;background-color: transparent;";

// A tool button draws its icon alone by default, so the text is not seen but still names the
// button for accessibility tools.
QToolButton* stepButton(QWidget* parent, const char* icon, const QString& text) {
  auto* b = new QToolButton(parent);
  b->setIcon(QIcon(QLatin1String(icon)));
  b->setText(text);
  b->setIconSize(QSize(34, 29));
  b->setFixedSize(34, 29);
  return b;
}

}  // namespace

QString VLFirstTimeUI::slidePicture(int n) {
  // The range is that of the picture names, not of the slides shown: 7 gives firsttimeui_7.png,
  // while 0 and 11 both give firsttimeui_1.png.
  return QStringLiteral(":/images/firsttimeui_%1.png").arg(n >= 1 && n <= 10 ? n : 1);
}

VLFirstTimeUI::VLFirstTimeUI() : QDialog(nullptr) {
  m_pictureLabel = new QLabel(this);
  m_pictureLabel->setPixmap(QPixmap(slidePicture(1)));
  // Exactly the picture: the dialog's border and padding are not the label's.
  m_pictureLabel->setStyleSheet(QStringLiteral("border: none;padding: 0px;"));
  m_slide = 1;

  m_nextButton = stepButton(this, ":/images/button-next.png", tr("Next"));
  m_prevButton = stepButton(this, ":/images/button-back.png", tr("Previous"));
  // The first slide has nothing before it. handlePrev() subtracts without a test, so this disabled
  // state is what keeps a click from taking the number to 0.
  m_prevButton->setEnabled(false);

  QFont barFont = QApplication::font();
  barFont.setPointSizeF(barFont.pointSizeF() + 1);
  m_closeButton = new QToolButton(this);
  m_closeButton->setText(tr("Close"));
  m_closeButton->setFixedWidth(70);
  m_closeButton->setMaximumHeight(29);
  m_closeButton->setFont(barFont);
  m_closeButton->setStyleSheet(QStringLiteral(
      "background-color: rgb(77,153,38);border-color: rgb(40,40,40);border-width: 1px;border-radius: 3px;"
      "border-style: solid;color: rgb(221,221,221);"));
  // Close and Next are neighbours in the bar and show in turn: Next up to the slide before the
  // last, Close on the last.
  m_closeButton->hide();
  m_skipButton = new QToolButton(this);
  m_skipButton->setText(tr("Skip >>"));
  m_skipButton->setFixedSize(70, 29);
  m_skipButton->setFont(barFont);
  m_skipButton->setStyleSheet(QStringLiteral(
      "background-color: transparent;border-color: rgb(40,40,40);border-width: 1px;border-radius: 3px;"
      "border-style: solid;color: rgb(221,221,221);"));

  connect(m_nextButton, &QToolButton::clicked, this, &VLFirstTimeUI::handleNext);
  connect(m_prevButton, &QToolButton::clicked, this, &VLFirstTimeUI::handlePrev);
  connect(m_closeButton, &QToolButton::clicked, this, &VLFirstTimeUI::handleExit);
  connect(m_skipButton, &QToolButton::clicked, this, &VLFirstTimeUI::handleExit);

  m_dontShowCheck = new QCheckBox(this);
  // The stored value is the tick itself: true means "don't show again", although the key reads the
  // other way round. It is loaded before the connection is made, so that opening the dialog does
  // not write the setting.
  m_dontShowCheck->setChecked(QSettings().value(QStringLiteral("VL_SHOW_FIRST_TIME_UI"), false).toBool());
  connect(m_dontShowCheck, &QCheckBox::stateChanged, this, &VLFirstTimeUI::handleCheckBox);
  // Transparent, with its box drawn light on the dark bar, and filled when ticked (the
  // dialog's own style left an unticked box invisible).
  m_dontShowCheck->setStyleSheet(QStringLiteral(
      "QCheckBox { background-color: transparent; border: none; padding: 0px; }"
      "QCheckBox::indicator { width: 13px; height: 13px; border: 1px solid rgb(200,200,200);"
      " background-color: rgb(52,52,52); }"
      "QCheckBox::indicator:checked { background-color: rgb(120,170,255); border-color: rgb(221,221,221); }"));
  m_dontShowLabel = new QLabel(tr("Don't show again at startup"), this);
  m_counterLabel = new QLabel(QString::number(m_slide) + tr(" of ") + QString::number(kSlides), this);
  for (QLabel* label : {m_dontShowLabel, m_counterLabel}) {
    label->setFont(barFont);
    label->setStyleSheet(QLatin1String(kTransparent));
  }

  auto* bar = new QFrame(this);
  bar->setFixedHeight(60);
  bar->setStyleSheet(QStringLiteral("background-color: #444444;border: none;"));
  m_barLayout = new QHBoxLayout(bar);
  m_barLayout->setAlignment(Qt::AlignVCenter);
  m_barLayout->setSpacing(0);
  m_barLayout->setContentsMargins(10, 8, 10, 8);
  m_barLayout->addWidget(m_skipButton);
  m_barLayout->addSpacing(4);
  m_barLayout->addWidget(m_dontShowLabel);
  m_barLayout->addWidget(m_dontShowCheck);
  // The stretch takes the spare width, which holds Skip and the tick box at the left and the
  // counter and step buttons at the right.
  m_barLayout->addStretch();
  m_barLayout->addWidget(m_counterLabel);
  m_barLayout->addSpacing(10);
  m_barLayout->addWidget(m_prevButton);
  m_barLayout->addSpacing(4);
  m_barLayout->addWidget(m_nextButton);
  m_barLayout->addWidget(m_closeButton);

  m_mainLayout = new QVBoxLayout(this);
  m_mainLayout->setSpacing(0);
  m_mainLayout->setContentsMargins(0, 0, 0, 0);
  m_mainLayout->setAlignment(Qt::AlignCenter);
  m_mainLayout->addWidget(m_pictureLabel);
  m_mainLayout->addWidget(bar);
  m_mainLayout->addStretch();

  setWindowModality(Qt::ApplicationModal);
  // Changing the flags of a visible window hides it, so this is done here, before the dialog is
  // first shown.
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  // These rules have no selector and so reach the child widgets too. The picture, the tick box and
  // the bar therefore set their own border, and a widget's own sheet wins over its parent's.
  setStyleSheet(QStringLiteral("border-style: inset;border-width: 1px;border-radius: 0px;border-color: rgb(40,40,40);"
                               "padding: 2px;background-color: #808080;"));
}

// The widgets are children of the dialog or of its bar, so Qt deletes them with it.
VLFirstTimeUI::~VLFirstTimeUI() = default;

// Moves one step and renews picture and counter: from 2, true leads to firsttimeui_3.png and "3 of
// 6". It tests no bounds and leaves the buttons alone; the caller must know there is a slide that
// way and set the buttons afterwards.
void VLFirstTimeUI::setSplashPixmap(bool aForward) {
  m_slide += aForward ? 1 : -1;
  m_pictureLabel->setPixmap(QPixmap(slidePicture(m_slide)));
  m_counterLabel->setText(QString::number(m_slide) + tr(" of ") + QString::number(kSlides));
  m_counterLabel->repaint();
}

void VLFirstTimeUI::handleNext() {
  setSplashPixmap(true);
  // Read after the step: from slide 5 the number is now 6, so Next gives way to Close. Previous
  // needs no test, as a step forward leaves a slide to go back to.
  const bool last = m_slide >= kSlides;
  m_nextButton->setEnabled(!last);
  m_nextButton->setVisible(!last);
  m_prevButton->setEnabled(true);
  m_closeButton->setEnabled(true);
  m_closeButton->setVisible(last);
}

void VLFirstTimeUI::handlePrev() {
  setSplashPixmap(false);
  m_nextButton->setEnabled(true);
  m_nextButton->show();
  // After a step back there is a slide ahead, so Next returns and Close goes without a test. Only
  // the lower end is checked: from 2 the number is now 1 and Previous is disabled.
  m_prevButton->setEnabled(m_slide > 1);
  m_closeButton->setEnabled(true);
  m_closeButton->hide();
}

// Closing a visible QDialog rejects it, so Close and Skip give the same result. The tick needs no
// saving here.
void VLFirstTimeUI::handleExit() { close(); }

void VLFirstTimeUI::handleCheckBox(int) {
  QSettings().setValue(QStringLiteral("VL_SHOW_FIRST_TIME_UI"), m_dontShowCheck->isChecked());
}

void VLFirstTimeUI::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const QPoint pos = event->position().toPoint();
  // Positions are relative to the dialog, whose top 50 pixels belong to no band.
  if (pos.y() <= 50) return;
  // The bands split what remains right of the first 100 pixels. For a picture 700 wide, b is 600 /
  // 3 = 200 and the bands are 100 to 300, 300 to 500 and 500 to 700. The comparisons are strict,
  // so a press at exactly 300 opens nothing.
  const int b = (m_pictureLabel->width() - 100) / 3;
  const int x = pos.x();
  if (x > 100 && x < b + 100) handleFinalSlideTop();
  else if (x > b + 100 && x < 2 * b + 100) handleFinalSlideMid();
  else if (x > 2 * b + 100 && x < 3 * b + 100) handleFinalSlideBottom();
}

// mousePressEvent() calls the band handlers whatever slide is shown, so the test for the last
// slide has to be made in each of them.
void VLFirstTimeUI::handleFinalSlideTop() {
  if (m_slide == kSlides) QDesktopServices::openUrl(vlUserGuideUrl());
}

void VLFirstTimeUI::handleFinalSlideMid() {
  if (m_slide == kSlides) QDesktopServices::openUrl(vlFirstRunBlogPage());
}

void VLFirstTimeUI::handleFinalSlideBottom() {
  if (m_slide == kSlides) QDesktopServices::openUrl(vlFirstRunVideosPage());
}
