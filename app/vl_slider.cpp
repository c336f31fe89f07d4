#include "vl_slider.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSlider>
#include <QVBoxLayout>
#include <QValidator>

#include <algorithm>
#include <cmath>

namespace {

bool integerFormat(const QString& format) { return format.size() > 3 && format.at(3) == QLatin1Char('0'); }

int positionOf(double value) { return int(value * 100); }

// A parameter's value as typed: digits, with a decimal point (typed as a point or a comma)
// and up to two decimals. A whole-number parameter takes a fraction too, as its handle
// does, and keeps the integer part. No sign: every parameter is 0 or more. An empty box is
// accepted (it finishes as 0, raised to the minimum); the range is applied when typing ends.
class TypedValueValidator : public QValidator {
public:
  explicit TypedValueValidator(QObject* parent)
      : QValidator(parent), m_pattern(QRegularExpression::anchoredPattern(QStringLiteral("\\d{0,3}([.,]\\d{0,2})?"))) {}
  State validate(QString& input, int&) const override {
    if (!m_pattern.match(input).hasMatch()) return Invalid;
    input.replace(QLatin1Char(','), QLatin1Char('.'));
    return Acceptable;
  }

private:
  QRegularExpression m_pattern;
};

// Keys that end typing in the edit box.
bool endsTyping(int key) {
  return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab || key == Qt::Key_Backtab;
}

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
  m_edit->installEventFilter(this);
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
  m_edit->setValidator(new TypedValueValidator(m_edit));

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

// A whole-number parameter takes the number its box shows: the integer part, or for a
// step the next whole number in the step's direction (up > 0, down < 0). Others unchanged.
double VlSlider::snapped(double v, int direction) const {
  if (!m_isInteger) return v;
  constexpr double kHair = 1e-9;  // positions are hundredths: 8.01 is not 8 plus a rounding error
  if (direction > 0) return clamped(std::ceil(v - kHair));
  if (direction < 0) return clamped(std::floor(v + kHair));
  return std::trunc(v + kHair);
}

void VlSlider::showValue() {
  m_edit->setText(m_isInteger ? QString::number(static_cast<long long>(m_value)) : QString::number(m_value, 'f', 2));
}

void VlSlider::updateSlider(double v) {
  m_typing = false;
  m_value = clamped(v);
  m_slider->setValue(positionOf(m_value));
  showValue();
}

void VlSlider::setFormat(QString format) {
  m_format = std::move(format);
  m_isInteger = integerFormat(m_format);
  m_edit->setValidator(new TypedValueValidator(m_edit));
}

void VlSlider::setValue(int position) { moveTo(position, 0); }

void VlSlider::moveTo(int position, int direction) {
  m_value = snapped(clamped(position / 100.0), direction);
  showValue();
}

// A whole-number handle rests on the whole number its box shows. (Other handles stay
// where they are: a position taken back from its value could lose a hundredth.)
void VlSlider::snapHandle() {
  if (m_isInteger) m_slider->setSliderPosition(positionOf(m_value));
}

void VlSlider::doSliderReleased() {
  snapHandle();
  emit sliderChanged(this);
}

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
      // The position already holds the step; the value follows after this signal, from the
      // position it is given here.
      moveTo(m_slider->sliderPosition(),
             action == QAbstractSlider::SliderSingleStepAdd || action == QAbstractSlider::SliderPageStepAdd ? 1 : -1);
      snapHandle();
      break;
    default:
      return;  // no action, or the handle moved by a drag
  }
  emit sliderChanged(this);
}

void VlSlider::doValueChanged(const QString& text) {
  if (!m_typing) m_valueBeforeTyping = m_value;
  m_typing = true;
  m_abandoned = false;
  m_value = QString(text).replace(QLatin1Char(','), QLatin1Char('.')).toDouble();
}

// Esc while typing: the value from before, shown again; the typing ends without a value.
void VlSlider::abandonTyping() {
  if (m_typing) m_value = m_valueBeforeTyping;
  m_typing = false;
  m_abandoned = true;
  showValue();
  emit typingDone(this);
  if (m_edit->hasFocus()) m_edit->clearFocus();
}

void VlSlider::doSliderPressed() {}

void VlSlider::doEditFinished() {
  m_typing = false;
  if (m_abandoned) {  // the box losing the focus after an Esc
    m_abandoned = false;
    return;
  }
  if (m_max < m_value) {
    m_value = m_max;
    m_edit->setText(QString::number(m_max, 'g', 6));
  }
  if (m_min > m_value) {
    m_value = m_min;
    m_edit->setText(QString::number(m_min, 'g', 6));
  }
  const double typed = m_value;
  m_value = snapped(m_value, 0);
  if (m_value != typed) showValue();
  m_slider->setValue(positionOf(m_value));
  emit sliderChanged(this);
}

void VlSlider::keyPressEvent(QKeyEvent* event) {
  const QString text = event->text();
  if (text == QLatin1String("]") || text == QLatin1String("[")) {
    const int direction = text == QLatin1String("]") ? 1 : -1;
    m_slider->setValue(m_slider->value() + 10 * direction);
    moveTo(m_slider->value(), direction);
    if (m_isInteger) m_slider->setValue(positionOf(m_value));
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
  if (watched == m_edit) {
    if (event->type() == QEvent::ShortcutOverride) {
      auto* key = static_cast<QKeyEvent*>(event);
      // Esc in the box being edited is the box's (it abandons the typing), not CANCEL's.
      if (key->key() == Qt::Key_Escape && m_edit->hasFocus()) {
        event->accept();
        return true;
      }
      // Undo and redo are the editor's, not the box's own text undo: left unaccepted,
      // the key reaches the editor's shortcuts.
      if (key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo) ||
          key->keyCombination() == QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Z)) {
        event->ignore();
        return true;
      }
    } else if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
               m_edit->hasFocus()) {
      abandonTyping();
      return true;
    } else if (event->type() == QEvent::KeyPress && endsTyping(static_cast<QKeyEvent*>(event)->key())) {
      // The value is taken once, as the box loses the focus (or at once when it has none).
      if (m_edit->hasFocus()) {
        emit typingDone(this);
        if (m_edit->hasFocus()) m_edit->clearFocus();
      } else {
        doEditFinished();
      }
      return true;
    }
    return QWidget::eventFilter(watched, event);
  }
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
