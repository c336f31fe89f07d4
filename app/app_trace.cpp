#include "app_trace.h"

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
