// Construction, layout, wiring, settings and destruction of the editor window.
#include "main_window.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QSettings>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app_paths.h"
#include "app_trace.h"
#include "image_data.h"

MyMainWindow::MyMainWindow(int width, int height, unsigned char* displayBits, int displayRowBytes,
                           unsigned char* sourceBits, int sourceRowBytes, int pixelType, piParam* params,
                           bool silent)
    : QDialog(nullptr),
      m_sourceBits(sourceBits),
      m_sourceRowBytes(sourceRowBytes),
      m_pixelType(pixelType),
      m_silent(silent) {
  appTrace("VQ-MainWindow::MainWindow()", QVariant("begin"));
  m_zoomText = QStringLiteral("Fit");
  m_presetsPath = vlPresetsFolder();
  m_dataPath = vlDataFolder();

  m_imageData = new MyImageData(this);
  m_imageData->setup(width, height, displayBits, displayRowBytes, sourceBits, sourceRowBytes, pixelType);

  m_resizeTimer = new QTimer(this);
  m_resizeTimer->setSingleShot(true);

  setupUI();
  appTrace("Setup Connections", QVariant("begin"));
  setupConnections();
  appTrace("Setup Connections", QVariant("end"));

  setWindowFlags(Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
  setWindowTitle(tr("Varnel Sorbel 3") + QStringLiteral(" (3.1.0)"));
  if (m_undoButton) m_undoButton->setEnabled(false);
  if (m_redoButton) m_redoButton->setEnabled(false);
  m_mouseMode = 4;
  m_previewMode = 1;

  initWithParameters(params);
  zoomChanged();
  appTrace("VQ-MainWindow::mainWindow()  - end", this);
}

MyMainWindow::~MyMainWindow() {
  delete m_imageData;
  m_imageData = nullptr;
  delete m_resizeTimer;
  m_resizeTimer = nullptr;
}

void MyMainWindow::setupUI() {
  appTrace("VQ-MainWindow::setupUI()", QVariant("begin"));
  m_okButton = new QToolButton;
  m_okButton->setText(tr("OK"));
  m_okButton->setFixedSize(118, 28);
  m_okButton->setToolTip(tr("(Ctrl-Enter) Close Varnel plug-in and apply the result."));
  m_okButton->setShortcut(QKeySequence(QStringLiteral("Ctrl+Return")));

  m_cancelButton = new QToolButton;
  m_cancelButton->setText(tr("CANCEL"));
  m_cancelButton->setFixedSize(118, 28);
  m_cancelButton->setToolTip(tr("(Esc) Cancel Varnel plug-in and do not save changes."));
  m_cancelButton->setShortcut(QKeySequence(QStringLiteral("Esc")));

  m_progressBar = new QProgressBar;
  m_progressBar->setMinimumWidth(200);
  m_progressBar->hide();
  m_progressLabel = new QLabel;
  m_progressLabel->hide();

  m_bottomBar = new QFrame(this);
  m_bottomBar->setFrameShape(QFrame::StyledPanel);
  m_bottomBar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* bottom = new QHBoxLayout(m_bottomBar);
  bottom->setContentsMargins(3, 3, 0, 3);
  bottom->addStretch();
  bottom->addWidget(m_progressBar);
  bottom->addWidget(m_progressLabel);
  bottom->addStretch();
  bottom->addWidget(m_cancelButton);
  bottom->addWidget(m_okButton);

  auto* window = new QVBoxLayout(this);
  window->setContentsMargins(0, 0, 0, 0);
  window->addStretch();  // the preview area and side panels go above the bottom bar
  window->addSpacing(1);
  window->addWidget(m_bottomBar);
  appTrace("VQ-MainWindow::setupUI()", QVariant("end"));
}

void MyMainWindow::setupConnections() {
  connect(m_okButton, SIGNAL(clicked()), this, SLOT(okClicked()));
  connect(m_cancelButton, SIGNAL(clicked()), this, SLOT(cancelClicked()));
  connect(this, SIGNAL(requestUpdate(QRect&)), m_imageData, SLOT(requestUpdate(QRect&)));
  connect(this, SIGNAL(modeChange(QRect&,int)), m_imageData, SLOT(modeChange(QRect&,int)));
  connect(m_imageData, SIGNAL(historyStatusChange(int)), this, SLOT(setEnableUndoReDo(int)));
  connect(this, SIGNAL(requestUndoRedo(int)), m_imageData, SLOT(historyRequest(int)));
  connect(this, SIGNAL(paramsChanged(piParam*)), m_imageData, SLOT(doParamChanged(piParam*)));
}

void MyMainWindow::writeSettings() {
  QSettings settings;
  settings.setValue(QStringLiteral("geometry"), saveGeometry());
}
