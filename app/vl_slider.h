// The parameter slider: a label, an edit box and a horizontal QSlider that moves in
// hundredths of the value. It announces a new value (sliderChanged) only when an edit is
// complete: at the release of a drag, after typing (Return, Enter, Tab or focus leaving),
// on a step or page action, on "[" and "]", and on a double click (back to the default);
// never while the handle is dragged, and never for the mouse wheel. The edit box takes
// digits and one decimal point (or comma) only, leaves undo and redo to the editor, and
// Esc in it abandons the typing. A whole-number slider's value is always a whole number. The header
// button opens and closes a group of sliders.
#pragma once

#include <QString>
#include <QToolButton>
#include <QWidget>

class QLabel;
class QLineEdit;
class QSlider;

class VlSlider : public QWidget {
  Q_OBJECT
public:
  // format is printf-like ("%5.0f" integer, "%5.2f" two decimals); tracking is the
  // QSlider's tracking flag.
  VlSlider(QWidget* parent, QString label, QString key, double min, double max, double defaultValue,
           QString format, bool tracking);

  // Sets the value (clamped to the range) without a signal.
  void updateSlider(double v);
  void setFormat(QString format);

  const QString& key() const { return m_key; }
  double value() const { return m_value; }
  double minimum() const { return m_min; }
  double maximum() const { return m_max; }
  double defaultValue() const { return m_default; }
  QSlider* slider() const { return m_slider; }
  QLineEdit* edit() const { return m_edit; }
  QLabel* label() const { return m_label; }

signals:
  void sliderChanged(VlSlider* slider);
  // Return, Enter or Tab ended typing in the edit box: the value is taken, and the
  // window gives the keyboard back to the picture.
  void typingDone(VlSlider* slider);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

private slots:
  void setValue(int position);
  void doSliderReleased();
  void doActionTriggered(int action);
  void doValueChanged(const QString& text);
  void doSliderPressed();
  void doEditFinished();

private:
  void setupUi(const QString& label);
  void showValue();
  double clamped(double v) const;
  double snapped(double v, int direction) const;
  void abandonTyping();
  // The value at a position; direction 0 for a drag, 1 or -1 for a step up or down (a
  // whole-number value then moves to the next whole number that way).
  void moveTo(int position, int direction);
  void snapHandle();

  QSlider* m_slider = nullptr;
  QLabel* m_label = nullptr;
  QLineEdit* m_edit = nullptr;
  QString m_key;
  double m_min;
  double m_max;
  double m_value;
  double m_default;
  QString m_format;
  bool m_tracking;
  bool m_isInteger = false;
  // Typing in the box under way, and the value from before it (Esc goes back to it).
  bool m_typing = false;
  double m_valueBeforeTyping = 0;
  // Esc abandoned the typing: the box's next finish (losing the focus) takes nothing.
  bool m_abandoned = false;
};

// Header of a slider group: checkable, with a right arrow when closed and a down arrow
// when open.
class VlHeaderButton : public QToolButton {
  Q_OBJECT
public:
  explicit VlHeaderButton(QWidget* parent);

private slots:
  void doClicked(bool checked);

  friend class SliderGroups;
};
