// What the presets side (the panel, the quick look and the preset records) needs from the
// editor window: its current parameters, applying a preset or snapshot, whether hover
// previews may render, the preview picture of a preset, the progress display, the space
// key while a dialog of the presets side is open, and the data folder.
#pragma once

#include <QImage>
#include <QString>

class PresetItem;
struct piParam;

class PresetsHost {
public:
  virtual piParam* currentParams() = 0;
  virtual void applyPreset(PresetItem* item) = 0;
  virtual void applySnapshot(PresetItem* item) = 0;
  // Whether a hover preview may render now.
  virtual bool okToHover() const = 0;
  virtual void hidePresetPreview() = 0;
  // The preset's look on the centre of the image, scaled to fit fit x fit; rendered (when
  // given) tells whether the engine rendered it.
  virtual QImage procPresetThumbView(PresetItem* item, bool* rendered = nullptr, int fit = 600) = 0;
  // The side of the floating preset preview.
  virtual int previewSize() const = 0;
  virtual void setSpaceKeyEnabled(bool enabled) = 0;
  virtual QString dataPath() const = 0;
  // The text the progress display shows with the next report, and a report.
  virtual void setProgressText(const QString& text) = 0;
  virtual void doProgressProc(long done, long total) = 0;

protected:
  ~PresetsHost() = default;
};
