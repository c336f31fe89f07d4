// Trace lines and error reports of the application through the run's VlTrace. Both are
// safe before main has made the trace and after it has deleted it (unit tests, late
// callbacks): lines are then dropped and reports go to standard error.
#pragma once

#include <QString>
#include <QVariant>

void appTrace(const char* message, const QVariant& value);
void appTrace(const char* message, const void* pointer);
void appReportError(int code, const QString& message, const QString& explanation);

// Routes Qt's own messages (debug, info, warnings, critical) into the trace, so that a run
// prints only the program's own lines; a fatal one still goes to standard error. Lines
// that come before main has made the trace are kept and put in first once it exists.
void appTraceQtMessages();
