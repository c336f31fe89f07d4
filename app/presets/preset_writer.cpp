/*
 * Builds a preset's whole XML document in memory and only then hands the bytes to an atomic file
 * write. writeXmlFile gets its content from xmlBytes, which points the shared stream writer at a
 * local buffer while writeVarnelPluginElement adds the nested part, so one writer builds one
 * document at a time. A failed write leaves its reason in m_error until the next successful one
 * clears it.
 */
#include "preset_writer.h"

#include <QBuffer>
#include <QFile>

#include <cstdio>

#include "atomic_file.h"
#include "preset_item.h"

namespace {

bool nameStartChar(QChar c) { return c.isLetter() || c == QLatin1Char('_'); }

bool nameChar(QChar c) {
  return nameStartChar(c) || c.isDigit() || c == QLatin1Char('-') || c == QLatin1Char('.') || c.isMark();
}

}  // namespace

void reportPresetWriteError(const QString& path, const QString& reason) {
  std::fprintf(stderr, "Error: Cannot write file %s: %s\n", path.toLocal8Bit().constData(),
               reason.toLocal8Bit().constData());
}

QString presetElementName(const QString& name) {
  QString element = name.split(QLatin1Char(' ')).join(QLatin1Char('_'));
  for (QChar& c : element)
    if (!nameChar(c)) c = QLatin1Char('_');
  // A digit may stand inside a name but not first, so "3D Glow" ends as "_3D_Glow". Names
  // beginning with "xml" in any case are reserved in XML, and an empty name becomes "_".
  if (element.isEmpty() || !nameStartChar(element.front()) ||
      element.startsWith(QLatin1String("xml"), Qt::CaseInsensitive))
    element.prepend(QLatin1Char('_'));
  return element;
}

PresetWriter::PresetWriter(VlPresets* panel) : m_panel(panel) {}

bool PresetWriter::writeXmlFile(const QString& path, const PresetItem* item) {
  const QByteArray bytes = xmlBytes(item);
  std::string reason;
  if (!vl::writeFileAtomically(QFile::encodeName(path).toStdString(), bytes.constData(), size_t(bytes.size()),
                               &reason)) {
    m_error = QString::fromLocal8Bit(reason.c_str());
    reportPresetWriteError(path, m_error);
    return false;
  }
  m_error.clear();
  return true;
}

QByteArray PresetWriter::xmlBytes(const PresetItem* item) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly | QIODevice::Text);
  m_xml.setDevice(&buffer);
  m_xml.setAutoFormatting(true);
  m_xml.setAutoFormattingIndent(4);
  m_xml.writeStartDocument();
  m_xml.writeStartElement(QStringLiteral("root"));
  m_xml.writeStartElement(QStringLiteral("VarnelLabs"));
  writeVarnelPluginElement(item);
  // Closes the two elements still open here, VarnelLabs and root.
  m_xml.writeEndDocument();
  // The writer is a member and outlives the local buffer, so it must let go of it before the
  // return.
  m_xml.setDevice(nullptr);
  return bytes;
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
