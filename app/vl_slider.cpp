#include "vl_slider.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>

namespace {

bool integerFormat(const QString& format) { return format.size() > 3 && format.at(3) == QLatin1Char('0'); }

int positionOf(double value) { return int(value * 100); }

}  // namespace

VlSlider::VlSlider(QWidget* parent, QString label, QString key, double min, double max, double defaultValue,
                   QString format, bool tracking)
    : QWidget(parent),
      m_key(std::move(key)),
      m_min(min),
      m_max(max),
      m_value(defaultValue),
      m_default(defaultValue),
      m_format(std::move(format)),
      m_tracking(tracking),
      m_isInteger(integerFormat(m_format)) {
  setupUi(label);
  connect(m_slider, &QSlider::sliderMoved, this, &VlSlider::setValue);
  connect(m_slider, &QSlider::sliderReleased, this, &VlSlider::doSliderReleased);
  connect(m_slider, &QSlider::actionTriggered, this, &VlSlider::doActionTriggered);
  connect(m_edit, &QLineEdit::textEdited, this, &VlSlider::doValueChanged);
  connect(m_edit, &QLineEdit::editingFinished, this, &VlSlider::doEditFinished);
  m_slider->installEventFilter(this);
}

void VlSlider::setupUi(const QString& label) {
  if (objectName().isEmpty()) setObjectName(QStringLiteral("VlSlider"));
  QFont font = this->font();
  font.setPointSize(10);

  m_slider = new QSlider(Qt::Horizontal, this);
  m_slider->setRange(positionOf(m_min), positionOf(m_max));
  m_slider->setTracking(m_tracking);

  m_label = new QLabel(this);
  m_label->setFont(font);
  m_label->setText(label);
  m_label->setBuddy(m_slider);

  m_edit = new QLineEdit(this);
  m_edit->setMaxLength(5);
  m_edit->setMaximumWidth(36);
  m_edit->setFont(font);
  m_edit->setAlignment(Qt::AlignRight);
  m_edit->setFrame(false);
  m_edit->setFocusPolicy(Qt::StrongFocus);

  auto* row = new QHBoxLayout;
  row->addWidget(m_label);
  row->addStretch();
  row->addWidget(m_edit);
  auto* column = new QVBoxLayout(this);
  column->setSpacing(1);
  column->setContentsMargins(0, 0, 0, 0);
  column->addLayout(row);
  column->addWidget(m_slider);

  updateSlider(m_value);
}

double VlSlider::clamped(double v) const { return std::min(std::max(v, m_min), m_max); }

void VlSlider::showValue() {
  m_edit->setText(m_isInteger ? QString::number(static_cast<long long>(m_value)) : QString::number(m_value, 'f', 2));
}

void VlSlider::updateSlider(double v) {
  m_value = clamped(v);
  m_slider->setValue(positionOf(m_value));
  showValue();
}

void VlSlider::setFormat(QString format) {
  m_format = std::move(format);
  m_isInteger = integerFormat(m_format);
}

void VlSlider::setValue(int position) {
  m_value = clamped(position / 100.0);
  showValue();
}

void VlSlider::doSliderReleased() { emit sliderChanged(this); }

void VlSlider::doActionTriggered(int action) {
  switch (action) {
    case QAbstractSlider::SliderToMaximum:
      setValue(positionOf(m_max));
      break;
    case QAbstractSlider::SliderToMinimum:
      setValue(positionOf(m_min));
      break;
    case QAbstractSlider::SliderSingleStepAdd:
    case QAbstractSlider::SliderSingleStepSub:
    case QAbstractSlider::SliderPageStepAdd:
    case QAbstractSlider::SliderPageStepSub:
      // The position already holds the step; the value follows after this signal.
      setValue(m_slider->sliderPosition());
      break;
    default:
      return;  // no action, or the handle moved by a drag
  }
  emit sliderChanged(this);
}

void VlSlider::doValueChanged(const QString& text) { m_value = text.toDouble(); }

void VlSlider::doSliderPressed() {}

void VlSlider::doEditFinished() {
  if (m_max < m_value) {
    m_value = m_max;
    m_edit->setText(QString::number(m_max, 'g', 6));
  }
  if (m_min > m_value) {
    m_value = m_min;
    m_edit->setText(QString::number(m_min, 'g', 6));
  }
  m_slider->setValue(positionOf(m_value));
  emit sliderChanged(this);
}

void VlSlider::keyPressEvent(QKeyEvent* event) {
  const QString text = event->text();
  if (text == QLatin1String("]") || text == QLatin1String("[")) {
    m_slider->setValue(m_slider->value() + (text == QLatin1String("]") ? 10 : -10));
    setValue(m_slider->value());
    emit sliderChanged(this);
    return;
  }
  QWidget::keyPressEvent(event);
}

void VlSlider::mouseDoubleClickEvent(QMouseEvent*) {
  updateSlider(m_default);
  emit sliderChanged(this);
}

bool VlSlider::eventFilter(QObject* watched, QEvent* event) {
  // The wheel never changes a parameter; left unaccepted it goes on to the panel, which
  // scrolls.
  if (event->type() == QEvent::Wheel) {
    event->ignore();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void VlSlider::changeEvent(QEvent* event) { QWidget::changeEvent(event); }

VlHeaderButton::VlHeaderButton(QWidget* parent) : QToolButton(parent) {}

void VlHeaderButton::doClicked(bool checked) {
  setIconSize(QSize(20, 20));
  setIcon(QIcon(checked ? QStringLiteral(":/images/down_arrow.png") : QStringLiteral(":/images/right_arrow.png")));
  setChecked(checked);
}
