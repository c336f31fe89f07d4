// Reads preset files (".vpp") in the three layouts, told apart by the first digit of the
// product element's "Version": 3 and above the current layout (attributes on the preset
// element, values times 1000 on its "Parameters" child), 2 everything on the preset
// element with values times 1000, 1 the same with the values as they stand.
//
// A file is accepted only when every preset element in it has a name and the nine
// parameters; otherwise it is refused as a whole, with the reason in words. Only regular
// files are read (a FIFO or a device could keep the reader waiting for ever), and none
// larger than kMaxPresetFileBytes. The reader never opens a box: its callers say what
// went wrong, each in its own way.
#pragma once

#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>

#include <functional>
#include <memory>

class PresetItem;
class VlPresets;

// A preset file is a few kilobytes; the limit keeps a wrong file from holding up the
// window. A preset's name is shown on a tile and becomes a file name.
constexpr qint64 kMaxPresetFileBytes = 1024 * 1024;
constexpr int kMaxPresetNameLength = 255;

// The bytes of the file at path: a regular file of at most kMaxPresetFileBytes, opened
// without blocking. False with the reason in words ("No such file or directory", "it is a
// FIFO, not a regular file", ...).
bool readPresetFileBytes(const QString& path, QByteArray* bytes, QString* why);

class PresetReader {
public:
  // Why the last file read gave no preset.
  enum class Problem {
    None,
    CannotRead,    // missing, unreadable, not a regular file, too large
    Incompatible,  // a version this reader cannot read
    Refused,       // no preset, or a preset without a name or its nine parameters
  };

  // productElement: the product element's name ("VarnelSorbel"); elements whose name
  // begins with it start the presets.
  PresetReader(const QString& productElement, VlPresets* panel);
  ~PresetReader();

  // Reads one file; returns the number of preset elements read, 0 when the file is
  // refused (then problem() and problemText() say why, and one line "Error: ..." went to
  // standard error and to the trace).
  int readFile(const QString& path);
  // The same for the bytes of a file already read; path names it.
  int readData(const QByteArray& bytes, const QString& path);
  int readVarnelPresetElement(const QString& path, int major);
  // Reads the "Parameters" child of a current-layout preset element into item; returns
  // why it cannot, or empty.
  QString readVarnelPresetParamElement(PresetItem* item);

  Problem problem() const { return m_problem; }
  // The reason in words, without the file's name ("the preset \"Soft\" has no parameters").
  const QString& problemText() const { return m_problemText; }

  // The bytes of the last file read (empty when it could not be read).
  const QByteArray& fileBytes() const { return m_bytes; }

  // The preset of the last preset element of the last accepted file (null before one was
  // read). The reader keeps it until the caller takes it.
  PresetItem* currentPreset() const { return m_current.get(); }
  // Hands the current preset to the caller, who owns it from then on.
  PresetItem* takeCurrentPreset();

  // How a refused or unreadable file is reported besides the trace: one line ("Error: ...
  // PATH: REASON"), by default on standard error.
  std::function<void(const QString&)> reportError;

private:
  int refuse(Problem problem, const QString& path, const QString& why);

  QXmlStreamReader m_xml;
  VlPresets* m_panel;
  QString m_productElement;
  std::unique_ptr<PresetItem> m_current;
  QByteArray m_bytes;
  std::unique_ptr<PresetItem> m_pending;  // the last preset of the file being read
  QString m_elementProblem;               // the first refused preset element of that file
  Problem m_problem = Problem::None;
  QString m_problemText;
};
