// Trace lines and error reports of the application through the run's VlTrace. Both are
// safe before main has made the trace and after it has deleted it (unit tests, late
// callbacks): lines are then dropped and reports go to standard error.
#pragma once

#include <QString>
#include <QVariant>

void appTrace(const char* message, const QVariant& value);
void appTrace(const char* message, const void* pointer);
void appReportError(int code, const QString& message, const QString& explanation);
