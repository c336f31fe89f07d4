// Answers the modal dialogs that code under test opens (offscreen): each modal dialog is
// handed to the next answer in line once it is shown and the events queued before its
// showing have been handled (its own loop runs), and the texts of the message boxes seen
// are kept. An answer after which the dialog is still open and nothing else was answered
// (an answer the dialog refuses) is one without effect; after several of those the dialog
// is a test failure that names it, and it is closed. A dialog still open at the deadline
// is closed the same way: a test never waits for ever on a dialog.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QEvent>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace apptest {

class ModalAnswers : public QObject {
public:
  using Answer = std::function<void(QWidget*)>;

  ModalAnswers() {
    qApp->installEventFilter(this);
    // Dialogs shown before these answers existed, and those skipped while a box above them
    // was open, are found by looking at the active modal widget now and then.
    m_look.setInterval(5);
    QObject::connect(&m_look, &QTimer::timeout, this, [this] { look(); });
    m_look.start();
  }

  // Queues an answer; without queued answers a dialog is accepted (a message box with
  // its default or first button).
  ModalAnswers& then(Answer answer) {
    m_answers.push_back(std::move(answer));
    return *this;
  }
  // A message box answered with the given button.
  ModalAnswers& button(QMessageBox::StandardButton which) {
    return then([which](QWidget* w) {
      if (auto* box = qobject_cast<QMessageBox*>(w)) box->button(which) ? box->button(which)->click() : box->accept();
    });
  }

  QStringList texts;  // the message boxes' texts, in order
  int answered = 0;
  // Answers without effect one dialog is given before it counts as stuck.
  static constexpr int kMostAnswersWithoutEffect = 8;
  // How long a dialog may stay open, answers and all, before the test closes it.
  static constexpr int kDeadlineMs = 60000;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
      auto* w = static_cast<QWidget*>(watched);
      if (w->isWindow() && w->isModal()) answerSoon(w);
    }
    return false;
  }

private:
  struct Seen {
    QPointer<QWidget> dialog;
    int withoutEffect;
    QDeadlineTimer deadline;
  };
  Seen& seen(QWidget* w) {
    m_seen.erase(std::remove_if(m_seen.begin(), m_seen.end(), [](const Seen& s) { return !s.dialog; }), m_seen.end());
    for (Seen& s : m_seen)
      if (s.dialog == w) return s;
    m_seen.push_back({w, 0, QDeadlineTimer(kDeadlineMs)});
    return m_seen.back();
  }
  bool pending(QWidget* w) const { return std::find(m_pending.begin(), m_pending.end(), w) != m_pending.end(); }
  bool busy(QWidget* w) const { return std::find(m_busy.begin(), m_busy.end(), w) != m_busy.end(); }

  // Answers w once the events queued so far have been handled: posted now, the call runs
  // in the dialog's own loop, after what its showing queued.
  void answerSoon(QWidget* w) {
    if (pending(w)) return;
    m_pending.push_back(w);
    QPointer<QWidget> guard(w);
    QMetaObject::invokeMethod(
        this,
        [this, guard, w] {
          m_pending.erase(std::remove(m_pending.begin(), m_pending.end(), w), m_pending.end());
          if (guard) answerNow(guard);
        },
        Qt::QueuedConnection);
  }

  // The active modal widget, when no answer is on its way to it and it is not being
  // answered (an answer that runs a loop of its own), is answered; one past its deadline
  // is closed.
  void look() {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || !w->isVisible() || busy(w)) return;
    if (seen(w).deadline.hasExpired()) {
      close(w, "was still open " + std::to_string(kDeadlineMs / 1000) + " s after it was first answered");
      return;
    }
    if (!pending(w)) answerSoon(w);
  }

  void answerNow(QWidget* w) {
    // A box above it is answered first; w is looked at again once it is on top.
    if (!w->isVisible() || QApplication::activeModalWidget() != w || busy(w)) return;
    seen(w);  // its deadline runs from its first answer
    const int before = ++answered;
    if (auto* box = qobject_cast<QMessageBox*>(w)) texts << box->text();
    Answer answer;
    if (!m_answers.empty()) {
      answer = std::move(m_answers.front());
      m_answers.pop_front();
    }
    QPointer<QWidget> guard(w);
    m_busy.push_back(w);
    if (answer) {
      answer(w);
    } else if (auto* box = qobject_cast<QMessageBox*>(w)) {
      QAbstractButton* b = box->defaultButton();
      if (!b) b = box->buttons().value(0);
      if (b)
        b->click();
      else
        box->accept();
    } else if (auto* dialog = qobject_cast<QDialog*>(w)) {
      dialog->accept();
    }
    m_busy.erase(std::remove(m_busy.begin(), m_busy.end(), w), m_busy.end());
    if (!guard || !guard->isVisible()) return;
    // Still open: a refused entry, answered again with the next answer. When a box it
    // opened was answered meanwhile, the answer had its effect (the refusal).
    Seen& again = seen(w);
    if (answered == before && ++again.withoutEffect >= kMostAnswersWithoutEffect) {
      close(w, "stayed open after " + std::to_string(again.withoutEffect) + " answers without effect");
      return;
    }
    answerSoon(w);
  }

  static void close(QWidget* w, const std::string& why) {
    ADD_FAILURE() << "the dialog " << w->metaObject()->className() << " '" << w->windowTitle().toStdString() << "' "
                  << why << "; closed by the test";
    if (auto* dialog = qobject_cast<QDialog*>(w))
      dialog->done(QDialog::Rejected);
    else
      w->close();
  }

  QTimer m_look;
  std::deque<Answer> m_answers;
  std::vector<Seen> m_seen;
  std::vector<QWidget*> m_pending;  // answers posted, not yet run
  std::vector<QWidget*> m_busy;     // being answered
};

// Chooses `path` in a file dialog drawn with Qt's widgets and accepts it, as typing the
// name and pressing Open does. The dialog writes a chosen name into its name box only
// while the box does not have the keyboard focus, and the box takes the focus when the
// dialog is activated, which may come before or after the answer: with the focus taken
// off the box first, the choice is the same either way.
inline void chooseFile(QWidget* w, const QString& path) {
  auto* dialog = qobject_cast<QFileDialog*>(w);
  ASSERT_NE(dialog, nullptr) << "a file dialog, not " << w->metaObject()->className();
  if (QWidget* focused = dialog->focusWidget()) focused->clearFocus();
  dialog->selectFile(path);
  static_cast<QDialog*>(dialog)->accept();
}

}  // namespace apptest
