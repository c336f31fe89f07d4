// Showing, activating and waiting for windows in the application tests, without relying
// on a window manager: a window is shown and waited for until it is exposed; where a test
// needs the keyboard focus it is given explicitly and checked. Every wait is bounded and
// a failure names what was waited for.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QString>
#include <QTest>
#include <QWidget>

#include <cstdlib>
#include <string>

// How long a test waits for a window, a dialog or a result. A test machine running many
// tests at once can take seconds; the wait ends as soon as the thing is there, so a
// generous limit costs nothing.
inline constexpr int kWindowWaitMs = 30000;

namespace apptest {

// "ClassName 'title'" of a widget, or "none".
inline std::string describe(const QWidget* w) {
  if (!w) return "none";
  return std::string(w->metaObject()->className()) + " '" + w->windowTitle().toStdString() + "'";
}

// Waits until ready() holds, at most ms; a failure says what was waited for.
template <typename Ready>
::testing::AssertionResult waitFor(Ready ready, const std::string& what, int ms = kWindowWaitMs) {
  if (QTest::qWaitFor(ready, ms)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "waited " << ms << " ms for " << what;
}

// Shows a window and waits until it is exposed on its screen: enough for painting,
// grabbing and events sent to its widgets.
inline ::testing::AssertionResult shown(QWidget* w, int ms = kWindowWaitMs) {
  w->show();
  if (QTest::qWaitForWindowExposed(w, ms)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << describe(w) << " was not exposed within " << ms << " ms";
}

// Makes the shown window w the active one and gives `focus` (w itself when null) the
// keyboard focus, then checks both. Offscreen the application is told directly; on an X
// display the X server gives the window the input focus (xdotool, no window manager
// asked) and the test waits, bounded, until Qt has seen it.
inline ::testing::AssertionResult focused(QWidget* w, QWidget* focus = nullptr, int ms = kWindowWaitMs) {
  QWidget* target = focus ? focus : w;
  auto ready = [&] { return w->isActiveWindow() && QApplication::focusWidget() == target; };
  if (QGuiApplication::platformName() == QLatin1String("xcb")) {
    const std::string command = "xdotool windowfocus --sync " + std::to_string(w->winId()) + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return ::testing::AssertionFailure() << "xdotool windowfocus failed";
    if (!QTest::qWaitFor([&] { return w->isActiveWindow(); }, ms))
      return ::testing::AssertionFailure() << describe(w) << " had the X input focus but was not active after "
                                           << ms << " ms; the active window is "
                                           << describe(QApplication::activeWindow());
  } else {
    QApplication::setActiveWindow(w);
  }
  target->setFocus(Qt::OtherFocusReason);
  if (ready() || QTest::qWaitFor(ready, 100)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "wanted " << describe(w) << " active with the focus on "
                                       << target->metaObject()->className() << "; the active window is "
                                       << describe(QApplication::activeWindow()) << ", the focus on "
                                       << (QApplication::focusWidget()
                                               ? QApplication::focusWidget()->metaObject()->className()
                                               : "nothing");
}

}  // namespace apptest
