/*
 * Keeps exceptions raised in slots and event handlers from unwinding through Qt. notify() screens
 * tool tips and the space key and then delivers the event; whatever is thrown goes to
 * recordError(), which keeps the first error and asks the event loops to end. Once the loop has
 * returned, rethrowPendingError() raises that error again. The free functions at the end give
 * callers without a VLApp pointer the same path.
 */
#include "vl_app.h"

#include <QDialog>
#include <QEvent>
#include <QKeyEvent>
#include <QSettings>

#include <cstdio>

#include "app_trace.h"
#include "main_window.h"

VLApp::VLApp(int& argc, char** argv) : QApplication(argc, argv), m_window(nullptr) {}

VLApp::~VLApp() = default;

QString VLApp::productName() { return QCoreApplication::translate("VLApp", "Varnel Sorbel 3"); }

bool VLApp::notify(QObject* receiver, QEvent* event) {
  try {
    // A dialog without a title of its own (message boxes) is titled with the product's
    // name, not with the program's.
    if (event->type() == QEvent::Show && receiver->isWidgetType()) {
      auto* dialog = qobject_cast<QDialog*>(receiver);
      if (dialog && dialog->isWindow() && dialog->windowTitle().isEmpty()) dialog->setWindowTitle(productName());
    }
    if (m_window) {
      // Returning true counts the event as handled, so it is not delivered; with the setting
      // absent, the default 1 leaves tool tips on.
      if (event->type() == QEvent::ToolTip && !QSettings().value(QStringLiteral("ENABLE_TOOLTIP"), 1).toBool())
        return true;
      if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) &&
          static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space &&
          m_window->spaceKey(event->type() == QEvent::KeyPress, static_cast<QKeyEvent*>(event)->isAutoRepeat(),
                             static_cast<QKeyEvent*>(event)->nativeScanCode()))
        return true;
    }
    return QApplication::notify(receiver, event);
  } catch (...) {
    recordError(std::current_exception());
    return true;
  }
}

void VLApp::recordError(std::exception_ptr error) {
  if (!m_pending) {
    m_pending = error;
    try {
      std::rethrow_exception(error);
    } catch (const char* text) {
      // The exception object holds only the pointer, so the characters are copied while they can
      // still be read.
      m_pendingText = QByteArray(text ? text : "");
      appTrace("VQ-VLApp::notify(), raised", QVariant(m_pendingText));
    } catch (...) {
      appTrace("VQ-VLApp::notify(), raised", QVariant("unknown"));
    }
  }
  // Runs for later errors too: they are not kept, but each one asks the loops to end.
  exit(-1);
}

void VLApp::rethrowPendingError() {
  if (!m_pending) return;
  // Cleared before raising, so a second call does nothing and hasPendingError() turns false.
  std::exception_ptr error = m_pending;
  m_pending = nullptr;
  try {
    std::rethrow_exception(error);
  } catch (const char*) {
    throw static_cast<const char*>(m_pendingText.constData());  // kept alive by the application
  }
}

bool vlAppStopRequested() {
  VLApp* app = qobject_cast<VLApp*>(QCoreApplication::instance());
  return app && app->hasPendingError();
}

void vlAppRecordError(std::exception_ptr error) {
  if (VLApp* app = qobject_cast<VLApp*>(QCoreApplication::instance())) {
    app->recordError(error);
    return;
  }
  try {
    std::rethrow_exception(error);
  } catch (const char* text) {
    std::fprintf(stderr, "error raised in a callback: %s\n", text ? text : "");
  } catch (...) {
    std::fprintf(stderr, "error raised in a callback\n");
  }
}
