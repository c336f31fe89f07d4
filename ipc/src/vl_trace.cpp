// The application's in-memory trace and its numbered error report.
#include "ipc/vl_trace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>

// Collects trace lines in memory and reports numbered errors. Lines go through m_buffer into
// m_bytes until a save closes the buffer. An error is first recorded as a line, then shown through
// the error UI, whose answer leads to a saved trace, a search page or nothing. Without a UI set
// from outside, the report goes to stderr and nothing follows.
VlTrace* gVlTrace_p = nullptr;

namespace {
const char* const kDefaultKnowledgeBaseHost = "https://www.varnellabs.com";
}

VlErrorUi::Choice VlLogErrorUi::choose(const Report& report) {
  if (report.explanation.isEmpty()) {
    std::fprintf(stderr, "%s\n", qPrintable(report.mainText));
  } else {
    std::fprintf(stderr, "%s: %s\n", qPrintable(report.mainText), qPrintable(report.explanation));
  }
  return Cancel;
}

VlTrace::VlTrace() : m_buffer(&m_bytes), m_kbHost(kDefaultKnowledgeBaseHost) {
  m_buffer.open(QIODevice::ReadWrite);
}

VlTrace::~VlTrace() { m_buffer.close(); }

void VlTrace::put(const char* message, const QVariant& value) {
  if (!m_buffer.isOpen()) return;  // saved: later lines are not kept
  const QByteArray text =
      value.canConvert<QByteArray>() ? value.toByteArray() : value.toString().toUtf8();
  // Moves to the end first, so a line is appended wherever the buffer's position stands.
  m_buffer.seek(m_buffer.size());
  m_buffer.write(message ? message : "");
  m_buffer.write(" - ");
  m_buffer.write(text);
  m_buffer.write("\n");
}

void VlTrace::put(const char* message, void* pointer) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", pointer);
  // The QVariant picks the other overload. A bare char array would convert to void* and call this
  // method again without end.
  put(message, QVariant(QByteArray(text)));
}

bool VlTrace::saveToFile(const QString& path) {
  QFile file(path);
  // When the file cannot be opened, the buffer stays open and tracing goes on, so another save can
  // be tried.
  if (!file.open(QIODevice::WriteOnly)) {
    std::fprintf(stderr, "Could not open %s for writing: %s\n", qPrintable(path),
                 qPrintable(file.errorString()));
    return false;
  }
  // Everything collected goes out and the buffer closes: lines put after a save are not
  // kept, and a later save writes the same lines again.
  const bool ok = file.write(m_bytes) == m_bytes.size();
  m_buffer.close();
  file.close();
  return ok;
}

QByteArray VlTrace::contents() const { return m_bytes; }

// Only the pointer is kept, so the object must live as long as errors may be reported. Null brings
// back the log UI.
void VlTrace::setErrorUi(VlErrorUi* ui) { m_ui = ui; }

void VlTrace::setKnowledgeBaseHost(const QString& host) { m_kbHost = host; }

// Code 7 with "Disk full" gives "Disk full - Error Code: 7"; an empty message gives "Error Code:
// 7".
QString VlTrace::mainText(int code, const QString& message) {
  const QString codeText = QString("Error Code: %1").arg(code);
  return message.isEmpty() ? codeText : message + " - " + codeText;
}

QString VlTrace::informativeText(const QString& explanation) {
  return explanation.toHtmlEscaped() + "<p>" +
         QCoreApplication::translate(
             "VlTrace",
             "The plug-in has encounterred an error, and it will terminate. \n<p>Please contact "
             "our techincal support with the dumped trace file, or \nSearch Varnel Knowledge Base "
             "for possible solution.");
}

QUrl VlTrace::knowledgeBaseUrl(const QString& mainText) const {
  QUrl url(m_kbHost + "/support/kb/index.php");
  // Percent-encoding keeps characters such as & and # in the text from ending the search value
  // early.
  url.setQuery("View=search&s=1&q=" + QString::fromLatin1(QUrl::toPercentEncoding(mainText)) +
                   "&sb=Go",
               QUrl::StrictMode);
  return url;
}

QString VlTrace::proposedDumpPath() {
  return QDir::homePath() + QDir::separator() + "Desktop" + QDir::separator() + "vltrace.txt";
}

void VlTrace::reportError(int code, const QString& message, const QString& explanation) {
  const QString text = mainText(code, message);
  // Recorded before the choice, so that a dump made from this report contains the error itself.
  put("Error", QVariant(text));
  VlErrorUi* ui = m_ui ? m_ui : &m_logUi;
  switch (ui->choose({code, text, explanation, informativeText(explanation)})) {
    case VlErrorUi::DumpTrace:
      // A cancelled dialog gives an empty name; the save then reports its failure.
      saveToFile(ui->saveFileName(proposedDumpPath()));
      break;
    case VlErrorUi::SearchKnowledgeBase:
      ui->openUrl(knowledgeBaseUrl(text));
      break;
    case VlErrorUi::Cancel:
      break;
  }
}
