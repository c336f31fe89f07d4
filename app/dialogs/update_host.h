// What the update manager needs from the window it serves: the progress display of the
// update check and the widget its dialogs are shown over.
#pragma once

class QString;
class QWidget;

class UpdateHost {
public:
  // The text the progress display shows with the next report, and a report.
  virtual void setProgressText(const QString& text) = 0;
  virtual void doProgressProc(long done, long total) = 0;
  virtual QWidget* displayWidget() = 0;

protected:
  ~UpdateHost() = default;
};
