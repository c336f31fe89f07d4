// The application's error report on screen: a modal message box with "Dump Trace",
// "Search Knowledge Base" and Cancel, a save dialog for the trace and the desktop's web
// browser. Install it with VlTrace::setErrorUi once the QApplication exists and a person
// is expected at the screen.
#pragma once

#include "ipc/vl_trace.h"

class VlMessageBoxErrorUi : public VlErrorUi {
public:
  Choice choose(const Report& report) override;
  QString saveFileName(const QString& proposedPath) override;
  void openUrl(const QUrl& url) override;
};
