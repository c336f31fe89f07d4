// VlTrace: the application's in-memory trace, always on, kept for the whole run and
// written out only when the user asks for it from the error report. reportError is the
// numbered error report every failure of the application goes through; what it shows is
// decided by the installed VlErrorUi (a message box in the application, a log line in
// silent runs and tests), so a run with nobody at the screen never waits on a box.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <memory>

// What an error report asks of the person at the screen.
class VlErrorUi {
public:
  enum Choice { Cancel, DumpTrace, SearchKnowledgeBase };
  struct Report {
    int code;
    QString mainText;         // plain text: "<message> - Error Code: <code>"
    QString explanation;      // plain text as the caller gave it
    QString informativeText;  // rich text: the explanation escaped, then the advice
  };
  virtual ~VlErrorUi() = default;
  // Shows the report and returns the chosen action.
  virtual Choice choose(const Report& report) = 0;
  // Asks where to save the trace; an empty name means the person cancelled.
  virtual QString saveFileName(const QString& proposedPath) = 0;
  // Opens a web page.
  virtual void openUrl(const QUrl& url) = 0;
};

// Writes each report as one line to standard error and chooses Cancel. The default
// until the application installs its box.
class VlLogErrorUi : public VlErrorUi {
public:
  Choice choose(const Report& report) override;
  QString saveFileName(const QString&) override { return QString(); }
  void openUrl(const QUrl&) override {}
};

class VlTrace {
public:
  VlTrace();
  ~VlTrace();
  VlTrace(const VlTrace&) = delete;
  VlTrace& operator=(const VlTrace&) = delete;

  // message, " - ", the value's text, "\n".
  void put(const char* message, const QVariant& value);
  // message, " - ", the pointer formatted with "%p", "\n".
  void put(const char* message, void* pointer);
  // An int in decimal (also a literal 0, which would otherwise pick the pointer form).
  void put(const char* message, int value) { put(message, QVariant(value)); }

  // Writes everything collected so far to path; collecting goes on afterwards. On
  // failure prints "Could not open <path> for writing: <error>" to standard error and
  // returns false.
  bool saveToFile(const QString& path);

  // Shows the numbered error report and performs the chosen action (dump the trace,
  // search the knowledge base, nothing). Returns when the report closes; never ends the
  // application.
  void reportError(int code, const QString& message, const QString& explanation);

  // Everything collected so far.
  QByteArray contents() const;

  // The report's user interface; null restores the logging default. Not owned.
  void setErrorUi(VlErrorUi* ui);
  // Host of the knowledge-base search page, e.g. "https://www.varnellabs.com".
  void setKnowledgeBaseHost(const QString& host);

  // The parts of a report, for the interface and for tests.
  static QString mainText(int code, const QString& message);
  static QString informativeText(const QString& explanation);
  QUrl knowledgeBaseUrl(const QString& mainText) const;
  static QString proposedDumpPath();

private:
  QByteArray m_bytes;
  QBuffer m_buffer;
  VlErrorUi* m_ui = nullptr;
  VlLogErrorUi m_logUi;
  QString m_kbHost;
};

// The application's trace, created and deleted by main.
extern VlTrace* gVlTrace_p;
