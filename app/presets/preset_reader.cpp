/*
 * Loads a preset file within type and size limits and parses it into PresetItems, keeping the last
 * one. readFile() fetches the bytes, readData() finds the product element and its version, and the
 * two element methods build and check the presets. They share the position of m_xml, so the
 * element methods work only while readData() has a device set. A bad preset does not stop the
 * parsing; its reason is kept and readData() judges the file at the end. An accepted preset moves
 * from m_pending to m_current, while a refusal leaves the m_current of an earlier file.
 */
#include "preset_reader.h"

#include <QBuffer>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app_trace.h"
#include "preset_item.h"

namespace {

void reportLine(const std::function<void(const QString&)>& report, const char* what, const QString& path,
                const QString& why) {
  const QString line = QStringLiteral("Error: %1 %2: %3").arg(QLatin1String(what), path, why);
  if (report)
    report(line);
  else
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
  appTrace("PresetReader", line);
}

QString fileKind(mode_t mode) {
  if (S_ISDIR(mode)) return QStringLiteral("it is a folder, not a regular file");
  if (S_ISFIFO(mode)) return QStringLiteral("it is a FIFO, not a regular file");
  if (S_ISSOCK(mode)) return QStringLiteral("it is a socket, not a regular file");
  if (S_ISCHR(mode) || S_ISBLK(mode)) return QStringLiteral("it is a device, not a regular file");
  return QStringLiteral("it is not a regular file");
}

QString tooLarge() {
  // The shift by 20 turns bytes into MB: 1048576 gives 1.
  return QStringLiteral("it is larger than %1 MB, far more than a preset file holds").arg(kMaxPresetFileBytes >> 20);
}

QString systemReason(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

}  // namespace

bool readPresetFileBytes(const QString& path, QByteArray* bytes, QString* why) {
  const QByteArray native = QFile::encodeName(path);
  struct stat st;
  // Looks at the file before opening it, because opening a FIFO or a device can already block or
  // have an effect.
  if (::stat(native.constData(), &st) != 0) {
    *why = systemReason(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *why = fileKind(st.st_mode);
    return false;
  }
  if (st.st_size > kMaxPresetFileBytes) {
    *why = tooLarge();
    return false;
  }
  // Non-blocking: a file swapped for a FIFO after the check does not hold the open up.
  const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *why = systemReason(errno);
    return false;
  }
  // The path may name another file by now, so the type is checked again on the descriptor, which
  // stays with the file that was opened.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *why = fileKind(st.st_mode);
    ::close(fd);
    return false;
  }
  bytes->clear();
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *why = systemReason(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    bytes->append(buffer, int(n));
    // Tested after each block, so the buffer never grows beyond the limit plus one block: 1048576
    // + 16384 bytes.
    if (bytes->size() > kMaxPresetFileBytes) {  // it grew after the check
      *why = tooLarge();
      ::close(fd);
      return false;
    }
  }
  ::close(fd);
  return true;
}

PresetReader::PresetReader(const QString& productElement, VlPresets* panel)
    : m_panel(panel), m_productElement(productElement) {}

PresetReader::~PresetReader() = default;

PresetItem* PresetReader::takeCurrentPreset() { return m_current.release(); }

// Returns 0 so that a caller can hand the result straight on as its count of presets.
int PresetReader::refuse(Problem problem, const QString& path, const QString& why) {
  m_problem = problem;
  m_problemText = why;
  reportLine(reportError, problem == Problem::CannotRead ? "Cannot read file" : "Refused preset file", path, why);
  m_pending.reset();
  return 0;
}

int PresetReader::readFile(const QString& path) {
  QByteArray bytes;
  QString why;
  if (!readPresetFileBytes(path, &bytes, &why)) {
    // Keeps fileBytes() from returning the bytes of the file before.
    m_bytes.clear();
    return refuse(Problem::CannotRead, path, why);
  }
  return readData(bytes, path);
}

int PresetReader::readData(const QByteArray& bytes, const QString& path) {
  m_problem = Problem::None;
  m_problemText.clear();
  m_elementProblem.clear();
  m_pending.reset();
  // The buffer reads from the member itself, so m_bytes must not change until the parsing is over.
  m_bytes = bytes;
  QBuffer buffer(&m_bytes);
  buffer.open(QIODevice::ReadOnly | QIODevice::Text);
  m_xml.setDevice(&buffer);
  m_xml.readNext();
  int count = 0;
  while (!m_xml.atEnd()) {
    if (m_xml.isStartElement() && m_xml.name().startsWith(m_productElement)) {
      const QString version = m_xml.attributes().value(QLatin1String("Version")).toString();
      // Only the first character counts: "3.1" gives 3, "12" gives 1, and an empty text or "v3"
      // gives 0 and is refused.
      const int major = !version.isEmpty() && version.front().isDigit() ? version.front().digitValue() : 0;
      if (major <= 0) {
        m_xml.setDevice(nullptr);
        return refuse(Problem::Incompatible, path,
                      QStringLiteral("the preset format is not compatible with the plug-in (version \"%1\")")
                          .arg(version));
      }
      count += readVarnelPresetElement(path, major);
      // The call has read to the end of the document, so the loop must test atEnd() again before
      // another token is read.
      continue;
    }
    m_xml.readNext();
  }
  // The error text is taken first because setDevice() resets the reader. The device is then
  // detached, since buffer is a local and m_xml would keep a pointer to it after the return.
  const QString parseError = m_xml.hasError() ? m_xml.errorString() : QString();
  m_xml.setDevice(nullptr);
  // One bad preset refuses the file even when others in it were good, so this comes before the
  // count is looked at.
  if (!m_elementProblem.isEmpty()) return refuse(Problem::Refused, path, m_elementProblem);
  if (count == 0) {
    return refuse(Problem::Refused, path,
                  parseError.isEmpty() ? QStringLiteral("it holds no preset")
                                       : QStringLiteral("it holds no preset and is damaged (%1)").arg(parseError));
  }
  // A file cut after its last preset's parameters still gives that preset.
  if (!parseError.isEmpty()) reportLine(reportError, "Failed to parse file", path, parseError);
  // Frees a preset that was not taken, so a pointer from an earlier currentPreset() is invalid
  // after this.
  m_current = std::move(m_pending);
  return count;
}

int PresetReader::readVarnelPresetElement(const QString& path, int major) {
  m_xml.readNext();
  int count = 0;
  while (!m_xml.atEnd()) {
    if (m_xml.isStartElement()) {
      auto item = std::make_unique<PresetItem>();
      QString problem;
      if (major >= 3) {
        // Must run before the "Parameters" child is read, which moves m_xml on and loses these
        // attributes.
        item->readAttributesNew(m_xml.attributes());
        item->displayName = item->name;
        problem = readVarnelPresetParamElement(item.get());
      } else {
        // An XML element name cannot hold blanks, so "Soft_Skin" stands for "Soft Skin".
        const QString name = m_xml.name().toString().replace(QLatin1Char('_'), QLatin1Char(' '));
        item->displayName = name;
        item->name = name;
        problem = presetParametersProblem(m_xml.attributes(), true, major == 2);
        if (major == 2)
          item->readAttributes(m_xml.attributes());
        else
          item->readAttributesOld(m_xml.attributes());
      }
      const QString shown = item->name.left(40);
      // The tests of the name come first and replace a parameter problem, since the last message
      // needs a usable name to point at the preset.
      if (item->name.trimmed().isEmpty())
        problem = QStringLiteral("a preset has no name");
      else if (item->name.size() > kMaxPresetNameLength)
        problem = QStringLiteral("the name of the preset \"%1...\" is longer than %2 characters")
                      .arg(shown)
                      .arg(kMaxPresetNameLength);
      else if (!problem.isEmpty())
        problem = QStringLiteral("the preset \"%1\": %2").arg(shown, problem);
      if (!problem.isEmpty()) {
        // Later problems are dropped, so the message names the first bad preset in the file.
        if (m_elementProblem.isEmpty()) m_elementProblem = problem;
      } else {
        item->filePath = path;
        // Frees the preset before it: of three good ones count becomes 3, but only the third is
        // kept.
        m_pending = std::move(item);
        ++count;
      }
    }
    m_xml.readNext();
  }
  return count;
}

QString PresetReader::readVarnelPresetParamElement(PresetItem* item) {
  QString problem = QStringLiteral("it has no parameters");
  for (;;) {
    m_xml.readNext();
    // A preset without children meets its own end tag here and keeps the initial message. If the
    // file breaks off right after a good "Parameters" tag, atEnd() returns the empty problem and
    // the preset still counts.
    if (m_xml.isEndElement() || m_xml.atEnd()) return problem;
    if (m_xml.isStartElement() && m_xml.name() == QLatin1String("Parameters")) {
      problem = presetParametersProblem(m_xml.attributes(), false, true);
      item->readParameters(m_xml.attributes());
    }
  }
}
