// Small boxes that ask the user to wait while something slow runs.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QThread>

#include <atomic>

class QFrame;
class QHBoxLayout;
class QLabel;
class QMessageBox;
class QMovie;
class QSlider;

// The hidden frame slider's maximum after frame `frame` was shown: the frame count less
// one when the animation knows it, otherwise the highest frame seen so far.
int vlFrameSliderMaximum(int frame, int frameCount, int currentMaximum);

// A frameless box with the animation ":/images/Load.gif" and a message.
class VlAnimatedWaitDialog : public QDialog {
  Q_OBJECT
public:
  VlAnimatedWaitDialog();
  ~VlAnimatedWaitDialog() override;

  void setMessage(const QString& text);
  QString message() const;
  QMovie* animation() const { return movie; }
  QSlider* slider() const { return frameSlider; }

public slots:
  void paintNewFrame(int frame);
  void goToFrame(int frame);

protected:
  void paintEvent(QPaintEvent*) override {}

private:
  QMovie* movie;
  QLabel* movieLabel;
  QLabel* messageLabel;
  QSlider* frameSlider;
  QHBoxLayout* waitLayout;
};

// A plain box with a message.
class VlWaitDialog : public QDialog {
  Q_OBJECT
public:
  VlWaitDialog();
  ~VlWaitDialog() override;

  void setMessage(const QString& text);

private:
  QLabel* messageLabel;
  QFrame* messageFrame;
  QHBoxLayout* waitLayout;
};

// A shared thread that opens a message box without blocking. The box itself is made,
// shown and deleted on the GUI thread: run() only asks the GUI thread to open it.
class VLWait : public QThread {
  Q_OBJECT
public:
  static VLWait* instance();

  // Keeps the message and the box's parent; opens nothing.
  void init(const QString& message, QWidget* parent);
  // Deletes the open box, if any.
  void stop();
  QMessageBox* box() const { return waitBox; }

protected:
  void run() override;

private:
  VLWait() = default;
  void openBox(unsigned generation);

  QMessageBox* waitBox = nullptr;
  QPointer<QWidget> boxParent;
  QString waitMessage;
  std::atomic<unsigned> generation{0};  // raised by stop(), so a box asked for earlier stays closed
};
