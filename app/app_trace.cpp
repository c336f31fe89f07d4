/*
 * Passes trace lines and error reports to the global trace while it exists and chooses what
 * happens to them while it does not. Qt's messages come in through an installed handler, which
 * formats them on the calling thread and has them stored on the GUI thread.
 */
#include "app_trace.h"

#include <QCoreApplication>
#include <QStringList>
#include <QThread>

#include <cstdio>

#include "ipc/vl_trace.h"

void appTrace(const char* message, const QVariant& value) {
  if (gVlTrace_p) gVlTrace_p->put(message, value);
}

void appTrace(const char* message, const void* pointer) {
  if (gVlTrace_p) gVlTrace_p->put(message, const_cast<void*>(pointer));
}

void appReportError(int code, const QString& message, const QString& explanation) {
  if (gVlTrace_p) {
    gVlTrace_p->reportError(code, message, explanation);
  } else {
    std::fprintf(stderr, "%s %s\n", qPrintable(VlTrace::mainText(code, message)), qPrintable(explanation));
  }
}

namespace {

// Lines Qt said before the trace was made (only on the GUI thread's start-up path).
QStringList& earlyQtLines() {
  static QStringList lines;
  return lines;
}

void putQtLine(const QString& line) {
  if (!gVlTrace_p) {
    // Without a trace, 100 lines are held and later ones dropped, so the list stays bounded.
    if (earlyQtLines().size() < 100) earlyQtLines().append(line);
    return;
  }
  // The next Qt message after the trace is made brings the held lines in, ahead of itself to keep
  // their order; making the trace does not move them.
  for (const QString& early : earlyQtLines()) gVlTrace_p->put("VQ-Qt", early);
  earlyQtLines().clear();
  gVlTrace_p->put("VQ-Qt", line);
}

void qtMessageToTrace(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) {
    std::fprintf(stderr, "%s\n", qPrintable(text));
    return;  // Qt ends the program
  }
  const char* kind = type == QtDebugMsg ? "debug" : type == QtInfoMsg ? "info" : type == QtWarningMsg ? "warning" : "critical";
  // A warning in category "qt.qpa" becomes "warning, qt.qpa: text"; in the default category it is
  // just "warning, text".
  const QString category = context.category && qstrcmp(context.category, "default") != 0
                               ? QString::fromLatin1(context.category) + QLatin1String(": ")
                               : QString();
  const QString line = QLatin1String(kind) + QLatin1String(", ") + category + text;
  // The trace belongs to the GUI thread: a line from another thread is put there.
  QCoreApplication* app = QCoreApplication::instance();
  if (app && QThread::currentThread() != app->thread()) {
    // The lambda carries its own copy of the line, because it runs later, from the GUI thread's
    // event loop, when this call has returned.
    QMetaObject::invokeMethod(app, [line] { putQtLine(line); }, Qt::QueuedConnection);
    return;
  }
  putQtLine(line);
}

}  // namespace

void appTraceQtMessages() { qInstallMessageHandler(qtMessageToTrace); }
