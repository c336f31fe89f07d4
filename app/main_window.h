// The editor window. This holds the window's road from construction to the end of a
// run: the image data model, the parameters (map, record, exchange presets, reset and
// random values), pre-processing, progress, and the final render with OK, Cancel and
// closing. The preview area, sliders, presets panel, navigator, menus and update manager
// are built on top of it.
#pragma once

#include <QDialog>
#include <QMap>
#include <QString>

#include "exchange_preset.h"
#include "ipc/ipc_params.h"

class MyImageData;
class QCloseEvent;
class QLabel;
class QProgressBar;
class QProgressDialog;
class QTimer;
class QToolButton;
class QFrame;

class MyMainWindow : public QDialog {
  Q_OBJECT
public:
  // displayBits: the 32-bit display image of the source; sourceBits: the samples the
  // final render overwrites; pixelType 1 (8-bit RGB) or 3 (16-bit RGB 0..32768).
  MyMainWindow(int width, int height, unsigned char* displayBits, int displayRowBytes, unsigned char* sourceBits,
               int sourceRowBytes, int pixelType, piParam* params, bool silent);
  ~MyMainWindow() override;

  // Hand-back: 0 rendered, 1 cancelled, -1 running or failed; and the parameters.
  int result() const { return m_result; }
  const piParam& params() const { return m_params; }
  piParam* currentParams() { return &m_params; }
  // What the engine returned for the last whole-image render (1 done).
  int lastEngineResult() const { return m_lastEngineResult; }
  bool isRendering() const { return m_rendering; }
  bool isFinished() const { return m_finished; }
  MyImageData* imageData() const { return m_imageData; }
  const QMap<QString, double>& paramValues() const { return m_paramValues; }
  const ExchangeGroups& exchangeGroups() const { return m_exchangeGroups; }
  QString dataPath() const { return m_dataPath; }
  QString presetsPath() const { return m_presetsPath; }

  // Parameters.
  void loadParams();
  void updateSliders();
  void setParams(piParam* p);
  void initWithParameters(piParam* p);
  void initWithDefaultParams();
  static void randParams(piParam* p);
  // The random values for one seed (randParams seeds with the current millisecond).
  static void randParamsWithSeed(piParam* p, unsigned seed);
  void readPreset(QString xml);
  void setDefaultParams();

  // Start of the run, progress and keys.
  bool doPreProcessing(bool interactive);
  void doProgressProc(long done, long total);
  int doPreProgressProc(long done, long total, bool finish);
  void setProgressText(const QString& text) { m_progressText = text; }
  bool spaceKey(bool pressed);
  bool isOKToExit();

signals:
  void modeChange(QRect& rect, int mode);
  void requestUpdate(QRect& rect);
  void requestUndoRedo(int cmd);
  void compute(int cmd);
  void paramsChanged(piParam* param);

public slots:
  void setEnableUndoReDo(int histStatus);
  void doViewChanged();
  void okClicked();
  void applyForLumeth();
  void cancelClicked();

private slots:
  void doResetAll();
  void doRandParams();

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  void setupUI();
  void setupConnections();
  void writeSettings();
  void zoomChanged();
  void updateButtonsEnable();
  void showProcessedView();
  // Renders the whole image in place into the source samples; returns the engine's code.
  int renderWholeImage();
  // Update downloads (the update manager hooks in here).
  bool updateDownloadUnderWay() const;
  void stopUpdateDownload();

  int m_result = -1;
  bool m_progressActive = false;
  bool m_spaceKeyEnabled = true;
  bool m_ready = false;
  bool m_spacePressed = false;
  int m_historyStatus = 0;
  int m_mouseMode = 4;
  int m_previewMode = 1;
  bool m_finished = false;
  MyImageData* m_imageData = nullptr;
  unsigned char* m_sourceBits;
  int m_sourceRowBytes;
  int m_pixelType;
  piParam m_params{};
  QMap<QString, double> m_paramValues;
  QString m_zoomText;
  QTimer* m_resizeTimer = nullptr;
  QString m_dataPath;
  QString m_presetsPath;
  bool m_silent;
  QToolButton* m_okButton = nullptr;
  QToolButton* m_cancelButton = nullptr;
  QToolButton* m_processedButton = nullptr;
  QToolButton* m_undoButton = nullptr;
  QToolButton* m_redoButton = nullptr;
  QProgressDialog* m_progressDialog = nullptr;
  QProgressBar* m_progressBar = nullptr;
  QLabel* m_progressLabel = nullptr;
  QString m_progressText;
  QFrame* m_bottomBar = nullptr;
  ExchangeGroups m_exchangeGroups;
  // True while the whole image renders: OK, Cancel, closing and preview passes that
  // arrive through the progress display's event processing are refused.
  bool m_rendering = false;
  int m_lastEngineResult = 1;
};
