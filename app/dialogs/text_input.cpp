#include "text_input.h"

#include <QApplication>
#include <QFontMetrics>
#include <QInputDialog>
#include <QLineEdit>

namespace {

// Room a title bar takes beside its title: the window's buttons and the frame.
constexpr int kTitleBarRoom = 160;
// The dialog's margins on both sides of its text field.
constexpr int kFrameRoom = 24;

}  // namespace

QString askText(QWidget* parent, const QString& title, const QString& label, const QString& text, bool* ok) {
  QInputDialog dialog(parent);
  dialog.setWindowTitle(title);
  dialog.setLabelText(label);
  dialog.setTextEchoMode(QLineEdit::Normal);
  dialog.setTextValue(text);
  // Title bars use a larger, bolder font than the dialog's own text.
  QFont titleFont = QApplication::font();
  titleFont.setBold(true);
  titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
  // The dialog sizes itself to its contents: the text field is made that wide.
  const int width = QFontMetrics(titleFont).horizontalAdvance(title) + kTitleBarRoom;
  if (auto* field = dialog.findChild<QLineEdit*>()) field->setMinimumWidth(width - kFrameRoom);
  const bool accepted = dialog.exec() == QDialog::Accepted;
  if (ok) *ok = accepted;
  return accepted ? dialog.textValue() : QString();
}
