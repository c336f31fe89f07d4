// The first-run slides: six pictures stepped through with Previous and Next, a "Don't
// show again at startup" box bound to the setting "VL_SHOW_FIRST_TIME_UI" (stored at
// once), and on the last slide three bands that open the user guide, the product's blog
// page and its videos. Frameless and application-modal; Close and Skip hide it.
#pragma once

#include <QDialog>

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QToolButton;
class QVBoxLayout;

class VLFirstTimeUI : public QDialog {
  Q_OBJECT
public:
  VLFirstTimeUI();
  ~VLFirstTimeUI() override;

  static constexpr int kSlides = 6;
  int slide() const { return m_slide; }
  QToolButton* nextButton() const { return m_nextButton; }
  QToolButton* prevButton() const { return m_prevButton; }
  QToolButton* closeButton() const { return m_closeButton; }
  QToolButton* skipButton() const { return m_skipButton; }
  QCheckBox* dontShowCheck() const { return m_dontShowCheck; }
  QLabel* counterLabel() const { return m_counterLabel; }
  QLabel* pictureLabel() const { return m_pictureLabel; }
  void setMessage(QString) {}

  // Resource name of slide n's picture (1 to 10; other numbers show the first).
  static QString slidePicture(int n);

public slots:
  void paintNewFrame(int) {}
  void setSplashPixmap(bool aForward);
  void handleNext();
  void handlePrev();
  void handleExit();
  void handleCheckBox(int state);
  void handleFinalSlideTop();
  void handleFinalSlideMid();
  void handleFinalSlideBottom();

protected:
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent*) override {}

private:
  QLabel* m_pictureLabel = nullptr;
  int m_slide = 1;
  QLabel* m_counterLabel = nullptr;
  QToolButton* m_nextButton = nullptr;
  QToolButton* m_prevButton = nullptr;
  QToolButton* m_closeButton = nullptr;
  QToolButton* m_skipButton = nullptr;
  QCheckBox* m_dontShowCheck = nullptr;
  QLabel* m_dontShowLabel = nullptr;
  QHBoxLayout* m_barLayout = nullptr;
  QVBoxLayout* m_mainLayout = nullptr;
};
