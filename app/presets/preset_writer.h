// Writes one preset file (".vpp", the current layout, version 3.1.2):
// root > VarnelLabs > VarnelSorbel Version="3.1.2" > <preset element> > Parameters.
#pragma once

#include <QByteArray>
#include <QString>
#include <QXmlStreamWriter>

class PresetItem;
class VlPresets;

// The preset element's name for a preset name: blanks become "_", and so does every
// character an XML name cannot hold; a name that cannot start an element gets a leading
// "_". The file's "NAME" attribute keeps the name itself.
QString presetElementName(const QString& name);

class PresetWriter {
public:
  explicit PresetWriter(VlPresets* panel);

  // Writes the file at path through a temporary file that replaces it only once every
  // byte is on the disk (atomic_file.h), so a failed write leaves an existing file as it
  // was. False (with a line on standard error, and the reason in error()) when it cannot
  // be written.
  bool writeXmlFile(const QString& path, const PresetItem* item);
  // The whole file for item, as writeXmlFile writes it.
  QByteArray xmlBytes(const PresetItem* item);
  void writeVarnelPluginElement(const PresetItem* item);
  // The system's reason for the last failed write, in words.
  const QString& error() const { return m_error; }

private:
  QXmlStreamWriter m_xml;
  VlPresets* m_panel;
  QString m_error;
};

// The line "Error: Cannot write file <path>: <reason>" on standard error.
void reportPresetWriteError(const QString& path, const QString& reason);
