// Reads preset files (".vpp") in the three layouts, told apart by the first digit of the
// product element's "Version": 3 and above the current layout (attributes on the preset
// element, values times 1000 on its "Parameters" child), 2 everything on the preset
// element with values times 1000, 1 the same with the values as they stand.
#pragma once

#include <QString>
#include <QXmlStreamReader>

#include <functional>
#include <memory>

class PresetItem;
class VlPresets;

class PresetReader {
public:
  // productElement: the product element's name ("VarnelSorbel"); elements whose name
  // begins with it start the presets.
  PresetReader(const QString& productElement, VlPresets* panel);
  ~PresetReader();

  // Reads one file; returns the number of preset elements read (0 on any failure before
  // the first). A version it cannot read shows the "Cannot import preset" box.
  int readFile(const QString& path);
  int readVarnelPresetElement(const QString& path, int major);
  void readVarnelPresetParamElement(PresetItem* item);

  // The preset of the last preset element read (null before one was read). The reader
  // keeps it until the caller takes it.
  PresetItem* currentPreset() const { return m_current.get(); }
  // Hands the current preset to the caller, who owns it from then on.
  PresetItem* takeCurrentPreset();

  // How a file of a version this reader cannot read is reported: by default the
  // "Cannot import preset" message box.
  std::function<void()> reportIncompatible;
  // How a file that cannot be read or parsed is reported: one line ("Error: Failed to
  // parse file PATH: REASON"), by default on standard error.
  std::function<void(const QString&)> reportError;

private:
  QXmlStreamReader m_xml;
  VlPresets* m_panel;
  QString m_productElement;
  std::unique_ptr<PresetItem> m_current;
};
