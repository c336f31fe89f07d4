#include "preset_writer.h"

#include <QSaveFile>

#include <cstdio>

#include "preset_item.h"

namespace {

bool nameStartChar(QChar c) { return c.isLetter() || c == QLatin1Char('_'); }

bool nameChar(QChar c) {
  return nameStartChar(c) || c.isDigit() || c == QLatin1Char('-') || c == QLatin1Char('.') || c.isMark();
}

void reportWriteError(const QString& path, const QString& error) {
  std::fprintf(stderr, "Error: Cannot write file %s: %s\n", path.toLocal8Bit().constData(),
               error.toLocal8Bit().constData());
}

}  // namespace

QString presetElementName(const QString& name) {
  QString element = name.split(QLatin1Char(' ')).join(QLatin1Char('_'));
  for (QChar& c : element)
    if (!nameChar(c)) c = QLatin1Char('_');
  if (element.isEmpty() || !nameStartChar(element.front()) ||
      element.startsWith(QLatin1String("xml"), Qt::CaseInsensitive))
    element.prepend(QLatin1Char('_'));
  return element;
}

PresetWriter::PresetWriter(VlPresets* panel) : m_panel(panel) {}

bool PresetWriter::writeXmlFile(const QString& path, const PresetItem* item) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
    reportWriteError(path, file.errorString());
    return false;
  }
  m_xml.setDevice(&file);
  m_xml.setAutoFormatting(true);
  m_xml.setAutoFormattingIndent(4);
  m_xml.writeStartDocument();
  m_xml.writeStartElement(QStringLiteral("root"));
  m_xml.writeStartElement(QStringLiteral("VarnelLabs"));
  writeVarnelPluginElement(item);
  m_xml.writeEndDocument();
  m_xml.setDevice(nullptr);
  if (file.error() != QFileDevice::NoError || !file.commit()) {
    reportWriteError(path, file.errorString());
    return false;
  }
  return true;
}

void PresetWriter::writeVarnelPluginElement(const PresetItem* item) {
  m_xml.writeStartElement(QStringLiteral("VarnelSorbel"));
  m_xml.writeAttribute(QStringLiteral("Version"), QStringLiteral("%1.%2.%3").arg(3).arg(1).arg(2));
  m_xml.writeStartElement(presetElementName(item->name));
  item->writeAttributesNew(m_xml);
  item->writeParameters(m_xml);
  m_xml.writeEndElement();
  m_xml.writeEndElement();
}
