/*
 * Lays out the floating preview frame and the small thumbnail frame and fits pictures into them.
 * For the preview, setPixmap shrinks the frame's height around the picture, while setInfo sets the
 * caption and restarts the hide timer; neither shows the frame, which is left to the owner.
 * PresetThumb scales its image once, when it is made, and keeps its own pixmap.
 */
#include "vl_preset_preview_widget.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>

// Makes no labels, layout or timer, which is why setPixmap and setInfo test their pointers first.
VLPresetPreviewWidget::VLPresetPreviewWidget() : QFrame(nullptr) {}

VLPresetPreviewWidget::VLPresetPreviewWidget(int size, QWidget* parent, bool captionBelow, bool framed)
    : QFrame(parent) {
  setFixedWidth(size);
  m_pictureSide = int(size * 0.9);
  m_pictureLabel = new QLabel(this);
  m_pictureLabel->setFixedSize(m_pictureSide, m_pictureSide);
  m_pictureLabel->setAlignment(Qt::AlignCenter);
  m_pictureLabel->setStyleSheet(QStringLiteral("border-width: 0px;"));
  m_captionLabel = new QLabel(this);
  m_captionLabel->setAlignment(Qt::AlignCenter);
  m_captionLabel->setStyleSheet(QStringLiteral("border-width: 0px;"));

  auto* top = new QHBoxLayout();
  top->addStretch();
  if (!captionBelow) {
    top->addWidget(m_captionLabel);
    top->addStretch();
  }
  auto* column = new QVBoxLayout(this);
  column->setSpacing(0);  // the caption 4 pixels under the picture, no more
  if (framed)
    column->setContentsMargins(20, 6, 20, 20);
  else
    column->setContentsMargins(25, 20, 20, 6);
  column->addLayout(top);
  column->addWidget(m_pictureLabel, 0, Qt::AlignHCenter);
  if (captionBelow) {
    column->addSpacing(4);
    column->addWidget(m_captionLabel);
  }
  column->addStretch();

  setAutoFillBackground(true);
  setFixedSize(size, size);
  setStyleSheet(framed ? QStringLiteral("background-color: #272727;border-color: rgb(190,190,190);border-width: "
                                        "1px;border-style: double;\t")
                       : QStringLiteral("background-color: #272727;border-color: rgb(190,190,190);border-width: "
                                        "0px;border-style: solid;\t"));
  m_hideTimer = new QTimer(this);
  // The timer is made and started either way; the setting only decides whether a timeout hides the
  // frame. It repeats, so a frame shown again without a new setInfo is still hidden at the next
  // timeout.
  if (QSettings().value(QStringLiteral("AUTO_HIDE_PREVIEW"), true).toBool())
    connect(m_hideTimer, &QTimer::timeout, this, &QWidget::hide);
}

void VLPresetPreviewWidget::setPixmap(const QPixmap& pixmap) {
  if (!m_pictureLabel) return;
  // Pictures are only ever made smaller. With a side of 360, a 600 x 400 picture becomes 360 x
  // 240, and a 300 x 200 one stays as it is.
  const QPixmap fitted = pixmap.width() <= m_pictureSide && pixmap.height() <= m_pictureSide
                             ? pixmap
                             : pixmap.scaled(m_pictureSide, m_pictureSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  m_pictureLabel->hide();
  m_pictureLabel->setPixmap(fitted);
  // No picture yet (one being rendered): the frame keeps its size.
  if (!fitted.isNull()) m_pictureLabel->setFixedSize(fitted.size());
  m_pictureLabel->show();
  // The layout has to take in the label's new size before its size hint is read for the frame's
  // height.
  layout()->activate();
  setFixedHeight(layout()->sizeHint().height());
}

void VLPresetPreviewWidget::setInfo(const QString& text) {
  m_name = text;
  if (m_captionLabel) m_captionLabel->setText(QCoreApplication::translate("QObject", text.toUtf8().constData()));
  if (!m_hideTimer) return;
  m_hideTimer->stop();
  // The factor is read here, so a change to it counts from the next caption on: a factor of 2
  // gives 6000 ms.
  m_hideTimer->start(m_delayHidingFactor * 3000);
}

void VLPresetPreviewWidget::mousePressEvent(QMouseEvent*) { hide(); }

PresetThumb::PresetThumb(QImage* image, QWidget*) : QFrame(nullptr) {
  m_imageWidth = image->width();
  m_imageHeight = image->height();
  const double w = m_imageWidth, h = m_imageHeight;
  int tw = 240, th = 180;
  m_scale = 240.0 / w;
  // The smaller ratio wins so that both sides fit. For 600 x 300 the ratios are 0.4 and 0.6, so
  // the width stays 240 and the height is int(120 + 1) = 121; the added 1 keeps a very thin image
  // at least one pixel across. The image must not be empty, as its sides are divisors.
  if (240.0 / w > 180.0 / h) {
    m_scale = 180.0 / h;
    tw = int(w * m_scale + 1);
  } else {
    th = int(h * m_scale + 1);
  }
  QPixmap thumb(tw, th);
  {
    // The inner block ends the painter before the pixmap is copied in setThumb.
    QPainter painter(&thumb);
    painter.drawImage(thumb.rect(), *image);
  }
  if (objectName().isEmpty()) setObjectName(QStringLiteral("thumbView"));
  resize(242, 182);
  QSizePolicy policy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  policy.setHeightForWidth(sizePolicy().hasHeightForWidth());
  setSizePolicy(policy);
  setMinimumSize(240, 180);
  setFrameShape(QFrame::StyledPanel);
  setFrameShadow(QFrame::Sunken);
  m_label = new QLabel(this);
  m_label->setObjectName(QStringLiteral("m_thumbViewLabel_p"));
  m_label->setGeometry(0, 0, 240, 180);
  m_label->setMinimumSize(138, 130);
  m_label->setAlignment(Qt::AlignCenter);
  setThumb(&thumb);
}

void PresetThumb::setThumb(QPixmap* pixmap) {
  m_label->clear();
  // Takes a copy, so the caller keeps its pixmap and may pass a local one, as the constructor
  // does.
  m_thumb = std::make_unique<QPixmap>(pixmap->copy(pixmap->rect()));
  m_label->setPixmap(*m_thumb);
}
