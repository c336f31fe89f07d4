#include "message_box_policy.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QMessageBox>
#include <QPointer>
#include <QTextDocumentFragment>

#include <cstdio>

#include "app_trace.h"

namespace {

bool gPersonAtScreen = true;

// A box's words without the markup of a rich text.
QString plain(const QString& text) {
  return Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText().simplified()
                                   : text.simplified();
}

// The button that declines: the box's escape button, else a Cancel-like, else a No-like
// button, else the only answering button when it merely acknowledges (OK), whatever
// action buttons (Show Details...) stand beside it. None: nothing is pressed.
QAbstractButton* cautiousAnswer(QMessageBox& box) {
  if (QAbstractButton* b = box.escapeButton()) return b;
  const QList<QAbstractButton*> buttons = box.buttons();
  for (const QMessageBox::ButtonRole role : {QMessageBox::RejectRole, QMessageBox::NoRole})
    for (QAbstractButton* b : buttons)
      if (box.buttonRole(b) == role) return b;
  QList<QAbstractButton*> answering;
  for (QAbstractButton* b : buttons)
    if (box.buttonRole(b) != QMessageBox::ActionRole) answering << b;
  if (answering.size() == 1 && box.buttonRole(answering[0]) == QMessageBox::AcceptRole) return answering[0];
  return nullptr;
}

class UnwatchedBoxes : public QObject {
public:
  using QObject::QObject;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Show || gPersonAtScreen) return false;
    auto* dialog = qobject_cast<QDialog*>(watched);
    if (!dialog || !dialog->isWindow()) return false;
    dialog->setAttribute(Qt::WA_DontShowOnScreen, true);
    auto* box = qobject_cast<QMessageBox*>(dialog);
    if (!box || !box->isModal()) return false;
    QString words = plain(box->text());
    for (const QString& more : {plain(box->informativeText()), box->detailedText().simplified()})
      if (!more.isEmpty()) words += QLatin1Char(' ') + more;
    if (!box->windowTitle().isEmpty()) words = box->windowTitle() + QStringLiteral(": ") + words;
    appTrace("VQ-MessageBox, nobody at the screen, answered", words);
    std::fprintf(stderr, "varnelsorbel3: %s\n", qPrintable(words));
    // Answered once the box's own loop runs.
    QPointer<QMessageBox> guard(box);
    QMetaObject::invokeMethod(
        box,
        [guard] {
          if (!guard || !guard->isVisible()) return;
          if (QAbstractButton* b = cautiousAnswer(*guard))
            b->click();
          else
            guard->done(QDialog::Rejected);
        },
        Qt::QueuedConnection);
    return false;
  }
};

}  // namespace

void vlInstallMessageBoxPolicy(QApplication& app) {
  static UnwatchedBoxes* filter = nullptr;
  if (!filter) {
    filter = new UnwatchedBoxes(&app);
    app.installEventFilter(filter);
  }
  gPersonAtScreen = false;
}

void vlSetPersonAtScreen(bool present) { gPersonAtScreen = present; }

bool vlPersonAtScreen() { return gPersonAtScreen; }
