#include "preset_reader.h"

#include <QCoreApplication>
#include <QFile>
#include <QMessageBox>
#include <QPixmap>

#include <cstdio>

#include "preset_item.h"

namespace {

void printError(const QString& line) { std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData()); }

QString errorLine(const char* what, const QString& path, const QString& error) {
  return QStringLiteral("Error: %1 %2: %3").arg(QLatin1String(what), path, error);
}

void showIncompatibleBox() {
  QMessageBox box;
  box.setIconPixmap(QPixmap(QStringLiteral(":/resources/myApp_icon.png")));
  box.setText(QCoreApplication::translate(
      "PresetReader", "<p>Cannot import preset. \nThe preset format is not compatible with the plug-in."));
  box.setStandardButtons(QMessageBox::Ok);
  box.exec();
}

}  // namespace

PresetReader::PresetReader(const QString& productElement, VlPresets* panel)
    : reportIncompatible(showIncompatibleBox), reportError(printError), m_panel(panel), m_productElement(productElement) {}

PresetReader::~PresetReader() = default;

PresetItem* PresetReader::takeCurrentPreset() { return m_current.release(); }

int PresetReader::readFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    if (reportError) reportError(errorLine("Cannot read file", path, file.errorString()));
    return 0;
  }
  m_xml.setDevice(&file);
  m_xml.readNext();
  int count = 0;
  while (!m_xml.atEnd()) {
    if (m_xml.isStartElement() && m_xml.name().startsWith(m_productElement)) {
      const QStringView version = m_xml.attributes().value(QLatin1String("Version"));
      const int major = !version.isEmpty() && version.front().isDigit() ? version.front().digitValue() : 0;
      if (major <= 0) {
        m_xml.setDevice(nullptr);
        if (reportIncompatible) reportIncompatible();
        return 0;
      }
      count += readVarnelPresetElement(path, major);
      continue;
    }
    m_xml.readNext();
  }
  if (m_xml.hasError() && reportError) reportError(errorLine("Failed to parse file", path, m_xml.errorString()));
  if (file.error() != QFileDevice::NoError && reportError)
    reportError(errorLine("Cannot read file", path, file.errorString()));
  m_xml.setDevice(nullptr);
  return count;
}

int PresetReader::readVarnelPresetElement(const QString& path, int major) {
  m_xml.readNext();
  int count = 0;
  while (!m_xml.atEnd()) {
    if (m_xml.isStartElement()) {
      auto item = std::make_unique<PresetItem>();
      if (major >= 3) {
        item->readAttributesNew(m_xml.attributes());
        item->displayName = item->name;
        readVarnelPresetParamElement(item.get());
      } else {
        const QString name = m_xml.name().toString().replace(QLatin1Char('_'), QLatin1Char(' '));
        item->displayName = name;
        item->name = name;
        if (major == 2)
          item->readAttributes(m_xml.attributes());
        else
          item->readAttributesOld(m_xml.attributes());
      }
      item->filePath = path;
      m_current = std::move(item);
      ++count;
    }
    m_xml.readNext();
  }
  return count;
}

void PresetReader::readVarnelPresetParamElement(PresetItem* item) {
  for (;;) {
    m_xml.readNext();
    if (m_xml.isEndElement() || m_xml.atEnd()) return;
    if (m_xml.isStartElement() && m_xml.name() == QLatin1String("Parameters")) item->readParameters(m_xml.attributes());
  }
}
