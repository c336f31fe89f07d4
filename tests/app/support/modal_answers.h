// Answers the modal dialogs that code under test opens (offscreen): each dialog that
// becomes the active modal widget is handed to the next answer in line, and the texts of
// the message boxes seen are kept. A dialog that stays open after several answers (an
// answer the dialog refuses) is a test failure that names it, and it is closed: a test
// never waits for ever on a dialog.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QPushButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace apptest {

class ModalAnswers {
public:
  using Answer = std::function<void(QWidget*)>;

  ModalAnswers() {
    m_timer.setInterval(5);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
    m_timer.start();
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
  // How often one dialog is answered before it counts as stuck.
  static constexpr int kMostAnswersPerDialog = 8;

private:
  // How often w was answered so far, counting this time.
  int answersTo(QWidget* w) {
    for (auto& seen : m_seen)
      if (seen.first == w) return ++seen.second;
    m_seen.emplace_back(w, 1);
    return 1;
  }
  static void closeStuck(QWidget* w, int times) {
    ADD_FAILURE() << "the dialog " << w->metaObject()->className() << " '" << w->windowTitle().toStdString()
                  << "' stayed open after " << times << " answers; closed by the test";
    if (auto* dialog = qobject_cast<QDialog*>(w))
      dialog->done(QDialog::Rejected);
    else
      w->close();
  }

  void poll() {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || w == m_last) return;
    m_last = w;
    const int times = answersTo(w);
    if (times > kMostAnswersPerDialog) {
      closeStuck(w, times - 1);
      return;
    }
    ++answered;
    if (auto* box = qobject_cast<QMessageBox*>(w)) texts << box->text();
    Answer answer;
    if (!m_answers.empty()) {
      answer = std::move(m_answers.front());
      m_answers.pop_front();
    }
    QPointer<QWidget> guard(w);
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
    // A dialog that stays open after its answer (a refused entry) may be answered again.
    if (guard && guard->isVisible()) m_last = nullptr;
  }

  QTimer m_timer;
  std::deque<Answer> m_answers;
  QPointer<QWidget> m_last;
  std::vector<std::pair<QPointer<QWidget>, int>> m_seen;
};

}  // namespace apptest
