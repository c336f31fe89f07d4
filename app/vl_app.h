// The application object. Its notify() is the one place where errors raised inside slots
// and event handlers are caught: Qt must not be unwound by an exception, so the error is
// kept, every event loop is told to end, and start-up raises it again once the loop has
// returned (rethrowPendingError), where the mode's handler hands it back.
#pragma once

#include <QApplication>
#include <QByteArray>
#include <QString>

#include <exception>

class MyMainWindow;

class VLApp : public QApplication {
  Q_OBJECT
public:
  VLApp(int& argc, char** argv);
  ~VLApp() override;

  // Tool tips off when "ENABLE_TOOLTIP" reads false, the space key offered to the
  // window's spaceKey; everything under a handler that keeps raised errors.
  // Dialogs without a title of their own get the product's name as it.
  bool notify(QObject* receiver, QEvent* event) override;

  // The product's name as the user reads it ("Varnel Sorbel 3").
  static QString productName();

  // Keeps the first error of the run (a C string or anything else) and ends the loops.
  void recordError(std::exception_ptr error);
  bool hasPendingError() const { return m_pending != nullptr; }
  // Raises the kept error again (a C string as const char*), once; nothing when none.
  void rethrowPendingError();

  MyMainWindow* m_window;

private:
  std::exception_ptr m_pending;
  QByteArray m_pendingText;
};

// Clears the application's window pointer when a mode's window goes.
struct VLAppWindowSlot {
  VLApp& app;
  ~VLAppWindowSlot() { app.m_window = nullptr; }
};

// For code that runs without knowing whether a VLApp exists (engine callbacks, the image
// data model in unit tests): whether a fatal error waits to be handed back, and keeping
// one (with no VLApp it is dropped after a line on standard error).
bool vlAppStopRequested();
void vlAppRecordError(std::exception_ptr error);
