// What the image data model needs from the window that shows it: the current parameters,
// the progress display of engine calls, the widget whose monitor the display conversion
// matches, and whether the engine call under way should stop. The engine's progress
// callbacks (engine_bridge.h) take a host as their context.
#pragma once

class QString;
class QWidget;
struct piParam;

class ImageDataHost {
public:
  virtual piParam* currentParams() = 0;
  virtual void setParams(piParam* p) = 0;
  // The text the progress display shows with the next report.
  virtual void setProgressText(const QString& text) = 0;
  // A progress report of an engine call: done of total steps.
  virtual void doProgressProc(long done, long total) = 0;
  virtual int doPreProgressProc(long done, long total, bool finish) = 0;
  // True while the whole image renders (its progress also goes to the render's sink).
  virtual bool isRendering() const = 0;
  virtual bool engineStopRequested() const = 0;
  // The widget on whose monitor the pixels are shown.
  virtual QWidget* displayWidget() = 0;

protected:
  ~ImageDataHost() = default;
};
